// The navigator's per-frame pure work on a custody chain: flatten, lay out, select and
// colour every header and edge (the chain screen redoes it on every rebuilt frame).
#include <benchmark/benchmark.h>

#include "vorsk-core/grafo.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "widgets/navigator/dag.hpp"
#include "widgets/navigator/paleta.hpp"

namespace {

using namespace widgets::navigator;

void BM_NavegadorPorFotograma(benchmark::State& st) {
  std::string guion = "nace ana nombre=taladro";
  for (int64_t i = 0; i < st.range(0); ++i) guion += i % 2 == 0 ? "; toma beto" : "; devuelve beto";
  const auto cadena = vorsk::core::testing::cadena(guion);
  const vorsk::core::GrafoCustodia grafo(cadena);
  const auto metricas = metricas_navegador(true);
  const Color base = NavPalette::default_palette().base();
  for (auto _ : st) {
    const auto nodos = flat_from_grafo(grafo);
    const auto dag = dag_positioned_nodes(nodos, grafo.aristas(), metricas, true, {});
    std::vector<uint64_t> numeros;
    std::vector<NavKind> kinds;
    for (const auto& n : nodos) numeros.push_back(n.id), kinds.push_back(n.kind);
    const auto sel = seleccion_de(numeros, dag.aristas, numeros.size() / 2);
    float suma = 0;
    for (uint32_t i = 0; i < nodos.size(); ++i) suma += color_de_cabecera(kinds, i, base, sel).r;
    for (const auto& [a, b] : dag.aristas) suma += color_de_arista(kinds, a, b, base, sel).g;
    benchmark::DoNotOptimize(suma);
  }
}
BENCHMARK(BM_NavegadorPorFotograma)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
