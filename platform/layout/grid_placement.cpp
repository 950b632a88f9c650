// Auto-placement. Every search jumps past what blocks it rather than stepping one cell at a
// time: in a cell map past the last taken cell it meets, in a list of areas (a grid too large
// for a map) past the end of a blocking area. Cells are only ever taken, never freed, so what
// a search learns (a row full up to a column, no room for a shape before a row) stays true.
#include "platform/layout/grid_placement.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

namespace platform::layout::detail {

namespace {

constexpr int kNoMajor = std::numeric_limits<int>::max();

// Cells taken, major by minor, growing along the major axis; kept as a list of areas alone
// once a cell map would be too large (items placed on far lines).
class Occupancy {
 public:
  Occupancy(int minor, size_t max_cells)
      : max_cells_(max_cells), minor_(std::max(1, minor)), col_from_(size_t(minor_), 0) {}
  [[nodiscard]] int minor() const { return minor_; }

  // More minor tracks: the cell map is rebuilt from the areas taken.
  void widen(int minor) {
    if (minor <= minor_) return;
    const size_t major = size_t(rows());
    minor_ = minor;
    // Room a search did not find before may be there now.
    shape_from_.clear();
    if (!cells_ok_) return;
    if (major * size_t(minor_) > max_cells_) {
      drop_cells();
      return;
    }
    cells_.assign(major * size_t(minor_), 0);
    for (const Area& a : areas_)
      for (int r = a.major; r < a.major + a.major_span; ++r)
        for (int c = a.minor; c < a.minor + a.minor_span && c < minor_; ++c)
          cells_[size_t(r) * size_t(minor_) + size_t(c)] = 1;
    col_from_.resize(size_t(minor_), 0);
  }

  void take(int major, int minor, int major_span, int minor_span) {
    areas_.push_back({major, minor, major_span, minor_span});
    if (!cells_ok_) return;
    if (major + major_span > rows()) {
      if (size_t(major + major_span) * size_t(minor_) > max_cells_) {
        drop_cells();
        return;
      }
      cells_.resize(size_t(major + major_span) * size_t(minor_), 0);
      row_from_.resize(size_t(major + major_span), 0);
    }
    for (int r = major; r < major + major_span; ++r)
      for (int c = minor; c < minor + minor_span && c < minor_; ++c)
        cells_[size_t(r) * size_t(minor_) + size_t(c)] = 1;
  }

  // The first minor start from `c` whose `span` cells are free in the majors
  // [major, major + major_span), the cells past the minor end counted as free.
  int first_minor(int major, int major_span, int c, int span) {
    if (!cells_ok_) return sweep_minor(major, major_span, c, span, nullptr);
    const int r_end = std::min(major + major_span, rows());
    for (int r = major; r < r_end; ++r) c = std::max(c, row_from(r));
    int known = c;  // the cells [c, known) are free in every row of the window
    for (;;) {
      const int end = std::min(c + span, minor_);
      int blocked = -1;  // the last taken cell in the window
      for (int r = major; r < r_end; ++r)
        for (int k = end - 1; k >= std::max(known, blocked + 1); --k)
          if (cell(r, k)) {
            blocked = k;
            break;
          }
      if (blocked < 0) return c;
      known = end;
      c = blocked + 1;
    }
  }

  // The first major start from `r` whose `major_span` rows are free in the minors
  // [c, c + span).
  int first_major(int r, int major_span, int c, int span) {
    if (!cells_ok_) return sweep_major(r, major_span, c, span);
    const int c_end = std::min(c + span, minor_);
    for (int k = c; k < c_end; ++k) r = std::max(r, col_from(k));
    int known = r;  // the rows [r, known) are free in every column of the window
    for (;;) {
      const int end = std::min(r + major_span, rows());
      int blocked = -1;  // the last row of the window with a taken cell
      for (int row = end - 1; row >= known && blocked < 0; --row)
        for (int k = c; k < c_end; ++k)
          if (cell(row, k)) {
            blocked = row;
            break;
          }
      if (blocked < 0) return r;
      known = end;
      r = blocked + 1;
    }
  }

  // The first place from (`r`, `c`) in reading order where `major_span` by `span` cells are
  // free inside the minor axis (`span` fits in it). `remember`: keep, for later searches from
  // the start, the rows where this shape found no room (a cursor that only moves on needs not).
  void first_place(int& r, int& c, int major_span, int span, bool remember) {
    int unused = 0;
    int& from =
        remember ? shape_from_[uint64_t(uint32_t(major_span)) << 32 | uint32_t(span)] : unused;
    bool whole_row = c == 0;
    for (;;) {
      if (r < from) {
        r = from;
        c = 0;
        whole_row = true;
      }
      int next = kNoMajor;  // in a list of areas: the first row where one of them ends
      if (c + span <= minor_) {
        c = cells_ok_ ? first_minor(r, major_span, c, span)
                      : sweep_minor(r, major_span, c, span, &next);
        if (c + span <= minor_) return;
      }
      // Rows where no area ends block at least as much as this one did.
      const int after = whole_row && next != kNoMajor ? next : r + 1;
      if (whole_row) from = std::max(from, after);
      r = after;
      c = 0;
      whole_row = true;
    }
  }

 private:
  struct Area {
    int major, minor, major_span, minor_span;
  };
  [[nodiscard]] int rows() const { return int(cells_.size() / size_t(minor_)); }
  [[nodiscard]] bool cell(int r, int c) const {
    return cells_[size_t(r) * size_t(minor_) + size_t(c)] != 0;
  }
  void drop_cells() {
    cells_ok_ = false;
    cells_ = {};
    row_from_ = {};
    col_from_ = {};
  }
  // A row's cells before this are all taken.
  int row_from(int r) {
    if (r >= rows()) return 0;
    int& h = row_from_[size_t(r)];
    while (h < minor_ && cell(r, h)) ++h;
    return h;
  }
  // A column's cells above this are all taken.
  int col_from(int c) {
    int& h = col_from_[size_t(c)];
    while (h < rows() && cell(h, c)) ++h;
    return h;
  }
  // The areas that cross the band [lo, lo + span) of one axis, by where they start in the
  // other.
  template <class Cross, class Start>
  void crossing(Cross cross, Start start) {
    scratch_.clear();
    for (const Area& a : areas_)
      if (cross(a)) scratch_.push_back(&a);
    std::sort(scratch_.begin(), scratch_.end(),
              [&](const Area* x, const Area* y) { return start(*x) < start(*y); });
  }
  int sweep_minor(int major, int major_span, int c, int span, int* next) {
    crossing(
        [&](const Area& a) {
          return major < a.major + a.major_span && a.major < major + major_span;
        },
        [](const Area& a) { return a.minor; });
    for (const Area* a : scratch_) {
      if (next) *next = std::min(*next, a->major + a->major_span);
      if (a->minor >= c + span) continue;
      if (a->minor + a->minor_span > c) c = a->minor + a->minor_span;
    }
    return c;
  }
  int sweep_major(int r, int major_span, int c, int span) {
    crossing([&](const Area& a) { return c < a.minor + a.minor_span && a.minor < c + span; },
             [](const Area& a) { return a.major; });
    for (const Area* a : scratch_) {
      if (a->major >= r + major_span) break;
      if (a->major + a->major_span > r) r = a->major + a->major_span;
    }
    return r;
  }

  size_t max_cells_;
  int minor_;
  bool cells_ok_ = true;
  std::vector<uint8_t> cells_;
  std::vector<int> row_from_, col_from_;
  std::vector<Area> areas_;
  std::vector<const Area*> scratch_;
  // Per item shape (major span, minor span): no place for it starts in a row before this.
  std::unordered_map<uint64_t, int> shape_from_;
};

}  // namespace

void place_in_flow(std::span<FlowItem> items, int minor_lines, bool dense, size_t max_cells) {
  int minor_count = minor_lines;
  for (const FlowItem& it : items)
    if (!it.minor.definite) minor_count = std::max(minor_count, it.minor.end - it.minor.start);
  Occupancy occ(std::min(minor_count, kMaxMinor), max_cells);
  for (const FlowItem& it : items)
    if (it.major.definite && it.minor.definite)
      occ.take(it.major.start, it.minor.start, it.major.end - it.major.start,
               it.minor.end - it.minor.start);

  // Items locked to a major track.
  std::vector<int> cursor;  // per major line, for sparse packing
  for (FlowItem& it : items) {
    if (!it.major.definite || it.minor.definite) continue;
    const int ms = it.major.start, mspan = it.major.end - ms, span = it.minor.end - it.minor.start;
    if (ms >= int(cursor.size())) cursor.resize(size_t(ms + 1), 0);
    int c = occ.first_minor(ms, mspan, dense ? 0 : cursor[size_t(ms)], span);
    if (c + span > occ.minor()) {
      // No room: the grid gets the implicit tracks the item needs, unless that is too many.
      if (c + span <= kMaxMinor) occ.widen(c + span);
      else c = std::max(0, occ.minor() - span);  // overlap at the end
    }
    it.minor = {c, c + span, true};
    occ.take(ms, c, mspan, span);
    cursor[size_t(ms)] = c + span;
  }

  // Everything else, from a cursor that moves on (or, dense, starts over) after each item.
  int cur_major = 0, cur_minor = 0;
  for (FlowItem& it : items) {
    if (it.major.definite) continue;
    const int mspan = it.major.end - it.major.start;
    if (it.minor.definite) {
      const int c = it.minor.start, span = it.minor.end - c;
      if (dense) cur_major = 0;
      else if (c < cur_minor) ++cur_major;
      const int r = occ.first_major(cur_major, mspan, c, span);
      it.major = {r, r + mspan, true};
      occ.take(r, c, mspan, span);
      cur_major = r;
      cur_minor = c + span;
      continue;
    }
    const int span = std::min(it.minor.end - it.minor.start, occ.minor());
    if (dense) cur_major = cur_minor = 0;
    int r = cur_major, c = cur_minor;
    occ.first_place(r, c, mspan, span, dense);
    it.major = {r, r + mspan, true};
    it.minor = {c, c + span, true};
    occ.take(r, c, mspan, span);
    cur_major = r;
    cur_minor = c + span;
  }
}

}  // namespace platform::layout::detail
