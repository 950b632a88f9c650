// Auto-placement. Every search jumps past what blocks it rather than stepping one cell at a
// time: in a cell map past the last taken cell it meets, in an index of areas (a grid too
// large for a map) past the end of a blocking run of cells. Cells are only ever taken, never
// freed, so what a search learns (a row full up to a column, no room for a shape before a row)
// stays true.
#include "platform/layout/grid_placement.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

namespace platform::layout::detail {

namespace {

constexpr int kNoMajor = std::numeric_limits<int>::max();

// Taken areas without a cell map, seen along one axis: each area is kept at the nodes of a
// binary partition of that axis's tracks ("lines" here) that it covers whole (at most two a
// level), merged there with the runs of the others across the other axis; an area over a few
// lines is kept on each of them instead, so that a line's own runs are mostly all it holds.
// A search visits the nodes over its own band alone, whatever lies elsewhere and however long
// the areas, and steps over runs of taken cells, not over areas. Placement keeps one such
// index per axis.
class AreaIndex {
 public:
  // Takes the cells [at, at + count) across the lines [line, line + lines).
  void take(int line, int lines, int at, int count) {
    if (lines <= 0 || count <= 0) return;
    const Run run{at, at + count};
    if (lines <= kFewLines) {
      if (levels_.empty()) levels_.resize(1);
      top_ = std::max(top_, 0);
      std::vector<Runs>& nodes = levels_[0];
      if (size_t(line + lines) > nodes.size()) nodes.resize(size_t(line + lines));
      for (int l = line; l < line + lines; ++l) add(nodes[size_t(l)], run);
      return;
    }
    int a = line, b = line + lines;
    for (int level = 0; a < b; ++level, a >>= 1, b >>= 1) {
      if (a & 1) add(level, a++, run);
      if (b & 1) add(level, --b, run);
    }
  }

  // The first start from `at` whose `count` cells are free on every line of
  // [line, line + lines). `next`, when given, comes down to a line past `line` before which
  // the band's taken cells stay taken.
  int first_free(int line, int lines, int at, int count, int* next) {
    scratch_.clear();
    const int last = line + lines - 1;
    for (int level = 0; level <= top_; ++level) {
      const std::vector<Runs>& nodes = levels_[size_t(level)];
      const size_t to = std::min(size_t(last >> level) + 1, nodes.size());
      for (size_t i = size_t(line >> level); i < to; ++i) {
        const Runs& runs = nodes[i];
        if (runs.empty()) continue;
        const Run *begin = runs.data(), *end = begin + runs.size();
        // Searches mostly start past the runs taken so far, or in the last of them.
        const Run* from = (end - 1)->end <= at ? end
                          : runs.size() == 1 || (end - 2)->end <= at
                              ? end - 1
                              : std::upper_bound(begin, end, at,
                                                 [](int v, const Run& r) { return v < r.end; });
        scratch_.push_back({from, end});
        if (next) *next = std::min(*next, end_of(level, i));
      }
    }
    // Round the nodes until all of them in a row leave [at, at + count) free; each node's runs
    // are passed once, as `at` only grows.
    const size_t n = scratch_.size();
    for (size_t k = 0, clear = 0; clear < n; k = k + 1 == n ? 0 : k + 1) {
      Cursor& l = scratch_[k];
      bool moved = false;
      for (;;) {
        while (l.at != l.end && l.at->end <= at) ++l.at;
        if (l.at == l.end || l.at->start >= at + count) break;
        at = l.at->end;
        moved = true;
      }
      clear = moved ? 1 : clear + 1;
    }
    return at;
  }

 private:
  // Taken cells [start, end); a node's runs are sorted and neither overlap nor touch.
  struct Run {
    int start, end;
  };
  using Runs = std::vector<Run>;
  struct Cursor {
    const Run *at, *end;
  };

  static constexpr int kFewLines = 8;

  static int end_of(int level, size_t i) {
    return int(std::min<int64_t>(int64_t(i + 1) << level, kNoMajor));
  }

  void add(int level, int i, Run run) {
    if (size_t(level) >= levels_.size()) levels_.resize(size_t(level) + 1);
    top_ = std::max(top_, level);
    std::vector<Runs>& nodes = levels_[size_t(level)];
    if (size_t(i) >= nodes.size()) nodes.resize(size_t(i) + 1);
    add(nodes[size_t(i)], run);
  }
  static void add(Runs& runs, Run run) {
    // Areas mostly come in reading order: at or past the last run.
    if (runs.empty()) {
      runs.reserve(4);  // a line's first few runs in one allocation
      runs.push_back(run);
      return;
    }
    if (runs.back().end < run.start) {
      runs.push_back(run);
      return;
    }
    if (runs.back().start <= run.start) {
      runs.back().end = std::max(runs.back().end, run.end);
      return;
    }
    // The runs that overlap or touch `run` become one.
    const auto first = std::lower_bound(runs.begin(), runs.end(), run.start,
                                        [](const Run& r, int v) { return r.end < v; });
    const auto past = std::upper_bound(first, runs.end(), run.end,
                                       [](int v, const Run& r) { return v < r.start; });
    if (first == past) {
      runs.insert(first, run);
      return;
    }
    first->start = std::min(first->start, run.start);
    first->end = std::max((past - 1)->end, run.end);
    runs.erase(first + 1, past);
  }

  int top_ = -1;  // the highest level holding a run
  // Per level, per node: its runs.
  std::vector<std::vector<Runs>> levels_;
  std::vector<Cursor> scratch_;
};

// Cells taken, major by minor, growing along the major axis; kept in an index of areas
// instead once a cell map would be too large (items placed on far lines).
class Occupancy {
 public:
  Occupancy(int minor, size_t max_cells)
      : max_cells_(max_cells), minor_(std::max(1, minor)), col_from_(size_t(minor_), 0) {}
  [[nodiscard]] int minor() const { return minor_; }

  // More minor tracks: the cell map is rebuilt from the areas taken (the index keeps areas as
  // they are).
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
    if (!cells_ok_) {
      index({major, minor, major_span, minor_span});
      return;
    }
    areas_.push_back({major, minor, major_span, minor_span});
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
  // [major, major + major_span), the cells past the minor end counted as free. `next`, in the
  // index: see AreaIndex::first_free.
  int first_minor(int major, int major_span, int c, int span, int* next = nullptr) {
    if (!cells_ok_) return by_major_.first_free(major, major_span, c, span, next);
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
    if (!cells_ok_) return by_minor_.first_free(c, span, r, major_span, nullptr);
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
      int next = kNoMajor;  // in the index: a row before which the band stays as taken
      if (c + span <= minor_) {
        c = first_minor(r, major_span, c, span, &next);
        if (c + span <= minor_) return;
      }
      // Rows before `next` block at least as much as this one did.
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
  void index(const Area& a) {
    by_major_.take(a.major, a.major_span, a.minor, a.minor_span);
    by_minor_.take(a.minor, a.minor_span, a.major, a.major_span);
  }
  void drop_cells() {
    cells_ok_ = false;
    for (const Area& a : areas_) index(a);
    areas_ = {};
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
  size_t max_cells_;
  int minor_;
  bool cells_ok_ = true;
  std::vector<uint8_t> cells_;
  std::vector<int> row_from_, col_from_;
  std::vector<Area> areas_;  // while there is a cell map
  AreaIndex by_major_, by_minor_;  // once there is none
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
