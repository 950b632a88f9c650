// put then get of a 16 MiB blob (two BLAKE3 passes and the file round trip), beside b3sum
// on the same bytes. The file backend writes under /dev/shm when it exists, so the time
// is the store's own work and not the disk's fsync.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vorsk-cas/cas.hpp"

namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t>& blob() {
  static const std::vector<uint8_t> b = [] {
    std::vector<uint8_t> v(16u << 20);
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (auto& c : v) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<uint8_t>(x);
    }
    return v;
  }();
  return b;
}

fs::path carpeta() {
  const fs::path base =
      fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  return base / ("vorsk-cas-bench-" + std::to_string(getpid()));
}

void PutGetFs16MiB(benchmark::State& st) {
  const fs::path dir = carpeta();
  vorsk::cas::Cas<vorsk::cas::FsBackend> cas(vorsk::cas::FsBackend::abrir(dir).value());
  for (auto _ : st) {
    const auto h = cas.put(blob());
    if (!h) st.SkipWithError(h.error().texto().c_str());
    benchmark::DoNotOptimize(cas.get(*h));
    st.PauseTiming();
    (void)cas.backend.borrar(vorsk::cas::hex(*h));
    st.ResumeTiming();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * blob().size()));
  fs::remove_all(dir);
}
BENCHMARK(PutGetFs16MiB)->Unit(benchmark::kMillisecond);

// b3sum --num-threads 1 over the same 16 MiB in a file; includes starting the process.
void B3sumUnHilo16MiB(benchmark::State& st) {
  if (std::system("b3sum --version >/dev/null 2>&1") != 0) {
    st.SkipWithError("b3sum absent");
    return;
  }
  const fs::path ruta = carpeta().string() + ".bin";
  std::ofstream(ruta, std::ios::binary)
      .write(reinterpret_cast<const char*>(blob().data()), blob().size());
  const std::string cmd = "b3sum --num-threads 1 --no-names '" + ruta.string() + "' >/dev/null";
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) st.SkipWithError("b3sum failed");
    st.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * blob().size()));
  fs::remove(ruta);
}
BENCHMARK(B3sumUnHilo16MiB)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
