// Auto-placement that jumps past what blocks it puts every item where stepping one cell at a
// time puts it, in a cell map, in an index of areas, and across the switch from one to the
// other.
#include <rapidcheck.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/layout/grid_placement.hpp"
#include "platform/layout/testing/stepping_placement.hpp"

namespace platform::layout {
namespace {

using detail::FlowItem;
using detail::GridSpan;

std::string text(const std::vector<FlowItem>& items) {
  std::string s;
  for (const FlowItem& it : items)
    s += std::to_string(it.major.start) + "-" + std::to_string(it.major.end) + "/" +
         std::to_string(it.minor.start) + "-" + std::to_string(it.minor.end) + " ";
  return s;
}

// Mostly up to `small`, now and then up to `far`.
int drawn(int small, int far) {
  return *rc::gen::weightedOneOf<int>(
      {{9, rc::gen::inRange(0, small + 1)}, {1, rc::gen::inRange(0, far + 1)}});
}

// Items as line resolution leaves them: definite in both axes, locked to a major track,
// locked to a minor track, or free, spanning one track or several; the explicit grid's minor
// tracks, reached by every definite minor span. `far`: lines and spans far out.
struct Grid {
  std::vector<FlowItem> items;
  int minor_lines = 0;
  bool dense = false;
};
Grid random_grid(int count, int far_lines, int far_spans) {
  Grid g;
  g.dense = *rc::gen::arbitrary<bool>();
  g.minor_lines = drawn(12, far_lines);
  for (int i = 0; i < count; ++i) {
    const int kind = *rc::gen::inRange(0, 4);
    const int mspan = 1 + drawn(3, far_spans), span = 1 + drawn(3, far_spans);
    FlowItem it{{0, mspan, false}, {0, span, false}};
    if (kind & 1) {
      const int s = drawn(10, far_lines);
      it.major = {s, s + mspan, true};
    }
    if (kind & 2) {
      const int s = drawn(10, far_lines);
      it.minor = {s, s + span, true};
      g.minor_lines = std::max(g.minor_lines, s + span);
    }
    g.items.push_back(it);
  }
  return g;
}

void expect_same_places(const Grid& g, size_t max_cells) {
  std::vector<FlowItem> skipping = g.items, stepping = g.items;
  detail::place_in_flow(skipping, g.minor_lines, g.dense, max_cells);
  testing::stepping_place_in_flow(stepping, g.minor_lines, g.dense, max_cells);
  RC_ASSERT(text(skipping) == text(stepping));
  for (const FlowItem& it : skipping) RC_ASSERT(it.major.definite && it.minor.definite);
}

TEST(GridPlacement, SkippingPlacesItemsAsSteppingDoes) {
  // Small grids, with the cell map dropped at a random size (0: never made).
  EXPECT_TRUE(rc::check("small grids, any cell limit", [] {
    const Grid g = random_grid(*rc::gen::inRange(0, 60), 40, 12);
    const size_t limit = *rc::gen::element<size_t>(0, 1, 16, 64, 256, 1024, detail::kMaxCells);
    expect_same_places(g, limit);
  }));
  // Lines and spans out to the limits, which drop the map as layout does.
  EXPECT_TRUE(rc::check("far lines and long spans", [] {
    const Grid g = random_grid(*rc::gen::inRange(0, 6), 2 * detail::kMaxLine, 300);
    expect_same_places(g, detail::kMaxCells);
  }));
}

// Where the areas of a grid too large for a cell map leave room, found without visiting each
// cell: an item 10,000 tracks square, a free item beside it, then one below it.
TEST(GridPlacement, FindsRoomBesideAndBelowLargeAreas) {
  using detail::kMaxTracks;
  std::vector<FlowItem> items = {{{0, kMaxTracks, false}, {0, kMaxTracks, false}},
                                 {{0, 1, false}, {0, 1, false}},
                                 {{0, 2, false}, {0, kMaxTracks, false}}};
  detail::place_in_flow(items, kMaxTracks + 1, false);
  EXPECT_EQ(text(items), "0-10000/0-10000 0-1/10000-10001 10000-10002/0-10000 ");
}

// CPU time the calling thread spends in `f`.
template <class F>
std::chrono::nanoseconds thread_time(F&& f) {
  const auto now = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  };
  const auto start = now();
  f();
  return now() - start;
}

// One item on row line 9,999 of 500 columns makes the grid too large for a cell map; the
// 100,000 items after it are placed as the map places them, each search costing about what it
// finds rather than what was placed before it (that took seconds).
TEST(GridPlacement, ManyItemsBesideAFarOneArePlacedAsTheMapPlacesThem) {
  constexpr int kColumns = 500, kItems = 100000;
  std::vector<FlowItem> items = {{{9998, 9999, true}, {0, 1, false}}};
  for (int i = 1; i <= kItems; ++i) {
    FlowItem it{{0, i % 5 == 0 ? 2 : 1, false}, {0, 1 + i % 3, false}};
    if (i % 13 == 0) it.minor = {i % 497, i % 497 + it.minor.end, true};
    if (i % 17 == 0) it.major = {i % 200, i % 200 + it.major.end, true};
    items.push_back(it);
  }
  for (const bool dense : {false, true}) {
    std::vector<FlowItem> indexed = items, mapped = items;
    const auto spent = thread_time([&] { detail::place_in_flow(indexed, kColumns, dense); });
    detail::place_in_flow(mapped, kColumns, dense, SIZE_MAX);
    EXPECT_EQ(text(indexed), text(mapped)) << "dense " << dense;
    EXPECT_LT(spent, std::chrono::milliseconds(500)) << "dense " << dense;
  }
}

}  // namespace
}  // namespace platform::layout
