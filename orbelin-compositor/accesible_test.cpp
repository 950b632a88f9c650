/*
 * Checks the accessibility queries against small view trees that are mounted as the compositor
 * would mount them. Tables of named cases cover click targets and label precedence, and the child
 * test relies on preorder indices. The last test covers reachability in an accessible subtree and
 * how that subtree is carried from the view to the mounted node.
 */
#include "orbelin-compositor/accesible.hpp"

#include <gtest/gtest.h>

#include "orbelin-compositor/testing/vistas.hpp"

namespace orbelin::compositor {
namespace {

using namespace testing;
using accesible::click_target;
using accesible::direct_children;
using accesible::etiqueta;

// The layout tree dies on return, so tests may use just what the returned Mounted holds.
Mounted montar(V v) {
  LayoutTree t;
  return render::montaje::mount(t, std::move(v.nodo()));
}

TEST(ClickTarget, WidgetsWithExactlyOnePlainClickable) {
  const Color c{};
  struct Caso {
    const char* nombre;
    V vista;
    bool esperado;
  };
  std::vector<Caso> casos;
  casos.push_back({"own click message", V().on_click(1), true});
  casos.push_back(
      {"own click-at",
       V().on_click_at([](float, float, float, float) -> std::optional<int> { return 1; }), true});
  casos.push_back({"role over one plain clickable",
                   V().role(1).children(lista(V().on_click(1), V().text("x", 9, c))), true});
  casos.push_back({"role over two plain clickables",
                   V().role(1).children(lista(V().on_click(1), V().on_click(2))), false});
  casos.push_back({"role over none", V().role(1).children(lista(V())), false});
  // The inner node is clickable but has its own role, so the outer one finds zero plain
  // candidates.
  casos.push_back({"role over a clickable with its own role",
                   V().role(1).children(lista(V().role(2).on_click(1))), false});
  // The clickable sits at index 2, a grandchild: the search covers the whole subtree and not just
  // direct children.
  casos.push_back({"role over a deeper plain clickable",
                   V().role(1).children(lista(V().children(lista(V().on_click(1))))), true});
  casos.push_back({"no semantics over a clickable", V().children(lista(V().on_click(1))), false});
  // A label creates semantics but leaves the role unset, which counts the same as having no
  // semantics.
  casos.push_back({"semantics without role over a clickable",
                   V().aria_label("x").children(lista(V().on_click(1))), false});
  for (auto& c : casos) {
    Mounted m = montar(std::move(c.vista));
    EXPECT_EQ(click_target(m.nodes, 0), c.esperado) << c.nombre;
  }
  Mounted m = montar(V());
  // The tree has one node, so index 5 is out of range and yields false instead of a panic.
  EXPECT_FALSE(click_target(m.nodes, 5));
}

TEST(DirectChildren, HiddenChildrenGoWithTheirSubtrees) {
  V oculto = V().children(lista(V(), V()));
  oculto.semantica().hidden = true;
  V visible_falso = V();
  // An explicit false must behave like an unset value; the node is skipped on true alone.
  visible_falso.semantica().hidden = false;
  // From the root the walk visits 1, jumps to 3, skips it as hidden but still advances to its
  // `subtree_end`, 6, and so passes over 4 and 5.
  Mounted m = montar(V().children(
      lista(V().children(lista(V())), std::move(oculto), std::move(visible_falso), V())));
  // 0 root; 1 child (2 its child); 3 hidden (4, 5); 6 hidden=false; 7.
  EXPECT_EQ(direct_children(m.nodes, 0), (std::vector<size_t>{1, 6, 7}));
  EXPECT_EQ(direct_children(m.nodes, 1), (std::vector<size_t>{2}));
  // Node 7 is the last leaf, so its range is empty.
  EXPECT_TRUE(direct_children(m.nodes, 7).empty());
}

TEST(Etiqueta, Precedence) {
  const Color c{};
  struct Caso {
    const char* nombre;
    V vista;
    std::optional<std::string> esperado;
  };
  std::vector<Caso> casos;
  casos.push_back({"label over text", V().aria_label("etiqueta").text("texto", 9, c), "etiqueta"});
  casos.push_back({"text with semantics", V().role(3).text("texto", 9, c), "texto"});
  // A role gives the node semantics without a label or text, which lets the lookup fall through to
  // the accessible text.
  V solo_accesible = V().role(3);
  solo_accesible.raro().accessible_text = "accesible";
  casos.push_back({"accessible text with semantics", std::move(solo_accesible), "accesible"});
  V sin_semantica = V();
  sin_semantica.raro().accessible_text = "accesible";
  casos.push_back({"no semantics ignores accessible text", std::move(sin_semantica), std::nullopt});
  casos.push_back({"text without semantics", V().text("texto", 9, c), "texto"});
  casos.push_back({"nothing", V(), std::nullopt});
  // The checked state serves to create semantics without a label, leaving text and accessible text
  // to compete.
  V texto_y_accesible = V().aria_checked(true).text("texto", 9, c);
  texto_y_accesible.raro().accessible_text = "accesible";
  casos.push_back({"text over accessible text", std::move(texto_y_accesible), "texto"});
  for (auto& c : casos) {
    Mounted m = montar(std::move(c.vista));
    EXPECT_EQ(etiqueta(m.nodes[0]), c.esperado) << c.nombre;
  }
}

TEST(ArbolAccesible, OnlyForwardLinksAreFollowed) {
  ArbolAccesible a;
  a.nodos.resize(6);
  a.nodos[0].hijos = {0, 2, 1, 9};  // itself and an out-of-range index are ignored
  a.nodos[1].hijos = {0, 3};        // back to the root: ignored
  a.nodos[2].hijos = {1, 4};        // 1 is backward: ignored here, reached from 0 anyway
  // 4 -> 5 is forward, 5 -> 4 backward
  a.nodos[4].hijos = {5};
  a.nodos[5].hijos = {4};
  // The order is depth first: 0 goes to 2, then 4 and 5, and only then to its next child, 1, which
  // leads to 3. Following links to higher indices alone makes the walk end despite the cycle
  // between 4 and 5.
  EXPECT_EQ(wire_escena::alcanzables(a), (std::vector<uint32_t>{0, 2, 4, 5, 1, 3}));
  ArbolAccesible b;
  b.nodos.resize(3);
  b.nodos[0].hijos = {0};
  b.nodos[2].hijos = {1};
  // Node 2 does link to 1, but nothing reaches 2 from the root.
  EXPECT_EQ(wire_escena::alcanzables(b), (std::vector<uint32_t>{0}));
  EXPECT_TRUE(wire_escena::alcanzables(ArbolAccesible{}).empty());
  // The subtree rides on the view and the mounted node as one shared value.
  auto compartido = std::make_shared<const ArbolAccesible>(a);
  Mounted m = montar(V().accessible_subtree(compartido));
  // Compares pointers, so a copy of the subtree with equal contents would fail.
  EXPECT_EQ(m.nodes[0].raro().accessible_subtree, compartido);
}

}  // namespace
}  // namespace orbelin::compositor
