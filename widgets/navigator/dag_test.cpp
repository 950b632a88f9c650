// The navigator's flattening, layout, camera, positions, selection and colours.
#include "widgets/navigator/dag.hpp"

#include <gtest/gtest.h>

#include "orbelin-theme/theme.hpp"
#include "vorsk-core/grafo.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "widgets/navigator/paleta.hpp"
#include "widgets/navigator/testing/cadenas.hpp"
#include "widgets/nodegraph/camara.hpp"

namespace widgets::navigator {
namespace {

using vorsk::core::GrafoCustodia;
using vorsk::core::Nodo;
using vorsk::core::Rol;
using Aristas64 = std::vector<std::pair<uint64_t, uint64_t>>;
using Aristas32 = std::vector<std::pair<uint32_t, uint32_t>>;
using testing::kBifurcada;

// Any navigable graph, as given.
class GrafoFijo final : public vorsk::core::GrafoNavegable {
 public:
  // Tests the navigator's path from graph to coloured diagram: flattening, layout with overrides,
  // the fitted camera, exported positions, selection and the palette. Most graphs come from
  // scripted custody chains, while this fixed graph returns whatever nodes and edges it was given,
  // for shapes such as an empty graph or a single node with number 7. Expected coordinates are
  // literal numbers that follow from the card size, margin and gaps, so changing a metric means
  // working them out again.
  GrafoFijo(std::vector<Nodo> nodos, Aristas64 aristas)
      : nodos_(std::move(nodos)), aristas_(std::move(aristas)) {}
  std::vector<Nodo> nodos() const override { return nodos_; }
  Aristas64 aristas() const override { return aristas_; }
  // The functions tested here read just nodos and aristas, so this verb affects no result.
  std::vector<vorsk::core::Verbo> acciones(const Nodo&) const override { return {0}; }

 private:
  std::vector<Nodo> nodos_;
  Aristas64 aristas_;
};

std::vector<std::string> titulos(const DagPosicionado& d) {
  std::vector<std::string> out;
  for (const auto& n : d.nodos) out.push_back(n.label);
  return out;
}

TEST(FlatFromGrafo, CadenaDeCustodia) {
  const auto c = vorsk::core::testing::cadena("nace ana nombre=taladro; toma beto; devuelve beto");
  const GrafoCustodia g(c);
  // The last event of the chain is its head, hence kind 0 for number 2 and 1 for the others.
  EXPECT_EQ(flat_from_grafo(g),
            (std::vector<NavFlatNode>{{"★ taladro", 0, 1}, {"Tomó", 1, 1}, {"Devolvió", 2, 0}}));
  EXPECT_EQ(kind_de_rol(Rol::Normal), 1);
  EXPECT_EQ(kind_de_rol(Rol::Cabeza), 0);
  EXPECT_EQ(kind_de_rol(Rol::Bifurcado), 4);
  EXPECT_EQ(kind_de_rol(Rol::Anomalo), 4);
}

TEST(DagPositionedNodes, CadenaVertical) {
  const auto c = vorsk::core::testing::cadena("nace ana nombre=taladro; toma beto; devuelve beto");
  const GrafoCustodia g(c);
  const auto d =
      dag_positioned_nodes(flat_from_grafo(g), g.aristas(), metricas_navegador(true), true, {});
  EXPECT_EQ(titulos(d), (std::vector<std::string>{"▣ ★ taladro", "▣ Tomó", "◈ Devolvió"}));
  EXPECT_EQ(d.aristas, (Aristas32{{0, 1}, {1, 2}}));
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d.nodos[i].id, i);
    EXPECT_EQ(d.nodos[i].x, 24);
    // A step is the card height 46 plus the gap 12, so the tops are 24, 82 and 140.
    EXPECT_EQ(d.nodos[i].y, 24 + 58 * i);
    EXPECT_TRUE(d.nodos[i].inputs.empty() && d.nodos[i].outputs.empty());
  }
}

TEST(DagPositionedNodes, NumerosRepetidosAristasAjenasYOverrides) {
  // Number 10 twice (the later node wins), an edge to 99 that no node has.
  const std::vector<NavFlatNode> nodos{{"a", 10, 1}, {"b", 20, 2}, {"c", 10, 3}, {"d", 30, 4}};
  const Aristas64 aristas{{10, 20}, {20, 99}, {30, 10}};
  const auto m = metricas_navegador(false);
  auto d = dag_positioned_nodes(nodos, aristas, m, false, {});
  EXPECT_EQ(titulos(d), (std::vector<std::string>{"▣ a", "▸ b", "· c", "· d"}));
  // Number 10 means index 2 here, so {10, 20} becomes {2, 1} and {30, 10} becomes {3, 2}; the edge
  // to 99 is dropped. Index 0 is left without edges.
  EXPECT_EQ(d.aristas, (Aristas32{{2, 1}, {3, 2}}));
  // 3 → 2 → 1 horizontally; layer 0 holds 0 and 3.
  const std::pair<float, float> esperado[] = {{24, 24}, {432, 53}, {228, 53}, {24, 82}};
  // Layers advance by 168 + 36 = 204, giving x at 24, 228 and 432. Layer 0 is two cards tall, 46 +
  // 12 + 46 = 104, so a lone card in another layer is centred at 24 + (104 - 46) / 2 = 53.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ((std::pair{d.nodos[i].x, d.nodos[i].y}), esperado[i]) << i;

  // Number 20 is listed twice to show that order matters, and 99 has no node, so its entry must be
  // skipped.
  const std::vector<PosicionNodo> overrides{{20, 5, 6}, {99, 1, 1}, {20, 7, 8}, {10, 100, 200}};
  d = dag_positioned_nodes(nodos, aristas, m, false, overrides);
  EXPECT_EQ((std::pair{d.nodos[0].x, d.nodos[0].y}),
            (std::pair{24.0f, 24.0f}));  // the earlier 10: untouched
  EXPECT_EQ((std::pair{d.nodos[1].x, d.nodos[1].y}),
            (std::pair{7.0f, 8.0f}));  // the later override wins
  EXPECT_EQ((std::pair{d.nodos[2].x, d.nodos[2].y}), (std::pair{100.0f, 200.0f}));
  EXPECT_EQ((std::pair{d.nodos[3].x, d.nodos[3].y}), (std::pair{24.0f, 82.0f}));

  // Without nodes no edge has a known end and no override finds a target, so both lists come out
  // empty.
  const auto vacio = dag_positioned_nodes({}, aristas, m, false, overrides);
  EXPECT_TRUE(vacio.nodos.empty() && vacio.aristas.empty());
}

// A chain of n cards is 58n - 12 tall. For n = 3 that is 162, and 0.9 × 452 / 162 gives the zoom
// 2.5111; the centre at y = 105 then gives the pan 226 - 2.5111 × 105 = -37.67. One card and forty
// cards show the zoom held at its limits, 4 and 0.25.
TEST(GrafoFitCamera, CadenasA924x452) {
  // Expected values worked out in double precision for a vertical chain of n cards.
  struct Caso {
    int eventos;
    float zoom, pan_x, pan_y;
  } casos[] = {
      {1, 4, 30, 38},
      {3, 2.5111111f, 190.8f, -37.666667f},
      {10, 0.71619718f, 384.65070f, 5.4112676f},
      {40, 0.25f, 435.0f, -68.5f},
  };
  for (const auto& c : casos) {
    std::string guion = "nace ana";
    // Takes and returns alternate, so the script stays a single line of events without a fork.
    for (int i = 1; i < c.eventos; ++i) guion += i % 2 == 1 ? "; toma beto" : "; devuelve beto";
    const auto cadena = vorsk::core::testing::cadena(guion);
    const auto cam = grafo_fit_camera(GrafoCustodia(cadena), 924, 452, true);
    EXPECT_NEAR(cam.zoom, c.zoom, 1e-5) << c.eventos;
    EXPECT_NEAR(cam.pan.x, c.pan_x, 1e-3) << c.eventos;
    EXPECT_NEAR(cam.pan.y, c.pan_y, 1e-3) << c.eventos;
  }
  // An empty graph has no bounds to fit, and the expected camera is the neutral one: no pan, zoom
  // 1.
  EXPECT_EQ(grafo_fit_camera(GrafoFijo({}, {}), 924, 452, true), (nodegraph::Camera{{0, 0}, 1}));
}

TEST(GrafoPosiciones, BifurcadaYDeVuelta) {
  const auto c = vorsk::core::testing::cadena(kBifurcada);
  const GrafoCustodia g(c);
  const auto pos = grafo_posiciones(g, true);
  // This must stop the test on failure, because the checks below index up to 12.
  ASSERT_EQ(pos.size(), 13u);
  // One card per layer, centred against the fork's two-card layer; the fork splits 24 / 228.
  for (uint64_t i = 0; i < 10; ++i) EXPECT_EQ(pos[i], (PosicionNodo{i, 126, 24.0f + 58 * i})) << i;
  // The fork's layer is 168 + 36 + 168 = 372 wide, so single cards sit at 24 + (372 - 168) / 2 =
  // 126. Ten layers above it put its top at 24 + 580 = 604.
  EXPECT_EQ(pos[10], (PosicionNodo{10, 24, 604}));
  EXPECT_EQ(pos[11], (PosicionNodo{11, 228, 604}));
  EXPECT_EQ(pos[12], (PosicionNodo{12, 126, 662}));
  // Passed back as overrides they change nothing.
  const auto nodos = flat_from_grafo(g);
  const auto m = metricas_navegador(true);
  // Whole cards are compared, so a changed title or id would fail as well as a moved position.
  EXPECT_EQ(dag_positioned_nodes(nodos, g.aristas(), m, true, pos).nodos,
            dag_positioned_nodes(nodos, g.aristas(), m, true, {}).nodos);
  EXPECT_EQ(grafo_posiciones(GrafoFijo({{"solo", 7, Rol::Cabeza}}, {}), false),
            (std::vector<PosicionNodo>{{7, 24, 24}}));
}

TEST(Seleccion, ConoYColores) {
  const auto c = vorsk::core::testing::cadena(kBifurcada);
  const GrafoCustodia g(c);
  const auto flat = flat_from_grafo(g);
  std::vector<uint64_t> numeros;
  std::vector<NavKind> kinds;
  // Both vectors are filled in one pass, so position i means the same node in each, as the colour
  // functions require.
  for (const auto& n : flat) numeros.push_back(n.id), kinds.push_back(n.kind);
  const auto d = dag_positioned_nodes(flat, g.aristas(), metricas_navegador(true), true, {});
  const Color base = NavPalette::default_palette().base();

  const auto nada = seleccion_de(numeros, d.aristas, 404);
  EXPECT_FALSE(nada.indice);
  EXPECT_TRUE(nada.cono.empty());
  EXPECT_FALSE(seleccion_de(numeros, d.aristas, std::nullopt).indice);

  // Node 9 is where the chain forks, so its cone must hold both branches and the node after them.
  const auto s = seleccion_de(numeros, d.aristas, 9);
  EXPECT_EQ(s.indice, 9u);
  EXPECT_EQ(s.cono, (std::unordered_set<uint32_t>{9, 10, 11, 12}));
  for (uint32_t i = 0; i < 13; ++i) {
    const Color propio = color_de_nodo(kinds[i], i, base);
    // The selected node 9 belongs to the cone but keeps its own colour, so lightening starts at
    // 10.
    const bool aclarado = i >= 10;
    EXPECT_EQ(color_de_cabecera(kinds, i, base, s), aclarado ? aclarar(propio, 0.14f) : propio)
        << i;
  }
  EXPECT_EQ(color_de_cabecera(kinds, 99, base, s), color_de_nodo(4, 99, base));
  // Inside the cone edges take the base colour; elsewhere their source's colour.
  EXPECT_EQ(color_de_arista(kinds, 9, 11, base, s), base);
  // Node 9 is in the cone and 8 is not, so one end inside is not enough for the base colour.
  EXPECT_EQ(color_de_arista(kinds, 8, 9, base, s), color_de_nodo(kinds[8], 8, base));
  EXPECT_EQ(color_de_arista(kinds, 11, 12, base, nada), color_de_nodo(kinds[11], 11, base));
  EXPECT_EQ(color_de_arista(kinds, 50, 51, base, nada), color_de_nodo(1, 50, base));

  // A repeated number selects its last node.
  const std::vector<uint64_t> repetidos{5, 6, 5};
  // Number 5 stands at indices 0 and 2. Picking 2 is visible in the cone as well, since the edge
  // leads from 2 to 1 while index 0 has no edge.
  EXPECT_EQ(seleccion_de(repetidos, Aristas32{{2, 1}}, 5).indice, 2u);
  EXPECT_EQ(seleccion_de(repetidos, Aristas32{{2, 1}}, 5).cono,
            (std::unordered_set<uint32_t>{1, 2}));

  EXPECT_EQ(numero_de(numeros, 12), 12u);
  // The chain has 13 nodes, so 13 is the first index outside the list.
  EXPECT_EQ(numero_de(numeros, 13), std::nullopt);
}

TEST(NavPalette, DelTemaDark) {
  const auto p = NavPalette::default_palette();
  const auto t = orbelin::theme::Theme::default_theme();
  // Entry i names the theme colour expected in palette slot i; several slots share one, such as 4
  // and 5, which both take theme colour 10.
  const size_t indices[24] = {1,  7,  8,  9, 10, 10, 13, 15, 0, 1,  2, 9,
                              10, 15, 15, 7, 15, 13, 15, 15, 9, 10, 9, 10};
  for (size_t i = 0; i < 24; ++i) EXPECT_EQ(p.slots[i], t[indices[i]]) << i;
  // Under Dark, slots 8 to 17 are the node-graph palette's defaults, and slot 18 is #6E8CDC.
  EXPECT_EQ(p.nodegraph(), nodegraph::NodegraphPalette::default_palette());
  EXPECT_EQ(p.base(), Color::from_rgba8(0x6E, 0x8C, 0xDC));
}

TEST(MetricasNavegador, Valores) {
  const auto m = metricas_navegador(true);
  EXPECT_EQ(m.node_width, 168);
  // This height is behind the 58 px step between the vertical cards in the tests above.
  EXPECT_EQ(m.node_height(0, 0), 46);
  EXPECT_EQ(m.wire_width, 1.6f);
  EXPECT_TRUE(m.vertical_edges && m.flip_backward_wires);
  EXPECT_FALSE(m.connect_nodes || metricas_navegador(false).vertical_edges);
  const auto o = opciones_navegador(true);
  EXPECT_EQ(o.margin, 24);
  EXPECT_EQ(o.gap_x, 36);
  EXPECT_EQ(o.gap_y, 12);
  EXPECT_TRUE(o.vertical);
}

}  // namespace
}  // namespace widgets::navigator
