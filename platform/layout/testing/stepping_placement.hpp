// Auto-placement as it was first written, one cell at a time, checking every taken area at
// each step once the cell map is dropped: the reference the skipping placement is checked and
// timed against. Same contract as `detail::place_in_flow`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/layout/grid_placement.hpp"

namespace platform::layout::testing {

// Finds places by trying successive cells against a record of what is taken. Each taken area joins
// a list and, while the cell limit allows, a row-major byte map; once dropped, the map stays
// dropped and queries scan the list. Placement runs three passes over one occupancy, each avoiding
// the areas taken before it: items definite in both axes, items locked to a major line, which may
// widen the minor axis, then the rest behind a shared cursor.
class SteppingOccupancy {
 public:
  SteppingOccupancy(int minor, size_t max_cells)
      : max_cells_(max_cells), minor_(std::max(1, minor)) {}
  [[nodiscard]] bool free(int major, int minor, int major_span, int minor_span) const {
    return minor + minor_span <= minor_ && fits(major, minor, major_span, minor_span);
  }
  [[nodiscard]] bool fits(int major, int minor, int major_span, int minor_span) const {
    if (!cells_ok_) {
      // Spans are half-open, so areas that only touch do not collide: [0, 2) and [2, 3) share no
      // track.
      for (const Area& a : areas_)
        if (major < a.major + a.major_span && a.major < major + major_span &&
            minor < a.minor + a.minor_span && a.minor < minor + minor_span)
          return false;
      return true;
    }
    // Rows beyond the map hold nothing yet, and tracks beyond the minor end count as free, which
    // lets a search run past it.
    for (int r = major; r < major + major_span && r < rows(); ++r)
      for (int c = minor; c < minor + minor_span && c < minor_; ++c)
        if (cells_[size_t(r) * size_t(minor_) + size_t(c)]) return false;
    return true;
  }
  void widen(int minor) {
    if (minor <= minor_) return;
    // Read before `minor_` changes, since rows() divides by it: 6 cells are 2 rows of 3 tracks but
    // 1 row of 6.
    const size_t major = size_t(rows());
    minor_ = minor;
    if (!cells_ok_) return;
    if (major * size_t(minor_) > max_cells_) {
      cells_ok_ = false;
      cells_.clear();
      return;
    }
    // A new width shifts the index of every cell after row 0, so the map is refilled from the
    // areas.
    cells_.assign(major * size_t(minor_), 0);
    for (const Area& a : areas_)
      for (int r = a.major; r < a.major + a.major_span; ++r)
        for (int c = a.minor; c < a.minor + a.minor_span && c < minor_; ++c)
          cells_[size_t(r) * size_t(minor_) + size_t(c)] = 1;
  }
  void take(int major, int minor, int major_span, int minor_span) {
    // Listed before the map can be dropped below, so the list is complete when queries turn to it.
    areas_.push_back({major, minor, major_span, minor_span});
    if (!cells_ok_) return;
    if (major + major_span > rows()) {
      // At the default limit of 4,194,304 cells, 9,999 rows of 500 tracks need 4,999,500 and drop
      // the map.
      if (size_t(major + major_span) * size_t(minor_) > max_cells_) {
        cells_ok_ = false;
        cells_.clear();
        return;
      }
      cells_.resize(size_t(major + major_span) * size_t(minor_), 0);
    }
    for (int r = major; r < major + major_span; ++r)
      for (int c = minor; c < minor + minor_span && c < minor_; ++c)
        cells_[size_t(r) * size_t(minor_) + size_t(c)] = 1;
  }
  [[nodiscard]] int minor() const { return minor_; }

 private:
  struct Area {
    int major, minor, major_span, minor_span;
  };
  [[nodiscard]] int rows() const { return int(cells_.size() / size_t(minor_)); }
  size_t max_cells_;
  int minor_;
  bool cells_ok_ = true;
  std::vector<uint8_t> cells_;
  std::vector<Area> areas_;
};

inline void stepping_place_in_flow(std::span<detail::FlowItem> items, int minor_lines, bool dense,
                                   size_t max_cells = detail::kMaxCells) {
  using detail::kMaxMinor;
  int minor_count = minor_lines;
  for (const detail::FlowItem& it : items)
    if (!it.minor.definite) minor_count = std::max(minor_count, it.minor.end - it.minor.start);
  SteppingOccupancy occ(std::min(minor_count, kMaxMinor), max_cells);
  for (const detail::FlowItem& it : items)
    if (it.major.definite && it.minor.definite)
      occ.take(it.major.start, it.minor.start, it.major.end - it.major.start,
               it.minor.end - it.minor.start);
  std::vector<int> cursor;
  for (detail::FlowItem& it : items) {
    if (!it.major.definite || it.minor.definite) continue;
    const int ms = it.major.start, mspan = it.major.end - ms, span = it.minor.end - it.minor.start;
    if (ms >= int(cursor.size())) cursor.resize(size_t(ms + 1), 0);
    int c = dense ? 0 : cursor[size_t(ms)];
    while (c + span <= occ.minor() && !occ.free(ms, c, mspan, span)) ++c;
    if (c + span > occ.minor()) {
      // With [0, 2) taken of 3 tracks, a span of 2 finds no room inside; this second search stops
      // at 2 and the axis widens to 4.
      c = dense ? 0 : cursor[size_t(ms)];
      while (!occ.fits(ms, c, mspan, span)) ++c;
      if (c + span <= kMaxMinor) occ.widen(c + span);
      else c = std::max(0, occ.minor() - span);
    }
    it.minor = {c, c + span, true};
    occ.take(ms, c, mspan, span);
    cursor[size_t(ms)] = c + span;
  }
  int cur_major = 0, cur_minor = 0;
  for (detail::FlowItem& it : items) {
    if (it.major.definite) continue;
    const int mspan = it.major.end - it.major.start;
    if (it.minor.definite) {
      const int c = it.minor.start, span = it.minor.end - c;
      // The cursor never moves back: after an item ending at track 3, one fixed at track 1 starts
      // a row lower, one at 3 stays on the row.
      if (dense) cur_major = 0;
      else if (c < cur_minor) ++cur_major;
      // Ends only if the item's tracks lie within the minor axis, which `minor_lines` has to
      // cover; otherwise no row is ever free.
      int r = cur_major;
      while (!occ.free(r, c, mspan, span)) ++r;
      it.major = {r, r + mspan, true};
      occ.take(r, c, mspan, span);
      cur_major = r;
      cur_minor = c + span;
      continue;
    }
    // Cut to the axis's width, as a longer span would fit in no row and the search would not end.
    const int span = std::min(it.minor.end - it.minor.start, occ.minor());
    if (dense) cur_major = cur_minor = 0;
    int r = cur_major, c = cur_minor;
    for (;;) {
      if (c + span > occ.minor()) {
        ++r;
        c = 0;
        continue;
      }
      if (occ.free(r, c, mspan, span)) break;
      ++c;
    }
    it.major = {r, r + mspan, true};
    it.minor = {c, c + span, true};
    occ.take(r, c, mspan, span);
    cur_major = r;
    cur_minor = c + span;
  }
}

}  // namespace platform::layout::testing
