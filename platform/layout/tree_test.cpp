// Tree operations, errors, dirty marking, caching, rounding and the measure protocol.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "base/panic.hpp"
#include "platform/layout/deep_stack.hpp"
#include "platform/layout/tree.hpp"

namespace platform::layout {
namespace {

const Size<AvailableSpace> k800x600{AvailableSpace::definite(800), AvailableSpace::definite(600)};

#ifdef __has_feature
#define LAYOUT_TEST_HAS(feature) __has_feature(feature)
#else
#define LAYOUT_TEST_HAS(feature) 0
#endif

// ThreadSanitizer records a thread's calls in room for 65,536 of them, which a tree of 100,000
// levels outgrows (its runtime then breaks), and keeps the whole call stack of each allocation:
// a tree that allocates at every level costs it memory in the square of its depth, some
// 2 GiB at 2,000 levels.
#if defined(__SANITIZE_THREAD__) || LAYOUT_TEST_HAS(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// A build whose stack frames are not those of the optimized, uninstrumented library.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || LAYOUT_TEST_HAS(address_sanitizer)
constexpr bool kUnoptimizedOrInstrumented = true;
#else
constexpr bool kUnoptimizedOrInstrumented = kThreadSanitizer;
#endif

Style sized(float w, float h) {
  Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}

TEST(Tree, IdsCarryTheGenerationAndNeverAliasAfterClear) {
  Tree t;
  const NodeId a = t.new_leaf({});
  EXPECT_TRUE(t.contains(a));
  EXPECT_LT(a.bits, uint64_t(1) << 63);
  t.clear();
  EXPECT_FALSE(t.contains(a));
  const NodeId b = t.new_leaf({});
  EXPECT_EQ(b.index(), a.index());
  EXPECT_NE(b, a);
  EXPECT_FALSE(t.contains(a));
  EXPECT_EQ(t.node_count(), 1u);
}

TEST(Tree, CreationAndChildAccessReportErrors) {
  Tree t;
  const NodeId stale = t.new_leaf({});
  t.clear();
  const NodeId a = t.new_leaf({}), b = t.new_leaf({});
  EXPECT_EQ(t.new_with_children({}, std::vector{a, stale}).error(), LayoutError::ChildNotInTree);
  const NodeId twice[] = {a, a};
  EXPECT_EQ(t.new_with_children({}, twice).error(), LayoutError::ChildHasParent);
  const NodeId p = *t.new_with_children({}, std::vector{a, b});
  EXPECT_EQ(t.new_with_children({}, std::vector{b}).error(), LayoutError::ChildHasParent);
  EXPECT_EQ(t.child_count(p), 2u);
  EXPECT_EQ(*t.child_at(p, 1), b);
  EXPECT_EQ(t.child_at(p, 2).error(), LayoutError::ChildIndexOutOfRange);
  EXPECT_EQ(t.child_at(stale, 0).error(), LayoutError::ParentNotInTree);
  EXPECT_EQ(*t.parent(a), p);
  EXPECT_FALSE(t.parent(p).has_value());
  EXPECT_EQ(t.compute_layout(stale, k800x600).error(), LayoutError::ParentNotInTree);
  EXPECT_EQ(kEngineName, "trama");
  EXPECT_EQ(message(LayoutError::ParentNotInTree), "parent not in tree");
  EXPECT_EQ(message(LayoutError::ChildNotInTree), "child not in tree");
  EXPECT_EQ(message(LayoutError::ChildIndexOutOfRange), "child index out of range");
  EXPECT_EQ(message(LayoutError::ChildHasParent), "child already has a parent");
  EXPECT_EQ(message(LayoutError::TooDeep), "tree nested too deeply");
  // A refused list claims none of its children.
  const NodeId c = t.new_leaf({}), d = t.new_leaf({});
  const NodeId repeated[] = {c, d, c};
  EXPECT_EQ(t.new_with_children({}, repeated).error(), LayoutError::ChildHasParent);
  EXPECT_FALSE(t.parent(c).has_value());
  EXPECT_FALSE(t.parent(d).has_value());
  EXPECT_TRUE(t.new_with_children({}, std::vector{c, d}).has_value());
}

TEST(TreeDeathTest, StaleIdInAnAccessorStopsTheProcess) {
  Tree t;
  const NodeId a = t.new_leaf({});
  t.clear();
  EXPECT_EXIT((void)t.style(a), testing::ExitedWithCode(101), "layout");
  EXPECT_EXIT(t.mark_dirty(a), testing::ExitedWithCode(101), "layout");
}

TEST(Tree, ContextIsKeptPerLeaf) {
  Tree t;
  const NodeId a = t.new_leaf_with_context({}, 42), b = t.new_leaf({});
  EXPECT_EQ(t.context(a), 42u);
  EXPECT_EQ(t.context(b), 0u);
}

TEST(Tree, DirtyMarkingReachesEveryAncestorAndOnlyThem) {
  Tree t;
  const NodeId leaf = t.new_leaf(sized(10, 10)), other = t.new_leaf(sized(10, 10));
  const NodeId mid = *t.new_with_children({}, std::vector{leaf});
  const NodeId root = *t.new_with_children({}, std::vector{mid, other});
  EXPECT_TRUE(t.is_dirty(leaf));  // new nodes start dirty
  ASSERT_TRUE(t.compute_layout(root, k800x600));
  for (NodeId n : {leaf, other, mid, root}) EXPECT_FALSE(t.is_dirty(n));
  t.mark_dirty(leaf);
  EXPECT_TRUE(t.is_dirty(leaf) && t.is_dirty(mid) && t.is_dirty(root));
  EXPECT_FALSE(t.is_dirty(other));
  ASSERT_TRUE(t.compute_layout(root, k800x600));
  t.set_style(other, sized(10, 10));  // same style: nothing to redo
  EXPECT_FALSE(t.is_dirty(other) || t.is_dirty(root));
  t.set_style(other, sized(20, 10));
  EXPECT_TRUE(t.is_dirty(other) && t.is_dirty(root));
  EXPECT_FALSE(t.is_dirty(mid));
  ASSERT_TRUE(t.compute_layout(root, k800x600));
  EXPECT_EQ(t.layout(other).size.width, 20);
}

TEST(Style, ComparesByValueWithNanNeverEqual) {
  Style a, b;
  EXPECT_EQ(a, b);
  b.grid.mut().auto_flow = GridAutoFlow::ColumnDense;
  EXPECT_NE(a, b);
  Style c = b;  // the boxed grid part is copied deeply
  EXPECT_EQ(c, b);
  a.size.width = Dimension::length(NAN);
  EXPECT_NE(a, a);
}

TEST(Tree, NonFiniteLengthsCountAsAuto) {
  Tree t;
  Style s = sized(NAN, INFINITY);
  s.padding.left = LengthPercentage::length(NAN);
  s.gap.width = LengthPercentage::length(INFINITY);
  s.flex_grow = NAN;
  const NodeId a = t.new_leaf(s), b = t.new_leaf(sized(10, 10));
  const NodeId root = *t.new_with_children(s, std::vector{a, b});
  ASSERT_TRUE(t.compute_layout(root, k800x600));
  EXPECT_EQ(t.layout(root).size.width, 800);
  EXPECT_EQ(t.layout(b).location.x, 0);
  EXPECT_FALSE(t.is_dirty(root)) << "a layout leaves the root clean";
  t.set_style(root, s);  // NaN never equals itself: the node stays dirty
  EXPECT_TRUE(t.is_dirty(root));
}

// A counting text measure: `words` words of 10 by 10.
struct Counter {
  std::map<uint64_t, int> words;
  std::map<uint64_t, int> calls;
  Size<float> operator()(Size<std::optional<float>> known, Size<AvailableSpace> avail, NodeId id) {
    ++calls[id.bits];
    const float n = float(words[id.bits]);
    float w = known.width                                            ? *known.width
              : avail.width.kind == AvailableSpace::Kind::MinContent ? 10.0f
              : avail.width.kind == AvailableSpace::Kind::MaxContent
                  ? 10 * n
                  : std::clamp(avail.width.value, 10.0f, 10 * n);
    const float per_line = std::max(1.0f, std::floor(w / 10));
    return {w, std::ceil(n / per_line) * 10};
  }
  int total() const {
    int s = 0;
    for (auto& [k, v] : calls) s += v;
    return s;
  }
};

TEST(Cache, SteadyComputeMeasuresNothingAndADirtyLeafAloneIsMeasuredAgain) {
  Tree t;
  Counter m;
  std::vector<NodeId> rows;
  std::vector<NodeId> texts;
  for (int i = 0; i < 20; ++i) {
    const NodeId a = t.new_leaf({}), b = t.new_leaf({});
    m.words[a.bits] = 3 + i % 4;
    m.words[b.bits] = 12;
    texts.push_back(a);
    Style row;
    row.justify_content = JustifyContent::SpaceBetween;
    row.align_items = AlignItems::Center;
    row.gap.width = LengthPercentage::length(8);
    rows.push_back(*t.new_with_children(row, std::vector{a, b}));
  }
  Style col;
  col.flex_direction = FlexDirection::Column;
  col.padding = {LengthPercentage::length(14), LengthPercentage::length(14),
                 LengthPercentage::length(14), LengthPercentage::length(14)};
  const NodeId root = *t.new_with_children(col, rows);
  const Size<AvailableSpace> avail{AvailableSpace::definite(150), AvailableSpace::definite(600)};
  ASSERT_TRUE(t.compute_layout(root, avail, m));
  const std::vector<Layout> first = [&] {
    std::vector<Layout> v;
    for (NodeId r : rows) v.push_back(t.unrounded_layout(r));
    return v;
  }();
  EXPECT_LE(m.total(), 4 * 40);
  m.calls.clear();
  ASSERT_TRUE(t.compute_layout(root, avail, m));
  EXPECT_EQ(m.total(), 0);
  t.mark_dirty(texts[7]);
  ASSERT_TRUE(t.compute_layout(root, avail, m));
  EXPECT_GT(m.calls[texts[7].bits], 0);
  EXPECT_LE(m.calls[texts[7].bits], 4);
  EXPECT_EQ(m.total(), m.calls[texts[7].bits]);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(t.unrounded_layout(rows[i]), first[i]);
  // A changed available size is a new question for everyone.
  m.calls.clear();
  ASSERT_TRUE(
      t.compute_layout(root, {AvailableSpace::definite(300), AvailableSpace::definite(600)}, m));
  EXPECT_GT(m.total(), 20);
}

TEST(Measure, GetsContentBoxValuesAndKnownDimensionsWin) {
  Tree t;
  Style leaf;
  leaf.padding = {LengthPercentage::length(5), LengthPercentage::length(5),
                  LengthPercentage::length(2), LengthPercentage::length(2)};
  leaf.size.width = Dimension::length(50);
  const NodeId a = t.new_leaf(leaf);
  Style row = sized(200, 100);
  row.align_items = AlignItems::Start;
  const NodeId root = *t.new_with_children(row, std::vector{a});
  std::vector<Size<std::optional<float>>> seen;
  auto measure = [&](Size<std::optional<float>> known, Size<AvailableSpace>, NodeId) {
    seen.push_back(known);
    return Size<float>{999, 7};
  };
  ASSERT_TRUE(t.compute_layout(root, k800x600, measure));
  // Intrinsic queries come without a known width; the height is asked at the content width.
  int with_width = 0;
  for (auto& k : seen)
    if (k.width) {
      EXPECT_EQ(*k.width, 40);
      ++with_width;
    }
  EXPECT_GT(with_width, 0);
  EXPECT_EQ(t.layout(a).size.width, 50);
  EXPECT_EQ(t.layout(a).size.height, 11);
}

TEST(Rounding, RoundsAbsoluteEdgesAndKeepsTheUnroundedLayout) {
  Tree t;
  std::vector<NodeId> kids;
  for (int i = 0; i < 3; ++i) {
    Style s;
    s.flex_grow = 1;
    kids.push_back(t.new_leaf(s));
  }
  Style inner;
  inner.margin.left = Dimension::length(0.4f);
  inner.size = {Dimension::length(100), Dimension::length(10)};
  const NodeId mid = *t.new_with_children(inner, kids);
  Style outer;
  outer.padding.left = LengthPercentage::length(0.3f);
  const NodeId root = *t.new_with_children(outer, std::vector{mid});
  ASSERT_TRUE(t.compute_layout(root, k800x600));
  // A third each, in 1/64 px: 2133, 2134 and 2133 of them.
  EXPECT_EQ(t.unrounded_layout(kids[1]).location.x, 2133.0f / 64);
  EXPECT_EQ(t.unrounded_layout(kids[1]).size.width, 2134.0f / 64);
  // Absolute edges of the children: 0.69, 34.02, 67.36, 100.69 -> 1, 34, 67, 101.
  const float base = t.layout(mid).location.x + t.layout(root).location.x;
  float edge = base;
  const float want[] = {1, 34, 67, 101};
  EXPECT_EQ(edge + t.layout(kids[0]).location.x, want[0]);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(base + t.layout(kids[i]).location.x, edge + (i == 0 ? want[0] - base : 0)) << i;
    edge = base + t.layout(kids[i]).location.x + t.layout(kids[i]).size.width;
    EXPECT_EQ(edge, want[i + 1]) << i;
  }
  t.set_rounding(false);
  EXPECT_EQ(t.layout(kids[1]), t.unrounded_layout(kids[1]));
}

// Every box's rounded edges are its absolute unrounded edges rounded, across siblings that are
// containers and leaves, after a first layout and after one leaf changed (whose unchanged
// neighbours keep their rounding).
TEST(Rounding, EveryBoxRoundsItsAbsoluteEdges) {
  Tree t;
  std::vector<NodeId> leaves;
  int made = 0;
  std::function<NodeId(int)> build = [&](int depth) {
    Style s;
    s.margin.left = Dimension::length(0.3f * float(made % 5));
    s.margin.top = Dimension::length(0.45f * float(made % 3));
    ++made;
    if (depth == 0 || made % 4 == 0) {
      s.size = {Dimension::length(3.3f + float(made % 7)), Dimension::length(2.6f)};
      leaves.push_back(t.new_leaf(s));
      return leaves.back();
    }
    s.flex_direction = depth % 2 ? FlexDirection::Column : FlexDirection::Row;
    s.padding.left = LengthPercentage::length(0.7f);
    std::vector<NodeId> kids;
    for (int i = 0; i < 3; ++i) kids.push_back(build(depth - 1));
    return *t.new_with_children(s, kids);
  };
  const NodeId root = build(4);
  const auto check = [&](const char* when) {
    std::function<void(NodeId, float, float, float, float)> walk = [&](NodeId n, float px, float py,
                                                                       float rpx, float rpy) {
      const Layout& u = t.unrounded_layout(n);
      const float ax = px + u.location.x, ay = py + u.location.y;
      const float rx = std::round(ax), ry = std::round(ay);
      const Layout& r = t.layout(n);
      EXPECT_EQ(r.location.x, rx - rpx) << when;
      EXPECT_EQ(r.location.y, ry - rpy) << when;
      EXPECT_EQ(r.size.width, std::round(ax + u.size.width) - rx) << when;
      EXPECT_EQ(r.size.height, std::round(ay + u.size.height) - ry) << when;
      for (size_t i = 0; i < t.child_count(n); ++i) walk(*t.child_at(n, i), ax, ay, rx, ry);
    };
    walk(root, 0, 0, 0, 0);
  };
  ASSERT_TRUE(t.compute_layout(root, k800x600));
  check("first layout");
  Style wider = t.style(leaves[leaves.size() / 2]);
  wider.size.width = Dimension::length(9.85f);
  t.set_style(leaves[leaves.size() / 2], wider);
  ASSERT_TRUE(t.compute_layout(root, k800x600));
  check("after one leaf changed");
}

TEST(Rounding, HalvesRoundAwayFromZero) {
  struct Case {
    float margin, width, x, w;
  } const cases[] = {{-2.5f, 10.5f, -3, 11}, {2.5f, 10.0f, 3, 10}, {-0.4f, 1.0f, 0, 1}};
  for (const Case& c : cases) {
    Tree t;
    Style s = sized(c.width, 1);
    s.margin.left = Dimension::length(c.margin);
    const NodeId root = t.new_leaf(s);
    ASSERT_TRUE(t.compute_layout(root, k800x600));
    EXPECT_EQ(t.layout(root).location.x, c.x) << c.margin;
    EXPECT_EQ(t.layout(root).size.width, c.w) << c.margin;
  }
  // An edge that is a half only in float arithmetic (0.49999997 + 2 gives 2.5). Lengths are
  // kept in 1/64 px, so the offset comes from a measured sibling.
  Tree t;
  const NodeId text = t.new_leaf(Style{});
  const NodeId box = t.new_leaf(sized(2, 1));
  const NodeId root = *t.new_with_children(Style{}, std::vector{text, box});
  auto measure = [](Size<std::optional<float>>, Size<AvailableSpace>, NodeId) {
    return Size<float>{0.49999997f, 1};
  };
  ASSERT_TRUE(t.compute_layout(root, k800x600, measure));
  EXPECT_EQ(t.unrounded_layout(box).location.x, 0.49999997f);
  EXPECT_EQ(t.layout(box).location.x, 0);
  EXPECT_EQ(t.layout(box).size.width, 3);
}

// Widths in 1/64 px as the browser gives them: the free space is shared out from the last item
// back, each share cut to 1/64 px and the rest left to the items before it.
TEST(Flex, SharesAreCutTo64thsFromTheLastItemBack) {
  const auto item = [](float w, float shrink, float pad) {
    Style s = sized(w, 10);
    s.flex_shrink = shrink;
    s.padding.left = LengthPercentage::length(pad);
    return s;
  };
  Style grow;
  grow.flex_grow = 1;
  grow.size.height = Dimension::length(5);
  Style basis15 = item(0, 1, 6.75f);
  basis15.size.width = Dimension::automatic();
  basis15.flex_basis = Dimension::length(15);
  struct Case {
    float width;
    std::vector<Style> items;
    std::vector<int> want;  // in 1/64 px
  } const cases[] = {
      {100, {grow, grow, grow}, {2133, 2134, 2133}},
      {59.75f, {item(20, 1, 0), item(20, 1, 0), item(20, 1, 0)}, {1275, 1274, 1275}},
      {99.75f,
       {item(15, 1, 6.25f), item(20, 3, 0), basis15, item(50, 3, 0)},
       {959, 1277, 959, 3189}},
  };
  for (const Case& c : cases) {
    Tree t;
    std::vector<NodeId> kids;
    for (const Style& s : c.items) kids.push_back(t.new_leaf(s));
    const NodeId root = *t.new_with_children(sized(c.width, 50), kids);
    ASSERT_TRUE(t.compute_layout(root, k800x600));
    float x = 0;
    for (size_t i = 0; i < kids.size(); ++i) {
      EXPECT_EQ(t.unrounded_layout(kids[i]).size.width * 64, float(c.want[i]))
          << c.width << " item " << i;
      EXPECT_EQ(t.unrounded_layout(kids[i]).location.x, x);
      x += t.unrounded_layout(kids[i]).size.width;
    }
  }
}

TEST(Lengths, ThroughARatioAreCutTo64thsOfAPixel) {
  // Chromium's sizes, in 1/64 px: 70 / 1.5 = 2986.67, 10 * 0.33 = 211.2, 10 / 3 = 213.33.
  const auto ratio = [](float w, float h, float ar, bool absolute) {
    Style s;
    if (w > 0) s.size.width = Dimension::length(w);
    if (h > 0) s.size.height = Dimension::length(h);
    s.aspect_ratio = ar;
    if (absolute) s.position = Position::Absolute;
    return s;
  };
  Tree t;
  const std::vector<NodeId> kids{
      t.new_leaf(ratio(70, 0, 1.5f, false)), t.new_leaf(ratio(0, 10, 0.33f, false)),
      t.new_leaf(ratio(70, 0, 1.5f, true)), t.new_leaf(ratio(10, 0, 3, false))};
  Style row = sized(200, 100);
  row.align_items = AlignItems::FlexStart;
  const NodeId root = *t.new_with_children(row, kids);
  ASSERT_TRUE(t.compute_layout(root, k800x600));
  const float want[][2] = {{4480, 2986}, {211, 640}, {4480, 2986}, {640, 213}};
  for (size_t i = 0; i < kids.size(); ++i) {
    EXPECT_EQ(t.unrounded_layout(kids[i]).size.width * 64, want[i][0]) << i;
    EXPECT_EQ(t.unrounded_layout(kids[i]).size.height * 64, want[i][1]) << i;
  }
}

TEST(Lengths, AreCutTo64thsOfAPixelTowardsZero) {
  // As browsers keep them: a padding of 5.89062 px is 5.875 px, a margin of -5.89062 px is
  // -5.875 px; a border thinner than a pixel still takes one.
  Tree t;
  Style child = sized(10.99f, 10);
  child.margin.left = Dimension::length(-5.89062f);
  const NodeId a = t.new_leaf(child);
  Style row = sized(100, 50);
  row.padding.left = LengthPercentage::length(20.01f);
  row.border.left = LengthPercentage::length(0.01f);
  row.gap.width = LengthPercentage::length(5.89062f);
  const NodeId b = t.new_leaf(sized(10, 10));
  const NodeId root = *t.new_with_children(row, std::vector{a, b});
  ASSERT_TRUE(t.compute_layout(root, k800x600));
  EXPECT_EQ(t.unrounded_layout(a).location.x, 1 + 20 - 5.875f);
  EXPECT_EQ(t.unrounded_layout(a).size.width, 10.984375f);
  EXPECT_EQ(t.unrounded_layout(b).location.x, 1 + 20 - 5.875f + 10.984375f + 5.875f);
}

TEST(Restyle, LengthsAndPercentagesOfANewStyleTakeEffect) {
  Tree t;
  Style leaf = sized(50, 10);
  leaf.padding.left = LengthPercentage::length(10);
  const NodeId a = t.new_leaf(leaf);
  const NodeId root = *t.new_with_children(sized(200, 100), std::vector{a});
  ASSERT_TRUE(t.compute_layout(root, k800x600));
  EXPECT_EQ(t.unrounded_layout(a).size.width, 50);
  // Percentages of the parent, then fixed lengths again, with a margin and a padding floor.
  Style pct = leaf;
  pct.size.width = Dimension::percent(0.375f);
  t.set_style(a, pct);
  ASSERT_TRUE(t.compute_layout(root, k800x600));
  EXPECT_EQ(t.unrounded_layout(a).size.width, 75);
  Style fixed = sized(5, 10);
  fixed.margin.left = Dimension::length(7);
  fixed.padding.right = LengthPercentage::length(20);
  t.set_style(a, fixed);
  ASSERT_TRUE(t.compute_layout(root, k800x600));
  EXPECT_EQ(t.unrounded_layout(a).location.x, 7);
  EXPECT_EQ(t.unrounded_layout(a).size.width, 20);
}

TEST(Root, MarginOffsetsTheRootAndAutoWidthFillsTheAvailableWidth) {
  Tree t;
  const NodeId a = t.new_leaf(sized(10, 10));
  Style s;
  s.margin = {Dimension::length(8), Dimension::length(8), Dimension::length(8),
              Dimension::length(8)};
  const NodeId root = *t.new_with_children(s, std::vector{a});
  ASSERT_TRUE(t.compute_layout(root, k800x600));
  EXPECT_EQ(t.layout(root), (Layout{{8, 8}, {784, 10}}));
  EXPECT_EQ(t.layout(a).location, (Point<float>{0, 0}));
}

TEST(Display, NoneTakesNoSpaceAndZeroesItsSubtree) {
  Tree t;
  const NodeId inside = t.new_leaf(sized(30, 30));
  Style hidden = sized(50, 50);
  hidden.display = Display::None;
  const NodeId h = *t.new_with_children(hidden, std::vector{inside});
  const NodeId b = t.new_leaf(sized(20, 20));
  const NodeId root = *t.new_with_children({}, std::vector{h, b});
  ASSERT_TRUE(t.compute_layout(root, k800x600));
  EXPECT_EQ(t.layout(h), Layout{});
  EXPECT_EQ(t.layout(inside), Layout{});
  EXPECT_EQ(t.layout(b).location.x, 0);
}

// Values from Chromium: a column with `row-gap: 10%` and two 20 px items.
// Margins collapse through a plain block only while its parent lays it out in block flow,
// and a plain block laid out as the root keeps them inside; each layout stays right after
// the other.
TEST(Collapse, FollowsTheParentsDisplayAndTheRoot) {
  Tree t;
  t.set_rounding(false);
  Style child = sized(10, 10);
  child.margin.top = Dimension::length(20);
  const NodeId leaf = t.new_leaf(child);
  Style block;
  block.display = Display::Block;
  block.margin.top = Dimension::length(5);
  const NodeId mid = *t.new_with_children(block, std::vector{leaf});
  Style root;
  root.display = Display::FlowRoot;
  const NodeId top = *t.new_with_children(root, std::vector{mid});
  struct Want {
    Display root_display;
    NodeId laid_out;
    float mid_y, mid_h, leaf_y;
  };
  for (const Want& w :
       {Want{Display::FlowRoot, top, 20, 10, 0}, Want{Display::Flex, top, 5, 30, 20},
        Want{Display::Block, top, 20, 10, 0}, Want{Display::Block, mid, 5, 30, 20},
        Want{Display::FlowRoot, top, 20, 10, 0}}) {
    root.display = w.root_display;
    t.set_style(top, root);
    ASSERT_TRUE(t.compute_layout(w.laid_out, k800x600).has_value());
    EXPECT_EQ(t.unrounded_layout(mid).location.y, w.mid_y);
    EXPECT_EQ(t.unrounded_layout(mid).size.height, w.mid_h);
    EXPECT_EQ(t.unrounded_layout(leaf).location.y, w.leaf_y);
  }
}

TEST(Gap, PercentagesResolveAgainstADefiniteHeightOnly) {
  auto column = [](Tree& t) {
    Style s;
    s.flex_direction = FlexDirection::Column;
    s.gap.height = LengthPercentage::percent(0.1f);
    s.size.width = Dimension::length(100);
    return *t.new_with_children(
        s, std::vector{t.new_leaf(sized(100, 20)), t.new_leaf(sized(100, 20))});
  };
  {  // Auto height: the gap is zero.
    Tree t;
    const NodeId c = column(t);
    Style block;
    block.display = Display::Block;
    const NodeId root = *t.new_with_children(block, std::vector{c});
    ASSERT_TRUE(t.compute_layout(root, k800x600));
    EXPECT_EQ(t.unrounded_layout(*t.child_at(c, 1)).location.y, 20);
    EXPECT_EQ(t.unrounded_layout(c).size.height, 40);
  }
  {  // Stretched in a row 300 high, and grown in a column 300 high: 10 % of 300.
    for (const FlexDirection dir : {FlexDirection::Row, FlexDirection::Column}) {
      Tree t;
      const NodeId c = column(t);
      if (dir == FlexDirection::Column) {
        Style grown = t.style(c);
        grown.flex_grow = 1;
        t.set_style(c, grown);
      }
      Style parent;
      parent.flex_direction = dir;
      parent.size.height = Dimension::length(300);
      const NodeId root = *t.new_with_children(parent, std::vector{c});
      ASSERT_TRUE(t.compute_layout(root, k800x600));
      EXPECT_EQ(t.unrounded_layout(*t.child_at(c, 1)).location.y, 50);
      EXPECT_EQ(t.unrounded_layout(c).size.height, 300);
    }
  }
}

// A chain of `levels` nodes, alternating rows, columns and blocks of auto size around a text-like
// leaf, so that every level sizes its child from content.
NodeId chain(Tree& t, uint32_t levels, const Style& leaf = sized(7, 5)) {
  NodeId n = t.new_leaf(leaf);
  for (uint32_t i = 1; i < levels; ++i) {
    Style s;
    s.display = i % 3 == 2 ? Display::Block : Display::Flex;
    s.flex_direction = i % 3 == 1 ? FlexDirection::Column : FlexDirection::Row;
    s.align_items = AlignItems::Start;
    s.padding.left = LengthPercentage::length(i % 2 ? 0.0f : 0.25f);
    n = *t.new_with_children(s, std::vector{n});
  }
  return n;
}

TEST(BadInput, DeepTreesLayOutUpToTheLimitAndAreRefusedBeyondIt) {
  Tree deeper;
  const NodeId too_deep = chain(deeper, kMaxDepth + 1);
  EXPECT_EQ(deeper.compute_layout(too_deep, k800x600).error(), LayoutError::TooDeep);
  deeper.round_layout(too_deep);  // nothing to round, and no crash
  if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer cannot follow 100,000 levels";
  Tree t;
  const NodeId ok = chain(t, kMaxDepth);
  ASSERT_TRUE(t.compute_layout(ok, k800x600));
  EXPECT_FLOAT_EQ(t.layout(ok).size.width, 800);
  EXPECT_FLOAT_EQ(t.unrounded_layout(ok).size.height, 5);
  Tree deep;
  const NodeId hundred_thousand = chain(deep, 100000);
  ASSERT_TRUE(deep.compute_layout(hundred_thousand, k800x600));
  EXPECT_FLOAT_EQ(deep.unrounded_layout(hundred_thousand).size.height, 5);
}

// Deep trees run on a stack of their own, but on the calling thread: a measure callback sees
// the caller's thread, and its exceptions reach the caller.
TEST(DeepTree, MeasuresOnTheCallingThreadAndPassesExceptionsBack) {
  Tree t;
  const NodeId root = chain(t, 3000, Style{});
  NodeId leaf = root;
  while (t.child_count(leaf) > 0) leaf = *t.child_at(leaf, 0);
  const std::thread::id caller = std::this_thread::get_id();
  int measured = 0, elsewhere = 0;
  auto measure = [&](Size<std::optional<float>>, Size<AvailableSpace>, NodeId) {
    ++measured;
    if (std::this_thread::get_id() != caller) ++elsewhere;
    return Size<float>{6, 4};
  };
  ASSERT_TRUE(t.compute_layout(root, k800x600, measure));
  EXPECT_GT(measured, 0);
  EXPECT_EQ(elsewhere, 0);
  EXPECT_FLOAT_EQ(t.unrounded_layout(root).size.height, 4);
  auto throwing = [](Size<std::optional<float>>, Size<AvailableSpace>, NodeId) -> Size<float> {
    throw std::runtime_error("measure failed");
  };
  t.mark_dirty(leaf);
  EXPECT_THROW((void)t.compute_layout(root, k800x600, throwing), std::runtime_error);
  t.mark_dirty(leaf);
  ASSERT_TRUE(t.compute_layout(root, k800x600, measure));
  EXPECT_FLOAT_EQ(t.unrounded_layout(root).size.height, 4);
  EXPECT_EQ(elsewhere, 0);
  // A deep layout that throws inside the measure callback of another gives back the records
  // it had put above the outer one's, which lays out as it would without it.
  std::vector<Layout> plain;
  for (NodeId n = root;; n = *t.child_at(n, 0)) {
    plain.push_back(t.unrounded_layout(n));
    if (t.child_count(n) == 0) break;
  }
  Tree inner;
  const NodeId inner_root = chain(inner, 3000, Style{});
  NodeId inner_leaf = inner_root;
  while (inner.child_count(inner_leaf) > 0) inner_leaf = *inner.child_at(inner_leaf, 0);
  int thrown = 0;
  auto nesting = [&](Size<std::optional<float>> known, Size<AvailableSpace> avail, NodeId id) {
    inner.mark_dirty(inner_leaf);
    try {
      (void)inner.compute_layout(inner_root, k800x600, throwing);
    } catch (const std::runtime_error&) {
      ++thrown;
    }
    return measure(known, avail, id);
  };
  t.mark_dirty(leaf);
  ASSERT_TRUE(t.compute_layout(root, k800x600, nesting));
  EXPECT_GT(thrown, 0);
  size_t at = 0;
  for (NodeId n = root;; n = *t.child_at(n, 0), ++at) {
    ASSERT_EQ(t.unrounded_layout(n), plain[at]) << at;
    if (t.child_count(n) == 0) break;
  }
}

// Several threads lay out deep trees at once, one of them a second deep tree from inside the
// first one's measure callback; each gets the boxes a shallow stack would give.
TEST(DeepTree, ThreadsAndNestedLayoutsEachGetTheirOwnStack) {
  constexpr uint32_t kLevels = 5000;
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([k, &wrong] {
      Tree t, inner;
      const NodeId root = chain(t, kLevels, Style{});
      const NodeId inner_root = chain(inner, kLevels);
      for (int round = 0; round < 3; ++round) {
        const float h = float(1 + k + round);
        auto measure = [&](Size<std::optional<float>>, Size<AvailableSpace>, NodeId) {
          if (k == 0) {
            inner.mark_dirty(inner_root);
            if (!inner.compute_layout(inner_root, k800x600) ||
                inner.unrounded_layout(inner_root).size.height != 5)
              ++wrong[size_t(k)];
          }
          return Size<float>{6, h};
        };
        t.mark_dirty(root);
        NodeId leaf = root;
        while (t.child_count(leaf) > 0) leaf = *t.child_at(leaf, 0);
        t.mark_dirty(leaf);
        if (!t.compute_layout(root, k800x600, measure) || t.unrounded_layout(root).size.height != h)
          ++wrong[size_t(k)];
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// The address space the process has mapped, in KiB.
long mapped_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key)
    if (key == "VmSize:" && status >> value) return value;
  return -1;
}

// Page faults the calling thread has taken.
long thread_faults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt + u.ru_majflt;
}

// A column of `levels` levels, each laying out a small container after its deep child: when
// the deep child's records had filled a block of the arena and been given back, the small
// one's records go above the column's own, which the column still reads. Flex columns, blocks
// and grids take turns, each with its own records, and every level's box is checked.
TEST(DeepTree, ASmallContainerAfterADeepChildKeepsItsParentsRecords) {
  constexpr float kLeaf = 5, kSmall = 3;
  std::vector<uint32_t> depths{200, 2000};
  if (!kThreadSanitizer) depths.push_back(6000);
  for (const uint32_t levels : depths) {
    SCOPED_TRACE(levels);
    Tree t;
    std::vector<NodeId> column{t.new_leaf(sized(7, kLeaf))}, small{NodeId{}};
    for (uint32_t i = 1; i < levels; ++i) {
      Style row;
      row.align_items = AlignItems::Start;
      small.push_back(*t.new_with_children(row, std::vector{t.new_leaf(sized(4, kSmall))}));
      Style s;
      s.display = i % 3 == 0 ? Display::Flex : i % 3 == 1 ? Display::Block : Display::Grid;
      s.flex_direction = FlexDirection::Column;
      s.align_items = AlignItems::Start;
      column.push_back(*t.new_with_children(s, std::vector{column.back(), small.back()}));
    }
    ASSERT_TRUE(t.compute_layout(column.back(), k800x600));
    for (uint32_t i = 1; i < levels; ++i) {
      const float below = kLeaf + kSmall * float(i - 1);
      ASSERT_EQ(t.unrounded_layout(column[i]).size.height, below + kSmall) << i;
      ASSERT_EQ(t.unrounded_layout(small[i]).location.y, below) << i;
      ASSERT_EQ(t.unrounded_layout(small[i]).size.height, kSmall) << i;
    }
  }
}

// A deep stack is left by a switch back to its caller. Should its first function return
// instead, glibc would end the process with status 0, as if every test had passed: it ends
// with a panic.
TEST(DeepTreeDeathTest, AStackWhoseFirstFunctionReturnsEndsWithAPanic) {
  EXPECT_EXIT(detail::return_from_a_deep_stack(), ::testing::ExitedWithCode(base::kCodigoPanico),
              "panic: layout: a deep tree's stack returned");
}

// A thread keeps the stack of a deep layout for the next one and gives it back when it ends.
// A relayout that changes the leaf (every level is laid out again) faults no page in; a fresh
// stack each time would fault in at least one, even mapped where the last one was, at its
// size, which leaves the mapped size unchanged.
TEST(DeepTree, TheKeptStackIsReusedAndFreedWithItsThread) {
  if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer cannot follow 100,000 levels";
  constexpr int kRelayouts = 10;
  const long before = mapped_kib();
  ASSERT_GT(before, 0);
  long kept = 0, after_relayouts = 0;
  std::vector<long> faults;
  std::thread([&] {
    Tree t;
    const NodeId root = chain(t, 100000);
    NodeId leaf = root;
    while (t.child_count(leaf) > 0) leaf = *t.child_at(leaf, 0);
    ASSERT_TRUE(t.compute_layout(root, k800x600));
    kept = mapped_kib();
    for (int i = 0; i < kRelayouts; ++i) {
      t.set_style(leaf, sized(float(8 - i % 2), 5));
      const long at = thread_faults();
      ASSERT_TRUE(t.compute_layout(root, k800x600));
      faults.push_back(thread_faults() - at);
      ASSERT_FLOAT_EQ(t.unrounded_layout(leaf).size.width, float(8 - i % 2));
    }
    after_relayouts = mapped_kib();
  }).join();
  // Some 400 MiB of stack for 100,000 levels, kept between the layouts.
  EXPECT_GT(kept - before, 300L << 10);
  EXPECT_LT(after_relayouts - kept, 16L << 10);
  long faulted = 0;
  for (const long f : faults) faulted += f;
  EXPECT_LT(faulted, kRelayouts) << ::testing::PrintToString(faults);
  EXPECT_GT(kept - mapped_kib(), 300L << 10);
}

// A thread keeps the room of a deep layout's level records for its next layout, of any tree: a
// deep tree laid out after another one, or beside it, faults almost none of it in, where each
// tree once faulted in room of its own, nearly as much as the thread's first deep layout.
TEST(DeepTree, ALaterTreeFindsTheLevelRecordsRoomFaultedIn) {
  if (kUnoptimizedOrInstrumented) GTEST_SKIP() << "the page faults of a plain build";
  const auto blocks = [](Tree& t) {
    NodeId n = t.new_leaf(sized(7, 5));
    Style s;
    s.display = Display::Block;
    s.padding.left = LengthPercentage::length(0.25f);
    for (int i = 1; i < 100000; ++i) n = *t.new_with_children(s, std::vector{n});
    return n;
  };
  long first = 0, after = 0, beside = 0;
  std::thread([&] {
    const auto laid_out = [](Tree& t, NodeId root) {
      const long at = thread_faults();
      EXPECT_TRUE(t.compute_layout(root, k800x600));
      return thread_faults() - at;
    };
    {
      Tree a;
      first = laid_out(a, blocks(a));
    }
    Tree b, c;
    after = laid_out(b, blocks(b));
    beside = laid_out(c, blocks(c));
  }).join();
  EXPECT_GT(first, 0);
  EXPECT_LT(after, first / 8) << first;
  EXPECT_LT(beside, first / 8) << first;
}

// The stack a level of the recursion takes, in bytes, over a chain of `levels` rows, columns
// and blocks with a leaf hung beside the chain at levels `low` and `high` (counted from the
// bottom): the distance between the deepest measure calls of the two leaves, per level between
// them, over all calls (the layout's walk) and over those asking intrinsic widths.
struct LevelBytes {
  double layout = 0, widths = 0;
};
LevelBytes stack_per_level(uint32_t levels, uint32_t low, uint32_t high) {
  Tree t;
  NodeId n = t.new_leaf(sized(7, 5));
  NodeId hung[2]{};
  for (uint32_t i = 1; i < levels; ++i) {
    Style s;
    s.display = i % 3 == 2 ? Display::Block : Display::Flex;
    s.flex_direction = i % 3 == 1 ? FlexDirection::Column : FlexDirection::Row;
    s.padding.left = LengthPercentage::length(i % 2 ? 0.0f : 0.25f);
    std::vector<NodeId> kids{n};
    if (i == low || i == high) kids.push_back(hung[i == high] = t.new_leaf(Style{}));
    n = *t.new_with_children(s, kids);
  }
  uintptr_t deepest[2] = {UINTPTR_MAX, UINTPTR_MAX};
  uintptr_t deepest_widths[2] = {UINTPTR_MAX, UINTPTR_MAX};
  auto measure = [&](Size<std::optional<float>> known, Size<AvailableSpace> avail, NodeId id) {
    const auto at = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    for (int k = 0; k < 2; ++k) {
      if (id != hung[k]) continue;
      deepest[k] = std::min(deepest[k], at);
      if (!known.width && !avail.width.is_definite())
        deepest_widths[k] = std::min(deepest_widths[k], at);
    }
    return Size<float>{6, 4};
  };
  EXPECT_TRUE(t.compute_layout(n, k800x600, measure));
  const double apart = high - low;
  return {double(deepest[1] - deepest[0]) / apart,
          double(deepest_widths[1] - deepest_widths[0]) / apart};
}

// What a level of a deep tree keeps on the stack while the levels below it are laid out,
// and while their intrinsic widths are worked out: its frames once took about 1 KiB in
// either walk, and a walk down 100,000 levels left the cache. The widths' walk keeps its
// levels in the arena and takes no stack a level.
TEST(DeepTree, ALevelOfTheRecursionKeepsLittleOnTheStack) {
  if (kUnoptimizedOrInstrumented) GTEST_SKIP() << "frame sizes of an optimized, plain build";
  const LevelBytes b = stack_per_level(4000, 1002, 3000);
  EXPECT_GT(b.layout, 0);
  EXPECT_LT(b.layout, 700);
  EXPECT_EQ(b.widths, 0);
}

TEST(BadInput, AMillionChildrenAreBuiltAndLaidOut) {
  constexpr size_t kCount = 1000000;
  Tree t(kCount + 1);
  std::vector<NodeId> kids;
  kids.reserve(kCount);
  for (size_t i = 0; i < kCount; ++i) {
    Style s = sized(1, 2);
    if (i % 1000 == 0) {  // a few absolute children with static positions in the flow
      s.position = Position::Absolute;
      s.inset.left = Dimension::length(3);
    }
    kids.push_back(t.new_leaf(s));
  }
  Style column;
  column.display = Display::Block;
  const NodeId root = *t.new_with_children(column, kids);
  ASSERT_TRUE(t.compute_layout(root, k800x600));
  EXPECT_EQ(t.layout(kids.back()).location.y, float(kCount - kCount / 1000 - 1) * 2);
  EXPECT_EQ(t.layout(kids[1000]).location.y, 999.0f * 2);
}

TEST(BadInput, HugeFlexFactorsGiveFiniteBoxes) {
  for (const float factor : {3.4e38f, 1e31f}) {
    Tree t;
    Style a = sized(10, 10), b = sized(30, 10);
    a.flex_grow = a.flex_shrink = factor;
    b.flex_grow = b.flex_shrink = factor / 4;
    const NodeId x = t.new_leaf(a), y = t.new_leaf(b);
    const NodeId grow = *t.new_with_children(sized(140, 10), std::vector{x, y});
    ASSERT_TRUE(t.compute_layout(grow, k800x600));
    // The free 100 px split 4:1.
    EXPECT_FLOAT_EQ(t.unrounded_layout(x).size.width, 90);
    EXPECT_FLOAT_EQ(t.unrounded_layout(y).size.width, 50);
    t.set_style(grow, sized(30, 10));
    ASSERT_TRUE(t.compute_layout(grow, k800x600));
    // 10 px too many, shrunk in proportion to factor times base size (4 * 10 : 1 * 30), to
    // the nearest 1/64 px.
    EXPECT_NEAR(t.unrounded_layout(x).size.width, 10 - 10 * 40.0f / 70, 1.0f / 128) << factor;
    EXPECT_NEAR(t.unrounded_layout(y).size.width, 30 - 10 * 30.0f / 70, 1.0f / 128) << factor;
    EXPECT_EQ(t.unrounded_layout(x).size.width + t.unrounded_layout(y).size.width, 30) << factor;
  }
}

}  // namespace
}  // namespace platform::layout
