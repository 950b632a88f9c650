/*
 * Builds small trees of fixed-size boxes, mounts and lays them out through Escena, and asks the
 * hit tests which node lies under a point. Results are pre-order indices with the root as 0, so
 * the order of children in a tree decides the expected numbers. The middle tests cover the
 * predicates, cursor and focus; the scroll tests first collect a chain and then feed a delta
 * through it, with handlers that log or count what they get. The last test checks rounded
 * rectangles on their own.
 */
#include "orbelin-compositor/render/hit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "orbelin-compositor/render/geometria.hpp"
#include "orbelin-compositor/testing/vistas.hpp"

namespace orbelin::compositor {
namespace {

using namespace testing;
using namespace render::hit;

// A mounted tree laid out at 400 × 400 with fixed sizes only.
struct Escena {
  LayoutTree tree;
  Mounted m;
  ComputedLayout l;
  explicit Escena(V raiz) {
    m = render::montaje::mount(tree, std::move(raiz.nodo()));
    l = *tree.compute(m.root, 400, 400);
  }
  // The layout without node i's rectangle.
  void sin_rect(size_t i) {
    // Copies the other entries into a new layout and swaps it in. The nodes keep their indices, so
    // expected values stay valid after the call.
    ComputedLayout otro;
    l.for_each([&](uint64_t k, const Rect& r) {
      if (k != m.nodes[i].layout_node.bits) otro.insert(k, r);
    });
    l = std::move(otro);
  }
  std::optional<size_t> click(float x, float y) const { return hit_test_click(m.nodes, l, x, y); }
};

// The message value is not looked at by the hit tests, which check that a handler is present; it
// just tells buttons apart for the reader.
V boton(float x, float y, float w, float h, int msg = 1) { return en(x, y, w, h).on_click(msg); }

TEST(HitTest, EdgesAreHalfOpen) {
  Escena e(caja(400, 400).children(lista(boton(10, 10, 20, 20))));
  // The button spans 10 to 30 on both axes: 10 is in, 29.99 is in, 30 is out. Non-finite
  // coordinates must miss, not crash or match.
  struct Caso {
    float x, y;
    bool dentro;
  } casos[] = {{10, 10, true},     {29.99f, 29.99f, true}, {30, 15, false},      {15, 30, false},
               {9.99f, 15, false}, {NAN, 15, false},       {15, INFINITY, false}};
  for (const auto& c : casos)
    EXPECT_EQ(e.click(c.x, c.y).has_value(), c.dentro) << c.x << "," << c.y;
}

TEST(HitTest, TheNodePaintedLastWins) {
  Escena e(caja(400, 400).children(
      lista(boton(0, 0, 50, 50), boton(25, 25, 50, 50).children(lista(boton(5, 5, 10, 10))))));
  EXPECT_EQ(e.click(10, 10), 1u);
  // The child spans 30 to 40, so its excluded edge leaves (40, 40) to node 2, although node 1 also
  // covers the point.
  EXPECT_EQ(e.click(40, 40), 2u) << "the later sibling";
  // All three buttons contain (32, 32); the child is last in pre-order.
  EXPECT_EQ(e.click(32, 32), 3u) << "the child over its parent";
}

TEST(HitTest, ClippingHidesOverflowingChildren) {
  auto arbol = [](bool clip) {
    // The child spans 40 to 70 and its parent 0 to 50. The parent has no handler, so a hit can
    // come from node 2 alone.
    V padre = en(0, 0, 50, 50).children(lista(boton(40, 40, 30, 30)));
    padre.clip = clip;
    return caja(400, 400).children(lista(std::move(padre)));
  };
  EXPECT_EQ(Escena(arbol(false)).click(60, 60), 2u);
  EXPECT_EQ(Escena(arbol(true)).click(60, 60), std::nullopt);
  // Inside both boxes: clipping takes away the overflow, not the child itself.
  EXPECT_EQ(Escena(arbol(true)).click(45, 45), 2u);
}

TEST(HitTest, TransformsAsPainted) {
  // The transform sits on the parent button, node 1, which covers x 100..200 and y 100..120. Node
  // 2 is a 5 × 5 child in its top-left corner.
  auto transformado = [](Affine t) {
    V b = boton(100, 100, 100, 20, 7).children(lista(boton(0, 0, 5, 5, 8)));
    b.raro().transform = t;
    return caja(400, 400).children(lista(std::move(b)));
  };
  // A quarter turn about the centre (150, 110): drawn over x 140..160, y 60..160.
  Escena girado(transformado(Affine::rotate(std::numbers::pi / 2)));
  // Undoing the turn takes (150, 70) to (110, 110), within the untransformed box. Likewise (150,
  // 155) comes from (195, 110).
  EXPECT_EQ(girado.click(150, 70), 1u);
  EXPECT_EQ(girado.click(150, 155), 1u);
  // Maps back to (150, 150), which is below the box.
  EXPECT_EQ(girado.click(110, 110), std::nullopt) << "the untransformed rectangle is not hit";
  // Scaled to nothing, or broken: the node and its subtree are gone.
  for (Affine t : {Affine::scale(0), Affine::scale(1e-5), Affine{NAN, 0, 0, 1, 0, 0}}) {
    // Scaling by 1e-5 gives a determinant of 1e-10, under the 1e-9 limit, so it vanishes just as
    // scale 0 does. The NaN matrix takes the same exit.
    Escena e(transformado(t));
    EXPECT_EQ(e.click(150, 110), std::nullopt);
    // Untransformed, this point would be in the child, so the miss shows that the whole subtree is
    // skipped and not just the parent.
    EXPECT_EQ(e.click(101, 101), std::nullopt);
  }
  // Scale 2 about the centre: (150, 110) ± (100, 20).
  Escena doble(transformado(Affine::scale(2)));
  // Maps back to (105, 102.5). The child ends at 105, which is excluded, so the parent is hit. The
  // next point maps back to x 97.5, left of the box.
  EXPECT_EQ(doble.click(60, 95), 1u);
  EXPECT_EQ(doble.click(45, 95), std::nullopt);
  // The child inherits the parent's transform: its 5 × 5 box at (100, 100) is drawn at (50, 90)
  // size 10.
  EXPECT_EQ(doble.click(55, 95), 2u);
}

TEST(HitTest, TranslateFractionAndOrigin) {
  const Rect r{100, 100, 100, 20};
  auto t = render::resolve_node_transform(std::nullopt, std::pair{0.5, -1.0}, std::nullopt, r);
  ASSERT_TRUE(t);
  // Half of the width 100 is 50, and minus one height of 20 is -20.
  EXPECT_EQ(*t, Affine::translate(50, -20));
  // An origin alone moves nothing, so there is still no transform.
  EXPECT_FALSE(render::resolve_node_transform(std::nullopt, std::nullopt, TransformOrigin{}, r));
  // Scale 2 about the top-left corner: the pivot (100, 100) stays put.
  auto s = render::resolve_node_transform(Affine::scale(2), std::nullopt,
                                          TransformOrigin{0, 0, 0, 0}, r);
  EXPECT_EQ(*s * (platform::geom::Point{100, 100}), (platform::geom::Point{100, 100}));
  // Ten to the right of the pivot becomes twenty.
  EXPECT_EQ(*s * (platform::geom::Point{110, 100}), (platform::geom::Point{120, 100}));
  // With an offset pivot.
  auto o = render::resolve_node_transform(Affine::scale(2), std::nullopt,
                                          TransformOrigin{10, 0, 0, 0}, r);
  // The offset shifts the pivot from (100, 100) to (110, 100), which therefore stays fixed.
  EXPECT_EQ(*o * (platform::geom::Point{110, 100}), (platform::geom::Point{110, 100}));
}

TEST(HitTest, OverLayersWinAndTheLaterOneWinsAmongThem) {
  // The over-layer itself has no handler; the button filling it does. A hit thus has to come from
  // a descendant, which shows that the priority covers the subtree.
  auto capa = [](float x, int msg) {
    V c = en(x, 0, 100, 100).children(lista(boton(0, 0, 100, 100, msg)));
    c.over_layer = true;
    return c;
  };
  // Pre-order: 0 root, 1-2 first over-layer, 3-4 second over-layer (overlapping the first
  // from x 50), 5 a plain button painted last in the tree, covering everything.
  Escena e(caja(400, 400).children(lista(capa(0, 1), capa(50, 2), boton(0, 0, 300, 300, 3))));
  EXPECT_EQ(e.click(20, 20), 2u) << "inside the first over-layer beats the later plain node";
  // The layers span x 0..100 and 50..150, so both contain 70, and the plain button lies there as
  // well.
  EXPECT_EQ(e.click(70, 20), 4u) << "two over-layers: the later one";
  EXPECT_EQ(e.click(200, 200), 5u);
  // An over-layer nested in another does not end the outer one early.
  V externa = en(0, 0, 200, 200).children(lista(capa(0, 1), boton(150, 150, 20, 20, 2)));
  externa.over_layer = true;
  Escena anidada(caja(400, 400).children(lista(std::move(externa), boton(0, 0, 300, 300, 3))));
  // Node 1 is the outer layer, 2 and 3 the nested one with its button, 4 the button under test.
  // Node 4 comes after the nested layer has ended, yet still beats the plain button, node 5.
  EXPECT_EQ(anidada.click(155, 155), 4u);
}

TEST(HitTest, UnderARotationAndTwoOverLayers) {
  // A rotated over-layer holding a button, a second over-layer beside it, and a plain
  // button under both.
  V girada = en(100, 100, 100, 20).children(lista(boton(0, 0, 100, 20, 1)));
  girada.over_layer = true;
  girada.raro().transform = Affine::rotate(std::numbers::pi / 2);
  V otra = en(0, 0, 40, 40).children(lista(boton(0, 0, 40, 40, 2)));
  otra.over_layer = true;
  // Pre-order: 1 and 2 the rotated layer and its button, 3 and 4 the second layer and its button,
  // 5 the plain button.
  Escena e(
      caja(400, 400).children(lista(std::move(girada), std::move(otra), boton(0, 0, 400, 400, 3))));
  EXPECT_EQ(e.click(150, 70), 2u) << "the rotated over-layer's button, where it is drawn";
  EXPECT_EQ(e.click(110, 110), 5u) << "outside the rotated over-layer: the plain button";
  // Also shows that the rotation ends with node 2: were it still in force, (10, 10) would map
  // outside the second layer.
  EXPECT_EQ(e.click(10, 10), 4u);
}

TEST(HitTest, NodesWithoutRectangles) {
  Escena e(caja(400, 400).children(
      lista(boton(0, 0, 100, 100, 1).children(lista(boton(10, 10, 10, 10, 2))))));
  // Removed after layout, so the child keeps its place at 10 to 20 and can still be hit.
  e.sin_rect(1);
  EXPECT_EQ(e.click(50, 50), std::nullopt);
  EXPECT_EQ(e.click(15, 15), 2u);
  // A default Mounted has no nodes, and the walk returns at once.
  Mounted vacio;
  EXPECT_EQ(hit_test_click(vacio.nodes, e.l, 1, 1), std::nullopt);
  EXPECT_EQ(hit_test_cursor(e.m.nodes, e.l, 15, 15), std::nullopt);
  EXPECT_EQ(hit_test_focusable(e.m.nodes, e.l, 15, 15), std::nullopt);
}

TEST(HitTest, EachInstanceMatchesItsOwnFields) {
  using Marca = std::function<void(V&)>;
  using Test = std::optional<size_t> (*)(Nodes, const ComputedLayout&, float, float);
  const auto msg = [] { return MsgBox(1); };
  // These callbacks return nothing and are not called here: a hit test asks whether a handler is
  // set, not what it answers.
  const RectPointerFn rf = [](float, float, float, float) -> OptMsg { return std::nullopt; };
  const GestureFn gf = [](uint8_t, float, float, float) -> OptMsg { return std::nullopt; };
  struct Caso {
    const char* nombre;
    Test test;
    std::vector<Marca> marcas;  // each alone makes a node match
  } casos[] = {
      {"click",
       hit_test_click,
       {[&](V& v) { v.nodo().on_click = msg(); }, [&](V& v) { v.raro().on_click_at = rf; },
        [&](V& v) { v.raro().on_click_screen = rf; },
        [](V& v) {
          v.raro().on_drag = [](DragPhase, float, float) -> OptMsg { return std::nullopt; };
        },
        [](V& v) {
          v.raro().on_drag_at = [](DragPhase, float, float, float, float) -> OptMsg {
            return std::nullopt;
          };
        },
        [](V& v) {
          v.raro().on_drag_velocity = [](DragPhase, float, float, float, float) -> OptMsg {
            return std::nullopt;
          };
        }}},
      {"drop", hit_test_drop, {[](V& v) {
         v.raro().on_drop = [](uint64_t) -> OptMsg { return std::nullopt; };
       }}},
      {"hover",
       hit_test_hover,
       {[](V& v) { v.hover_background = Color{}; }, [&](V& v) { v.raro().on_hover_enter = msg(); },
        [&](V& v) { v.raro().on_hover_leave = msg(); }}},
      {"scale", hit_test_scale, {[&](V& v) { v.raro().on_pinch = gf; }}},
      {"ripple", hit_test_ripple, {[](V& v) { v.raro().ripple = RippleSpec{}; }}},
      {"rotate", hit_test_rotate, {[&](V& v) { v.raro().on_rotate = gf; }}},
      {"double tap",
       hit_test_double_tap,
       {[&](V& v) { v.raro().on_double_tap = msg(); },
        [&](V& v) { v.raro().on_double_tap_at = rf; }}},
      {"long press",
       hit_test_long_press,
       {[&](V& v) { v.raro().on_long_press = msg(); },
        [&](V& v) { v.raro().on_long_press_at = rf; }}},
      {"selectable", hit_test_selectable, {[](V& v) { v.raro().selection_key = 3; }}},
      {"right click",
       hit_test_right_click,
       {[&](V& v) { v.raro().on_right_click = msg(); },
        [&](V& v) { v.raro().on_right_click_at = rf; },
        [&](V& v) { v.raro().on_right_click_screen = rf; }}},
      {"middle click", hit_test_middle_click, {[&](V& v) { v.raro().on_middle_click = msg(); }}},
      {"pointer move", hit_test_pointer_move, {[&](V& v) { v.raro().on_pointer_move = rf; }}},
  };
  for (const auto& c : casos) {
    for (size_t k = 0; k < c.marcas.size(); ++k) {
      // A new target for each mark, so that a field set by an earlier one can't cause the match.
      V objetivo = en(0, 0, 50, 50);
      c.marcas[k](objetivo);
      // A plain node lies on top of the target: it matches nothing.
      Escena e(
          caja(400, 400).children(lista(std::move(objetivo), en(0, 0, 10, 10).drag_payload(1))));
      // The target is node 1 and spans 0 to 50; (60, 60) misses it.
      EXPECT_EQ(c.test(e.m.nodes, e.l, 5, 5), 1u) << c.nombre << " #" << k;
      EXPECT_EQ(c.test(e.m.nodes, e.l, 60, 60), std::nullopt) << c.nombre << " #" << k;
      // Every other test must find nothing at the same point, which catches a predicate that reads
      // a field belonging to another one.
      for (const auto& d : casos)
        if (&d != &c) {
          EXPECT_EQ(d.test(e.m.nodes, e.l, 5, 5), std::nullopt)
              << d.nombre << " on a " << c.nombre << " node";
        }
    }
  }
}

TEST(HitTest, HoverAndPointerMoveInOneWalkAgreeWithEachAlone) {
  const RectPointerFn rf = [](float, float, float, float) -> OptMsg { return std::nullopt; };
  V a = en(0, 0, 100, 100);
  a.hover_background = Color{};
  V b = en(50, 50, 100, 100);
  b.raro().on_pointer_move = rf;
  V over = en(80, 80, 100, 100);
  over.over_layer = true;
  over.hover_background = Color{};
  V encima = en(0, 0, 100, 100);
  encima.raro().on_pointer_move = rf;  // later in the tree, but under the over-layer
  // Hover nodes are 1 and 3, pointer-move nodes 2 and 4. At (60, 60) the answers are 1 and 4; at
  // (170, 170) the over-layer alone is left, giving 3 and none.
  Escena e(caja(400, 400).children(
      lista(std::move(a), std::move(b), std::move(over), std::move(encima))));
  for (auto [x, y] :
       {std::pair{10.f, 10.f}, {60.f, 60.f}, {90.f, 90.f}, {170.f, 170.f}, {300.f, 300.f}}) {
    const auto h = hit_test_hover_y_movimiento(e.m.nodes, e.l, x, y);
    EXPECT_EQ(h.hover, hit_test_hover(e.m.nodes, e.l, x, y)) << x;
    EXPECT_EQ(h.pointer_move, hit_test_pointer_move(e.m.nodes, e.l, x, y)) << x;
  }
  // Pins the actual value, as the loop would also pass if both versions agreed on a wrong one.
  EXPECT_EQ(hit_test_hover_y_movimiento(e.m.nodes, e.l, 90, 90).hover, 3u);
}

TEST(HitTest, CursorAndFocusKeyOfTheWinner) {
  V a = en(0, 0, 100, 100);
  a.raro().cursor = 1;
  a.raro().focus_key = 10;
  V b = en(50, 50, 100, 100);
  b.raro().cursor = 0;  // the default cursor, set on purpose
  b.raro().focus_key = 20;
  V c = en(60, 60, 10, 10);
  c.raro().cursor = 21;  // none set: not a cursor node
  Escena e(caja(400, 400).children(lista(std::move(a), std::move(b), std::move(c))));
  EXPECT_EQ(hit_test_cursor(e.m.nodes, e.l, 10, 10), 1u);
  // All three boxes contain (65, 65). The top one sets no cursor and is passed over, and the value
  // 0 below it must not be mistaken for "none".
  EXPECT_EQ(hit_test_cursor(e.m.nodes, e.l, 65, 65), 0u);
  EXPECT_EQ(hit_test_focusable(e.m.nodes, e.l, 10, 10), 10u);
  // The top box has no focus key either, so the one beneath it supplies 20.
  EXPECT_EQ(hit_test_focusable(e.m.nodes, e.l, 65, 65), 20u);
  EXPECT_EQ(hit_test_cursor(e.m.nodes, e.l, 300, 300), std::nullopt);
}

TEST(Focus, OrderAndNextFocus) {
  V a = en(0, 0, 10, 10).focus_key(1);
  V b = en(0, 0, 10, 10).focus_key(2).children(lista(en(0, 0, 1, 1).focus_key(3)));
  V c = en(0, 0, 10, 10).focus_key(4);
  Escena e(caja(400, 400).children(lista(std::move(a), std::move(b), std::move(c))));
  EXPECT_EQ(focus_order(e.m.nodes, e.l), (std::vector<uint64_t>{1, 2, 3, 4}));
  // The argument is a node index, not a key; node 3 happens to be the nested one with key 3.
  e.sin_rect(3);
  EXPECT_EQ(focus_order(e.m.nodes, e.l), (std::vector<uint64_t>{1, 2, 4}))
      << "no rectangle, no focus";

  const std::vector<uint64_t> abc{'a', 'b', 'c'};
  // Covers a plain step, wrapping at both ends, no current key, and a key missing from the order,
  // which acts like having none.
  struct Caso {
    std::optional<uint64_t> actual;
    bool atras;
    std::optional<uint64_t> esperado;
  } casos[] = {{'b', false, 'c'}, {'c', false, 'a'}, {'a', true, 'c'},  {'b', true, 'a'},
               {{}, false, 'a'},  {{}, true, 'c'},   {'z', false, 'a'}, {'z', true, 'c'}};
  for (const auto& c : casos) EXPECT_EQ(next_focus(abc, c.actual, c.atras), c.esperado);
  EXPECT_EQ(next_focus({}, 'a', false), std::nullopt);
  const std::vector<uint64_t> repetido{5, 6, 5, 7};
  // Stepping starts from index 0 even if the focus was on the second 5, so 7 is not reached from
  // it.
  EXPECT_EQ(next_focus(repetido, 5, false), 6u) << "the first occurrence counts";
}

// A scroll chain: an outer and an inner scroller, each with a handler given by the test.
struct Cadena {
  // The deltas offered to each handler, in call order; an empty list means the handler was not
  // called.
  std::vector<std::pair<float, float>> ofrecido_externo, ofrecido_interno;
};

TEST(ScrollChain, InnermostFirstAndWhatIsHandedOn) {
  // Makes a take handler that logs its offer, always sends `msg` and claims fixed leftovers. It
  // keeps the raw log pointer, so the log has to outlive the scene.
  auto toma = [](std::vector<std::pair<float, float>>* log, float deja_x, float deja_y, int msg) {
    return ScrollTakeFn([=](float dx, float dy) {
      log->push_back({dx, dy});
      return ScrollTake{MsgBox(msg), deja_x, deja_y};
    });
  };
  struct Caso {
    const char* nombre;
    float deja_y;  // what the inner take handler claims to leave of the offered 10
    // What the outer handler should be offered on the y axis; none when it must not be called at
    // all.
    std::optional<float> al_externo;
  } casos[] = {
      {"at its end: hands on everything", 10, 10},
      {"hands on 3 of 10", 3, 3},
      {"claims 12 of 10", 12, 10},
      {"opposite sign", -4, std::nullopt},
      {"non-finite", NAN, std::nullopt},
  };
  for (const auto& c : casos) {
    Cadena log;
    V interno = en(10, 10, 100, 100);
    interno.raro().on_scroll_take = toma(&log.ofrecido_interno, 0, c.deja_y, 1);
    V externo = en(0, 0, 300, 300).children(lista(std::move(interno)));
    externo.raro().on_scroll_take = toma(&log.ofrecido_externo, 0, 0, 2);
    Escena e(caja(400, 400).children(lista(std::move(externo))));
    const auto chain = hit_test_scroll_chain(e.m.nodes, e.l, 50, 50);
    // Node 2 is the inner scroller and node 1 its parent, hence the descending order.
    ASSERT_EQ(chain, (std::vector<size_t>{2, 1})) << c.nombre;
    const auto msgs = consume_scroll_chain(e.m.nodes, chain, 0, 10);
    ASSERT_EQ(log.ofrecido_interno.size(), 1u);
    EXPECT_EQ(log.ofrecido_interno[0], (std::pair<float, float>{0, 10}));
    // Leftovers of 12, 10 and 3 reach the outer handler as 10, 10 and 3. Both -4 and NaN turn into
    // 0, which stops the chain, so just the inner message remains.
    if (c.al_externo) {
      ASSERT_EQ(log.ofrecido_externo.size(), 1u) << c.nombre;
      EXPECT_EQ(log.ofrecido_externo[0].second, *c.al_externo) << c.nombre;
      EXPECT_EQ(msgs.size(), 2u);
    } else {
      EXPECT_TRUE(log.ofrecido_externo.empty()) << c.nombre;
      EXPECT_EQ(msgs.size(), 1u);
    }
  }
  EXPECT_EQ(clamp_rest(12, 10), 10);
  EXPECT_EQ(clamp_rest(-1, 10), 0);
  EXPECT_EQ(clamp_rest(-12, -10), -10);
  // A negative offer allows -10 to 0, so a positive leftover falls to 0.
  EXPECT_EQ(clamp_rest(3, -10), 0);
  EXPECT_EQ(clamp_rest(INFINITY, 10), 0);
  EXPECT_EQ(clamp_rest(1, NAN), 0);
}

TEST(ScrollChain, PlainHandlersAndThresholds) {
  int llamadas_externo = 0;
  // Builds the two scrollers anew with plain handlers. The inner one answers with its dy or not at
  // all, the outer one always with 99, so the message value tells who consumed the delta.
  auto montar = [&](bool interno_responde) {
    V interno =
        en(10, 10, 100, 100).on_scroll([interno_responde](float, float dy) -> std::optional<int> {
          if (interno_responde) return int(dy);
          return std::nullopt;
        });
    V externo = en(0, 0, 300, 300).children(lista(std::move(interno)));
    externo.raro().on_scroll = [&llamadas_externo](float, float) -> OptMsg {
      ++llamadas_externo;
      return MsgBox(99);
    };
    return Escena(caja(400, 400).children(lista(std::move(externo))));
  };
  {
    Escena e = montar(true);
    const auto msgs =
        consume_scroll_chain(e.m.nodes, hit_test_scroll_chain(e.m.nodes, e.l, 50, 50), 0, 7);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(*msgs[0].get<int>(), 7);
    EXPECT_EQ(llamadas_externo, 0) << "a plain handler that answers consumes the delta";
  }
  {
    Escena e = montar(false);
    const auto msgs =
        consume_scroll_chain(e.m.nodes, hit_test_scroll_chain(e.m.nodes, e.l, 50, 50), 0, 7);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(*msgs[0].get<int>(), 99);
    // An inner handler that returns nothing is passed over, and the outer one gets the delta.
    EXPECT_EQ(llamadas_externo, 1);
  }
  for (auto [dx, dy] :
       {std::pair{1e-4f, -1e-4f}, std::pair{0.0f, 0.0f}, std::pair{NAN, INFINITY}}) {
    Escena e = montar(true);
    // The block before left the counter at 1.
    llamadas_externo = 0;
    // A delta of exactly 1e-4 already counts as used up, and NaN and infinity are replaced by 0,
    // so neither handler runs though the chain has two nodes.
    EXPECT_TRUE(
        consume_scroll_chain(e.m.nodes, hit_test_scroll_chain(e.m.nodes, e.l, 50, 50), dx, dy)
            .empty());
    EXPECT_EQ(llamadas_externo, 0);
  }
  {
    Escena e = montar(true);
    // Both scrollers end at or before 300, so (350, 350) has nothing to scroll.
    EXPECT_TRUE(hit_test_scroll_chain(e.m.nodes, e.l, 350, 350).empty());
  }
}

TEST(ScrollChain, OverLayersHaveNoPriority) {
  V pagina = en(0, 0, 400, 400);
  pagina.raro().on_scroll = [](float, float) -> OptMsg { return MsgBox(1); };
  V popup = en(0, 0, 100, 100);
  popup.over_layer = true;
  popup.raro().on_scroll = [](float, float) -> OptMsg { return MsgBox(2); };
  // The pop-up comes first in pre-order, the page scroller after it.
  Escena e(caja(400, 400).children(lista(std::move(popup), std::move(pagina))));
  // The page, node 2, comes first because it is later in pre-order; for a click the over-layer,
  // node 1, would win.
  EXPECT_EQ(hit_test_scroll_chain(e.m.nodes, e.l, 50, 50), (std::vector<size_t>{2, 1}));
}

TEST(NodeRrect, RadiiAndInset) {
  auto r = render::node_rrect(0, 0, 100, 40, 30, std::nullopt, 0);
  EXPECT_EQ(r.rect, (platform::geom::Rect{0, 0, 100, 40}));
  EXPECT_EQ(r.radii, platform::geom::RoundedRectRadii::uniform(20))
      << "at most half the shorter side";
  auto s = render::node_rrect(0, 0, 100, 40, 5, std::array<double, 4>{1, 2, 8, 30}, 2);
  EXPECT_EQ(s.rect, (platform::geom::Rect{2, 2, 98, 38}));
  // The inset box is 96 × 36, so a radius can be at most 18. Less the inset of 2, the radii 1, 2,
  // 8 and 30 become 0, 0, 6 and 28, the last one cut to 18. The uniform 5 is ignored.
  EXPECT_EQ(s.radii, (platform::geom::RoundedRectRadii{0, 0, 6, 18}));
  auto t = render::node_rrect(10, 10, 0, 0, 0, std::nullopt, 0);
  EXPECT_EQ(t.rect, (platform::geom::Rect{0, 0, 10, 10})) << "corners ordered";
}

}  // namespace
}  // namespace orbelin::compositor
