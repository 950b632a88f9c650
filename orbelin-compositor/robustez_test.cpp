// Bad input: non-finite and extreme lengths, broken transforms and random trees never crash
// or hang; broken invariants stop the process with exit code 101.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "orbelin-compositor/accesible.hpp"
#include "orbelin-compositor/render/hit.hpp"
#include "orbelin-compositor/render/medicion.hpp"
#include "orbelin-compositor/render/retenido.hpp"
#include "orbelin-compositor/testing/vistas.hpp"

namespace orbelin::compositor {
namespace {

using namespace testing;
using platform::layout::Display;
using platform::layout::FlexWrap;
using platform::layout::Position;

// Floats from everything a length may be: ordinary, negative, zero, tiny, huge, infinite, NaN.
float numero(std::mt19937& rng) {
  static const float especiales[] = {0.0f,
                                     -0.0f,
                                     1.0f,
                                     -1.0f,
                                     0.5f,
                                     1e-30f,
                                     -1e-30f,
                                     1e30f,
                                     -1e30f,
                                     std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN()};
  // One draw in three takes a special value; the rest are uniform from -50 up to 500. The number
  // of draws per call varies, so a change here shifts everything generated after it.
  if (rng() % 3 == 0) return especiales[rng() % std::size(especiales)];
  return std::uniform_real_distribution<float>(-50, 500)(rng);
}

// Percentages are stored as fractions: the ordinary draws give about -0.5 to 5, while an infinity
// or a NaN passes through the division unchanged.
Dimension dimension(std::mt19937& rng) {
  switch (rng() % 3) {
    case 0:
      return Dimension::automatic();
    case 1:
      return Dimension::length(numero(rng));
    default:
      return Dimension::percent(numero(rng) / 100);
  }
}

// 1e300 is finite by itself, but the product of two such coefficients overflows to infinity, so
// composing transforms meets non-finite values even when no input is one.
double coef(std::mt19937& rng) {
  static const double especiales[] = {0.0,
                                      1.0,
                                      -1.0,
                                      1e-12,
                                      1e300,
                                      std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN()};
  if (rng() % 3 == 0) return especiales[rng() % std::size(especiales)];
  return std::uniform_real_distribution<double>(-3, 3)(rng);
}

// Builds a node and, by recursion, its subtree. `profundidad` bounds the depth: the test passes 4,
// which with at most 3 children per node gives at most 1 + 3 + 9 + 27 + 81 = 121 nodes. Everything
// random comes from `rng`, so equal seeds give equal trees, which the recycling check depends on.
V aleatoria(std::mt19937& rng, int profundidad) {
  V v;
  Style& s = v.style;
  // The remainder becomes the raw enumerator value, 0 to 3 here, so a modulus must be kept in step
  // with its enum.
  s.display = Display(rng() % 4);
  s.position = Position(rng() % 2);
  s.flex_direction = FlexDirection(rng() % 4);
  s.flex_wrap = FlexWrap(rng() % 3);
  s.size = {dimension(rng), dimension(rng)};
  // The minimum and maximum are drawn independently, so a minimum larger than its maximum does
  // occur.
  if (rng() % 2) s.min_size = {dimension(rng), dimension(rng)};
  if (rng() % 2) s.max_size = {dimension(rng), dimension(rng)};
  if (rng() % 3 == 0) s.inset = {dimension(rng), dimension(rng), dimension(rng), dimension(rng)};
  if (rng() % 3 == 0) s.margin = {dimension(rng), dimension(rng), dimension(rng), dimension(rng)};
  if (rng() % 3 == 0)
    s.padding = {lp(numero(rng)), lp(numero(rng)), lp(numero(rng)), lp(numero(rng))};
  if (rng() % 3 == 0) s.gap = {lp(numero(rng)), lp(numero(rng))};
  if (rng() % 4 == 0) s.aspect_ratio = numero(rng);
  // Half of the nodes keep the usual flex values, grow 0 and shrink 1; the others may get negative
  // or non-finite factors.
  s.flex_grow = rng() % 2 ? numero(rng) : 0;
  s.flex_shrink = rng() % 2 ? numero(rng) : 1;
  if (rng() % 3 == 0) s.align_items = AlignItems(rng() % 7);
  if (rng() % 3 == 0) s.justify_content = JustifyContent(rng() % 9);
  v.clip = rng() % 4 == 0;
  v.over_layer = rng() % 8 == 0;
  if (rng() % 3 == 0) v.nodo().on_click = MsgBox(int(rng() % 100));
  // Independent coefficients also yield singular and NaN matrices, which have no usable inverse.
  if (rng() % 4 == 0)
    v.raro().transform = Affine{coef(rng), coef(rng), coef(rng), coef(rng), coef(rng), coef(rng)};
  if (rng() % 6 == 0) v.raro().translate_fraction = std::pair{coef(rng), coef(rng)};
  if (rng() % 6 == 0)
    v.raro().transform_origin = TransformOrigin{coef(rng), coef(rng), coef(rng), coef(rng)};
  if (rng() % 5 == 0) v.raro().intrinsic_size = IntrinsicSize{numero(rng), numero(rng)};
  // The callback passes its deltas back in swapped order, so a non-finite delta given to it comes
  // out in its result.
  if (rng() % 5 == 0)
    v.raro().on_scroll_take = [](float dx, float dy) { return ScrollTake{MsgBox(1), dy, dx}; };
  // There are just five keys, so a larger tree is likely to hold the same key more than once.
  if (rng() % 6 == 0) v.raro().focus_key = rng() % 5;
  // Text goes only to nodes that skip this branch: those at depth 0 and about a third of the
  // others, and then half the time. `n` may be 0, which leaves a node with neither children nor
  // text.
  if (profundidad > 0 && rng() % 3 != 0) {
    const int n = int(rng() % 4);
    std::vector<V> hijos;
    for (int i = 0; i < n; ++i) hijos.push_back(aleatoria(rng, profundidad - 1));
    v = std::move(v).children(std::move(hijos));
  } else if (rng() % 2) {
    TextSpec t = texto_por_defecto(rng() % 2 ? "hola mundo" : "", numero(rng), Color{});
    // The limit can be 0, 1 or 2 lines, so a limit of no lines at all is covered too.
    if (rng() % 3 == 0) t.max_lines = rng() % 3;
    t.letter_spacing = rng() % 3 == 0 ? numero(rng) : 0;
    t.line_height = rng() % 3 == 0 ? numero(rng) : 1.2f;
    t.no_wrap = rng() % 2;
    v.nodo().text = std::move(t);
  }
  return v;
}

// The fixed seed lets a failing case be repeated with the same build, and `caso` in the assertion
// tells which one it was. Results of the hit tests are dropped, because finishing without a crash
// or a hang is what counts.
TEST(BadInput, RandomTreesWithExtremeValuesMountLayOutAndHitTest) {
  std::mt19937 rng(1234);
  for (int caso = 0; caso < 150; ++caso) {
    LayoutTree tree;
    std::optional<RetainedLayout> ret;
    std::optional<Mounted> prev;
    std::optional<ComputedLayout> lay;
    // Drawn once per case and used to restart `r2` in each frame. `rng` itself moves on, so both
    // frames share a tree but are laid out in different available sizes.
    const uint32_t semilla = rng();
    for (int frame = 0; frame < 2; ++frame) {
      std::mt19937 r2(semilla);  // the same tree twice: the second frame recycles
      auto m = render::retenido::mount_incremental_reciclando(
          tree, std::move(aleatoria(r2, 4).nodo()), std::move(ret), std::move(prev));
      // The mount consumed both optionals, so they are refilled for the next frame. `prev` must be
      // set before the measurer is built from it and before its root is laid out.
      ret = std::move(m.retained);
      prev = std::move(m.mounted);
      render::medicion::MedidorHojas medir(ts(), *prev,
                                           render::medicion::Tablas::TextoEIntrinsecos);
      auto l = tree.compute_with_measure_reciclando(prev->root, numero(rng), numero(rng), medir,
                                                    std::move(lay));
      // A fatal assertion, because the next line dereferences the result.
      ASSERT_TRUE(l) << caso;
      lay = std::move(*l);
      // Frame 0 has nothing retained and must mount anew; frame 1 has the same shape and must
      // reuse the nodes.
      EXPECT_EQ(m.reused, frame == 1);
    }
    // The points come from `numero` as well, so some probes are infinite or NaN.
    for (int k = 0; k < 10; ++k) {
      const float x = numero(rng), y = numero(rng);
      (void)render::hit::hit_test_click(prev->nodes, *lay, x, y);
      (void)render::hit::hit_test_focusable(prev->nodes, *lay, x, y);
      const auto chain = render::hit::hit_test_scroll_chain(prev->nodes, *lay, x, y);
      (void)render::hit::consume_scroll_chain(prev->nodes, chain, numero(rng), numero(rng));
    }
    // Visits every mounted index, including leaves and nodes without a click handler.
    for (size_t i = 0; i < prev->nodes.size(); ++i) {
      (void)accesible::direct_children(prev->nodes, i);
      (void)accesible::click_target(prev->nodes, i);
    }
  }
}

// A grid without templates puts each child in a row of its own.
TEST(BadInput, GridContainersLayOutAsGrids) {
  V rejilla = caja(300, 50).children(lista(caja(100, 50), caja(100, 50)));
  rejilla.style.display = Display::Grid;
  LayoutTree tree;
  Mounted m = render::montaje::mount(tree, std::move(rejilla.nodo()));
  auto l = tree.compute(m.root, 400, 400);
  ASSERT_TRUE(l);
  // Index 0 is the container, so index 2 is the second child. It starts at y = 50, below the first
  // child's 50 pixels; a flex row would have put it at x = 100, y = 0.
  EXPECT_EQ(l->get(m.nodes[2].layout_node), (Rect{0, 50, 100, 50}));
}

using BadInputDeathTest = ::testing::Test;

// Runs as the statement of a death test, so returning normally counts as a failure.
void lista_corta() {
  LayoutTree tree;
  RetainedLayout r;
  r.child_counts = {1, 0};  // the shape of the view below, with no layout nodes to reuse
  (void)render::retenido::mount_incremental_reciclando(
      tree, std::move(caja(1, 1).children(lista(caja(1, 1))).nodo()), std::move(r), std::nullopt);
}

void ids_caducados() {
  LayoutTree tree;
  // This mount only serves to obtain ids that were valid once. The second view has the same shape,
  // so the mount tries to reuse them instead of starting over.
  auto primera = render::retenido::mount_incremental_reciclando(tree, std::move(caja(1, 1).nodo()),
                                                                std::nullopt, std::nullopt);
  tree.clear();  // every retained id is stale now
  (void)render::retenido::mount_incremental_reciclando(tree, std::move(caja(1, 1).nodo()),
                                                       std::move(primera.retained), std::nullopt);
}

// Each statement runs in a child process, so its exit does not end the test run. Besides exit code
// 101, the short list must print a message with "reciclaje" to stderr.
TEST_F(BadInputDeathTest, ARetainedListThatDoesNotMatchTheTreeStops) {
  EXPECT_EXIT(lista_corta(), ::testing::ExitedWithCode(101), "reciclaje");
  EXPECT_EXIT(ids_caducados(), ::testing::ExitedWithCode(101), "");
}

}  // namespace
}  // namespace orbelin::compositor
