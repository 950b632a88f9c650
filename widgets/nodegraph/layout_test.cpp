// Layered layout and cones.
#include "widgets/nodegraph/layout.hpp"

#include <gtest/gtest.h>

namespace widgets::nodegraph {
namespace {

using Aristas = std::vector<std::pair<uint32_t, uint32_t>>;

const NodegraphMetrics kMetricas{};  // the navigator's sizes
RankLayoutOptions opciones(bool vertical) { return {24, 36, 12, vertical}; }

TEST(LayoutPorRango, Tabla) {
  struct Caso {
    const char* nombre;
    std::vector<uint32_t> ids;
    Aristas aristas;
    bool vertical;
    std::vector<LayoutPos> esperado;
  } casos[] = {
      // Layer step 204 (168 + 36), slot step 58 (22 + 18 + 6 + 12); layer 0 holds 0 and 3.
      {"cadena y aislado",
       {0, 1, 2, 3},
       {{0, 1}, {1, 2}},
       false,
       {{0, 24, 24}, {1, 228, 53}, {2, 432, 53}, {3, 24, 82}}},
      {"cadena y aislado, vertical",
       {0, 1, 2, 3},
       {{0, 1}, {1, 2}},
       true,
       {{0, 24, 24}, {1, 126, 82}, {2, 126, 140}, {3, 228, 24}}},
      {"ciclo sin entrada apila en la capa 0",
       {7, 8},
       {{7, 8}, {8, 7}},
       false,
       {{7, 24, 24}, {8, 24, 82}}},
      {"arista con extremo ajeno ignorada",
       {1, 2},
       {{1, 99}, {99, 2}},
       false,
       {{1, 24, 24}, {2, 24, 82}}},
      // The first 5 has no edges (layer 0); the later 5 is the edge target (layer 1).
      {"id repetido, aristas al ultimo",
       {5, 6, 5},
       {{6, 5}},
       false,
       {{5, 24, 24}, {6, 24, 82}, {5, 228, 53}}},
      {"camino mas largo manda",
       {0, 1, 2},
       {{0, 2}, {0, 1}, {1, 2}},
       false,
       {{0, 24, 24}, {1, 228, 24}, {2, 432, 24}}},
      {"arista duplicada cuenta dos veces",
       {0, 1},
       {{0, 1}, {0, 1}},
       false,
       {{0, 24, 24}, {1, 228, 24}}},
      // The cycle 1 ⇄ 2 is entered from 0: 1 gets layer 1 and 2 never leaves the reached 0.
      {"ciclo alcanzado",
       {0, 1, 2},
       {{0, 1}, {1, 2}, {2, 1}},
       false,
       {{0, 24, 24}, {1, 228, 53}, {2, 24, 82}}},
      {"vacio", {}, {}, false, {}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(layout_por_rango(c.ids, c.aristas, kMetricas,
                               c.vertical ? opciones(true) : opciones(false)),
              c.esperado)
        << c.nombre;
}

TEST(LayoutPorRango, ReusarElEspacioNoArrastraNada) {
  // A large graph, then the small golden again: the scratch kept between calls is reset.
  std::vector<uint32_t> ids(5000);
  Aristas aristas;
  for (uint32_t i = 0; i < ids.size(); ++i) {
    ids[i] = i;
    if (i > 0) aristas.emplace_back(i / 2, i);
  }
  EXPECT_EQ(layout_por_rango(ids, aristas, kMetricas, opciones(false)).size(), 5000u);
  EXPECT_EQ(cono_descendente(aristas, 1).size(), 4999u);  // all but the root
  const std::vector<uint32_t> golden{0, 1, 2, 3};
  EXPECT_EQ(layout_por_rango(golden, Aristas{{0, 1}, {1, 2}}, kMetricas, opciones(false)),
            (std::vector<LayoutPos>{{0, 24, 24}, {1, 228, 53}, {2, 432, 53}, {3, 24, 82}}));
  EXPECT_EQ(cono_descendente(Aristas{{0, 1}}, 0), (std::vector<uint32_t>{0, 1}));
}

TEST(Conos, Tabla) {
  const Aristas g{{5, 3}, {3, 1}, {5, 9}, {9, 3}, {2, 5}, {1, 1}};
  struct Caso {
    uint32_t inicio;
    std::vector<uint32_t> descendente, ascendente;
  } casos[] = {
      {5, {1, 3, 5, 9}, {2, 5}},
      {1, {1}, {1, 2, 3, 5, 9}},
      {2, {1, 2, 3, 5, 9}, {2}},
      {42, {42}, {42}},  // not in the graph
  };
  for (const auto& c : casos) {
    EXPECT_EQ(cono_descendente(g, c.inicio), c.descendente) << c.inicio;
    EXPECT_EQ(cono_ascendente(g, c.inicio), c.ascendente) << c.inicio;
  }
  EXPECT_EQ(cono_descendente({}, 4), std::vector<uint32_t>{4});
}

}  // namespace
}  // namespace widgets::nodegraph
