#include "widgets/nodegraph/vista.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orbelin-compositor/render/hit.hpp"
#include "orbelin-compositor/render/montaje.hpp"
#include "orbelin-compositor/render/rango.hpp"

namespace widgets::nodegraph {
namespace {

using namespace orbelin::compositor;
using Msg = std::string;
using V = View<Msg>;

std::string num(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
  return b;
}

// Three cards in a row and the handlers the tests read, mounted headless at 800 × 600.
struct Grafo {
  std::vector<NodeSpec> nodes{
      {"a", {}, {}, 1, 0, 0}, {"b", {"in"}, {"out"}, 2, 300, 0}, {"c", {}, {}, 3, 600, 0}};
  std::vector<Edge> edges{{1, 2}, {2, 99}, {2, 3}};
  std::vector<WireSpec> wires{{2, 7, 0, 0}};
  NodegraphMetrics metrics = [] {
    NodegraphMetrics m;
    m.connect_nodes = true;
    return m;
  }();
  NodegraphPalette palette;
  LayoutTree tree;
  Mounted m;
  ComputedLayout l;

  NodegraphViewSpec<Msg> spec(float zoom) {
    NodegraphViewSpec<Msg> s;
    s.background_click = "fondo";
    s.nodes = nodes;
    s.edges = edges;
    s.wires = wires;
    s.palette = &palette;
    s.metrics = &metrics;
    s.zoom = zoom;
    s.pan = {10, 20};
    s.on_node_drag = [](uint32_t id, DragPhase f, float dx, float dy) -> std::optional<Msg> {
      return "mover " + std::to_string(id) + " " + std::to_string(static_cast<int>(f)) + " " +
             num(dx) + " " + num(dy);
    };
    s.on_connect = [](uint32_t a, uint16_t p, uint32_t b, uint16_t q) -> std::optional<Msg> {
      return "unir " + std::to_string(a) + ":" + std::to_string(p) + " " + std::to_string(b) + ":" +
             std::to_string(q);
    };
    s.on_background_drag = [](DragPhase, float dx, float dy) -> std::optional<Msg> {
      return "pan " + num(dx) + " " + num(dy);
    };
    s.on_wheel = [](float dy) -> std::optional<Msg> { return "zoom " + num(dy); };
    s.is_selected = [](uint32_t id) { return id == 3; };
    return s;
  }
  NodegraphExtras<Msg> extras() {
    NodegraphExtras<Msg> e;
    e.on_relink = [](size_t k, ExtremoArista f, uint32_t id,
                     std::pair<float, float> a) -> std::optional<Msg> {
      return "religar " + std::to_string(k) + " " + std::to_string(static_cast<int>(f)) + " " +
             std::to_string(id) + " " + num(a.first) + " " + num(a.second);
    };
    e.on_end_drag = [](size_t k, ExtremoArista f, DragPhase ph, float x,
                       float y) -> std::optional<Msg> {
      return "extremo " + std::to_string(k) + " " + std::to_string(static_cast<int>(f)) + " " +
             std::to_string(static_cast<int>(ph)) + " " + num(x) + " " + num(y);
    };
    return e;
  }
  void montar(float zoom = 2) {
    V v = nodegraph_view_spec_ext<Msg>(spec(zoom), extras());
    m = render::montaje::mount(tree, std::move(v.nodo()));
    l = *tree.compute(m.root, 800, 600);
  }
  static std::optional<Msg> texto(OptMsg o) {
    if (!o) return std::nullopt;
    return std::move(*o).take<Msg>();
  }
  // Indices of the direct children of node i.
  std::vector<size_t> hijos(size_t i) const {
    std::vector<size_t> out;
    for (size_t j = i + 1; j < m.nodes[i].subtree_end; j = m.nodes[j].subtree_end) out.push_back(j);
    return out;
  }
};

TEST(NodegraphVista, CanvasCardsAndHandlesInOrder) {
  Grafo g;
  g.montar();
  // Canvas: the wire layer, three cards, two handles per drawn edge (the one to 99 is skipped).
  const auto raiz = g.hijos(0);
  ASSERT_EQ(raiz.size(), 1 + 3 + 2 * 2);
  EXPECT_TRUE(g.m.nodes[0].clip);
  EXPECT_TRUE(g.m.nodes[raiz[0]].paint);
  EXPECT_EQ(Grafo::texto(g.m.nodes[raiz[0]].on_click), "fondo");
  // The second card sits at (300, 0) × 2 + pan, W = 168 × 2 wide.
  const auto& r = *g.l.find(g.m.nodes[raiz[2]].layout_node.bits);
  EXPECT_FLOAT_EQ(r.x, 610);
  EXPECT_FLOAT_EQ(r.y, 20);
  EXPECT_FLOAT_EQ(r.w, 336);
  EXPECT_EQ(*g.m.nodes[raiz[2]].semantics->label, "b");
  EXPECT_EQ(g.m.nodes[raiz[3]].semantics->checked, true);
  EXPECT_EQ(g.m.nodes[raiz[1]].semantics->checked, false);
  EXPECT_TRUE(g.m.nodes[raiz[3]].raro().border);
  // A card with no pins is (header + row) × z + 6 high.
  const auto& a = *g.l.find(g.m.nodes[raiz[1]].layout_node.bits);
  EXPECT_FLOAT_EQ(a.h, (22 + 18) * 2 + 6);
}

// A card's title is painted inside its header's padding of 8, not at the card's edge.
TEST(NodegraphVista, TitlesSitInsideTheHeadersPadding) {
  Grafo g;
  g.montar(1);
  Typesetter ts(Typesetter::solo_embebidas());
  for (size_t tarjeta : {size_t(1), size_t(2)}) {
    const size_t cab = g.hijos(g.hijos(0)[tarjeta])[0];
    ASSERT_TRUE(g.m.nodes[cab].text);
    const auto& r = *g.l.find(g.m.nodes[cab].layout_node.bits);
    platform::vector::Scene escena;
    Affine xf = Affine::identity();
    render::paint_range(escena, g.m.nodes, g.l, ts, std::nullopt, std::nullopt, cab, cab + 1, xf);
    const auto& runs = escena.encoding().resources.glyph_runs;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FLOAT_EQ(runs[0].transform.m[4], r.x + 8) << tarjeta;
  }
}

TEST(NodegraphVista, EmptyGraphKeepsTheBackgroundClick) {
  Grafo g;
  g.nodes.clear();
  g.montar();
  const auto raiz = g.hijos(0);
  ASSERT_EQ(raiz.size(), 1u);
  EXPECT_FALSE(g.m.nodes[raiz[0]].paint);
  EXPECT_EQ(Grafo::texto(g.m.nodes[raiz[0]].on_click), "fondo");
}

TEST(NodegraphVista, CardDragPanAndWheelAreMessages) {
  Grafo g;
  g.montar(2);
  const auto raiz = g.hijos(0);
  const size_t cabecera = g.hijos(raiz[2])[0];
  // Header drags arrive in graph units.
  const auto& drag = g.m.nodes[cabecera].raro().on_drag;
  EXPECT_EQ(Grafo::texto(drag(DragPhase::Move, 10, -4)), "mover 2 0 5 -2");
  EXPECT_EQ(Grafo::texto(drag(DragPhase::End, 0, 0)), "mover 2 1 0 0");
  // The header wins the hit test at its own place.
  EXPECT_EQ(render::hit::hit_test_click(g.m.nodes, g.l, 700, 30), cabecera);
  EXPECT_EQ(Grafo::texto(g.m.nodes[0].raro().on_drag(DragPhase::Move, 3, 4)), "pan 3 4");
  EXPECT_EQ(Grafo::texto(g.m.nodes[0].raro().on_scroll(7, -1)), "zoom -1");
}

TEST(NodegraphVista, DropsConnectOnlyAcrossCards) {
  Grafo g;
  g.montar();
  const auto raiz = g.hijos(0);
  const auto asa_de = [&](size_t tarjeta) { return g.hijos(raiz[tarjeta]).back(); };
  const auto& soltar_en_c = g.m.nodes[asa_de(3)].raro().on_drop;
  EXPECT_EQ(g.m.nodes[asa_de(1)].raro().drag_payload, uint64_t{1} << 32);
  EXPECT_EQ(Grafo::texto(soltar_en_c(uint64_t{1} << 32)), "unir 1:0 3:0");
  EXPECT_EQ(Grafo::texto(soltar_en_c(uint64_t{3} << 32)), std::nullopt);
  EXPECT_EQ(Grafo::texto(soltar_en_c(uint64_t{1} << 63)), std::nullopt);
  // Card b's pins: the input dot accepts a drop, the output dot carries its payload.
  const size_t area = g.hijos(raiz[2])[1];
  const auto filas = g.hijos(area);
  ASSERT_EQ(filas.size(), 2u);
  const size_t entrada = g.hijos(filas[0])[1], salida = g.hijos(filas[1])[1];
  EXPECT_EQ(Grafo::texto(g.m.nodes[entrada].raro().on_drop(carga_de_pin(3, 4))), "unir 3:4 2:0");
  EXPECT_EQ(g.m.nodes[salida].raro().drag_payload, carga_de_pin(2, 0));
  EXPECT_EQ(render::hit::hit_test_drop(g.m.nodes, g.l, 700, 80), asa_de(2));
}

TEST(NodegraphVista, EdgeEndReleaseRelinksOverAnotherCard) {
  Grafo g;
  g.montar(1);
  const auto raiz = g.hijos(0);
  // Handles of drawn edge 0 (1 → 2): start, end; of drawn edge 1 (2 → 3): start, end.
  const size_t destino0 = raiz[5];
  EXPECT_EQ(*g.m.nodes[destino0].semantics->label, "↔");
  const auto& d = g.m.nodes[destino0].raro().on_drag;
  // Edge 0's end enters card b at its left border (300, 20 + 43 / 2) in graph units.
  const float h = (22 + 18) + 6;
  EXPECT_EQ(Grafo::texto(d(DragPhase::Move, 0, 0)), "extremo 0 1 0 300 " + num(h / 2));
  // Dragged 350 px right and released over card c (600..768): re-linked there.
  EXPECT_EQ(Grafo::texto(d(DragPhase::Move, 350, 0)), "extremo 0 1 0 650 " + num(h / 2));
  EXPECT_EQ(Grafo::texto(d(DragPhase::End, 0, 0)), "religar 0 1 3 " + num(50.0f / 168) + " 0.5");
  // The start handle released over the card at the edge's other end reports the position.
  const auto& o = g.m.nodes[raiz[4]].raro().on_drag;
  EXPECT_EQ(Grafo::texto(o(DragPhase::End, 132, 0)), "extremo 0 0 1 300 " + num(h / 2));
  // Over empty canvas.
  EXPECT_EQ(Grafo::texto(g.m.nodes[raiz[6]].raro().on_drag(DragPhase::End, 0, 300)),
            "extremo 1 0 1 468 " + num(h / 2 + 300));
}

TEST(NodegraphVista, DraggedEndDrawsItsOwnLayerAndMovesItsHandle) {
  Grafo g;
  auto e = g.extras();
  e.dragged_end = ExtremoArrastrado{1, ExtremoArista::Destino, {500, 200}};
  V v = nodegraph_view_spec_ext<Msg>(g.spec(1), e);
  g.m = render::montaje::mount(g.tree, std::move(v.nodo()));
  g.l = *g.tree.compute(g.m.root, 800, 600);
  const auto raiz = g.hijos(0);
  ASSERT_EQ(raiz.size(), 1 + 3 + 4 + 1);
  EXPECT_TRUE(g.m.nodes[raiz.back()].paint);
  const auto& asa = *g.l.find(g.m.nodes[raiz[7]].layout_node.bits);
  EXPECT_FLOAT_EQ(asa.x, 500 + 10 - 5);
  EXPECT_FLOAT_EQ(asa.y, 200 + 20 - 5);
  // An index past the drawn edges draws nothing more.
  e.dragged_end->edge = 2;
  V w = nodegraph_view_spec_ext<Msg>(g.spec(1), e);
  EXPECT_EQ(w.nodo().children.size(), 1 + 3 + 4);
}

// With the canvas's size given, only what draws inside it is built: the cards (a shadow that
// reaches in counts) and the edge-end handles, which keep the numbers of the drawn edges.
TEST(NodegraphVista, AViewportBuildsWhatItShows) {
  Grafo g;
  auto s = g.spec(1);
  s.pan = {-500, 20};  // cards at x −500, −200 and 100, each 168 wide
  s.viewport = Vec2f{250, 100};
  V v = nodegraph_view_spec_ext<Msg>(s, g.extras());
  g.m = render::montaje::mount(g.tree, std::move(v.nodo()));
  g.l = *g.tree.compute(g.m.root, 250, 100);
  const auto raiz = g.hijos(0);
  // The wire layer, card b (its right side 32 px out, within its shadow's reach), card c and
  // the handle at edge 2 → 3's end; edge 1 → 2's handles and the start at −32 are left out.
  ASSERT_EQ(raiz.size(), 1 + 2 + 1u);
  EXPECT_EQ(*g.m.nodes[raiz[1]].semantics->label, "b");
  EXPECT_EQ(*g.m.nodes[raiz[2]].semantics->label, "c");
  const float h = (22 + 18) + 6;
  EXPECT_EQ(Grafo::texto(g.m.nodes[raiz[3]].raro().on_drag(DragPhase::Move, 0, 0)),
            "extremo 1 1 0 600 " + num(h / 2));
  // Out of view entirely: only the layer, still taking background clicks.
  s.pan = {-5000, 20};
  V fuera = nodegraph_view_spec_ext<Msg>(s, g.extras());
  ASSERT_EQ(fuera.nodo().children.size(), 1u);
  EXPECT_FALSE(fuera.nodo().children[0].paint);
  EXPECT_TRUE(fuera.nodo().children[0].on_click);
}

}  // namespace
}  // namespace widgets::nodegraph
