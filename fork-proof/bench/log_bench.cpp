// Appending (signing included), verifying a long log from its root, and a witness shown a
// stored log extended by one entry, with the identical-entry shortcut and as the plain
// rules would do it (verify everything, then look for a fork). Payloads are 64 bytes.
#include <benchmark/benchmark.h>

#include "fork-proof/testigo.hpp"
#include "fork-proof/testing/logs.hpp"

namespace {

using namespace fork_proof;

std::vector<uint8_t> carga64(size_t i) {
  std::vector<uint8_t> c(64, 0x5A);
  for (int k = 0; k < 8; ++k) c[k] = static_cast<uint8_t>(i >> (8 * k));
  return c;
}

Escritor escritor(size_t n) {
  Escritor w = Escritor::desde_semilla(testing::semilla("bench"));
  for (size_t i = 0; i < n; ++i) w.anexar(carga64(i));
  return w;
}

void Anexar(benchmark::State& st) {
  Escritor w = Escritor::desde_semilla(testing::semilla("bench"));
  size_t i = 0;
  for (auto _ : st) w.anexar(carga64(i++));
  st.SetItemsProcessed(static_cast<int64_t>(i));
}
BENCHMARK(Anexar);

void VerificarDesdeRaiz(benchmark::State& st) {
  const LogFirmado log = escritor(static_cast<size_t>(st.range(0))).log();
  for (auto _ : st) {
    auto r = log.verificar();
    if (!r) st.SkipWithError("log does not verify");
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(VerificarDesdeRaiz)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(2);

struct Extension {
  LogFirmado guardado;
  LogFirmado extendido;
  Extension() {
    Escritor w = escritor(10'000);
    guardado = w.log();
    w.anexar(carga64(10'000));
    extendido = w.log();
  }
};
Extension& extension() {
  static Extension e;
  return e;
}

void ObservarExtensionPorUna(benchmark::State& st) {
  auto& e = extension();
  for (auto _ : st) {
    st.PauseTiming();
    Testigo t;
    t.observar_log(e.guardado);
    st.ResumeTiming();
    auto v = t.observar_log(e.extendido);
    if (!std::holds_alternative<veredicto::Extendido>(v)) st.SkipWithError("not an extension");
  }
}
BENCHMARK(ObservarExtensionPorUna)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same observation by the plain rules: the whole log verified, then compared.
void ExtensionSinAtajo(benchmark::State& st) {
  auto& e = extension();
  for (auto _ : st) {
    auto r = e.extendido.verificar();
    auto f = detectar_fork(e.guardado, e.extendido);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(ExtensionSinAtajo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
