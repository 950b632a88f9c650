/*
 * Builds navigator views and inspects the node tree they produce, with strings as messages so that
 * the outcome of a gesture can be compared as text. One test reads labels, colours and selection
 * marks from a forked chain, another mounts the tree and calls the drag and scroll handlers found
 * on its nodes, and the last uses a hand-written graph with a repeated number and an edge to an
 * absent one. The views come from `cockpit_grafo_view`, which passes no viewport, so each graph
 * node gets a card wherever the camera looks.
 */
#include "widgets/navigator/vista.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orbelin-compositor/render/montaje.hpp"
#include "vorsk-core/grafo.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "widgets/navigator/testing/cadenas.hpp"

namespace widgets::navigator {
namespace {

using namespace orbelin::compositor;
using Msg = std::string;
using V = View<Msg>;
using testing::kBifurcada;

// `on_secondary` is left empty on purpose of the default case: the view then installs no secondary
// handler, and a test that wants one sets it itself.
NavegadorHandlers<Msg> handlers() {
  NavegadorHandlers<Msg> h;
  h.on_select = [](uint64_t n) { return "elegir " + std::to_string(n); };
  h.on_move = [](uint64_t n, float dx, float dy) {
    return "mover " + std::to_string(n) + " " + std::to_string(static_cast<int>(dx)) + " " +
           std::to_string(static_cast<int>(dy));
  };
  h.on_pan = [](DragPhase, float dx, float) -> std::optional<Msg> {
    return "pan " + std::to_string(static_cast<int>(dx));
  };
  h.on_zoom = [](float dy) { return "zoom " + std::to_string(static_cast<int>(dy)); };
  return h;
}

// Unpacks a type-erased message into the string it carries; no message stays `nullopt`, so both
// outcomes compare directly.
std::optional<Msg> texto(OptMsg o) {
  if (!o) return std::nullopt;
  return std::move(*o).take<Msg>();
}

TEST(NavegadorVista, CustodyChainWithAFork) {
  const auto c = vorsk::core::testing::cadena(kBifurcada);
  const vorsk::core::GrafoCustodia g(c);
  const auto paleta = NavPalette::default_palette();
  const auto camara = grafo_fit_camera(g, 924, 452, true);
  V v = cockpit_grafo_view<Msg>(g, camara, 9, paleta, true, {}, 0, handlers());
  const ViewNode& raiz = v.nodo();
  // The wire layer, then one card per node.
  ASSERT_EQ(raiz.children.size(), 1 + 13u);
  EXPECT_TRUE(raiz.children[0].paint);
  EXPECT_EQ(raiz.background, paleta.nodegraph().background);

  const auto flat = flat_from_grafo(g);
  std::vector<NavKind> kinds;
  for (const auto& n : flat) kinds.push_back(n.kind);
  const Color base = paleta.base();
  // In this chain a node's index equals its number, which is why i serves for both the card and
  // the message.
  for (uint32_t i = 0; i < 13; ++i) {
    const ViewNode& card = raiz.children[1 + i];
    const ViewNode& cabecera = card.children[0];
    EXPECT_EQ(*card.semantics->label, std::string(glifo(kinds[i])) + " " + flat[i].label) << i;
    EXPECT_EQ(cabecera.text->text, *card.semantics->label);
    // The selected node keeps its colour; its descendants are lightened.
    const Color propio = color_de_nodo(kinds[i], i, base);
    // Node 9 has two branches, 10 on one side and 11 followed by 12 on the other, so the nodes
    // from 10 on are exactly its descendants.
    EXPECT_EQ(*cabecera.background, i >= 10 ? aclarar(propio, 0.14f) : propio) << i;
    EXPECT_EQ(card.semantics->checked, i == 9) << i;
    EXPECT_EQ(card.background, paleta.nodegraph().node_body);
    EXPECT_EQ(texto(card.on_click), "elegir " + std::to_string(i));
  }
  // A plain node's glyph, and the forked chain's marked nodes.
  EXPECT_EQ(raiz.children[1].semantics->label->rfind("▣ ", 0), 0u);
  size_t marcados = 0;
  for (size_t i = 1; i < raiz.children.size(); ++i)
    marcados += raiz.children[i].semantics->label->rfind("· ", 0) == 0;
  EXPECT_GT(marcados, 0u);
}

TEST(NavegadorVista, GesturesBecomeMessagesByNumber) {
  const auto c = vorsk::core::testing::cadena(kBifurcada);
  const vorsk::core::GrafoCustodia g(c);
  V v = cockpit_grafo_view<Msg>(g, nodegraph::Camera{{0, 0}, 2}, std::nullopt,
                                NavPalette::default_palette(), true, {}, 0, handlers());
  LayoutTree tree;
  Mounted m = render::montaje::mount(tree, std::move(v.nodo()));
  // Node 4's header: the canvas, the wire layer, cards 0..3 each with header and pin area.
  size_t cabecera = 0;
  // Only cards carry a semantic label, and `cards` advances only on labelled nodes, so the fifth
  // match is node 4. Its header is the next entry, as a mounted card is followed directly by its
  // first child.
  for (size_t i = 0, cards = 0; i < m.nodes.size(); ++i)
    if (m.nodes[i].semantics && m.nodes[i].semantics->label && cards++ == 4) cabecera = i + 1;
  // Entry 0 is the canvas, so 0 can stand for a header that was not found.
  ASSERT_NE(cabecera, 0u);
  const auto& drag = m.nodes[cabecera].raro().on_drag;
  // The widget hands graph units on: 20 screen px at zoom 2 are 10.
  EXPECT_EQ(texto(drag(DragPhase::Move, 20, 0)), "mover 4 10 0");
  // Only the Move phase reports a movement; the view turns the other drag phases into a selection.
  EXPECT_EQ(texto(drag(DragPhase::End, 0, 0)), "elegir 4");
  // Unlike a node drag, panning is not divided by the zoom: 7 pixels at zoom 2 stay 7.
  EXPECT_EQ(texto(m.nodes[0].raro().on_drag(DragPhase::Move, 7, 0)), "pan 7");
  EXPECT_EQ(texto(m.nodes[0].raro().on_scroll(0, -3)), "zoom -3");
  // No secondary handler given: no right-click message.
  EXPECT_FALSE(m.nodes[cabecera].raro().on_right_click);
}

TEST(NavegadorVista, UnknownSelectionAndRepeatedNumbers) {
  // The first and third nodes share number 5, and 404 is both the end of an edge and the selected
  // number, though no node has it.
  class Fijo final : public vorsk::core::GrafoNavegable {
   public:
    std::vector<vorsk::core::Nodo> nodos() const override {
      return {{"a", 5, vorsk::core::Rol::Cabeza},
              {"b", 6, vorsk::core::Rol::Normal},
              {"c", 5, vorsk::core::Rol::Bifurcado}};
    }
    std::vector<std::pair<uint64_t, uint64_t>> aristas() const override {
      return {{5, 6}, {6, 404}};
    }
    std::vector<vorsk::core::Verbo> acciones(const vorsk::core::Nodo&) const override {
      return {0};
    }
  } g;
  auto h = handlers();
  h.on_secondary = [](uint64_t n) { return "menu " + std::to_string(n); };
  V v = cockpit_grafo_view<Msg>(g, {}, 404, NavPalette::default_palette(), false, {}, 0, h);
  const ViewNode& raiz = v.nodo();
  ASSERT_EQ(raiz.children.size(), 1 + 3u);
  // A selection that matches no node leaves the cards unchecked rather than falling back to one.
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(raiz.children[i].semantics->checked, false);
  // Messages carry numbers: the third card is number 5 again.
  EXPECT_EQ(texto(raiz.children[3].on_click), "elegir 5");
  EXPECT_EQ(texto(raiz.children[2].children[0].raro_o_defecto().on_right_click), "menu 6");
}

}  // namespace
}  // namespace widgets::navigator
