// Grid layout after the CSS grid algorithm, one function per step of it. Placement
// (`grid_setup`, around a `Placement`):
//
//   explicit_grid                 gaps, the templates' tracks (repeat counts, auto-fill and
//                                 auto-fit) with their line names, tracks template areas add
//   resolve_item_lines            each item's lines (numbers, negative lines, spans, names and
//                                 areas), shifted so that the first implicit line is 0
//   place_items                   items locked to a track of the flow's major axis, then the
//                                 others, sparse or dense, from a cursor (grid_placement.cpp)
//   implicit_tracks               implicit tracks on either side of the explicit ones
//   collapse_auto_fit             empty auto-fit tracks collapse
//   absolute_areas                absolute children's areas by their lines
//
// The track sizing algorithm (`size_tracks`, around a `TrackSizing`, one axis):
//
//   initialize_track_sizes        base sizes and growth limits
//   resolve_intrinsic_track_sizes items of one span, then spanning items by span, then items
//                                 crossing flexible tracks (size_single_span_items,
//                                 distribute_spanning_items)
//   maximize_tracks               free space up to the growth limits
//   expand_flexible_tracks        the size of an fr (find_fr_size, flex_fraction_from_content)
//   stretch_auto_tracks           auto tracks into what is left
//
// The container's layout (`compute_grid`, around a `GridContext`):
//
//   prepare_setup                 the placement kept for the container's sizes, or a new one
//   size_columns                  columns, then each item's area width
//   size_rows                     rows, and the container's height from them
//   size_rows_in_height           rows again once the height is known (percentages, fr, stretch)
//   size_tracks_for_ratio_widths  columns and rows again for ratio boxes sized by their rows
//   align_tracks                  content distribution: where each track starts
//   place_grid_items              each item in its area, self-aligned
//   place_grid_absolute           absolute children in the areas of their lines
//
// Items are sized through `layout_node`, so the per-node cache serves them as it serves flex
// items.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "platform/layout/engine.hpp"
#include "platform/layout/grid_placement.hpp"

namespace platform::layout::detail {

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
}  // namespace

struct GridTrack {
  MinTrack::Kind min = MinTrack::Kind::Auto;
  MaxTrack::Kind max = MaxTrack::Kind::Auto;
  float min_fixed = 0, max_fixed = 0, fr = 0;
  float base = 0, limit = 0;
  bool collapsed = false;  // an empty auto-fit track
  TrackSize size{};        // the sizing function, for resolving its percentages again
  [[nodiscard]] bool flexible() const { return max == MaxTrack::Kind::Fraction; }
  [[nodiscard]] bool intrinsic_min() const { return min != MinTrack::Kind::Fixed; }
  [[nodiscard]] bool intrinsic_max() const {
    return max == MaxTrack::Kind::MinContent || max == MaxTrack::Kind::MaxContent ||
           max == MaxTrack::Kind::Auto || max == MaxTrack::Kind::FitContent;
  }
};

// A list of tracks whose buffer, once large, goes back to the thread's spares when dropped and
// is taken again by the next list: a large grid's tracks would otherwise come fresh from the
// system, page by page, at every layout. Moving swaps, so the buffer left behind (emptied) goes
// back too.
struct Tracks : std::vector<GridTrack> {
  Tracks() {
    if (gone) return;
    Spares& sp = spares();
    if (!sp.lists.empty()) {
      swap(sp.lists.back());
      sp.lists.pop_back();
    }
  }
  Tracks(const Tracks& o) : Tracks() { assign(o.begin(), o.end()); }
  Tracks(Tracks&& o) noexcept { swap(o); }
  Tracks& operator=(const Tracks& o) {
    assign(o.begin(), o.end());
    return *this;
  }
  Tracks& operator=(Tracks&& o) noexcept {
    swap(o);
    o.clear();  // the old buffer stays with `o`, empty, as a moved-from list reads
    return *this;
  }
  ~Tracks() {
    if (gone || capacity() < kKept) return;
    Spares& sp = spares();
    if (sp.lists.size() >= kSpares) return;
    clear();
    sp.lists.emplace_back();
    sp.lists.back().swap(*this);
  }

 private:
  static constexpr size_t kKept = 1024, kSpares = 8;
  struct Spares {
    std::vector<std::vector<GridTrack>> lists;
    Spares() { lists.reserve(kSpares); }
    ~Spares() { gone = true; }
  };
  static Spares& spares() {
    thread_local Spares sp;
    return sp;
  }
  // Set once the thread's spares are destroyed: lists dropped after that free their buffers.
  static inline thread_local bool gone = false;
};

// An absolutely positioned child's area: lines of the final grid, -1 where the line is auto
// (the padding edge); `index`, its place among the container's children.
struct AbsArea {
  uint32_t index;
  int col_start, col_end, row_start, row_end;
};

struct GridItem {
  uint32_t node;
  GridSpan row, col;
  float base_w = 0;  // the width the item takes in its area, once the columns are known
  OptF area_h;       // its area's height, once the rows are known
};

// An item's sizes as last worked out: its column contributions (minimum, min-content,
// max-content), its height from content at area width `row_w`, and its width in an area
// `area_w` wide. NaN: not known yet.
struct ItemMemo {
  float col[3] = {NAN, NAN, NAN};
  float row_w = NAN;
  float row = NAN;
  float area_w = NAN, width = NAN;
};

// Everything the grid passes share: the explicit and implicit tracks and the placed items.
struct GridSetup {
  Tracks cols, rows;
  std::vector<GridItem> items;
  std::vector<AbsArea> absolute;
  float col_gap = 0, row_gap = 0;
  ItemMemo* memo = nullptr;  // per item, when the container keeps them
  bool intrinsic = false;    // sizing the grid's own min-content and max-content widths
};

// The setup for the sizes it was made for, and what its items measured.
struct GridMemo {
  uint32_t key[4] = {};
  GridSetup setup;
  std::vector<ItemMemo> items;
};
void GridMemoDeleter::operator()(GridMemo* m) const { delete m; }

namespace {

// A track sizing function resolved against the axis's content size (percentages of an
// unknown size behave as auto).
GridTrack make_track(const TrackSize& t, OptF axis) {
  GridTrack k;
  k.size = t;
  k.min = t.min.kind;
  if (k.min == MinTrack::Kind::Fixed) {
    const OptF v = t.min.fixed.kind == LengthPercentage::Kind::Percent && !axis
                       ? std::nullopt
                       : OptF(resolve_or0(t.min.fixed, axis));
    if (v) k.min_fixed = std::max(0.0f, *v);
    else k.min = MinTrack::Kind::Auto;
  }
  k.max = t.max.kind;
  if (k.max == MaxTrack::Kind::Fixed || k.max == MaxTrack::Kind::FitContent) {
    const bool unknown = t.max.fixed.kind == LengthPercentage::Kind::Percent && !axis;
    if (unknown)
      k.max = k.max == MaxTrack::Kind::Fixed ? MaxTrack::Kind::Auto : MaxTrack::Kind::MaxContent;
    else k.max_fixed = std::max(0.0f, resolve_or0(t.max.fixed, axis));
  }
  if (k.max == MaxTrack::Kind::Fraction) {
    k.fr = std::isfinite(t.max.fraction) ? std::clamp(t.max.fraction, 0.0f, 1e30f) : 0.0f;
    // A flexible track's minimum is auto unless given.
  }
  return k;
}

bool has_percent_rows(const GridStyle& gs) {
  const auto percent = [](const TrackSize& t) {
    return (t.min.kind == MinTrack::Kind::Fixed &&
            t.min.fixed.kind == LengthPercentage::Kind::Percent) ||
           ((t.max.kind == MaxTrack::Kind::Fixed || t.max.kind == MaxTrack::Kind::FitContent) &&
            t.max.fixed.kind == LengthPercentage::Kind::Percent);
  };
  for (const TrackEntry& e : gs.template_rows)
    if (std::any_of(e.tracks.begin(), e.tracks.end(), percent)) return true;
  return std::any_of(gs.auto_rows.begin(), gs.auto_rows.end(), percent);
}

// The explicit tracks of one axis with the names of their lines.
struct Axis {
  Tracks tracks;
  std::vector<std::vector<std::string_view>> names;  // per explicit line
  std::vector<bool> fit;                             // per track: repeated by auto-fit
};

// The size a repeated track surely takes, for counting repetitions.
float definite_size(const TrackSize& t, OptF axis) {
  const GridTrack k = make_track(t, axis);
  if (k.max == MaxTrack::Kind::Fixed)
    return std::max(k.max_fixed, k.min == MinTrack::Kind::Fixed ? k.min_fixed : 0.0f);
  if (k.min == MinTrack::Kind::Fixed) return k.min_fixed;
  return 0.0f;
}

// `space`: the content size auto-fill and auto-fit repeat into (a definite size, or the
// maximum size), if any; `min_space` a minimum size that needs filling.
Axis explicit_axis(const std::vector<TrackEntry>& entries, OptF axis, OptF space, OptF min_space,
                   float gap) {
  Axis a;
  a.names.emplace_back();
  const auto add_names = [&](const std::vector<std::vector<std::string>>& names, size_t i) {
    if (i < names.size())
      for (const std::string& nm : names[i]) a.names.back().push_back(nm);
  };
  // The room the automatic repetition has: what the other tracks and their gaps leave.
  int fixed_tracks = 0;
  float fixed_sum = 0;
  // Percentages count against a definite size, else against the minimum size (as nothing
  // without one), even where a maximum gives the room (browsers do so).
  const OptF basis = axis ? axis : min_space;
  for (const TrackEntry& e : entries) {
    if (e.repeat == TrackEntry::Repeat::AutoFill || e.repeat == TrackEntry::Repeat::AutoFit)
      continue;
    const int times = e.repeat == TrackEntry::Repeat::Count ? std::max(1, int(e.count)) : 1;
    for (const TrackSize& t : e.tracks) fixed_sum += definite_size(t, basis) * float(times);
    fixed_tracks += times * int(e.tracks.size());
  }
  for (const TrackEntry& e : entries) {
    if (e.tracks.empty()) {
      // Names alone, for the line where they stand (beside an automatic repetition, say).
      add_names(e.line_names, 0);
      continue;
    }
    int times = 1;
    const bool automatic =
        e.repeat == TrackEntry::Repeat::AutoFill || e.repeat == TrackEntry::Repeat::AutoFit;
    if (e.repeat == TrackEntry::Repeat::Count) times = std::max(1, int(e.count));
    if (automatic) {
      float one = 0;
      // A repeated track counts as at least 1px, so that empty tracks repeat a finite number
      // of times (as browsers do).
      for (const TrackSize& t : e.tracks) one += std::max(1.0f, definite_size(t, basis));
      one += gap * float(e.tracks.size());
      const OptF room = space ? space : min_space;
      if (room) {
        const float left = *room - fixed_sum - gap * float(fixed_tracks) + gap;
        // A minimum only ever asks for enough repetitions to reach it; browsers round the
        // ratio up only after cutting it to 1/64.
        const float ratio = left / one;
        const float count =
            space ? std::floor(ratio) : std::ceil(std::floor(ratio * 64.0f) / 64.0f);
        times = int(std::clamp(count, 1.0f, float(kMaxTracks)));
      }
    }
    // Made once and copied: repeat counts reach the track limit.
    std::vector<GridTrack> made;
    made.reserve(e.tracks.size());
    for (const TrackSize& t : e.tracks) made.push_back(make_track(t, axis));
    const size_t room = std::min(size_t(kMaxTracks), a.tracks.size() + size_t(times) * made.size());
    a.tracks.reserve(room);
    a.fit.reserve(room);
    a.names.reserve(room + 1);
    for (int k = 0; k < times && int(a.tracks.size()) < kMaxTracks; ++k) {
      for (size_t i = 0; i < e.tracks.size() && int(a.tracks.size()) < kMaxTracks; ++i) {
        add_names(e.line_names, i);
        a.tracks.push_back(made[i]);
        a.fit.push_back(e.repeat == TrackEntry::Repeat::AutoFit);
        a.names.emplace_back();
      }
      add_names(e.line_names, e.tracks.size());
    }
  }
  return a;
}

class Lines {
 public:
  Lines(const Axis& a, const std::vector<GridArea>& areas, bool rows)
      : a_(a), areas_(areas), rows_(rows) {}
  [[nodiscard]] int count() const { return int(a_.names.size()); }

  // The line a placement names, if it names one.
  [[nodiscard]] std::optional<int> line(const GridPlacement& p, bool is_end) const {
    switch (p.kind) {
      case GridPlacement::Kind::Line:
        if (p.line > 0) return std::min(int(p.line), kMaxLine) - 1;
        if (p.line < 0) return std::max(count() + int(p.line), -kMaxLine);
        return std::nullopt;
      case GridPlacement::Kind::Named: {
        if (p.line == 0) {
          if (auto l = first_named(std::string(p.name) + (is_end ? "-end" : "-start"))) return l;
          return nth_named(p.name, 1);
        }
        return nth_named(p.name, p.line);
      }
      default:
        return std::nullopt;
    }
  }
  // The line `span` named lines away from `from`, forwards or backwards; past the explicit
  // grid on the side searched towards every line bears the name.
  [[nodiscard]] int named_span(std::string_view name, int n, int from, bool forward) const {
    n = std::max(1, n);
    int l = from;
    while (n > 0) {
      l += forward ? 1 : -1;
      if ((forward ? l >= count() : l < 0) || has_name(l, name)) --n;
      if (l < -kMaxLine || l > kMaxLine) break;
    }
    return l;
  }

 private:
  [[nodiscard]] bool has_name(int l, std::string_view name) const {
    if (l < 0 || l >= count()) return false;
    for (std::string_view nm : a_.names[size_t(l)])
      if (nm == name) return true;
    for (const GridArea& ar : areas_) {
      const int s = int(rows_ ? ar.row_start : ar.column_start) - 1,
                e = int(rows_ ? ar.row_end : ar.column_end) - 1;
      if (ar.name.empty() || !name.starts_with(ar.name)) continue;
      const std::string_view rest = name.substr(ar.name.size());
      if ((l == s && rest == "-start") || (l == e && rest == "-end")) return true;
    }
    return false;
  }
  [[nodiscard]] std::optional<int> first_named(std::string_view name) const {
    for (int l = 0; l < count(); ++l)
      if (has_name(l, name)) return l;
    return std::nullopt;
  }
  [[nodiscard]] int nth_named(std::string_view name, int nth) const {
    if (nth > 0) {
      int seen = 0;
      for (int l = 0; l < count(); ++l)
        if (has_name(l, name) && ++seen == nth) return l;
      return std::min(count() - 1 + (nth - seen), kMaxLine);
    }
    int seen = 0;
    for (int l = count() - 1; l >= 0; --l)
      if (has_name(l, name) && ++seen == -nth) return l;
    return std::max(-(-nth - seen), -kMaxLine);
  }

  const Axis& a_;
  const std::vector<GridArea>& areas_;
  bool rows_;
};

GridSpan resolve_span(const GridLine& gl, const Lines& lines) {
  const std::optional<int> s = lines.line(gl.start, false), e = lines.line(gl.end, true);
  const auto span_of = [](const GridPlacement& p) {
    return p.kind == GridPlacement::Kind::Span ? std::clamp(int(p.span), 1, kMaxTracks) : 1;
  };
  GridSpan out;
  if (s && e) {
    out = {std::min(*s, *e), std::max(*s, *e), true};
    if (out.start == out.end) out.end = out.start + 1;
  } else if (s) {
    out = {*s, *s + 1, true};
    if (gl.end.kind == GridPlacement::Kind::Span) out.end = *s + span_of(gl.end);
    else if (gl.end.kind == GridPlacement::Kind::NamedSpan)
      out.end = lines.named_span(gl.end.name, gl.end.span, *s, true);
  } else if (e) {
    out = {*e - 1, *e, true};
    if (gl.start.kind == GridPlacement::Kind::Span) out.start = *e - span_of(gl.start);
    else if (gl.start.kind == GridPlacement::Kind::NamedSpan)
      out.start = lines.named_span(gl.start.name, gl.start.span, *e, false);
  } else {
    // Of two spans the end one is dropped; a span of named lines alone spans one track.
    const bool start_span = gl.start.kind == GridPlacement::Kind::Span ||
                            gl.start.kind == GridPlacement::Kind::NamedSpan;
    out = {0, span_of(start_span ? gl.start : gl.end), false};
  }
  return out;
}

// An absolutely positioned child's lines in one axis, resolved as an item's would be when they
// are definite; a span against an auto line, or a line outside the grid (`lines` of them,
// after shifting by `shift`), is auto: -1.
std::pair<int, int> resolve_absolute(const GridLine& gl, const Lines& lines, int shift, int count) {
  const std::optional<int> s = lines.line(gl.start, false), e = lines.line(gl.end, true);
  if (!s && !e) return {-1, -1};
  const GridSpan sp = resolve_span(gl, lines);
  const auto spans = [](const GridPlacement& p) {
    return p.kind == GridPlacement::Kind::Span || p.kind == GridPlacement::Kind::NamedSpan;
  };
  const auto inside = [&](int l) { return l >= 0 && l < count ? l : -1; };
  return {s || spans(gl.start) ? inside(sp.start + shift) : -1,
          e || spans(gl.end) ? inside(sp.end + shift) : -1};
}

// The auto track list made against the axis's size, or one auto track when it is empty.
std::vector<GridTrack> auto_tracks(const std::vector<TrackSize>& autos, OptF axis) {
  std::vector<GridTrack> made;
  for (const TrackSize& t : autos) made.push_back(make_track(t, axis));
  if (made.empty()) made.emplace_back();
  return made;
}

// The implicit tracks an axis gets before (`before` of them) and after its explicit tracks,
// sized by the auto track list, which repeats outwards from the explicit grid. The tracks
// after it continue the pattern of the `skip` tracks template areas added.
void add_implicit(Tracks& tracks, int before, int after, int skip,
                  const std::vector<TrackSize>& autos, OptF axis) {
  const std::vector<GridTrack> made = auto_tracks(autos, axis);
  const auto auto_track = [&](int k) {
    const int n = int(made.size());
    return made[size_t(((k % n) + n) % n)];
  };
  if (before == 0) {
    // Nothing goes before the explicit tracks: the others are added in place.
    tracks.reserve(tracks.size() + size_t(std::max(0, after)));
    for (int k = 0; k < after; ++k) tracks.push_back(auto_track(skip + k));
    return;
  }
  Tracks out;
  out.reserve(tracks.size() + size_t(before + after));
  // A negative `after` (an axis without explicit tracks whose items all end before its first
  // line) ends the grid at the last item.
  for (int k = -before; k < std::min(0, after); ++k) out.push_back(auto_track(k));
  out.insert(out.end(), tracks.begin(), tracks.end());
  for (int k = 0; k < after; ++k) out.push_back(auto_track(skip + k));
  tracks = std::move(out);
}

// What the steps of placing a grid's items share: the explicit axes with their line names, the
// items' lines as they are resolved, and the bounds the grid reaches to.
struct Placement {
  Engine& e;
  uint32_t n;
  const GridStyle& gs;
  GridSetup& g;
  OptSize inner;
  Axis cols, rows;
  int added_rows = 0, added_cols = 0;  // tracks template areas add
  std::optional<Lines> row_lines, col_lines;
  bool column_flow, dense;
  int min_row = 0, min_col = 0, max_row = 0, max_col = 0;
  int explicit_rows = 0, explicit_cols = 0;
  int row0 = 0, col0 = 0;  // where the explicit grid starts

  Placement(Engine& en, uint32_t node, GridSetup& setup, OptSize in)
      : e(en),
        n(node),
        gs(en.nodes[node].style.grid.get()),
        g(setup),
        inner(in),
        column_flow(gs.auto_flow == GridAutoFlow::Column ||
                    gs.auto_flow == GridAutoFlow::ColumnDense),
        dense(gs.auto_flow == GridAutoFlow::RowDense || gs.auto_flow == GridAutoFlow::ColumnDense) {
  }

  // Auto-placement is written for row flow: the major axis grows, the minor one is fixed.
  [[nodiscard]] GridSpan& major(GridItem& it) const { return column_flow ? it.col : it.row; }
  [[nodiscard]] GridSpan& minor(GridItem& it) const { return column_flow ? it.row : it.col; }
};

// The explicit grid: gaps, the templates' tracks with their line names, and the tracks template
// areas reach to, sized as implicit ones (the auto track list repeating from the first of them).
void explicit_grid(Placement& p, OptSize space, OptSize min_space) {
  const Style& s = p.e.nodes[p.n].style;
  p.g.col_gap = std::max(0.0f, resolve_or0(s.gap.width, p.inner.width));
  p.g.row_gap = std::max(0.0f, resolve_or0(s.gap.height, p.inner.height));
  p.cols = explicit_axis(p.gs.template_columns, p.inner.width, space.width, min_space.width,
                         p.g.col_gap);
  p.rows = explicit_axis(p.gs.template_rows, p.inner.height, space.height, min_space.height,
                         p.g.row_gap);
  const auto extend = [](Axis& a, int lines, const std::vector<TrackSize>& autos, OptF axis) {
    int added = 0;
    if (int(a.tracks.size()) + 1 >= std::min(lines, kMaxTracks)) return added;
    const std::vector<GridTrack> made = auto_tracks(autos, axis);
    for (; int(a.tracks.size()) + 1 < std::min(lines, kMaxTracks); ++added) {
      a.tracks.push_back(made[size_t(added) % made.size()]);
      a.fit.push_back(false);
      a.names.emplace_back();
    }
    return added;
  };
  int area_rows = 0, area_cols = 0;
  for (const GridArea& ar : p.gs.template_areas) {
    area_rows = std::max(area_rows, int(ar.row_end));
    area_cols = std::max(area_cols, int(ar.column_end));
  }
  p.added_rows = extend(p.rows, area_rows, p.gs.auto_rows, p.inner.height);
  p.added_cols = extend(p.cols, area_cols, p.gs.auto_columns, p.inner.width);
  p.row_lines.emplace(p.rows, p.gs.template_areas, true);
  p.col_lines.emplace(p.cols, p.gs.template_areas, false);
}

// The in-flow items with the lines their placements name, shifted so that the first implicit
// line is 0.
void resolve_item_lines(Placement& p) {
  Engine& e = p.e;
  p.g.items.clear();
  p.max_row = int(p.rows.tracks.size());
  p.max_col = int(p.cols.tracks.size());
  for (uint32_t i = 0; i < e.boxes[p.n].child_count; ++i) {
    const uint32_t ch = e.kids(p.n)[i];
    const Brief& b = e.briefs[ch];
    if (b.display == Display::None || b.position == Position::Absolute) continue;
    const GridStyle& cg = e.nodes[ch].style.grid.get();
    GridItem it{ch, resolve_span(cg.row, *p.row_lines), resolve_span(cg.column, *p.col_lines)};
    if (it.row.definite) {
      p.min_row = std::min(p.min_row, it.row.start);
      p.max_row = std::max(p.max_row, it.row.end);
    }
    if (it.col.definite) {
      p.min_col = std::min(p.min_col, it.col.start);
      p.max_col = std::max(p.max_col, it.col.end);
    }
    p.g.items.push_back(it);
  }
  for (GridItem& it : p.g.items) {
    if (it.row.definite) it.row.start -= p.min_row, it.row.end -= p.min_row;
    if (it.col.definite) it.col.start -= p.min_col, it.col.end -= p.min_col;
  }
  p.explicit_rows = int(p.rows.tracks.size());
  p.explicit_cols = int(p.cols.tracks.size());
  p.row0 = -p.min_row;
  p.col0 = -p.min_col;
}

// Items placed where their lines put them, or auto-placed (grid_placement.cpp).
void place_items(Placement& p) {
  std::vector<FlowItem> flow;
  flow.reserve(p.g.items.size());
  for (GridItem& it : p.g.items) flow.push_back({p.major(it), p.minor(it)});
  place_in_flow(flow, p.column_flow ? p.max_row - p.min_row : p.max_col - p.min_col, p.dense);
  for (size_t i = 0; i < flow.size(); ++i) {
    p.major(p.g.items[i]) = flow[i].major;
    p.minor(p.g.items[i]) = flow[i].minor;
  }
}

// The implicit tracks on either side of the explicit ones. An axis without explicit tracks
// reaches only as far as its items: the empty tracks between the last of them and its first
// line are left out (browsers do so).
void implicit_tracks(Placement& p) {
  int last_row = p.explicit_rows > 0 ? p.max_row - p.min_row : 0;
  int last_col = p.explicit_cols > 0 ? p.max_col - p.min_col : 0;
  for (const GridItem& it : p.g.items) {
    last_row = std::max(last_row, it.row.end);
    last_col = std::max(last_col, it.col.end);
  }
  p.g.rows = std::move(p.rows.tracks);
  p.g.cols = std::move(p.cols.tracks);
  add_implicit(p.g.rows, p.row0, last_row - p.row0 - p.explicit_rows, p.added_rows, p.gs.auto_rows,
               p.inner.height);
  add_implicit(p.g.cols, p.col0, last_col - p.col0 - p.explicit_cols, p.added_cols,
               p.gs.auto_columns, p.inner.width);
}

// Auto-fit tracks no item occupies collapse.
void collapse_auto_fit(const GridSetup& g, std::vector<GridTrack>& tracks,
                       const std::vector<bool>& fit, int offset, bool is_rows) {
  if (std::find(fit.begin(), fit.end(), true) == fit.end()) return;
  std::vector<bool> used(tracks.size(), false);
  for (const GridItem& it : g.items) {
    const GridSpan& sp = is_rows ? it.row : it.col;
    for (int k = sp.start; k < sp.end && k < int(used.size()); ++k) used[size_t(k)] = true;
  }
  for (size_t k = 0; k < fit.size(); ++k) {
    const size_t t = k + size_t(offset);
    if (fit[k] && t < tracks.size() && !used[t]) {
      tracks[t] = GridTrack{MinTrack::Kind::Fixed, MaxTrack::Kind::Fixed, 0, 0, 0, 0, 0, true};
    }
  }
}

// Absolutely positioned children take the area their lines give in the grid as it now is.
void absolute_areas(Placement& p) {
  Engine& e = p.e;
  p.g.absolute.clear();
  if (!e.boxes[p.n].has_absolute) return;
  for (uint32_t i = 0; i < e.boxes[p.n].child_count; ++i) {
    const uint32_t ch = e.kids(p.n)[i];
    if (e.briefs[ch].position != Position::Absolute || e.briefs[ch].display == Display::None)
      continue;
    const GridStyle& cg = e.nodes[ch].style.grid.get();
    const auto [cs, ce] =
        resolve_absolute(cg.column, *p.col_lines, p.col0, int(p.g.cols.size()) + 1);
    const auto [rs, re] = resolve_absolute(cg.row, *p.row_lines, p.row0, int(p.g.rows.size()) + 1);
    if (cs >= 0 || ce >= 0 || rs >= 0 || re >= 0) p.g.absolute.push_back({i, cs, ce, rs, re});
  }
}

}  // namespace

void Engine::grid_setup(uint32_t n, OptSize inner, OptSize space, OptSize min_space, GridSetup& g) {
  Placement p(*this, n, g, inner);
  explicit_grid(p, space, min_space);
  resolve_item_lines(p);
  place_items(p);
  implicit_tracks(p);
  collapse_auto_fit(g, g.rows, p.rows.fit, p.row0, true);
  collapse_auto_fit(g, g.cols, p.cols.fit, p.col0, false);
  absolute_areas(p);
}

namespace {

// Gaps between the tracks [a, b): collapsed tracks take none.
float gaps_between(const std::vector<GridTrack>& t, int a, int b, float gap) {
  int open = 0;
  for (int k = a; k < b; ++k) open += t[size_t(k)].collapsed ? 0 : 1;
  return open > 1 ? gap * float(open - 1) : 0.0f;
}

// Spreads `extra` over tracks of sizes `size`, equally, freezing each at its `cap`; what is
// left then goes equally to the tracks `beyond` marks, or to all when none is marked. With
// `weights`, the shares follow them and no cap applies.
void distribute(std::vector<float>& size, float extra, const std::vector<float>& cap,
                const std::vector<uint8_t>& beyond, const std::vector<float>* weights,
                std::vector<size_t>& order) {
  const size_t n = size.size();
  if (!(extra > 0) || n == 0) return;
  if (weights) {
    // Shares by weight, cut to 1/64 px one track after another; the last takes what is left.
    float sum = 0;
    for (size_t i = 0; i < n; ++i) sum += (*weights)[i];
    for (size_t i = 0; i < n; ++i) {
      const float w = (*weights)[i];
      const float given =
          i + 1 == n ? extra : layout_unit(sum > 0 ? extra * (w / sum) : extra / float(n - i));
      size[i] += given;
      extra -= given;
      sum -= w;
    }
    return;
  }
  // Fill the tracks with the least room first, an equal share each. Shares are cut to 1/64 px
  // one track after another, the last taking what is left, as browsers hand out their units.
  const auto share = [](float extra, size_t left) {
    return left > 1 ? layout_unit(extra / float(left)) : extra;
  };
  order.resize(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  const auto room = [&](size_t i) { return std::max(0.0f, cap[i] - size[i]); };
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return room(a) < room(b); });
  size_t left = n;
  for (size_t i : order) {
    const float given = std::min(share(extra, left), room(i));
    size[i] += given;
    extra -= given;
    --left;
  }
  if (!(extra > 1e-6f)) return;
  size_t marked = 0;
  for (size_t i = 0; i < n; ++i) marked += beyond[i];
  left = marked ? marked : n;
  for (size_t i = 0; i < n; ++i)
    if (beyond[i] || marked == 0) {
      const float given = share(extra, left--);
      size[i] += given;
      extra -= given;
    }
}

// Whether an item has no automatic minimum size: it spans no track of auto minimum, or more
// than one track with a flexible one among them.
bool no_auto_minimum(const GridSpan& sp, const std::vector<GridTrack>& t) {
  bool flex = false, auto_min = false;
  for (int k = sp.start; k < sp.end; ++k) {
    flex = flex || t[size_t(k)].flexible();
    auto_min = auto_min || t[size_t(k)].min == MinTrack::Kind::Auto;
  }
  return !auto_min || (flex && sp.end - sp.start > 1);
}

}  // namespace

float Engine::grid_contribution(const GridItem& it, const GridSetup& g, bool columns, int which,
                                Mode mode) {
  if (!columns && which == 0) {
    // Rows change kinds once percentages resolve, so a minimum that follows from the spanned
    // rows is not kept.
    const uint32_t ch = it.node;
    ResolvedRoom tmp;
    const Resolved& r = resolved(ch, OptSize{it.base_w, std::nullopt}, tmp);
    if (!r.size.height &&
        (briefs[ch].scrolls_y() || r.min.height || no_auto_minimum(it.row, g.rows)))
      return std::max(r.min.height.value_or(0.0f), r.pb.top + r.pb.bottom) + r.margin.top +
             r.margin.bottom;
    // A content-based minimum never exceeds the fixed maximums of the rows it spans.
    bool all_fixed = !r.size.height;
    float fixed = gaps_between(g.rows, it.row.start, it.row.end, g.row_gap);
    for (int k = it.row.start; k < it.row.end && all_fixed; ++k) {
      all_fixed = g.rows[size_t(k)].max == MaxTrack::Kind::Fixed;
      fixed += g.rows[size_t(k)].max_fixed;
    }
    const float v = grid_contribution(it, g, false, 1, mode);
    return all_fixed
               ? std::min(v,
                          std::max(fixed, r.pb.top + r.pb.bottom + r.margin.top + r.margin.bottom))
               : v;
  }
  ItemMemo* m = g.memo ? &g.memo[&it - g.items.data()] : nullptr;
  if (columns && it.area_h && (briefs[it.node].aspect > 0 || reads_area_height(it.node)))
    m = nullptr;  // not what the memo holds
  if (m) {
    float& v = columns ? m->col[which] : m->row;
    if (!columns && m->row_w != it.base_w) {
      m->row_w = it.base_w;
      m->row = NAN;
    }
    if (std::isnan(v)) v = measure_contribution(it, g, columns, which, mode);
    return v;
  }
  return measure_contribution(it, g, columns, which, mode);
}

float Engine::measure_contribution(const GridItem& it, const GridSetup& g, bool columns, int which,
                                   Mode mode) {
  // which: 0 minimum contribution, 1 min-content, 2 max-content.
  const uint32_t ch = it.node;
  const Brief& b = briefs[ch];
  if (columns) {
    // An item stretched to a known area height counts the widths that height gives below it.
    const bool at_h = it.area_h && reads_area_height(ch);
    // A ratio box's percentage height limits, against its area's height once known, bound
    // its widths through the ratio.
    const bool limits_h = it.area_h && ratio_limits_from_area(ch);
    Widths w = contributions(ch, std::nullopt, false, false,
                             at_h || limits_h ? it.area_h : std::nullopt, at_h);
    OptF h = ratio_height(it, std::nullopt, it.area_h);
    if (b.aspect > 0 && !h && g.intrinsic &&
        nodes[ch].style.size.height.kind == Dimension::Kind::Percent) {
      // For the grid's own widths a percentage height that cannot resolve counts as none at
      // all, and the ratio gives the width of that.
      ResolvedRoom tmp;
      const Resolved& r = resolved(ch, OptSize{}, tmp);
      if (!r.size.width)
        h = std::max(clamp_size(0.0f, r.min.height, r.max.height), r.pb.top + r.pb.bottom);
    }
    if (h) {
      // A ratio box's width follows from its height.
      ResolvedRoom tmp;
      const Resolved& r = resolved(ch, OptSize{std::nullopt, it.area_h}, tmp);
      float v = layout_unit(*h * b.aspect);
      if (!r.min.width && !b.scroller()) v = std::max(v, content_widths(ch, std::nullopt).min);
      v = std::max(clamp_size(v, r.min.width, r.max.width), r.pb.left + r.pb.right) +
          r.margin.left + r.margin.right;
      w = {v, v};
    }
    if (which == 2) return w.max;
    if (which == 1) return w.min;
    ResolvedRoom tmp;
    const Resolved& r = resolved(ch, OptSize{}, tmp);
    if (r.size.width || (!b.scrolls_x() && !r.min.width && !no_auto_minimum(it.col, g.cols))) {
      float v = w.min;
      // A content-based minimum never exceeds the fixed maximums of the tracks it spans.
      bool all_fixed = true;
      float fixed = gaps_between(g.cols, it.col.start, it.col.end, g.col_gap);
      for (int k = it.col.start; k < it.col.end; ++k) {
        const GridTrack& t = g.cols[size_t(k)];
        all_fixed = all_fixed && t.max == MaxTrack::Kind::Fixed;
        fixed += t.max_fixed;
      }
      if (all_fixed && !r.size.width && !r.min.width)
        v = std::min(v, std::max(fixed, r.pb.left + r.pb.right + r.margin.left + r.margin.right));
      return v;
    }
    return std::max(r.min.width.value_or(0.0f), r.pb.left + r.pb.right) + r.margin.left +
           r.margin.right;
  }
  // Rows: the item's height at the width it takes in its area (the minimum contributions
  // that differ from it are found before).
  const float area_w = it.base_w;
  ResolvedRoom tmp;
  const Resolved& r = resolved(ch, OptSize{area_w, std::nullopt}, tmp);
  const float w = grid_item_width(it, g, area_w);
  const Avail a{AvailableSpace::definite(w), AvailableSpace::max_content()};
  const float h =
      layout_node(ch, OptSize{w, std::nullopt}, OptSize{area_w, std::nullopt}, a, mode).height;
  return h + r.margin.top + r.margin.bottom;
}

float Engine::grid_item_width(const GridItem& it, const GridSetup& g, float area_w) {
  if (!g.memo) return measure_item_width(it, area_w);
  ItemMemo& m = g.memo[&it - g.items.data()];
  if (m.area_w != area_w) {
    m.area_w = area_w;
    m.width = measure_item_width(it, area_w);
  }
  return m.width;
}

// The height a ratio box of no set width takes in an area `area_h` high (and `area_w` wide, for
// its margins), which then gives its width: its set height, or the area's height when it
// stretches there. None otherwise.
// Each ratio box's area height from the rows as they stand; whether any box takes a height
// from it (its width then follows).
bool Engine::ratio_heights_from_rows(GridSetup& g) {
  bool any = false;
  for (GridItem& it : g.items) {
    const bool ratio = briefs[it.node].aspect > 0;
    if (!ratio && !reads_area_height(it.node)) continue;
    float h = gaps_between(g.rows, it.row.start, it.row.end, g.row_gap);
    for (int k = it.row.start; k < it.row.end; ++k) h += g.rows[size_t(k)].base;
    it.area_h = h;
    any = any || !ratio || ratio_height(it, std::nullopt, h) || ratio_limits_from_area(it.node);
  }
  return any;
}

bool Engine::ratio_limits_from_area(uint32_t ch) const {
  const Style& cs = nodes[ch].style;
  return briefs[ch].aspect > 0 && cs.size.height.kind != Dimension::Kind::Percent &&
         (cs.min_size.height.kind == Dimension::Kind::Percent ||
          cs.max_size.height.kind == Dimension::Kind::Percent);
}

bool Engine::reads_area_height(uint32_t ch) const {
  if (!boxes[ch].reads_definite_h || measured(ch)) return false;
  const Brief& b = briefs[ch];
  if (b.aspect > 0 || !b.auto_height() || b.auto_margin(2) || b.auto_margin(3)) return false;
  const std::optional<AlignItems> a =
      b.align_self ? b.align_self : nodes[boxes[ch].parent].style.align_items;
  return !a || *a == AlignItems::Stretch;
}

OptF Engine::ratio_height(const GridItem& it, OptF area_w, OptF area_h) {
  const uint32_t ch = it.node;
  const Brief& b = briefs[ch];
  if (!(b.aspect > 0) || !area_h) return std::nullopt;
  ResolvedRoom tmp;
  if (resolved(ch, OptSize{std::nullopt, area_h}, tmp).size.width) return std::nullopt;
  const Resolved& r = resolved(ch, OptSize{area_w, area_h}, tmp);
  const float pbh = r.pb.top + r.pb.bottom;
  if (r.size.height) return std::max(clamp_size(*r.size.height, r.min.height, r.max.height), pbh);
  const std::optional<AlignItems> a =
      b.align_self ? b.align_self : nodes[boxes[ch].parent].style.align_items;
  if ((a && *a != AlignItems::Stretch) || b.auto_margin(2) || b.auto_margin(3)) return std::nullopt;
  return std::max(clamp_size(*area_h - r.margin.top - r.margin.bottom, r.min.height, r.max.height),
                  pbh);
}

// The width a grid item takes in an area `area_w` wide (stretched, or fitted to its content);
// `area_h`, once the rows are known, resolves a ratio box's height.
float Engine::measure_item_width(const GridItem& it, float area_w, OptF area_h) {
  const uint32_t ch = it.node;
  const Style& cs = nodes[ch].style;
  const Style& ps = nodes[boxes[ch].parent].style;
  ResolvedRoom tmp;
  const Resolved& r = resolved(ch, OptSize{area_w, area_h}, tmp);
  const float pbw = r.pb.left + r.pb.right;
  const float room = area_w - r.margin.left - r.margin.right;
  if (r.size.width) return std::max(clamp_size(*r.size.width, r.min.width, r.max.width), pbw);
  const std::optional<AlignItems> j = cs.justify_self ? cs.justify_self : ps.justify_items;
  const float ar = briefs[ch].aspect;
  const bool ratio = ar > 0;
  // A ratio box of auto height stretches its width by default too, unless its height stretches
  // on request into an area of known height; the ratio gives the other side.
  const std::optional<AlignItems> va =
      briefs[ch].align_self ? briefs[ch].align_self : ps.align_items;
  const bool stretch =
      (!j && (!ratio || (!r.size.height && !(area_h && va && *va == AlignItems::Stretch)))) ||
      (j && *j == AlignItems::Stretch);
  // An automatic minimum width keeps the content from overflowing the ratio, up to the
  // maximum height carried through it unless the height is set or stretches on request.
  const auto content_floor = [&] {
    if (r.min.width || briefs[ch].scroller()) return 0.0f;
    const std::optional<AlignItems> a =
        briefs[ch].align_self ? briefs[ch].align_self : ps.align_items;
    const float lo = content_widths(ch, area_w).min;
    return (a && *a == AlignItems::Stretch) || r.size.height
               ? lo
               : std::min(lo, r.max.height ? *r.max.height * ar : kInf);
  };
  if (stretch && !cs.margin.left.is_auto() && !cs.margin.right.is_auto()) {
    float w = room;
    if (ratio && !r.size.height && !j) {
      // Only the default stretch keeps to the height limits through the ratio.
      w = transfer_height_limits(room, r, ar);
      if (w < room) w = std::max(w, content_floor());
    }
    return std::max(clamp_size(w, r.min.width, r.max.width), pbw);
  }
  const OptF h = !ratio ? std::nullopt
                 : r.size.height
                     ? OptF(std::max(clamp_size(*r.size.height, r.min.height, r.max.height),
                                     r.pb.top + r.pb.bottom))
                     : ratio_height(it, area_w, area_h);
  // A height that normal alignment stretches into the area gives the width alone: the content
  // then makes the box taller rather than wider.
  const bool stretched_h = h && !r.size.height && !va;
  if (h)
    return std::max(clamp_size(layout_unit(std::max(*h * ar, stretched_h ? 0.0f : content_floor())),
                               r.min.width, r.max.width),
                    pbw);
  // Wrapping columns whose height stretches into a known area break into their columns there.
  OptF columns_h;
  if (area_h && !ratio && !r.size.height && boxes[ch].child_count > 0 && wrapping_columns(ch) &&
      (!va || *va == AlignItems::Stretch) && !briefs[ch].auto_margin(2) &&
      !briefs[ch].auto_margin(3))
    columns_h =
        std::max(clamp_size(*area_h - r.margin.top - r.margin.bottom, r.min.height, r.max.height),
                 r.pb.top + r.pb.bottom);
  const Widths w = content_widths(ch, area_w, columns_h);
  float fit = std::min(w.max, std::max(w.min, room));
  if (ratio && !r.size.height) fit = transfer_height_limits(fit, r, ar);
  return std::max(clamp_size(fit, r.min.width, r.max.width), pbw);
}

namespace {

// What the steps of the track sizing algorithm share while they size one axis.
struct TrackSizing {
  Engine& e;
  GridSetup& g;
  bool columns;
  std::vector<GridTrack>& t;
  float gap;
  OptF space;
  bool min_constraint, max_constraint;
  Engine::Mode mode;
  // The items, one span first by growing span, then those that cross flexible tracks.
  std::vector<const GridItem*> order;
  // Scratch of the spanning items' steps.
  std::vector<float> cur, plan, cap, weights, sizes;
  std::vector<uint8_t> growable, touched, beyond;
  std::vector<size_t> chosen, scratch_order;

  TrackSizing(Engine& en, GridSetup& gs, bool cols, OptF sp, AvailableSpace::Kind constraint,
              Engine::Mode m)
      : e(en),
        g(gs),
        columns(cols),
        t(cols ? gs.cols : gs.rows),
        gap(cols ? gs.col_gap : gs.row_gap),
        space(sp),
        min_constraint(constraint == AvailableSpace::Kind::MinContent),
        max_constraint(constraint == AvailableSpace::Kind::MaxContent),
        mode(m) {}

  [[nodiscard]] const GridSpan& span_of(const GridItem& it) const {
    return columns ? it.col : it.row;
  }
  [[nodiscard]] bool crosses_flex(const GridItem& it) const {
    const GridSpan& sp = span_of(it);
    for (int k = sp.start; k < sp.end; ++k)
      if (t[size_t(k)].flexible()) return true;
    return false;
  }
  // The group an item is sized in: its span, or past every span when it crosses a flexible
  // track. Worked out once per item, as sorting and grouping ask for it again and again.
  std::vector<int> keys;
  [[nodiscard]] int group_of(const GridItem& it) const {
    return crosses_flex(it) ? std::numeric_limits<int>::max() : span_of(it).end - span_of(it).start;
  }
  [[nodiscard]] int span_key(const GridItem* a) const { return keys[size_t(a - g.items.data())]; }
  float contribution(const GridItem& it, int which) {
    return e.grid_contribution(it, g, columns, which, mode);
  }
  [[nodiscard]] float used() const {
    float sum = gaps_between(t, 0, int(t.size()), gap);
    for (const GridTrack& k : t) sum += k.base;
    return sum;
  }
};

// Phases of a group of spanning items: 0 intrinsic minimums, 1 content-based minimums, 2
// max-content minimums (base sizes); 3 intrinsic maximums, 4 max-content maximums (growth
// limits). As in browsers, an auto minimum takes minimum contributions under a min-content or
// max-content constraint too.
bool affected(const GridTrack& k, int phase, bool flex) {
  if (flex && !k.flexible()) return false;
  switch (phase) {
    case 0:
      return k.intrinsic_min();
    case 1:
      return k.min == MinTrack::Kind::MinContent || k.min == MinTrack::Kind::MaxContent;
    case 2:
      return k.min == MinTrack::Kind::MaxContent;
    case 3:
      return k.intrinsic_max();
    default:
      return k.max == MaxTrack::Kind::MaxContent || k.max == MaxTrack::Kind::Auto ||
             k.max == MaxTrack::Kind::FitContent;
  }
}

// The contribution a phase reads: 0 minimum, 1 min-content, 2 max-content.
int contribution_of_phase(int phase) { return phase == 0 ? 0 : phase == 2 || phase == 4 ? 2 : 1; }

// 1. Initial sizes: base sizes and growth limits from the sizing functions.
void initialize_track_sizes(TrackSizing& c) {
  for (GridTrack& k : c.t) {
    k.base = k.min == MinTrack::Kind::Fixed ? k.min_fixed : 0.0f;
    k.limit = k.max == MaxTrack::Kind::Fixed ? k.max_fixed : kInf;
    if (k.limit < k.base) k.limit = k.base;
  }
}

// 2a. Items spanning one track, which need no sharing out.
void size_single_span_items(TrackSizing& c, size_t from, size_t to) {
  for (size_t q = from; q < to; ++q) {
    const GridItem& it = *c.order[q];
    GridTrack& tr = c.t[size_t(c.span_of(it).start)];
    float min_c = -1, max_c = -1;
    const auto minc = [&] { return min_c < 0 ? (min_c = c.contribution(it, 1)) : min_c; };
    const auto maxc = [&] { return max_c < 0 ? (max_c = c.contribution(it, 2)) : max_c; };
    switch (tr.min) {
      case MinTrack::Kind::MinContent:
        tr.base = std::max(tr.base, minc());
        break;
      case MinTrack::Kind::MaxContent:
        tr.base = std::max(tr.base, maxc());
        break;
      case MinTrack::Kind::Auto:
        // As in browsers, under a min-content constraint too.
        tr.base = std::max(tr.base, c.contribution(it, 0));
        break;
      default:
        break;
    }
    float want = tr.limit;
    switch (tr.max) {
      case MaxTrack::Kind::MinContent:
        want = minc();
        break;
      case MaxTrack::Kind::MaxContent:
      case MaxTrack::Kind::Auto:
        want = maxc();
        break;
      case MaxTrack::Kind::FitContent:
        want = std::min(maxc(), tr.max_fixed);
        break;  // at least the base, below
      default:
        break;
    }
    if (tr.intrinsic_max()) tr.limit = std::isinf(tr.limit) ? want : std::max(tr.limit, want);
    if (tr.limit < tr.base) tr.limit = tr.base;
  }
}

// 2b. One phase of a group of items of one span (or of the items crossing flexible tracks,
// shared out by their factors): each item's extra space goes to the tracks the phase affects.
void distribute_spanning_items(TrackSizing& c, size_t from, size_t to, int phase, bool flex) {
  std::vector<GridTrack>& t = c.t;
  const bool limits = phase >= 3;
  if (std::none_of(t.begin(), t.end(),
                   [&](const GridTrack& k) { return affected(k, phase, flex); }))
    from = to;
  for (size_t k = 0; k < t.size(); ++k)
    c.cur[k] = limits && std::isinf(t[k].limit) ? t[k].base : limits ? t[k].limit : t[k].base;
  c.plan = c.cur;
  std::fill(c.touched.begin(), c.touched.end(), 0);
  for (size_t q = from; q < to; ++q) {
    const GridItem& it = *c.order[q];
    const GridSpan& sp = c.span_of(it);
    if (sp.end - sp.start == 1) {  // only flexible groups hold these: no cap applies
      const size_t k = size_t(sp.start);
      if (!affected(t[k], phase, flex)) continue;
      c.touched[k] = 1;
      c.plan[k] = std::max(c.plan[k], c.contribution(it, contribution_of_phase(phase)));
      continue;
    }
    c.chosen.clear();
    for (int k = sp.start; k < sp.end; ++k)
      if (affected(t[size_t(k)], phase, flex)) c.chosen.push_back(size_t(k));
    if (c.chosen.empty()) continue;
    float have = gaps_between(t, sp.start, sp.end, c.gap);
    for (int k = sp.start; k < sp.end; ++k) have += c.cur[size_t(k)];
    for (size_t k : c.chosen) c.touched[k] = 1;
    const float extra = c.contribution(it, contribution_of_phase(phase)) - have;
    if (!(extra > 0)) continue;
    c.cap.assign(c.chosen.size(), kInf);
    c.beyond.assign(c.chosen.size(), 0);
    c.weights.clear();
    for (size_t i = 0; i < c.chosen.size(); ++i) {
      const GridTrack& k = t[c.chosen[i]];
      const bool fit = k.max == MaxTrack::Kind::FitContent;
      if (!limits) {
        c.cap[i] = k.limit;  // browsers do not cap base sizes at fit-content's limit
        c.beyond[i] = phase == 2
                          ? k.max == MaxTrack::Kind::MaxContent || k.max == MaxTrack::Kind::Auto
                          : k.intrinsic_max();
      } else {
        c.cap[i] = std::isfinite(k.limit) && !c.growable[c.chosen[i]] ? k.limit
                   : fit ? std::max(k.max_fixed, k.base)
                         : kInf;
      }
      if (flex) c.weights.push_back(k.fr);
    }
    c.sizes.resize(c.chosen.size());
    for (size_t i = 0; i < c.chosen.size(); ++i) c.sizes[i] = c.cur[c.chosen[i]];
    distribute(c.sizes, extra, c.cap, c.beyond, flex ? &c.weights : nullptr, c.scratch_order);
    // What is left beyond the limits does not take a fit-content track past its argument.
    if (limits)
      for (size_t i = 0; i < c.chosen.size(); ++i)
        if (t[c.chosen[i]].max == MaxTrack::Kind::FitContent)
          c.sizes[i] = std::min(c.sizes[i], std::max(t[c.chosen[i]].max_fixed, c.cur[c.chosen[i]]));
    for (size_t i = 0; i < c.chosen.size(); ++i)
      c.plan[c.chosen[i]] = std::max(c.plan[c.chosen[i]], c.sizes[i]);
  }
  for (size_t k = 0; k < t.size(); ++k) {
    if (!c.touched[k]) continue;
    if (!limits) {
      t[k].base = c.plan[k];
    } else {
      if (phase == 3) c.growable[k] = std::isinf(t[k].limit);
      t[k].limit = c.plan[k];
    }
  }
  if (phase == 2)
    for (GridTrack& k : t)
      if (k.limit < k.base) k.limit = k.base;
}

// 2. Intrinsic sizes: items of one span first, by growing span; then all items that cross
// flexible tracks, which alone grow, by their factors. Growth limits left infinite end at
// their base sizes.
void resolve_intrinsic_track_sizes(TrackSizing& c) {
  c.order.reserve(c.g.items.size());
  c.keys.reserve(c.g.items.size());
  for (const GridItem& it : c.g.items) {
    c.order.push_back(&it);
    c.keys.push_back(c.group_of(it));
  }
  const auto by_span = [&](const GridItem* a, const GridItem* b) {
    return c.span_key(a) < c.span_key(b);
  };
  if (!std::is_sorted(c.order.begin(), c.order.end(), by_span))
    std::stable_sort(c.order.begin(), c.order.end(), by_span);
  const size_t n = c.t.size();
  c.cur.resize(n);
  c.plan.resize(n);
  c.growable.assign(n, 0);
  c.touched.assign(n, 0);
  size_t i = 0;
  while (i < c.order.size()) {
    const int key = c.span_key(c.order[i]);
    size_t j = i;
    while (j < c.order.size() && c.span_key(c.order[j]) == key) ++j;
    if (key == 1) {
      size_single_span_items(c, i, j);
    } else {
      const bool flex = key == std::numeric_limits<int>::max();
      std::fill(c.growable.begin(), c.growable.end(), 0);
      for (int phase = 0; phase < (flex ? 3 : 5); ++phase)
        distribute_spanning_items(c, i, j, phase, flex);
    }
    i = j;
  }
  for (GridTrack& k : c.t) {
    if (std::isinf(k.limit)) k.limit = k.base;
    if (k.limit < k.base) k.limit = k.base;
  }
}

// 3. Maximise: free space goes to the tracks up to their growth limits, in equal shares of
// whole 1/64 px, the tracks with the least room first.
void maximize_tracks(TrackSizing& c) {
  std::vector<GridTrack>& t = c.t;
  if (!(c.max_constraint || (c.space && !c.min_constraint))) return;
  if (c.max_constraint && !c.space) {
    for (GridTrack& k : t) k.base = k.limit;
    return;
  }
  float free = *c.space - c.used();
  std::vector<size_t> open;
  for (size_t k = 0; k < t.size(); ++k)
    if (t[k].limit > t[k].base) open.push_back(k);
  std::stable_sort(open.begin(), open.end(), [&](size_t a, size_t b) {
    return t[a].limit - t[a].base < t[b].limit - t[b].base;
  });
  size_t count = open.size();
  for (size_t k : open) {
    if (!(free > 1e-4f)) break;
    const float give = std::min(layout_unit(free / float(count--)), t[k].limit - t[k].base);
    t[k].base += give;
    free -= give;
  }
}

// 4a. The size of an fr in a definite space: tracks whose base exceeds their share count as
// inflexible.
float find_fr_size(const TrackSizing& c) {
  const std::vector<GridTrack>& t = c.t;
  float fr_size = 0;
  std::vector<bool> inflexible(t.size(), false);
  for (int guard = 0; guard < 64; ++guard) {
    float left = *c.space - gaps_between(t, 0, int(t.size()), c.gap), frs = 0;
    for (size_t k = 0; k < t.size(); ++k) {
      if (t[k].flexible() && !inflexible[k]) frs += t[k].fr;
      else left -= t[k].base;
    }
    fr_size = std::max(0.0f, left) / std::max(frs, 1.0f);
    bool again = false;
    for (size_t k = 0; k < t.size(); ++k)
      if (t[k].flexible() && !inflexible[k] && t[k].fr * fr_size < t[k].base) {
        inflexible[k] = true;
        again = true;
      }
    if (!again) break;
  }
  return fr_size;
}

// 4b. The size of an fr from content: the largest share any flexible track or item needs.
float flex_fraction_from_content(TrackSizing& c) {
  const std::vector<GridTrack>& t = c.t;
  float fr_size = 0;
  std::vector<uint8_t> held;
  for (const GridTrack& k : t)
    if (k.flexible()) fr_size = std::max(fr_size, k.fr > 1 ? k.base / k.fr : k.base);
  for (const GridItem& it : c.g.items) {
    if (!c.crosses_flex(it)) continue;
    const GridSpan& sp = c.span_of(it);
    const float fill = c.contribution(it, 2) - gaps_between(t, sp.start, sp.end, c.gap);
    // The item's fr size, its tracks whose base exceeds their share counting as inflexible.
    held.assign(size_t(sp.end - sp.start), 0);
    for (bool first = true;; first = false) {
      float left = fill, frs = 0;
      for (int q = sp.start; q < sp.end; ++q) {
        if (t[size_t(q)].flexible() && !held[size_t(q - sp.start)]) frs += t[size_t(q)].fr;
        else left -= t[size_t(q)].base;
      }
      if (first && !(frs > 0)) break;
      const float share = left / std::max(frs, 1.0f);
      bool again = false;
      for (int q = sp.start; q < sp.end; ++q)
        if (t[size_t(q)].flexible() && !held[size_t(q - sp.start)] &&
            t[size_t(q)].fr * share < t[size_t(q)].base)
          held[size_t(q - sp.start)] = again = true;
      if (!again) {
        fr_size = std::max(fr_size, share);
        break;
      }
    }
  }
  return fr_size;
}

// 4. Flexible tracks take their factor's part of an fr. Each is cut to 1/64 px as browsers
// keep it, the part cut off carried over to the next one.
void expand_flexible_tracks(TrackSizing& c) {
  if (std::none_of(c.t.begin(), c.t.end(), [](const GridTrack& k) { return k.flexible(); })) return;
  float fr_size = 0;
  if (c.space && !c.min_constraint) fr_size = find_fr_size(c);
  else if (!c.min_constraint) fr_size = flex_fraction_from_content(c);
  float carry = 0;
  for (GridTrack& k : c.t) {
    if (!k.flexible()) continue;
    const float share = k.fr * fr_size + carry;
    const float cut = layout_unit(share);
    carry = share - cut;
    k.base = std::max(k.base, cut);
  }
}

// 5. Auto tracks stretch into what is left, in whole 1/64 px: what does not divide goes to the
// last tracks.
void stretch_auto_tracks(TrackSizing& c) {
  if (!c.space) return;
  const float free = *c.space - c.used();
  int autos = 0;
  for (const GridTrack& k : c.t) autos += k.max == MaxTrack::Kind::Auto && !k.collapsed ? 1 : 0;
  if (!(free > 0) || autos == 0) return;
  float left = free;
  for (GridTrack& k : c.t)
    if (k.max == MaxTrack::Kind::Auto && !k.collapsed) {
      const float share = layout_unit(left / float(autos--));
      k.base += share;
      left -= share;
    }
}

}  // namespace

void Engine::size_tracks(GridSetup& g, bool columns, OptF space, AvailableSpace::Kind constraint,
                         Mode mode, bool stretch_auto) {
  TrackSizing c(*this, g, columns, space, constraint, mode);
  initialize_track_sizes(c);
  resolve_intrinsic_track_sizes(c);
  maximize_tracks(c);
  expand_flexible_tracks(c);
  if (stretch_auto) stretch_auto_tracks(c);
}

Widths Engine::grid_widths(uint32_t n, const Resolved& r) {
  GridSetup g;
  // Auto-fill counts repetitions against the maximum width, or enough for the minimum.
  const float pbw = r.pb.left + r.pb.right;
  const OptF max_w = r.max.width ? OptF(std::max(0.0f, *r.max.width - pbw)) : std::nullopt;
  const OptF min_w = r.min.width ? OptF(std::max(0.0f, *r.min.width - pbw)) : std::nullopt;
  // Rows repeat as they do in layout: against the height, else the maximum height, or enough
  // for the minimum; where items land, and so how many columns there are, follows from them.
  const float pbh = r.pb.top + r.pb.bottom;
  const auto inner_of = [&](OptF v) { return v ? OptF(std::max(0.0f, *v - pbh)) : std::nullopt; };
  const OptF def_h = inner_of(r.size.height), max_h = inner_of(r.max.height),
             min_h = inner_of(r.min.height);
  grid_setup(n, OptSize{std::nullopt, def_h}, OptSize{max_w, def_h ? def_h : max_h},
             OptSize{min_w, min_h}, g);
  g.intrinsic = true;
  const bool ratios = std::any_of(g.items.begin(), g.items.end(), [&](const GridItem& it) {
    return briefs[it.node].aspect > 0 || reads_area_height(it.node);
  });
  const auto columns = [&](AvailableSpace::Kind constraint) {
    size_tracks(g, true, std::nullopt, constraint, Mode::Size, false);
    if (ratios) {
      // Ratio boxes that stretch to their rows take their widths from them, as in layout.
      for (GridItem& it : g.items) {
        float w = 0;
        for (int k = it.col.start; k < it.col.end; ++k) w += g.cols[size_t(k)].base;
        it.base_w = w + gaps_between(g.cols, it.col.start, it.col.end, g.col_gap);
      }
      // Rows against a set height, stretched into it as in layout.
      const std::optional<AlignContent> ac = nodes[n].style.align_content;
      size_tracks(g, false, def_h,
                  def_h ? AvailableSpace::Kind::Definite : AvailableSpace::Kind::MaxContent,
                  Mode::Size, def_h && (!ac || *ac == AlignContent::Stretch));
      if (ratio_heights_from_rows(g))
        size_tracks(g, true, std::nullopt, constraint, Mode::Size, false);
      for (GridItem& it : g.items) it.area_h = std::nullopt;
    }
    float sum = gaps_between(g.cols, 0, int(g.cols.size()), g.col_gap);
    for (const GridTrack& k : g.cols) sum += k.base;
    return sum;
  };
  Widths w;
  w.min = columns(AvailableSpace::Kind::MinContent);
  w.max = columns(AvailableSpace::Kind::MaxContent);
  return {w.min + pbw, std::max(w.min, w.max) + pbw};
}

namespace {

// Leading space and extra space between tracks for align-content or justify-content; `normal`
// (none) and stretch pack at the start once auto tracks have stretched. Distributions that
// do not fit fall back to the start.
void track_distribution(std::optional<AlignContent> v, float free, int tracks, float& lead,
                        float& between) {
  lead = between = 0;
  if (!v) return;
  switch (*v) {
    case AlignContent::End:
    case AlignContent::FlexEnd:
      lead = free;
      break;
    case AlignContent::Center:
      lead = free / 2;
      break;
    case AlignContent::SpaceBetween:
      if (free > 0 && tracks > 1) between = layout_unit(free / float(tracks - 1));
      break;
    case AlignContent::SpaceAround:
      if (free > 0 && tracks > 0) {
        between = layout_unit(free / float(tracks));
        lead = layout_unit(between / 2);
      }
      break;
    case AlignContent::SpaceEvenly:
      if (free > 0) {
        between = layout_unit(free / float(tracks + 1));
        lead = between;
      }
      break;
    default:
      break;
  }
}

// GridTrack start offsets from the content edge.
std::vector<float> track_offsets(const std::vector<GridTrack>& t, float gap, float lead,
                                 float between) {
  std::vector<float> at(t.size() + 1);
  float pos = lead;
  bool any = false;
  for (size_t k = 0; k < t.size(); ++k) {
    if (!t[k].collapsed) {
      if (any) pos += gap + between;
      any = true;
    }
    at[k] = pos;
    pos += t[k].base;
  }
  at[t.size()] = pos;
  return at;
}

float self_offset(std::optional<AlignItems> v, float free) {
  if (!v) return 0;
  switch (*v) {
    case AlignItems::End:
    case AlignItems::FlexEnd:
      return free;
    case AlignItems::Center:
      return free / 2;
    default:
      return 0;
  }
}

// What the steps of a grid's layout share: the container's sizes, its placed grid with the
// tracks as sized so far, and where the tracks end up.
struct GridContext {
  Engine& e;
  uint32_t n;
  const Style& s;
  OptSize known, min, max;
  Rect4<float> pb;
  bool perform;
  float pbw, pbh;
  float inner_w;
  OptF inner_h;
  OptF pct_h;  // the height percentages inside resolve against
  OptF max_h, min_h;
  Engine::Mode mode;
  bool stretch_cols, stretch_rows;
  GridSetup g;
  float h = 0;  // the border-box height
  bool percent_rows =
      false;           // rows or row gaps of percentages, sized again once the height is known
  bool again = false;  // ratio boxes take their widths from the rows
  float lead_x = 0, between_x = 0, lead_y = 0, between_y = 0;
  std::vector<float> col_at, row_at;

  GridContext(Engine& en, uint32_t node, OptSize k, OptSize mn, OptSize mx, Rect4<float> p,
              bool perf, OptF definite_h)
      : e(en),
        n(node),
        s(en.nodes[node].style),
        known(k),
        min(mn),
        max(mx),
        pb(p),
        perform(perf),
        pbw(p.left + p.right),
        pbh(p.top + p.bottom),
        inner_w(std::max(0.0f, *k.width - pbw)),
        inner_h(k.height ? OptF(std::max(0.0f, *k.height - pbh)) : std::nullopt),
        pct_h(definite_h ? OptF(std::max(0.0f, *definite_h - pbh)) : std::nullopt),
        max_h(mx.height ? OptF(std::max(0.0f, *mx.height - pbh)) : std::nullopt),
        min_h(mn.height ? OptF(std::max(0.0f, *mn.height - pbh)) : std::nullopt),
        mode(perf ? Engine::Mode::Speculate : Engine::Mode::Size),
        stretch_cols(!s.justify_content || *s.justify_content == AlignContent::Stretch),
        stretch_rows(!s.align_content || *s.align_content == AlignContent::Stretch) {}

  [[nodiscard]] float rows_height() const {
    float sum = gaps_between(g.rows, 0, int(g.rows.size()), g.row_gap);
    for (const GridTrack& k : g.rows) sum += k.base;
    return sum;
  }
  [[nodiscard]] float cols_width() const {
    float sum = gaps_between(g.cols, 0, int(g.cols.size()), g.col_gap);
    for (const GridTrack& k : g.cols) sum += k.base;
    return sum;
  }
  void ratio_rows() { again = e.ratio_heights_from_rows(g) || again; }
};

int open_tracks(const std::vector<GridTrack>& t) {
  return int(std::count_if(t.begin(), t.end(), [](const GridTrack& k) { return !k.collapsed; }));
}

// Where an area ending at line `end` ends.
float area_end(const std::vector<float>& at, const std::vector<GridTrack>& t, int end) {
  return end > 0 ? at[size_t(end - 1)] + t[size_t(end - 1)].base : at[0];
}

// The placed grid for the container's sizes: the one kept, while those sizes and its items stay
// as they were (the items' measures too, but for the items that changed), or a new one.
[[gnu::noinline]] void prepare_setup(GridContext& c, bool ratio_sized) {
  auto& slot = c.e.scratch.grids[c.n];
  if (!slot) slot.reset(new GridMemo);
  GridMemo& memo = *slot;
  // Auto-fill rows of a grid whose ratio gives its height repeat into that height, even where
  // their content then makes the grid taller.
  OptF space_h = c.pct_h ? c.pct_h : c.max_h;
  if (ratio_sized && c.pct_h)
    space_h = std::min(
        *c.pct_h, std::max(0.0f, clamp_size(layout_unit(*c.known.width / c.e.briefs[c.n].aspect),
                                            c.min.height, c.max.height) -
                                     c.pbh));
  const uint32_t key[4] = {pack(c.inner_w), pack(c.pct_h), pack(space_h), pack(c.min_h)};
  if (memo.items.empty() || !std::equal(key, key + 4, memo.key)) {
    c.e.grid_setup(c.n, OptSize{c.inner_w, c.pct_h}, OptSize{c.inner_w, space_h},
                   OptSize{std::nullopt, c.min_h}, memo.setup);
    std::copy(key, key + 4, memo.key);
    memo.items.assign(memo.setup.items.size() + 1, ItemMemo{});  // never empty once made
  } else {
    for (size_t i = 0; i < memo.setup.items.size(); ++i)
      if (c.e.caches[memo.setup.items[i].node].dirty) memo.items[i] = ItemMemo{};
  }
  c.g = memo.setup;
  c.g.memo = memo.items.data();
}

// The width of each item's area, with the space justify-content puts between the columns.
void area_widths(GridContext& c) {
  float lead = 0, between = 0;
  track_distribution(c.s.justify_content, c.inner_w - c.cols_width(), open_tracks(c.g.cols), lead,
                     between);
  for (GridItem& it : c.g.items) {
    float w = 0;
    for (int k = it.col.start; k < it.col.end; ++k) w += c.g.cols[size_t(k)].base;
    it.base_w = w + gaps_between(c.g.cols, it.col.start, it.col.end, c.g.col_gap + between);
  }
}

// Columns against the container's width.
[[gnu::noinline]] void size_columns(GridContext& c) {
  c.e.size_tracks(c.g, true, c.inner_w, AvailableSpace::Kind::Definite, c.mode, c.stretch_cols);
  area_widths(c);
}

// Rows against the definite height, or from content (then stretched within the limits); the
// container's height follows. The content height a ratio's automatic minimum asks for is that
// of rows sized against the ratio's height: items count at their minimum contributions where
// those exceed it.
[[gnu::noinline]] void size_rows(GridContext& c) {
  const OptF rows_space = c.inner_h ? c.inner_h : c.pct_h;
  c.e.size_tracks(c.g, false, rows_space,
                  rows_space ? AvailableSpace::Kind::Definite : AvailableSpace::Kind::MaxContent,
                  c.mode, c.stretch_rows && c.inner_h);
  const float rows_h = c.rows_height();
  c.h = c.known.height ? *c.known.height
                       : std::max(clamp_size(rows_h + c.pbh, c.min.height, c.max.height), c.pbh);
}

// Rows sized again once the height is known. Ratio boxes may take their widths from the rows
// as first sized (stretched into a minimum height, but before percentages resolve against the
// height).
[[gnu::noinline]] void size_rows_in_height(GridContext& c) {
  const float rows_h = c.rows_height();
  c.percent_rows =
      !c.pct_h && c.perform &&
      (has_percent_rows(c.s.grid.get()) || c.s.gap.height.kind == LengthPercentage::Kind::Percent);
  const float inner = c.h - c.pbh;
  if (c.percent_rows) {
    c.ratio_rows();
    // Percentage rows and row gaps sized as auto and zero while the height was open; now
    // that it is known they take their share of it, and the rows are sized again against it.
    c.g.row_gap = std::max(0.0f, resolve_or0(c.s.gap.height, OptF(inner)));
    for (GridTrack& t : c.g.rows) {
      if (t.collapsed) continue;
      const GridTrack d = make_track(t.size, inner);
      t.min = d.min, t.max = d.max, t.min_fixed = d.min_fixed, t.max_fixed = d.max_fixed;
    }
    c.e.size_tracks(c.g, false, inner, AvailableSpace::Kind::Definite, c.mode, c.stretch_rows);
  } else if (!c.inner_h && ((inner > rows_h + 1e-4f && c.stretch_rows) ||
                            std::any_of(c.g.rows.begin(), c.g.rows.end(),
                                        [](const GridTrack& k) { return k.flexible(); }))) {
    // Once the height is known (from content, or set by its minimum or maximum) the rows are
    // sized again against it: the flexible ones fill it or shrink into it, a flexible row held
    // at its base while sizing from content now leaving the others only what it does not take;
    // the auto ones stretch into it.
    c.e.size_tracks(c.g, false, inner, AvailableSpace::Kind::Definite, c.mode, c.stretch_rows);
  }
}

// Ratio boxes whose widths follow from their rows' heights: the columns are sized again with
// those widths, and then the rows against the height found.
[[gnu::noinline]] void size_tracks_for_ratio_widths(GridContext& c) {
  if (!c.percent_rows) c.ratio_rows();
  if (!c.again) return;
  std::vector<float> was(c.g.cols.size());
  for (size_t k = 0; k < c.g.cols.size(); ++k) was[k] = c.g.cols[k].base;
  c.e.size_tracks(c.g, true, c.inner_w, AvailableSpace::Kind::Definite, c.mode, c.stretch_cols);
  bool changed = false;
  for (size_t k = 0; k < c.g.cols.size(); ++k) changed = changed || c.g.cols[k].base != was[k];
  if (!changed) return;
  area_widths(c);
  c.e.size_tracks(c.g, false, c.h - c.pbh, AvailableSpace::Kind::Definite, c.mode, c.stretch_rows);
}

// Content distribution: where each track starts.
[[gnu::noinline]] void align_tracks(GridContext& c) {
  track_distribution(c.s.justify_content, c.inner_w - c.cols_width(), open_tracks(c.g.cols),
                     c.lead_x, c.between_x);
  track_distribution(c.s.align_content, c.h - c.pbh - c.rows_height(), open_tracks(c.g.rows),
                     c.lead_y, c.between_y);
  c.col_at = track_offsets(c.g.cols, c.g.col_gap, c.lead_x, c.between_x);
  c.row_at = track_offsets(c.g.rows, c.g.row_gap, c.lead_y, c.between_y);
}

// One item laid out in its area and aligned there by its self-alignment or auto margins.
void place_grid_item(GridContext& c, const GridItem& it) {
  Engine& e = c.e;
  const uint32_t ch = it.node;
  const Brief& cb = e.briefs[ch];
  const float x0 = c.col_at[size_t(it.col.start)], y0 = c.row_at[size_t(it.row.start)];
  const float aw = std::max(0.0f, area_end(c.col_at, c.g.cols, it.col.end) - x0);
  const float ah = std::max(0.0f, area_end(c.row_at, c.g.rows, it.row.end) - y0);
  ResolvedRoom tmp;
  const Resolved& r = e.resolved(ch, OptSize{aw, ah}, tmp);
  const float pbch = r.pb.top + r.pb.bottom;
  const bool ratio = cb.aspect > 0;
  // A ratio box's width may follow from its area's height, and wrapping columns break at it.
  const bool at_area_h = ratio || (e.boxes[ch].child_count > 0 && e.wrapping_columns(ch));
  OptSize k{at_area_h ? e.measure_item_width(it, aw, ah) : e.grid_item_width(it, c.g, aw),
            std::nullopt};
  const std::optional<AlignItems> a = cb.align_self ? cb.align_self : c.s.align_items;
  const std::optional<AlignItems> j = cb.justify_self ? cb.justify_self : c.s.justify_items;
  // A ratio box stretches its height only when asked to and its width did not stretch.
  const bool stretched_w = !r.size.width &&
                           ((!j && !r.size.height && !(ratio && a && *a == AlignItems::Stretch)) ||
                            (j && *j == AlignItems::Stretch)) &&
                           !cb.auto_margin(0) && !cb.auto_margin(1);
  const bool stretch_h = ((!a && !ratio) || (a && *a == AlignItems::Stretch)) && !r.size.height &&
                         !cb.auto_margin(2) && !cb.auto_margin(3) && !(ratio && stretched_w);
  if (stretch_h)
    k.height =
        std::max(clamp_size(ah - r.margin.top - r.margin.bottom, r.min.height, r.max.height), pbch);
  else if (ratio && a && *a == AlignItems::Stretch && !r.size.height && !cb.auto_margin(2) &&
           !cb.auto_margin(3))
    // Stretched on request, a ratio box whose width stretched is at least as tall as its area.
    k.height = std::max(
        clamp_size(std::max(ah - r.margin.top - r.margin.bottom, layout_unit(*k.width / cb.aspect)),
                   r.min.height, r.max.height),
        pbch);
  const Avail av{AvailableSpace::definite(*k.width),
                 AvailableSpace::definite(std::max(0.0f, ah - r.margin.top - r.margin.bottom))};
  const Size<float> sz = e.place(ch, k, OptSize{aw, ah}, av, !stretch_h && !r.size.height);
  const float fx = aw - sz.width - r.margin.left - r.margin.right;
  const float fy = ah - sz.height - r.margin.top - r.margin.bottom;
  float ox, oy;
  if (cb.auto_margin(0) || cb.auto_margin(1)) {
    const float f = std::max(0.0f, fx);
    ox = cb.auto_margin(0) && cb.auto_margin(1) ? f / 2 : cb.auto_margin(0) ? f : 0.0f;
  } else {
    ox = self_offset(j, fx);
  }
  if (cb.auto_margin(2) || cb.auto_margin(3)) {
    const float f = std::max(0.0f, fy);
    oy = cb.auto_margin(2) && cb.auto_margin(3) ? f / 2 : cb.auto_margin(2) ? f : 0.0f;
  } else {
    oy = self_offset(a, fy);
  }
  Layout& lay = e.boxes[ch].unrounded;
  lay.size = sz;
  lay.location = {c.pb.left + x0 + r.margin.left + ox, c.pb.top + y0 + r.margin.top + oy};
  // Insets of an in-flow item move it from its place, percentages against its area.
  if (const Style& cs = e.nodes[ch].style; e.boxes[c.n].has_offset && has_inset(cs))
    move_by_insets(lay.location, cs, OptSize{aw, ah});
}

// Every item in its area; hidden children hidden.
[[gnu::noinline]] void place_grid_items(GridContext& c) {
  Engine& e = c.e;
  const std::vector<GridItem>& items = c.g.items;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i + 8 < items.size()) {
      const uint32_t ahead = items[i + 8].node;
      __builtin_prefetch(&e.caches[ahead]);
      __builtin_prefetch(&e.boxes[ahead]);
      __builtin_prefetch(&e.fixed[ahead]);
    }
    place_grid_item(c, items[i]);
  }
  for (uint32_t i = 0; i < e.boxes[c.n].child_count; ++i)
    if (e.briefs[e.kids(c.n)[i]].display == Display::None) e.hide_subtree(e.kids(c.n)[i]);
}

// An absolute child's containing block and static position: the area its lines give.
struct GridAreaStatic final : StaticPosFn {
  struct Area {
    uint32_t index;
    Point<float> origin;
    Size<float> size;
  };
  Engine& e;
  const Style& s;
  std::vector<Area> areas;  // by child index
  Area pad;                 // the padding box, for children placed nowhere
  GridAreaStatic(Engine& en, const Style& st, Area p) : e(en), s(st), pad(p) {}
  [[nodiscard]] const Area& area(uint32_t index) const {
    const auto it = std::lower_bound(areas.begin(), areas.end(), index,
                                     [](const Area& a, uint32_t i) { return a.index < i; });
    return it != areas.end() && it->index == index ? *it : pad;
  }
  void containing_block(uint32_t index, uint32_t, Point<float>& origin,
                        Size<float>& size) override {
    const Area& a = area(index);
    origin = a.origin;
    size = a.size;
  }
  Point<float> at(uint32_t index, uint32_t child, Size<float> sz, Rect4<float> m) override {
    const Area& a = area(index);
    const Style& cs = e.nodes[child].style;
    const float fx = a.size.width - sz.width - m.left - m.right;
    const float fy = a.size.height - sz.height - m.top - m.bottom;
    return {
        a.origin.x + m.left + self_offset(cs.justify_self ? cs.justify_self : s.justify_items, fx),
        a.origin.y + m.top + self_offset(cs.align_self ? cs.align_self : s.align_items, fy)};
  }
};

// Absolute children: an absolute child's containing block is the area its lines give (the
// padding edge where a line is auto); without insets it sits in that area as its sole item
// would, aligned by its self-alignment.
[[gnu::noinline]] void place_grid_absolute(GridContext& c, Size<float> outer, Rect4<float> border) {
  const auto line_start = [](const std::vector<float>& at, const std::vector<GridTrack>& t, int l,
                             float gutter) {
    const int count = int(t.size());
    if (l == 0 || l == count) return at[size_t(l)];
    // A collapsed track starts past the gutter of the line, as browsers place it.
    return t[size_t(l)].collapsed ? at[size_t(l - 1)] + t[size_t(l - 1)].base + gutter
                                  : at[size_t(l)];
  };
  const GridSetup& g = c.g;
  const Rect4<float>& pb = c.pb;
  GridAreaStatic st(c.e, c.s,
                    {0,
                     {border.left, border.top},
                     {std::max(0.0f, outer.width - border.left - border.right),
                      std::max(0.0f, c.h - border.top - border.bottom)}});
  st.areas.reserve(g.absolute.size());
  const float pad_r = outer.width - border.right, pad_b = c.h - border.bottom;
  for (const AbsArea& a : g.absolute) {
    const float x0 = a.col_start < 0 ? border.left
                                     : pb.left + line_start(c.col_at, g.cols, a.col_start,
                                                            g.col_gap + c.between_x);
    const float x1 = a.col_end < 0 ? pad_r : pb.left + area_end(c.col_at, g.cols, a.col_end);
    const float y0 = a.row_start < 0 ? border.top
                                     : pb.top + line_start(c.row_at, g.rows, a.row_start,
                                                           g.row_gap + c.between_y);
    const float y1 = a.row_end < 0 ? pad_b : pb.top + area_end(c.row_at, g.rows, a.row_end);
    st.areas.push_back({a.index, {x0, y0}, {std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)}});
  }
  layout_absolute(c.e, c.n, outer, border, st);
}

// The steps, kept out of line as those of a flex layout are, and called last by compute_grid,
// which built the context in the arena, so that its frame is off the recursion's path; the
// context is given back at the end.
[[gnu::noinline]] Size<float> grid_steps(GridContext& c, Rect4<float> border, bool ratio_sized) {
  const LevelRelease<GridContext> release(c.e.levels, c);
  prepare_setup(c, ratio_sized);
  size_columns(c);
  size_rows(c);
  size_rows_in_height(c);
  const Size<float> outer{*c.known.width, c.h};
  // Only a final layout needs the tracks aligned and the items placed.
  if (!c.perform) return outer;
  size_tracks_for_ratio_widths(c);
  align_tracks(c);
  place_grid_items(c);
  if (c.e.boxes[c.n].has_absolute) place_grid_absolute(c, outer, border);
  return outer;
}

}  // namespace

Size<float> Engine::compute_grid(uint32_t n, OptSize known, OptSize min, OptSize max,
                                 Rect4<float> pb, Rect4<float> border, Avail /*avail*/,
                                 bool perform, OptF definite_h, bool ratio_sized) {
  return grid_steps(
      level_record<GridContext>(levels, *this, n, known, min, max, pb, perform, definite_h), border,
      ratio_sized);
}

}  // namespace platform::layout::detail
