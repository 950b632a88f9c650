// BLAKE3 throughput per input size and path, beside b3sum's hashing of the same 64 MiB
// (its process start taken off); and a file of that size read with base::leer_todo and
// hashed, beside the former two-copy reader.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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

// The same 64 MiB in a temporary file, written once per process; and an empty one.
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
const std::filesystem::path& archivo_vacio() {
  static const std::filesystem::path ruta = [] {
    auto r = std::filesystem::temp_directory_path() / ("vorsk-vacio-" + std::to_string(getpid()));
    std::ofstream(r, std::ios::binary).flush();
    std::atexit([] { std::filesystem::remove(archivo_vacio()); });
    return r;
  }();
  return ruta;
}

// Seconds that one b3sum run on `ruta` took, started directly (no shell), its output
// thrown away; nothing when it could not run or failed.
std::optional<double> correr_b3sum(const char* opcion, const std::filesystem::path& ruta) {
  std::vector<std::string> args{"b3sum", "--num-threads", "1", "--no-names"};
  if (*opcion) args.emplace_back(opcion);
  args.push_back(ruta.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int e = posix_spawnp(&pid, "b3sum", &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (e != 0) return std::nullopt;
  int estado = 0;
  if (::waitpid(pid, &estado, 0) != pid || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
    return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// b3sum --num-threads 1 beside `Hash` and `LeerYHash` on the same 64 MiB, hashing against
// hashing: each iteration runs b3sum on the file and on an empty one, back to back, and
// counts the difference, so b3sum's process start (its mean is `arranque_ms`) is left out.
// What is left still brings the bytes in from the page cache: through a mapping of the file
// with its page faults (`mapeando`, b3sum's default), or read into a buffer (`leyendo`,
// --no-mmap, the like of `LeerYHash`).
void B3sumMenosArranque(benchmark::State& st, const char* opcion) {
  const auto& lleno = archivo_64m();
  const auto& vacio = archivo_vacio();
  if (!correr_b3sum(opcion, vacio) || !correr_b3sum(opcion, lleno)) {  // warms the cache too
    st.SkipWithError("b3sum absent or failing");
    return;
  }
  double arranque = 0;
  for (auto _ : st) {
    const auto t_vacio = correr_b3sum(opcion, vacio);
    const auto t_lleno = correr_b3sum(opcion, lleno);
    if (!t_vacio || !t_lleno) {
      st.SkipWithError("b3sum failed");
      break;
    }
    arranque += *t_vacio;
    st.SetIterationTime(std::max(*t_lleno - *t_vacio, 1e-9));
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) << 26);
  if (st.iterations() > 0)
    st.counters["arranque_ms"] = arranque * 1e3 / static_cast<double>(st.iterations());
}
BENCHMARK_CAPTURE(B3sumMenosArranque, mapeando, "")
    ->UseManualTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(B3sumMenosArranque, leyendo, "--no-mmap")
    ->UseManualTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);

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
