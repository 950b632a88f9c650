// Wire and edge geometry, curves, strokes and the card under a dropped edge end.
#include "widgets/nodegraph/cables.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/vector/decode.hpp"

namespace widgets::nodegraph {
namespace {

const Color kRojo{1, 0, 0, 1};
const Color kAzul{0, 0, 1, 1};

NodeSpec nodo(uint32_t id, float x, float y, size_t entradas = 0, size_t salidas = 0) {
  return {
      "n", std::vector<std::string>(entradas, "i"), std::vector<std::string>(salidas, "o"), id, x,
      y};
}

NodegraphMetrics metricas(bool vertical, bool conectar) {
  NodegraphMetrics m;
  m.vertical_edges = vertical;
  m.connect_nodes = conectar;
  return m;
}

TEST(NodosEnPantalla, CamaraYAlturas) {
  const std::vector<NodeSpec> nodos{nodo(1, 10, 20), nodo(2, 0, 0, 3, 1)};
  const auto p = nodos_en_pantalla(nodos, {{5, -5}, 2});
  EXPECT_EQ(p[0].x, 25);
  EXPECT_EQ(p[0].y, 35);
  const auto s = metricas_escaladas(NodegraphMetrics{}, 2);
  const float cuerpo[] = {-4, 10};
  EXPECT_EQ(alturas_de_tarjeta(p, s, cuerpo), (std::vector<float>{86, 44 + 3 * 36 + 6 + 10}));
  EXPECT_EQ(alturas_de_tarjeta(p, s), (std::vector<float>{86, 158}));
}

TEST(PrecomputeWires, Tabla) {
  const std::vector<NodeSpec> nodos{nodo(1, 300, 0, 1, 2), nodo(2, 0, 100, 2, 0),
                                    nodo(2, 900, 900)};
  const NodegraphMetrics m{};
  // Backward wire 1 → 2 (target to the left): flipped, leaves the left side.
  const WireSpec w{1, 2, 1, 0};
  auto r = precompute_wires(nodos, std::vector{w, WireSpec{1, 77, 0, 0}}, m, kAzul);
  ASSERT_EQ(r.size(), 1u);  // the wire to a missing node is skipped
  EXPECT_EQ(r[0].start, (Vec2f{300, 22 + 3 + 1.5f * 18}));
  EXPECT_EQ(r[0].end, (Vec2f{168, 100 + 22 + 3 + 0.5f * 18}));
  EXPECT_EQ(r[0].start_dir, -1);
  EXPECT_EQ(r[0].end_dir, 1);
  EXPECT_EQ(r[0].color, kAzul);
  EXPECT_FALSE(r[0].highlighted || r[0].vertical);
  // Without flipping it leaves the right side and enters the target's left side.
  NodegraphMetrics sin = m;
  sin.flip_backward_wires = false;
  r = precompute_wires(
      nodos, std::vector{w}, sin, kAzul, [](const WireSpec&) { return kRojo; },
      [](const WireSpec& s) { return s.from_pin == 1; });
  EXPECT_EQ(r[0].start.x, 468);
  EXPECT_EQ(r[0].end.x, 0);
  EXPECT_EQ(r[0].start_dir, 1);
  EXPECT_EQ(r[0].color, kRojo);
  EXPECT_TRUE(r[0].highlighted);
}

// Ends are looked up by id through an index: the first node with an id is its node, and an
// edge with an end that no node has is not drawn.
TEST(PrecomputeEdges, PrimerNodoDeCadaIdYExtremosQueFaltan) {
  const std::vector<NodeSpec> nodos{nodo(5, 0, 0), nodo(7, 400, 0), nodo(5, 900, 900),
                                    nodo(7, -900, 0)};
  const std::vector<Edge> aristas{{5, 7}, {7, 8}, {8, 5}, {7, 5}};
  const auto r = precompute_edges(nodos, aristas, NodegraphMetrics{}, kAzul, {}, {}, {});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].start, (Vec2f{168, 23}));
  EXPECT_EQ(r[0].end, (Vec2f{400, 23}));
  EXPECT_EQ(r[1].start, (Vec2f{400, 23}));
  EXPECT_EQ(r[1].end, (Vec2f{168, 23}));
  EXPECT_EQ(aristas_con_extremos(nodos, aristas), (std::vector<Edge>{{5, 7}, {7, 5}}));
}

// What reaches a 400 × 100 viewport: a card by its rectangle grown by its shadow's reach
// (2.5 × 14 + 5 + 4 = 44 at zoom 1), a wire by the hull of its curve and its width.
TEST(Alcance, TarjetasYCables) {
  const NodegraphMetrics m{};
  const Vec2f vista{400, 100};
  const float alto = 46;
  struct CasoTarjeta {
    const char* nombre;
    float x, y;
    bool alcanza;
  } tarjetas[] = {
      {"dentro", 100, 20, true},
      {"su sombra entra por la izquierda", -168 - 43, 20, true},
      {"lejos a la izquierda", -168 - 45, 20, false},
      {"su sombra entra por abajo", 0, 100 + 43, true},
      {"lejos por abajo", 0, 100 + 45, false},
      {"lejos por arriba", 0, -46 - 45, false},
      {"NaN se pone en el origen", NAN, NAN, true},
      {"infinito también", INFINITY, -INFINITY, true},
      {"lejos de verdad", 1e30f, 50, false},
  };
  for (const auto& c : tarjetas)
    EXPECT_EQ(tarjeta_alcanza(nodo(1, c.x, c.y), alto, m, vista), c.alcanza) << c.nombre;

  auto cable = [](Vec2f a, Vec2f b, bool vertical) {
    WirePainted w;
    w.start = a;
    w.end = b;
    w.vertical = vertical;
    return w;
  };
  struct CasoCable {
    const char* nombre;
    WirePainted w;
    bool alcanza;
  } cables[] = {
      {"cruza con los dos extremos fuera", cable({-300, 50}, {900, 60}, false), true},
      {"lejos a la derecha", cable({500, 50}, {900, 60}, false), false},
      {"sus extremos fuera, su curva baja hasta la vista", cable({100, -5}, {300, -5}, true), true},
      {"vertical y lejos por arriba", cable({100, -200}, {100, -100}, true), false},
      {"cruza de arriba abajo", cable({2, -100}, {2, 300}, true), true},
      {"un extremo NaN: cuenta el otro", cable({NAN, 0}, {0, 0}, false), true},
      {"todo NaN", cable({NAN, NAN}, {NAN, NAN}, false), false},
  };
  for (const auto& c : cables) EXPECT_EQ(cable_alcanza(c.w, 1.6f, vista), c.alcanza) << c.nombre;
}

TEST(PrecomputeEdges, Formas) {
  // Cards 100 wide (W) and 40 high here.
  NodegraphMetrics base{};
  base.node_width = 100;
  const float alturas[] = {40, 40, 40};
  struct Caso {
    const char* nombre;
    bool vertical, conectar;
    NodeSpec a, b;
    Vec2f inicio, fin;
    float di, df;
    bool es_vertical;
  } casos[] = {
      {"lateral a la derecha",
       false,
       false,
       nodo(1, 0, 0),
       nodo(2, 300, 50),
       {100, 20},
       {300, 70},
       1,
       -1,
       false},
      {"lateral a la izquierda",
       false,
       false,
       nodo(1, 300, 0),
       nodo(2, 0, 50),
       {300, 20},
       {100, 70},
       -1,
       1,
       false},
      {"vertical hacia abajo",
       true,
       false,
       nodo(1, 0, 0),
       nodo(2, 50, 200),
       {50, 40},
       {100, 200},
       1,
       -1,
       true},
      {"vertical hacia arriba",
       true,
       false,
       nodo(1, 0, 200),
       nodo(2, 50, 0),
       {50, 200},
       {100, 40},
       -1,
       1,
       true},
      // Centres (50, 20) and (350, 20): leaves the right border, enters the left one.
      {"conectar en horizontal",
       false,
       true,
       nodo(1, 0, 0),
       nodo(2, 300, 0),
       {100, 20},
       {300, 20},
       1,
       -1,
       false},
      // Centres (50, 20) and (50, 220): leaves the bottom at x = 50, so towards the other end.
      {"conectar en vertical",
       true,
       true,
       nodo(1, 0, 0),
       nodo(2, 0, 200),
       {50, 40},
       {50, 200},
       1,
       1,
       false},
      // Coincident centres: both ends on the right side's middle.
      {"centros coincidentes",
       false,
       true,
       nodo(1, 0, 0),
       nodo(2, 0, 0),
       {100, 20},
       {100, 20},
       1,
       1,
       false},
  };
  for (const auto& c : casos) {
    NodegraphMetrics m = base;
    m.vertical_edges = c.vertical;
    m.connect_nodes = c.conectar;
    const std::vector<NodeSpec> nodos{c.a, c.b};
    const auto r = precompute_edges(nodos, std::vector{Edge{1, 2}}, m, kAzul, {}, {}, alturas);
    ASSERT_EQ(r.size(), 1u) << c.nombre;
    EXPECT_EQ(r[0].start, c.inicio) << c.nombre;
    EXPECT_EQ(r[0].end, c.fin) << c.nombre;
    EXPECT_EQ(r[0].start_dir, c.di) << c.nombre;
    EXPECT_EQ(r[0].end_dir, c.df) << c.nombre;
    EXPECT_EQ(r[0].vertical, c.es_vertical) << c.nombre;
  }
}

TEST(PrecomputeEdges, AnclasColoresYAusentes) {
  NodegraphMetrics m = metricas(false, true);
  m.node_width = 100;
  const std::vector<NodeSpec> nodos{nodo(1, 0, 0), nodo(2, 300, 0), nodo(3, 600, 0)};
  const float alturas[] = {40, 80, 40};
  const std::vector<Edge> aristas{{1, 9}, {1, 2}, {2, 3}};
  std::vector<size_t> pedidas;
  const EdgeAnchorsFn anclas = [&](size_t k) {
    pedidas.push_back(k);
    return std::pair<std::optional<Vec2f>, std::optional<Vec2f>>{Vec2f{0, 1}, std::nullopt};
  };
  const auto r = precompute_edges(
      nodos, aristas, m, kAzul,
      [](const Edge& e) -> std::optional<Color> {
        if (e.from == 2) return kRojo;
        return std::nullopt;
      },
      [](const Edge& e) { return e.to == 3; }, alturas, anclas);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(pedidas, (std::vector<size_t>{1, 2}));  // by position in the edge list
  // Source anchor (0, 1): bottom-left corner; the target end still faces the source.
  EXPECT_EQ(r[0].start, (Vec2f{0, 40}));
  EXPECT_EQ(r[0].start_dir, -1);
  EXPECT_EQ(r[0].end.x, 300);
  EXPECT_EQ(r[0].color, kAzul);
  EXPECT_FALSE(r[0].highlighted);
  EXPECT_EQ(r[1].start, (Vec2f{300, 80}));  // the second card's own height counts
  EXPECT_EQ(r[1].color, kRojo);
  EXPECT_TRUE(r[1].highlighted);
}

TEST(CurvaDeCable, PuntosDeControl) {
  WirePainted w;
  w.start = {0, 0};
  w.end = {10, 30};
  // Horizontal: k = max(10, 40) / 2 = 20, at least 20 even for a short span.
  auto els = curva_de_cable(w, {100, 50}).elements();
  ASSERT_EQ(els.size(), 2u);
  const auto& c = els[1];
  EXPECT_EQ(c.p[0], (platform::geom::Point{120, 50}));
  EXPECT_EQ(c.p[1], (platform::geom::Point{90, 80}));
  EXPECT_EQ(c.p[2], (platform::geom::Point{110, 80}));
  // Vertical and a long span: k = 300 / 2.
  w.vertical = true;
  w.end = {10, 300};
  els = curva_de_cable(w, {0, 0}).elements();
  EXPECT_EQ(els[1].p[0], (platform::geom::Point{0, 150}));
  EXPECT_EQ(els[1].p[1], (platform::geom::Point{10, 150}));
}

TEST(PintarCables, TrazosRayasYFlujo) {
  // A straight wire: start (0, 0), end (100, 0), directions (+1, −1), so the cubic is a
  // segment and its dash pieces can be read off along x.
  WirePainted w;
  w.start = {0, 0};
  w.end = {100, 0};
  w.color = kAzul;
  platform::vector::Scene liso;
  pintar_cables(liso, std::vector{w}, {0, 0}, 1.6f, 0);
  auto cmds = platform::vector::decode(liso.encoding());
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_TRUE(cmds[0].style.is_stroke);
  EXPECT_NEAR(cmds[0].style.stroke.width, 1.6, 1e-6);
  EXPECT_EQ(cmds[0].style.stroke.join, platform::vector::Join::Round);
  EXPECT_EQ(cmds[0].style.stroke.start_cap, platform::vector::Cap::Round);

  // Highlighted at width 1.6: 2.2 × 1.6 < 4, so dashes of 4 on and 4 off: 13 pieces in 100.
  w.highlighted = true;
  platform::vector::Scene rayado;
  pintar_cables(rayado, std::vector{w}, {0, 0}, 1.6f, 0);
  cmds = platform::vector::decode(rayado.encoding());
  ASSERT_EQ(cmds.size(), 1u);
  std::vector<double> comienzos;
  for (const auto& el : cmds[0].path.elements())
    if (el.verb == platform::geom::PathVerb::MoveTo) comienzos.push_back(el.p[0].x);
  ASSERT_EQ(comienzos.size(), 13u);
  for (size_t i = 0; i < comienzos.size(); ++i) EXPECT_NEAR(comienzos[i], 8.0 * i, 1e-3) << i;

  // Flow adds a second stroke per wire in the lightened colour at half alpha.
  w.highlighted = false;
  platform::vector::Scene flujo;
  pintar_cables(flujo, std::vector{w, w}, {0, 0}, 2, 0.5f);
  cmds = platform::vector::decode(flujo.encoding());
  ASSERT_GE(cmds.size(), 4u);
  const auto* c = std::get_if<Color>(&cmds.back().brush);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(*c, (Color{0.5f, 0.5f, 1, 0.5f}));
  EXPECT_NEAR(cmds.back().style.stroke.width, 1.8, 1e-6);
}

TEST(CableArrastrado, Direcciones) {
  auto w = cable_arrastrado({10, 10}, {50, 0}, kRojo);
  EXPECT_TRUE(w.highlighted);
  EXPECT_EQ(w.start_dir, 1);
  EXPECT_EQ(w.end_dir, -1);
  w = cable_arrastrado({10, 10}, {-50, 0}, kRojo);
  EXPECT_EQ(w.start_dir, -1);
  EXPECT_EQ(w.end_dir, 1);
}

TEST(TarjetaEn, UltimaGanaYExcluida) {
  NodegraphMetrics m{};
  m.node_width = 100;
  const std::vector<NodeSpec> nodos{nodo(1, 0, 0), nodo(2, 50, 0), nodo(3, 500, 500)};
  const float alturas[] = {40, 40, 40};
  EXPECT_EQ(tarjeta_en(nodos, alturas, m, {60, 20}, 99), 1u);   // overlap: the later card
  EXPECT_EQ(tarjeta_en(nodos, alturas, m, {60, 20}, 2), 0u);    // the other end is skipped
  EXPECT_EQ(tarjeta_en(nodos, alturas, m, {150, 40}, 99), 1u);  // edges included
  EXPECT_EQ(tarjeta_en(nodos, alturas, m, {300, 300}, 99), std::nullopt);
  EXPECT_EQ(tarjeta_en(nodos, alturas, m, {NAN, 20}, 99), std::nullopt);
}

}  // namespace
}  // namespace widgets::nodegraph
