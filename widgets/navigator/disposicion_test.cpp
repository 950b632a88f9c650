/*
 * Checks the kept layout against independently obtained answers. A small graph of four nodes,
 * shared by two tests, covers the copied layout, repeated and unknown numbers, and overrides that
 * cancel out. A forked custody chain checks the remembered selection, by pointer for a repeated
 * number and by value as the selection changes. Forty random graphs compare the rectangle queries
 * with plain scans over the laid-out corners, exactly for nodes and in one direction for edges.
 */
#include "widgets/navigator/disposicion.hpp"

#include <gtest/gtest.h>

#include <random>

#include "vorsk-core/grafo.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "widgets/navigator/testing/cadenas.hpp"

namespace widgets::navigator {
namespace {

// Numbers 10, 20, 20, 30: the second 20 is the node that number means.
Disposicion cuatro() {
  const std::vector<NavFlatNode> nodos{{"a", 10, 1}, {"b", 20, 1}, {"c", 20, 1}, {"d", 30, 0}};
  // No node has number 99, so the last edge has an end that cannot be resolved.
  const std::vector<std::pair<uint64_t, uint64_t>> aristas{{10, 20}, {20, 30}, {30, 99}};
  return Disposicion(nodos, aristas, true);
}

TEST(Disposicion, GuardaLoQueDaElLayout) {
  const Disposicion d = cuatro();
  const std::vector<NavFlatNode> nodos{{"a", 10, 1}, {"b", 20, 1}, {"c", 20, 1}, {"d", 30, 0}};
  const std::vector<std::pair<uint64_t, uint64_t>> aristas{{10, 20}, {20, 30}, {30, 99}};
  const auto dag = dag_positioned_nodes(nodos, aristas, metricas_navegador(true), true, {});
  EXPECT_EQ(d.dag().nodos, dag.nodos);
  EXPECT_EQ(d.dag().aristas, dag.aristas);
  EXPECT_EQ(d.indice_de(20), 2u);
  EXPECT_EQ(d.indice_de(99), std::nullopt);
  // Both edges that name 20 attach to node 2, the later holder of that number, which leaves node 1
  // without edges. Index 7 lies past the four nodes and gives an empty span.
  EXPECT_EQ((std::vector<uint32_t>(d.aristas_de(2).begin(), d.aristas_de(2).end())),
            (std::vector<uint32_t>{0, 1}));
  EXPECT_TRUE(d.aristas_de(1).empty());
  EXPECT_TRUE(d.aristas_de(7).empty());
}

TEST(Disposicion, LosDesplazadosSonLosQueSeMueven) {
  const Disposicion d = cuatro();
  const auto& n = d.dag().nodos;
  struct Caso {
    const char* nombre;
    std::vector<PosicionNodo> overrides;
    std::unordered_map<uint32_t, nodegraph::Vec2f> esperado;
  } casos[] = {
      {"ninguno", {}, {}},
      {"todos en su sitio, en orden",
       {{10, n[0].x, n[0].y}, {20, n[1].x, n[1].y}, {20, n[2].x, n[2].y}, {30, n[3].x, n[3].y}},
       // Number 20 is node 2: the second entry moves it to node 1's place, the third puts it
       // back.
       {}},
      {"uno movido", {{30, 5, 6}}, {{3, {5, 6}}}},
      {"el último gana", {{30, 5, 6}, {30, 7, 8}}, {{3, {7, 8}}}},
      {"de vuelta a su sitio", {{30, 5, 6}, {30, n[3].x, n[3].y}}, {}},
      {"un número repetido mueve el último nodo", {{20, 1, 2}}, {{2, {1, 2}}}},
      {"un número que no está", {{99, 1, 2}}, {}},
  };
  for (const auto& c : casos) {
    const auto r = desplazados(d, c.overrides);
    ASSERT_EQ(r.size(), c.esperado.size()) << c.nombre;
    for (const auto& [i, p] : c.esperado) EXPECT_EQ(r.at(i), p) << c.nombre;
  }
}

TEST(Disposicion, LaSeleccionSeRecuerdaYCambia) {
  const auto c = vorsk::core::testing::cadena(testing::kBifurcada);
  const vorsk::core::GrafoCustodia g(c);
  const Disposicion d(g, true);
  const auto nueve = d.seleccion(9);
  EXPECT_EQ(d.seleccion(9), nueve);  // the same cone, not worked out again
  // Each number differs from the one before it, so the remembered selection has to be replaced,
  // also on the return to 9. 77 is a number the chain does not have.
  for (std::optional<uint64_t> s : {std::optional<uint64_t>(3), std::optional<uint64_t>(),
                                    std::optional<uint64_t>(9), std::optional<uint64_t>(77)}) {
    const auto esperado = seleccion_de(d.numeros(), d.dag().aristas, s);
    const auto r = d.seleccion(s);
    EXPECT_EQ(r->indice, esperado.indice);
    EXPECT_EQ(r->cono, esperado.cono);
  }
}

// The node index finds exactly the nodes whose corner lies in the rectangle, and the edge index
// at least every edge with a corner of an end there, in both layouts.
TEST(Disposicion, LosIndicesEncuentranLoQueHayEnUnRectangulo) {
  // A fixed seed repeats the same sequence of random numbers on each run.
  std::mt19937 rng(7);
  for (int caso = 0; caso < 40; ++caso) {
    // May be 0, so an empty graph can come up too.
    const int n = static_cast<int>(rng() % 200);
    std::vector<NavFlatNode> nodos;
    // Drawing n numbers from n + 5 values yields repeats as well as gaps; edge ends come from the
    // same range, so some name no node.
    for (int i = 0; i < n; ++i) nodos.push_back({"x", rng() % (n + 5), 1});
    std::vector<std::pair<uint64_t, uint64_t>> aristas;
    for (int k = static_cast<int>(rng() % (2 * n + 1)); k > 0; --k)
      aristas.emplace_back(rng() % (n + 5), rng() % (n + 5));
    const Disposicion d(nodos, aristas, caso % 2 == 0);
    const auto& ns = d.dag().nodos;
    auto al_azar = [&](float a, float b) {
      return std::uniform_real_distribution<float>(a, b)(rng);
    };
    const float x0 = al_azar(-200, 3000), y0 = al_azar(-200, 3000);
    // The sizes added are not negative, so the rectangle is never inverted.
    const RectGrafo r{x0, y0, x0 + al_azar(0, 800), y0 + al_azar(0, 800)};
    std::vector<uint32_t> hallados, esperados;
    d.nodos_en(r, hallados);
    for (uint32_t i = 0; i < ns.size(); ++i)
      if (ns[i].x >= r.x0 && ns[i].x <= r.x1 && ns[i].y >= r.y0 && ns[i].y <= r.y1)
        esperados.push_back(i);
    EXPECT_EQ(hallados, esperados) << caso;
    std::vector<uint32_t> aristas_halladas;
    // Even with a reach of 0, an edge with an end's corner inside the rectangle must be found:
    // that end alone satisfies the tests along and across the layers.
    d.aristas_en(r, 0, aristas_halladas);
    EXPECT_TRUE(std::ranges::is_sorted(aristas_halladas));
    for (uint32_t k = 0; k < d.dag().aristas.size(); ++k) {
      const auto [a, b] = d.dag().aristas[k];
      // Only this direction is checked, because the edge query may also return edges that merely
      // pass near the rectangle.
      if (std::ranges::binary_search(esperados, a) || std::ranges::binary_search(esperados, b))
        EXPECT_TRUE(std::ranges::binary_search(aristas_halladas, k)) << caso << " " << k;
    }
  }
}

}  // namespace
}  // namespace widgets::navigator
