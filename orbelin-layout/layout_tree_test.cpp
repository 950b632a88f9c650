/*
 * Checks the float and error text, the map's shrink rule, absolute placement, map recycling, leaf
 * measuring and the intrinsic measure. Where a test runs a table of cases, a failure prints the
 * row's name or text. The tree tests create children before parents, because node takes existing
 * ids, then compute and look rectangles up by id. Each test builds its own tree or map, so none
 * depends on another.
 */
#include "orbelin-layout/layout_tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orbelin::layout {
namespace {

using platform::layout::Dimension;

Style caja(float w, float h) {
  Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}

// The rows sit on both sides of the switch to exponent form: 1e15 and 0.0001 are written out, 1e16
// and 1.5e-5 are not.
TEST(RectDebug, PrintsFieldsAsShortestFloats) {
  EXPECT_EQ(debug(Rect{0, 0, 10, 4}), "Rect { x: 0.0, y: 0.0, w: 10.0, h: 4.0 }");
  struct Caso {
    float v;
    const char* texto;
  } casos[] = {
      {1.5f, "1.5"},           {0.1f, "0.1"},       {-2.0f, "-2.0"},
      {123456.0f, "123456.0"}, {1e16f, "1e16"},     {1e15f, "1000000000000000.0"},
      {0.0001f, "0.0001"},     {1.5e-5f, "1.5e-5"}, {std::nanf(""), "NaN"},
      {INFINITY, "inf"},       {-INFINITY, "-inf"}, {3.4028235e38f, "3.4028235e38"},
  };
  for (const auto& c : casos) EXPECT_EQ(debug_f32(c.v), c.texto) << c.texto;
}

TEST(LayoutErrorText, DisplaysUnderTheEngineName) {
  const LayoutError e = LayoutError::de(platform::layout::LayoutError::ChildNotInTree);
  EXPECT_EQ(e.display(), "trama: child not in tree");
  EXPECT_EQ(e.debug(), "Trama(\"child not in tree\")");
  EXPECT_EQ(LayoutError("a \"b\"").debug(), "Trama(\"a \\\"b\\\"\")");
}

// Twenty inserts reach capacity 28 and forty reach 56. The first row then clears with nothing
// stored, counted as 1: 28 exceeds 4, so it shrinks to hold 2, and the step that does is 3. In the
// second row 28 is not above 40; in the third 56 is, and room for 20 means 28.
TEST(ComputedLayoutLimpiar, FollowsTheCapacityRules) {
  struct Caso {
    const char* nombre;
    size_t antes, entradas, capacidad_final;
  } casos[] = {
      {"empty map above 4 keeps room for 2", 20, 0, 3},
      {"10 entries with room for 28 only emptied", 20, 10, 28},
      {"10 entries with room for 56 shrunk to hold 20", 40, 10, 28},
  };
  for (const auto& c : casos) {
    ComputedLayout m;
    for (uint64_t k = 0; k < c.antes; ++k) m.insert(k, Rect{});
    // With all the first entries still in, this call only empties the map, so the large capacity
    // survives for the second call to judge.
    m.limpiar();
    for (uint64_t k = 0; k < c.entradas; ++k) m.insert(k, Rect{});
    const size_t cap = m.capacity();
    m.limpiar();
    EXPECT_EQ(m.size(), 0u) << c.nombre;
    EXPECT_EQ(m.capacity(), c.capacidad_final) << c.nombre << " (from " << cap << ")";
  }
}

TEST(LayoutTree, RectanglesAreAbsoluteAndIncludeTheRootMargin) {
  LayoutTree t;
  Style hoja = caja(4, 4);
  hoja.margin.left = Dimension::length(5);
  hoja.margin.top = Dimension::length(5);
  const NodeId b = *t.leaf(hoja);
  Style medio = caja(40, 40);
  medio.margin.left = Dimension::length(10);
  medio.margin.top = Dimension::length(20);
  const NodeId a = *t.node(medio, std::vector{b});
  Style raiz = caja(100, 100);
  raiz.margin = {Dimension::length(8), Dimension::length(8), Dimension::length(8),
                 Dimension::length(8)};
  const NodeId r = *t.node(raiz, std::vector{a});
  const NodeId fuera = *t.leaf(caja(1, 1));  // in the tree, not under the root

  auto l = t.compute(r, 300, 300);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->get(r), (Rect{8, 8, 100, 100}));
  // Offsets add up down the tree: a is at 8 + 10 and 8 + 20, b at 18 + 5 and 28 + 5.
  EXPECT_EQ(l->get(a), (Rect{18, 28, 40, 40}));
  EXPECT_EQ(l->get(b), (Rect{23, 33, 4, 4}));
  EXPECT_FALSE(l->get(fuera));
  EXPECT_EQ(l->size(), 3u);
}

TEST(LayoutTree, RecyclingAMapLeavesNoStaleEntry) {
  LayoutTree t;
  const NodeId x = *t.leaf(caja(5, 5));
  const NodeId r1 = *t.node(caja(50, 50), std::vector{x});
  auto noop = [](Size<std::optional<float>>, Size<AvailableSpace>, NodeId) {
    return Size<float>{};
  };
  auto primera = t.compute_with_measure_reciclando(r1, 50, 50, noop, std::nullopt);
  ASSERT_TRUE(primera);
  const NodeId r2 = *t.leaf(caja(7, 7));
  // The recycled map arrives holding r1 and x, neither of them under r2, so both must be gone
  // afterwards.
  auto segunda = t.compute_with_measure_reciclando(r2, 50, 50, noop, std::move(*primera));
  ASSERT_TRUE(segunda);
  EXPECT_EQ(segunda->size(), 1u);
  EXPECT_FALSE(segunda->get(x));
  EXPECT_FALSE(segunda->get(r1));
  EXPECT_EQ(segunda->get(r2), (Rect{0, 0, 7, 7}));
}

TEST(LayoutTree, LeavesAreMeasuredThroughTheCallback) {
  LayoutTree t;
  const NodeId hoja = *t.leaf(Style{});
  Style col;
  col.flex_direction = platform::layout::FlexDirection::Column;
  // Start keeps the leaf at its measured width; the flexbox default would stretch it across the
  // column.
  col.align_items = platform::layout::AlignItems::Start;
  const NodeId r = *t.node(col, std::vector{hoja});
  int llamadas = 0;
  auto medir = [&](Size<std::optional<float>>, Size<AvailableSpace>, NodeId id) {
    ++llamadas;
    EXPECT_EQ(id, hoja);
    return Size<float>{30, 12};
  };
  auto l = t.compute_with_measure_reciclando(r, 200, 100, medir, std::nullopt);
  ASSERT_TRUE(l);
  EXPECT_GT(llamadas, 0);
  EXPECT_EQ(l->get(hoja), (Rect{0, 0, 30, 12}));
  auto bad = t.compute(NodeId{12345}, 10, 10);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "trama: parent not in tree");
}

TEST(MeasureIntrinsic, KeepsTheAspectRatio) {
  using A = AvailableSpace;
  // In the last row std::min(NaN, 0) yields NaN, which is then turned into 0.
  struct Caso {
    const char* nombre;
    IntrinsicSize s;
    std::optional<float> known_w, known_h;
    A avail;
    Size<float> esperado;
  } casos[] = {
      {"definite 50", {200, 100}, {}, {}, A::definite(50), {50, 25}},
      {"wide available", {200, 100}, {}, {}, A::definite(500), {200, 100}},
      {"min-content", {200, 100}, {}, {}, A::min_content(), {0, 0}},
      {"max-content", {200, 100}, {}, {}, A::max_content(), {200, 100}},
      {"known width", {200, 100}, 80.0f, {}, A::max_content(), {80, 40}},
      {"known both", {200, 100}, 80.0f, 7.0f, A::max_content(), {80, 7}},
      {"negative", {-5, 30}, {}, {}, A::max_content(), {0, 30}},
      {"nan", {NAN, INFINITY}, {}, {}, A::definite(NAN), {0, 0}},
  };
  for (const auto& c : casos) {
    // The available height is the same for each row because measure_intrinsic does not read it.
    const auto r = measure_intrinsic(c.s, {c.known_w, c.known_h}, {c.avail, A::max_content()});
    EXPECT_EQ(r.width, c.esperado.width) << c.nombre;
    EXPECT_EQ(r.height, c.esperado.height) << c.nombre;
  }
}

}  // namespace
}  // namespace orbelin::layout
