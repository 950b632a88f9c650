// Layered layout of large graphs, and encoding the wire layer of many edges.
#include <benchmark/benchmark.h>

#include <random>

#include "widgets/nodegraph/cables.hpp"
#include "widgets/nodegraph/layout.hpp"

namespace {

using namespace widgets::nodegraph;

// n nodes, n edges: a long chain with random forward branches, as forked chains look.
std::vector<std::pair<uint32_t, uint32_t>> aristas_de(uint32_t n) {
  std::mt19937 rng(7);
  std::vector<std::pair<uint32_t, uint32_t>> out;
  out.reserve(n);
  for (uint32_t i = 1; i < n; ++i)
    out.emplace_back(std::uniform_int_distribution<uint32_t>(0, i - 1)(rng), i);
  out.emplace_back(0, n - 1);
  return out;
}

void BM_LayoutPorRango(benchmark::State& st) {
  const auto n = static_cast<uint32_t>(st.range(0));
  std::vector<uint32_t> ids(n);
  for (uint32_t i = 0; i < n; ++i) ids[i] = i * 3 + 1;  // sparse ids, as callers have
  auto aristas = aristas_de(n);
  for (auto& [a, b] : aristas) a = a * 3 + 1, b = b * 3 + 1;
  for (auto _ : st)
    benchmark::DoNotOptimize(
        layout_por_rango(ids, aristas, NodegraphMetrics{}, {24, 36, 12, true}));
}
BENCHMARK(BM_LayoutPorRango)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ConoDescendente(benchmark::State& st) {
  const auto aristas = aristas_de(static_cast<uint32_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(cono_descendente(aristas, 0));
}
BENCHMARK(BM_ConoDescendente)->Arg(10000)->Unit(benchmark::kMillisecond);

// The wire layer's paint: 1,000 edges between laid-out cards, stroked into a scene.
void BM_CapaDeCables(benchmark::State& st) {
  const auto n = static_cast<uint32_t>(st.range(0));
  std::vector<uint32_t> ids(n);
  for (uint32_t i = 0; i < n; ++i) ids[i] = i;
  const auto aristas = aristas_de(n);
  NodegraphMetrics m{};
  m.vertical_edges = true;
  std::vector<NodeSpec> nodos;
  for (const auto& p : layout_por_rango(ids, aristas, m, {24, 36, 12, true}))
    nodos.push_back({"", {}, {}, p.id, p.x, p.y});
  std::vector<Edge> edges;
  for (const auto& [a, b] : aristas) edges.push_back({a, b});
  const auto s = metricas_escaladas(m, 1);
  const auto alturas = alturas_de_tarjeta(nodos, s);
  const auto cables = precompute_edges(nodos, edges, s, NodegraphPalette{}.wire, {}, {}, alturas);
  platform::vector::Scene scene;
  for (auto _ : st) {
    scene.reset();
    pintar_cables(scene, cables, {0, 0}, s.wire_width, 0);
    benchmark::DoNotOptimize(scene.encoding());
  }
}
BENCHMARK(BM_CapaDeCables)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
