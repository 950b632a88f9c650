// Reassembling a 64-fragment payload (89,600 bytes) into the caller's buffer: one copy per
// fragment and no allocation, counted.
#include <benchmark/benchmark.h>

#include "base/testing/conteo_reservas.hpp"
#include "format/cable.hpp"

namespace {

void Armar64Fragmentos(benchmark::State& st) {
  std::vector<uint8_t> datos(format::kCargaMaxima);
  for (size_t i = 0; i < datos.size(); ++i) datos[i] = static_cast<uint8_t>(i * 31);
  const auto fragmentos = *format::trocear_puente(1, 42, datos);
  std::vector<uint8_t> destino(datos.size());
  format::ArmadorPuente a;
  // Counting starts after the input, fragments and destination exist, so their allocations stay
  // out of the figure.
  reservas = 0;
  contando = true;
  for (auto _ : st) {
    for (const auto& f : fragmentos) benchmark::DoNotOptimize(a.absorber(f, destino));
    benchmark::ClobberMemory();
  }
  contando = false;
  if (destino != datos) st.SkipWithError("payload differs");
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(datos.size()));
  st.counters["reservas"] = double(reservas.load());
  // The rate divides billionths of a fragment by elapsed seconds, and the inversion turns that
  // into nanoseconds per fragment: 1000 iterations are 64,000 fragments, and 0.0064 seconds for
  // them gives 100.
  st.counters["ns_por_fragmento"] =
      benchmark::Counter(double(st.iterations()) * 64 * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Armar64Fragmentos);

}  // namespace
