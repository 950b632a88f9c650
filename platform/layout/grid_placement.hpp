// Auto-placement of grid items (grid.cpp resolves their lines first). It is written for row
// flow: the major axis (rows) grows as items need, the minor one (columns) keeps its tracks
// but for those an item locked to a row adds.
#pragma once

#include <cstddef>
#include <span>

namespace platform::layout::detail {

// Bounds that keep absurd repeat counts and line numbers from building huge grids.
inline constexpr int kMaxTracks = 10000;
inline constexpr int kMaxLine = 10000;
// The most minor tracks placement makes; items that need more overlap at the end.
inline constexpr int kMaxMinor = 2 * kMaxLine + kMaxTracks;

// A placement resolved in one axis: lines [start, end) of the explicit numbering (line 1 is
// 0); `definite` when the style fixed it, else `span` tracks to auto-place.
struct GridSpan {
  int start = 0, end = 1;
  bool definite = false;
};

// An in-flow item along the flow (`major`) and across it (`minor`), lines shifted so that the
// first implicit line is 0.
struct FlowItem {
  GridSpan major, minor;
};

// Makes every item definite in both axes, in order: items definite in both keep their
// areas; items locked to major tracks take the first free place along them (past the last one
// placed there, unless `dense`), the minor axis widening when none is free; the others take
// the first free place from a cursor that moves on after each item (`dense`: from the start).
// `minor_lines`: the minor axis's tracks that the explicit grid and the definite items reach.
// Taken cells are kept in a map of up to `max_cells` cells, in an index of areas beyond.
inline constexpr size_t kMaxCells = size_t(1) << 22;
void place_in_flow(std::span<FlowItem> items, int minor_lines, bool dense,
                   size_t max_cells = kMaxCells);

}  // namespace platform::layout::detail
