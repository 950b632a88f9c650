/*
 * Checks that the view builders store what they are given and leave everything else at its
 * default, and that layout builders receive the right sizes. The tests build small trees from
 * temporaries and read the stored fields through `nodo()`, since on a typed view names such as
 * `text` and `children` are the builders. Views here carry `int` messages, unboxed with
 * `get<int>()`. The last two tests first pair sizes with builders by hand, then run the full cycle
 * of build, measure and rebuild.
 */
#include "orbelin-compositor/view.hpp"

#include <gtest/gtest.h>

#include <string>

#include "orbelin-compositor/layout_builder.hpp"
#include "orbelin-compositor/render/montaje.hpp"
#include "orbelin-compositor/testing/vistas.hpp"

namespace orbelin::compositor {
namespace {

using testing::V;

const Color kRojo{1, 0, 0, 1};

TEST(ViewDefaults, FreshViewAndRarePart) {
  V v;
  const ViewNode& n = v.nodo();
  EXPECT_FALSE(n.text);
  EXPECT_FALSE(n.on_click);
  EXPECT_TRUE(n.children.empty());
  EXPECT_FALSE(n.opacity);
  EXPECT_FALSE(n.semantics);
  EXPECT_EQ(n.corner_radius, 0.0);
  EXPECT_FALSE(n.paint);
  EXPECT_FALSE(n.rare);
  EXPECT_FALSE(n.background);
  EXPECT_FALSE(n.hover_background);
  EXPECT_FALSE(n.over_layer);
  EXPECT_FALSE(n.clip);
  EXPECT_EQ(n.style, Style{});

  // `n` refers to the same object, so the check that `rare` is null has to come before this call,
  // which allocates it.
  ViewRare& r = v.raro();
  // Literals, not `kSinCursor` and `kImageFitDefault`, so changing either constant makes these
  // checks fail.
  EXPECT_EQ(r.cursor, 21);
  EXPECT_EQ(r.image_fit, 4);
  // Tests presence, not value: an optional holding 0, such as a `drag_payload` of 0, would fail
  // here too.
  EXPECT_FALSE(r.corner_radii || r.shadow || r.border || r.background_gradient || r.image ||
               r.mask || r.mask_placement || r.backdrop_blur || r.blend || r.drop_hover_fill ||
               r.transform || r.translate_fraction || r.transform_origin || r.sticky ||
               r.clip_inset || r.clip_ellipse || r.clip_box_inset || r.clip_polygon ||
               r.clip_path || r.on_right_click || r.on_middle_click || r.on_double_tap ||
               r.on_long_press || r.drag_payload || r.drag_data || r.focus_key || r.selection_key ||
               r.key || r.memo || r.intrinsic_size || r.repaint_boundary || r.anim || r.size_anim ||
               r.hero || r.ripple || r.accessible_text || r.accessible_subtree ||
               r.on_hover_enter || r.on_hover_leave || r.on_drop_dwell);
  EXPECT_FALSE(r.gpu_paint || r.over_paint || r.on_click_at || r.on_click_screen ||
               r.on_right_click_at || r.on_right_click_screen || r.on_double_tap_at ||
               r.on_long_press_at || r.on_pointer_move || r.on_drag || r.on_drag_at ||
               r.on_drag_velocity || r.on_drop || r.on_scroll || r.on_scroll_take || r.on_pinch ||
               r.on_rotate || r.layout_builder || r.on_external_action);
  EXPECT_FALSE(r.gradient_absolute);
  EXPECT_FALSE(r.double_tap_exclusive);
  EXPECT_TRUE(r.masks.empty());
  EXPECT_TRUE(r.filters.empty());
}

TEST(ViewBuilders, TextDefaults) {
  V a = V().text("a", 14, kRojo);
  const TextSpec& t = *a.nodo().text;
  EXPECT_EQ(t.text, "a");
  EXPECT_EQ(t.size, 14);
  EXPECT_EQ(t.colour, kRojo);
  EXPECT_EQ(t.alignment, 1);
  EXPECT_EQ(t.weight, 400);
  EXPECT_EQ(t.line_height, 1.2f);
  EXPECT_EQ(t.width, 100);
  EXPECT_EQ(t.letter_spacing, 0);
  EXPECT_EQ(t.word_spacing, 0);
  EXPECT_FALSE(t.family || t.spans || t.runs || t.max_lines);
  EXPECT_FALSE(t.italic || t.ellipsis || t.underline || t.strikethrough || t.no_wrap ||
               t.overflow_anywhere);
  EXPECT_TRUE(t.features.empty() && t.variations.empty());

  V b = V().text_aligned("a", 14, kRojo, 0);
  // Copies `t` and changes only the alignment, the one property in which the two builders may
  // differ here.
  TextSpec esperado = t;
  esperado.alignment = 0;
  const TextSpec& u = *b.nodo().text;
  EXPECT_EQ(u.alignment, 0);
  EXPECT_EQ(u.text, esperado.text);
  EXPECT_EQ(u.weight, esperado.weight);
  // A later text replaces the earlier one whole.
  V c = V().text_aligned("x", 9, kRojo, 2).text("y", 10, kRojo);
  // Back to 1, not the earlier 2: `text` builds a fresh spec with the default alignment instead of
  // editing the stored one.
  EXPECT_EQ(c.nodo().text->alignment, 1);
  EXPECT_EQ(c.nodo().text->text, "y");
}

TEST(ViewBuilders, SemanticsAndRareFieldsKeepTheirNeighboursAtDefault) {
  V a = V().aria_checked(true);
  const SemanticsSpec& s = *a.nodo().semantics;
  EXPECT_EQ(s.role, 32);
  EXPECT_EQ(s.checked, true);
  EXPECT_FALSE(s.pressed || s.expanded || s.disabled || s.read_only || s.required || s.hidden ||
               s.focused);
  EXPECT_FALSE(s.label || s.description || s.value);
  // Semantics sit directly in the node, so an accessibility builder must not allocate the rare
  // part.
  EXPECT_FALSE(a.nodo().rare);

  V b = V().role(16).aria_label("Tomar");
  EXPECT_EQ(b.nodo().semantics->role, 16);
  EXPECT_EQ(*b.nodo().semantics->label, "Tomar");

  V c = V().border(2.5, kRojo);
  EXPECT_EQ(c.nodo().rare->border->width, 2.5);
  EXPECT_EQ(c.nodo().rare->border->colour, kRojo);

  V d = V().drop_hover_fill(kRojo);
  V e = V().drag_payload(77);
  EXPECT_EQ(d.nodo().rare->drop_hover_fill, kRojo);
  EXPECT_EQ(e.nodo().rare->drag_payload, 77u);
  // Each builder creates the whole rare part but sets one field, so the other's field stays empty.
  EXPECT_FALSE(d.nodo().rare->drag_payload);
  EXPECT_FALSE(e.nodo().rare->drop_hover_fill);
  EXPECT_EQ(e.nodo().rare->cursor, 21);
  EXPECT_EQ(e.nodo().rare->image_fit, 4);
}

TEST(ViewBuilders, TypedHandlersBoxTheirMessages) {
  V v = V().on_click(5)
            .on_click_at([](float x, float, float w, float) -> std::optional<int> {
              // With w = 10 the threshold is 5: x = 1 gives no message, x = 8 gives 2.
              if (x > w / 2) return 2;
              return std::nullopt;
            })
            .on_scroll_take([](float dx, float dy) {
              // For (1, 10) this emits message 10, and leaves 1 horizontally and 10 - 3 = 7
              // vertically to the next scroller.
              return TomaScroll<int>{int(dy), dx, dy - 3};
            })
            .draggable([](DragPhase p, float, float) -> std::optional<int> { return int(p); })
            .on_drop([](uint64_t p) -> std::optional<int> { return int(p); });
  EXPECT_EQ(*v.nodo().on_click->get<int>(), 5);
  const ViewRare& r = *v.nodo().rare;
  EXPECT_FALSE(r.on_click_at(1, 0, 10, 10));
  EXPECT_EQ(*r.on_click_at(8, 0, 10, 10)->get<int>(), 2);
  ScrollTake t = r.on_scroll_take(1, 10);
  EXPECT_EQ(*t.msg->get<int>(), 10);
  EXPECT_EQ(t.left_y, 7);
  EXPECT_EQ(*r.on_drag(DragPhase::End, 0, 0)->get<int>(), 1);
  EXPECT_EQ(*r.on_drop(9)->get<int>(), 9);
  // Copying a view shares the closures.
  V copia(v);
  EXPECT_TRUE(copia.nodo().rare->on_click_at.same(r.on_click_at));
  // The rare part itself is duplicated, so setting a field in one view leaves the other alone,
  // even though the closure handles inside are shared.
  EXPECT_NE(copia.nodo().rare.get(), v.nodo().rare.get());
}

TEST(MsgBox, CopiesAreIndependentAndLargeMessagesWork) {
  MsgBox a(std::string("hola"));
  MsgBox b = a;
  *b.get<std::string>() += "!";
  EXPECT_EQ(*a.get<std::string>(), "hola");
  EXPECT_EQ(*b.get<std::string>(), "hola!");
  EXPECT_EQ(a.get<int>(), nullptr);
  struct Grande {
    char bytes[200];
  };
  Grande g{};
  g.bytes[199] = 7;
  MsgBox c(g);
  MsgBox d = c;
  // Moving empties `c`, while `d`, copied beforehand, keeps its own 200 bytes; checking the last
  // byte shows that the end of the struct was carried too.
  MsgBox e = std::move(c);
  EXPECT_FALSE(c.has_value());
  EXPECT_EQ(d.get<Grande>()->bytes[199], 7);
  EXPECT_EQ(std::move(e).take<Grande>().bytes[199], 7);
}

TEST(Censo, CountsViewsAndRareParts) {
  std::pair<uint64_t, uint64_t> c{0, 0};
  censo_rec(V(), c);
  EXPECT_EQ(c, (std::pair<uint64_t, uint64_t>{1, 0}));
  // `censo_rec` adds to the counters it receives, so they are reset between trees.
  c = {0, 0};
  censo_rec(V().drag_payload(1).children(testing::lista(V(), V())), c);
  // The parent and its two children make 3; only the parent, through `drag_payload`, has a rare
  // part.
  EXPECT_EQ(c, (std::pair<uint64_t, uint64_t>{3, 1}));
}

TEST(LayoutBuilders, ExpansionPairsBuildersWithConstraintsInOrder) {
  auto builder = [](Constraints c) {
    return V().text(std::to_string(int(c.width)) + "x" + std::to_string(int(c.height)), 10, kRojo);
  };
  // Three builders, two constraints: the third gets (0, 0). The built view's own builder is
  // left unexpanded.
  auto anidado = [](Constraints) { return V().layout_builder([](Constraints) { return V(); }); };
  V v = V().children(testing::lista(V().layout_builder(builder),
                                    V().children(testing::lista(V().layout_builder(builder))),
                                    V().layout_builder(builder), V().layout_builder(anidado)));
  EXPECT_TRUE(layout_builder::has_layout_builder(v));
  EXPECT_FALSE(layout_builder::has_layout_builder(V().children(testing::lista(V()))));
  const std::vector<Constraints> cs{{10, 20}, {30, 40}};
  size_t k = 0;
  ViewNode e = layout_builder::expand_rec(std::move(v), cs, k);
  // `k` advances once per expanded builder, even past the end of `cs`; the builder nested in the
  // last result is not counted.
  EXPECT_EQ(k, 4u);
  EXPECT_EQ(e.children[0].children[0].text->text, "10x20");
  EXPECT_EQ(e.children[1].children[0].children[0].text->text, "30x40");
  EXPECT_EQ(e.children[2].children[0].text->text, "0x0");
  // Expansion clears the builder on the node it filled, and the built view becomes that node's
  // child.
  EXPECT_FALSE(e.children[0].rare->layout_builder);
  EXPECT_TRUE(e.children[3].children[0].rare->layout_builder);
}

TEST(LayoutBuilders, TwoPassesGiveEachBuilderItsLaidOutSize) {
  Typesetter ts = Typesetter::solo_embebidas();
  int builds = 0;
  auto build = [&]() -> ViewNode {
    ++builds;
    V fila = testing::caja(300, 50).children(
        testing::lista(testing::caja(100, 50), V().layout_builder([](Constraints c) {
          return testing::caja(c.width, c.height).text("x", 10, kRojo);
        })));
    // Lets the builder node take the row's free width: 300 - 100 = 200.
    fila.nodo().children[1].style.flex_grow = 1;
    return std::move(fila.nodo());
  };
  ViewNode v = layout_builder::expandir(build, 800, 600, ts);
  // One build to measure, one to expand with the sizes found. The direct call to `build` further
  // down raises the count again, so this check has to come first.
  EXPECT_EQ(builds, 2);
  ASSERT_EQ(v.children[1].children.size(), 1u);
  EXPECT_EQ(v.children[1].children[0].style.size.width, testing::px(200));
  EXPECT_EQ(v.children[1].children[0].style.size.height, testing::px(50));

  // The first pass: the builder node is marked and its size collected; a node without a
  // rectangle gives (0, 0).
  LayoutTree tree;
  Mounted m = render::montaje::mount(tree, build());
  auto l = tree.compute(m.root, 800, 600);
  ASSERT_TRUE(l);
  // Index 0 is the row, 1 the fixed box and 2 the builder node. Mounting leaves a flag in place of
  // the callback, so the node can still be recognised when sizes are collected.
  EXPECT_TRUE(m.nodes[2].has_layout_builder);
  EXPECT_FALSE(m.nodes[2].rare->layout_builder);
  EXPECT_EQ(layout_builder::collect_builder_constraints(m.nodes, *l),
            (std::vector<Constraints>{{200, 50}}));
  EXPECT_EQ(layout_builder::collect_builder_constraints(m.nodes, ComputedLayout{}),
            (std::vector<Constraints>{{0, 0}}));
}

}  // namespace
}  // namespace orbelin::compositor
