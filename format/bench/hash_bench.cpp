// BLAKE3 throughput per input size and path, beside b3sum on the same 64 MiB; and a file
// of that size read with base::leer_todo and hashed, beside the former two-copy reader.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/archivo.hpp"
#include "base/descriptor.hpp"
#include "format/detail/blake3.hpp"
#include "format/hash.hpp"

namespace {

const std::vector<uint8_t>& datos(size_t n) {
  static std::vector<uint8_t> b = [] {
    std::vector<uint8_t> v(64u << 20);
    uint64_t x = 88172645463325252ull;
    for (auto& c : v) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<uint8_t>(x);
    }
    return v;
  }();
  (void)n;
  return b;
}

void Hash(benchmark::State& st) {
  const size_t n = static_cast<size_t>(st.range(0));
  const auto entrada = std::span(datos(n).data(), n);
  for (auto _ : st) benchmark::DoNotOptimize(format::hash(entrada));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n));
}
BENCHMARK(Hash)->Arg(64)->Arg(233)->Arg(1024)->Arg(16 << 10)->Arg(1 << 20)->Arg(64 << 20);

void HashPor(benchmark::State& st, format::detail::Via via) {
  const size_t n = static_cast<size_t>(st.range(0));
  const auto entrada = std::span(datos(n).data(), n);
  for (auto _ : st) benchmark::DoNotOptimize(format::detail::hash_con(via, entrada));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n));
}
BENCHMARK_CAPTURE(HashPor, portable, format::detail::Via::Portable)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK_CAPTURE(HashPor, sse41, format::detail::Via::Sse41)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK_CAPTURE(HashPor, avx2, format::detail::Via::Avx2)->Arg(16 << 10)->Arg(1 << 20);
BENCHMARK_CAPTURE(HashPor, avx512, format::detail::Via::Avx512)
    ->Arg(16 << 10)
    ->Arg(1 << 20)
    ->Arg(64 << 20);

// b3sum --num-threads 1 on a temporary file holding the same 64 MiB. Its time includes
// starting the process (B3sum/Arranque: the same on an empty file) and, by default, the
// page faults of mapping the file, which are dear on a virtual machine; with --no-mmap it
// reads the file through a buffer instead.
void B3sum(benchmark::State& st, const char* opciones, size_t n) {
  if (std::system("b3sum --version >/dev/null 2>&1") != 0) {
    st.SkipWithError("b3sum absent");
    return;
  }
  const auto ruta =
      std::filesystem::temp_directory_path() / ("vorsk-b3-" + std::to_string(getpid()));
  std::ofstream(ruta, std::ios::binary)
      .write(reinterpret_cast<const char*>(datos(n).data()), static_cast<long>(n));
  const std::string cmd = std::string("b3sum --num-threads 1 ") + opciones + " --no-names '" +
                          ruta.string() + "' >/dev/null";
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) st.SkipWithError("b3sum failed");
    st.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n));
  std::filesystem::remove(ruta);
}
BENCHMARK_CAPTURE(B3sum, UnHilo, "", 64u << 20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(B3sum, UnHiloSinMmap, "--no-mmap", 64u << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(B3sum, Arranque, "", 0)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same 64 MiB in a temporary file, written once per process.
const std::filesystem::path& archivo_64m() {
  static const std::filesystem::path ruta = [] {
    auto r = std::filesystem::temp_directory_path() / ("vorsk-leer-" + std::to_string(getpid()));
    std::ofstream(r, std::ios::binary)
        .write(reinterpret_cast<const char*>(datos(0).data()), long{64} << 20);
    std::atexit([] { std::filesystem::remove(archivo_64m()); });
    return r;
  }();
  return ruta;
}

// The reader as it was: room reserved from the size, then each 64 KiB read into a stack
// buffer and appended (two copies, and the pages faulted in one by one).
std::vector<uint8_t> leer_por_bufer(const std::filesystem::path& ruta) {
  base::Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  ::fstat(fd.get(), &st);
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[65536];
  for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  return out;
}

void LeerYHash(benchmark::State& st) {
  const auto& ruta = archivo_64m();
  for (auto _ : st) {
    auto b = base::leer_todo(ruta, base::kLimiteRegistro);
    if (!b) st.SkipWithError("read failed");
    benchmark::DoNotOptimize(format::hash(*b));
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) << 26);
}
BENCHMARK(LeerYHash)->Unit(benchmark::kMillisecond);

void LeerYHashPorBufer(benchmark::State& st) {
  const auto& ruta = archivo_64m();
  for (auto _ : st) benchmark::DoNotOptimize(format::hash(leer_por_bufer(ruta)));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) << 26);
}
BENCHMARK(LeerYHashPorBufer)->Unit(benchmark::kMillisecond);

// Reading alone, new and former.
void Leer(benchmark::State& st) {
  const auto& ruta = archivo_64m();
  for (auto _ : st) benchmark::DoNotOptimize(base::leer_todo(ruta, base::kLimiteRegistro));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) << 26);
}
BENCHMARK(Leer)->Unit(benchmark::kMillisecond);

void LeerPorBufer(benchmark::State& st) {
  const auto& ruta = archivo_64m();
  for (auto _ : st) benchmark::DoNotOptimize(leer_por_bufer(ruta));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) << 26);
}
BENCHMARK(LeerPorBufer)->Unit(benchmark::kMillisecond);

}  // namespace
