// Building the fixed-row list's view: the cost follows the window, not the row count.
#include <benchmark/benchmark.h>

#include "widgets/lazy-list/lista.hpp"

namespace {

using namespace orbelin::compositor;
using widgets::lazy_list::lazy_list_fixed;

struct Desplazar {
  float px = 0;
};
using V = View<Desplazar>;

// Args: row count, offset as a fraction of max_scroll in per mille.
void BM_ListaFija(benchmark::State& st) {
  const auto count = static_cast<size_t>(st.range(0));
  const float max_scroll = 74.0f * static_cast<float>(count) - 400;
  const float offset = max_scroll > 0 ? max_scroll * static_cast<float>(st.range(1)) / 1000.0f : 0;
  const auto paleta = widgets::scroll::ScrollPalette::default_palette();
  size_t filas = 0;
  for (auto _ : st) {
    filas = 0;
    V v = lazy_list_fixed<Desplazar>(
        count, 74, offset, 400, 3,
        [&](size_t i) {
          ++filas;
          V fila;
          fila.style.size = {platform::layout::Dimension::percent(1),
                             platform::layout::Dimension::length(64)};
          fila.background = Color{0.1f, 0.1f, static_cast<float>(i & 1), 1};
          return fila;
        },
        paleta, [](float px) { return Desplazar{px}; });
    benchmark::DoNotOptimize(v);
  }
  st.counters["filas"] = static_cast<double>(filas);
}
BENCHMARK(BM_ListaFija)
    ->ArgsProduct({{100, 100000}, {0, 500, 1000}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
