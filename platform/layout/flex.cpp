// Flex layout after the CSS flexible box algorithm, one function per step of it around a
// `FlexContext` (the container's resolved state, its items and lines):
//
//   collect_items            the in-flow items, their sizes, limits and flow-relative margins
//   base_sizes               flex base sizes and hypothetical main sizes
//   collect_lines            items into flex lines
//   container_main_size      the container's inner main size
//   resolve_flexible_lengths free space shared out per line, with freezing
//   hypothetical_cross_sizes each item's cross size at its main size
//   line_cross_sizes         each line's cross size
//   container_cross_size     the container's inner cross size
//   pack_lines               align-content
//   stretch_items            the used cross sizes, stretched items at their line's size
//   align_cross              auto cross margins and align-self within the line
//   justify_lines            auto main margins and justify-content
//   place_items              the final physical boxes
//   place_absolute           absolute children at their static positions
//
// Positions are worked out in flow-relative terms (distance from the main-start and
// cross-start content edges); `FlowAxes` maps them, and every side, to physical ones.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "platform/layout/engine.hpp"

namespace platform::layout::detail {

namespace {

using Line = FlexLine;

// The container's flow-relative sides and axes as physical ones: which physical side is
// main-start, main-end, cross-start and cross-end, and which size is the main or the cross one.
struct FlowAxes {
  bool row, main_rev, cross_rev;
  // Numbered as `Rect4` lists its sides and as `Brief` keeps auto margins.
  enum Side : uint8_t { Left, Right, Top, Bottom };

  static FlowAxes of(const Style& s) {
    const FlexDirection d = s.flex_direction;
    return {d == FlexDirection::Row || d == FlexDirection::RowReverse,
            d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse,
            s.flex_wrap == FlexWrap::WrapReverse};
  }

  [[nodiscard]] Side main_start() const {
    return row ? (main_rev ? Right : Left) : (main_rev ? Bottom : Top);
  }
  [[nodiscard]] Side main_end() const { return Side(main_start() ^ 1); }
  [[nodiscard]] Side cross_start() const {
    return row ? (cross_rev ? Bottom : Top) : (cross_rev ? Right : Left);
  }
  [[nodiscard]] Side cross_end() const { return Side(cross_start() ^ 1); }
  static float side(const Rect4<float>& r, Side s) {
    return std::bit_cast<std::array<float, 4>>(r)[s];
  }
  // Both sides of an edge along the main or the cross axis.
  template <class T>
  [[gnu::always_inline]] T main_sum(const Rect4<T>& r) const {
    return row ? r.left + r.right : r.top + r.bottom;
  }
  template <class T>
  [[gnu::always_inline]] T cross_sum(const Rect4<T>& r) const {
    return row ? r.top + r.bottom : r.left + r.right;
  }

  template <class T>
  [[gnu::always_inline]] T& main(Size<T>& s) const {
    return row ? s.width : s.height;
  }
  template <class T>
  [[gnu::always_inline]] T& cross(Size<T>& s) const {
    return row ? s.height : s.width;
  }
  template <class T>
  [[gnu::always_inline]] T main(const Size<T>& s) const {
    return row ? s.width : s.height;
  }
  template <class T>
  [[gnu::always_inline]] T cross(const Size<T>& s) const {
    return row ? s.height : s.width;
  }
  template <class T>
  [[gnu::always_inline]] Size<T> make(T main, T cross) const {
    return row ? Size<T>{main, cross} : Size<T>{cross, main};
  }

  // `start` and `end` follow the container's direction, `flex-start` and `flex-end` the flow's.
  static AlignContent relative(AlignContent v, bool reversed) {
    if (!reversed) return v;
    if (v == AlignContent::Start) return AlignContent::FlexEnd;
    if (v == AlignContent::End) return AlignContent::FlexStart;
    return v;
  }
  [[nodiscard]] JustifyContent main_value(JustifyContent v) const { return relative(v, main_rev); }
  [[nodiscard]] AlignContent cross_value(AlignContent v) const { return relative(v, cross_rev); }
  [[nodiscard]] AlignItems cross_value(AlignItems v) const {
    if (v == AlignItems::Baseline) v = AlignItems::Start;
    if (!cross_rev) return v;
    if (v == AlignItems::Start) return AlignItems::FlexEnd;
    if (v == AlignItems::End) return AlignItems::FlexStart;
    return v;
  }

  // A box of `size` at flow-relative offsets inside a content box of `cmain` by `ccross`,
  // as a position from the container's border-box corner (`pb` its padding and border).
  [[nodiscard]] Point<float> physical(float off_main, float off_cross, Size<float> size,
                                      float cmain, float ccross, const Rect4<float>& pb) const {
    const float pm = main_rev ? cmain - off_main - main(size) : off_main;
    const float pc = cross_rev ? ccross - off_cross - cross(size) : off_cross;
    return row ? Point<float>{pb.left + pm, pb.top + pc} : Point<float>{pb.left + pc, pb.top + pm};
  }
};

// Leading space and extra space between items for a distribution value.
void distribute(AlignContent v, float free, size_t n, float& lead, float& between) {
  lead = 0;
  between = 0;
  switch (v) {
    case AlignContent::FlexStart:
    case AlignContent::Start:
    case AlignContent::Stretch:
      break;
    case AlignContent::FlexEnd:
    case AlignContent::End:
      lead = free;
      break;
    case AlignContent::Center:
      lead = free / 2;
      break;
    case AlignContent::SpaceBetween:
      if (free > 0 && n > 1) between = free / float(n - 1);
      break;
    case AlignContent::SpaceAround:
      if (free > 0) {
        between = free / float(n);
        lead = between / 2;
      } else {
        lead = free / 2;
      }
      break;
    case AlignContent::SpaceEvenly:
      if (free > 0) {
        between = free / float(n + 1);
        lead = between;
      } else {
        lead = free / 2;
      }
      break;
  }
}

// A length rounded to the nearest 1/64 px, halves away from zero; huge values are left as they are.
float nearest_unit(float v) {
  if (!(std::fabs(v) < 1e9f)) return v;
  const float u = v * 64.0f;
  float whole = float(int64_t(u));
  // The remainder of a cut is exact, so halves are told apart from values just below.
  const float rest = u - whole;
  if (rest >= 0.5f) whole += 1.0f;
  else if (rest <= -0.5f) whole -= 1.0f;
  return whole / 64.0f;
}

// An inner size from content, within the border-box limits `lo` and `hi` (`edges` the padding
// and border along the axis).
float inner_within(float content, OptF lo, OptF hi, float edges) {
  return std::max(clamp_size(content + edges, lo, hi), edges) - edges;
}

float align_offset(AlignItems v, float free) {
  switch (v) {
    case AlignItems::End:
    case AlignItems::FlexEnd:
      return free;
    case AlignItems::Center:
      return free / 2;
    default:
      return 0;
  }
}

// A flex container while it is laid out: its resolved sizes and the items and lines the steps
// fill in. Sizes are inner (content-box) ones unless named outer. A record of the recursion,
// one a level, so kept to three cache lines: what follows from other fields is worked out
// where it is read.
struct FlexContext {
  Engine& e;
  uint32_t n;
  FlowAxes ax;
  bool wrap;
  bool perform;
  bool main_min_content;  // the main axis is sized under a min-content constraint
  bool any_absolute = false;
  AlignItems align_items;
  OptSize min, max;  // the container's border-box limits
  Rect4<float> pb;
  OptF definite_h;
  float* extent;
  OptSize inner;
  // What percentages inside resolve against: a height from content is not definite.
  OptSize pct;
  float gap_main, gap_cross;
  // Space offered to items in the cross axis when the container's cross size is not known.
  AvailableSpace avail_cross_inner;
  Frame<Item> items;
  Frame<Line> lines;
  float cmain = 0, ccross = 0;

  FlexContext(Engine& en, uint32_t node, OptSize known, OptSize mn, OptSize mx, Rect4<float> p,
              Avail av, bool perf, OptF def_h, float* ext)
      : FlexContext(en, node, en.nodes[node].style, known, mn, mx, p, av, perf, def_h, ext) {}
  FlexContext(Engine& en, uint32_t node, const Style& s, OptSize known, OptSize mn, OptSize mx,
              Rect4<float> p, Avail av, bool perf, OptF def_h, float* ext)
      : e(en),
        n(node),
        ax(FlowAxes::of(s)),
        wrap(s.flex_wrap != FlexWrap::NoWrap),
        perform(perf),
        main_min_content(ax.main(av).kind == AvailableSpace::Kind::MinContent),
        align_items(s.align_items.value_or(AlignItems::Stretch)),
        min(mn),
        max(mx),
        pb(p),
        definite_h(def_h),
        extent(ext),
        inner{
            known.width ? OptF(std::max(0.0f, *known.width - (p.left + p.right))) : std::nullopt,
            known.height ? OptF(std::max(0.0f, *known.height - (p.top + p.bottom))) : std::nullopt},
        pct{inner.width, def_h ? OptF(std::max(0.0f, *def_h - (p.top + p.bottom))) : std::nullopt},
        // Percentage gaps resolve against a definite size only, as the browsers do.
        gap_main(std::max(0.0f, resolve_or0(ax.row ? s.gap.width : s.gap.height, ax.main(pct)))),
        gap_cross(std::max(0.0f, resolve_or0(ax.row ? s.gap.height : s.gap.width, ax.cross(pct)))),
        avail_cross_inner(inner_cross() ? AvailableSpace::definite(*inner_cross())
                                        : shrink(ax.cross(av), ax.cross(pbs()))),
        items(en.scratch.items, en.boxes.size()),
        lines(en.scratch.lines, en.boxes.size()) {}

  [[nodiscard]] const Style& style() const { return e.nodes[n].style; }
  [[nodiscard]] Size<float> pbs() const {  // padding and border per axis
    return {pb.left + pb.right, pb.top + pb.bottom};
  }
  [[nodiscard]] OptF inner_main() const { return ax.main(inner); }
  [[nodiscard]] OptF inner_cross() const { return ax.cross(inner); }
  [[nodiscard]] Engine::Mode sizing_mode() const {
    return perform ? Engine::Mode::Speculate : Engine::Mode::Size;
  }
  [[nodiscard]] float line_gaps(const Line& l) const {
    return l.end > l.begin ? gap_main * float(l.end - l.begin - 1) : 0.0f;
  }

  // The cross size an item is given while its main size is worked out (stretch into a
  // definite single line, its own definite size, or none).
  [[nodiscard]] OptF cross_known_for(const Item& it) const {
    if (it.size_cross)
      return std::max(clamp_size(*it.size_cross, it.min_cross, it.max_cross), it.pb_cross);
    // A row's height counts only when definite: only a ratio reads it there.
    const OptF line = ax.row ? pct.height : inner_cross();
    if (it.stretches() && line && !wrap) return it.stretched_cross(*line);
    return std::nullopt;
  }
  // Whether a ratio item of a row of indefinite height keeps its layout at its ratio's height,
  // which percentages inside resolve against, when stretching leaves its height as it was.
  [[nodiscard]] bool keeps_ratio_layout(const Item& it) const {
    return ax.row && it.stretches() && e.briefs[it.node].aspect > 0 &&
           e.boxes[it.node].reads_definite_h && (wrap || !pct.height);
  }
  // Whether a column item's height is definite once flexed: when the container's height is,
  // or when its flex basis is a length (or auto with a set height).
  [[nodiscard]] bool column_height_definite(const Item& it) const {
    const Dimension fb = e.briefs[it.node].flex_basis;
    return definite_h || (fb.kind == Dimension::Kind::Length && std::isfinite(fb.value)) ||
           (fb.is_auto() && it.size_main);
  }
  [[nodiscard]] AvailableSpace cross_avail_for(const Item& it) const {
    return shrink(avail_cross_inner, it.outer_cross_margins());
  }
  float content_main_of(const Item& it, bool min_content, OptF ck) __attribute__((always_inline));
  float ratio_content_main(const Item& it, bool min_content, float ar);
  // Rare cases kept out of line, so that their locals stay off the stack of the common
  // recursion (one frame per level of the tree): a wrapping-column item's width broken at a
  // height it is given (none: it is not broken), and a column item's longest column.
  [[gnu::noinline]] OptF broken_columns_width(const Item& it);
  [[gnu::noinline]] float longest_column(const Item& it, OptF ck, Avail a);
  // A leaf's own content width at the border-box height `h` its ratio reads.
  [[gnu::noinline]] float leaf_width_at(const Item& it, bool min_content, float h);
  // Content main size: max-content width for rows, the height at the item's width for columns.
  float content_main(const Item& it, bool min_content) __attribute__((always_inline)) {
    if (const float ar = e.briefs[it.node].aspect; ar > 0)
      return ratio_content_main(it, min_content, ar);
    return content_main_of(
        it, min_content,
        !ax.row || e.boxes[it.node].reads_definite_h ? cross_known_for(it) : std::nullopt);
  }
};
static_assert(sizeof(FlexContext) <= 3 * 64 && LevelArena::kAlign % 64 == 0,
              "a flex context takes three cache lines of the arena");

inline float FlexContext::content_main_of(const Item& it, bool min_content, OptF ck) {
  if (ax.row) {
    if (ck && e.briefs[it.node].aspect > 0 && e.measured(it.node))
      return leaf_width_at(it, min_content, *ck);
    // Wrapping columns break at a percentage height or maximum height, or at the height they
    // are stretched to; intrinsic widths see none of them.
    if (!min_content && e.boxes[it.node].child_count > 0 && e.wrapping_columns(it.node))
      if (const OptF w = broken_columns_width(it)) return *w;
    // A height the item is stretched to (or its own percentage one) is definite for its
    // children, which a ratio turns into widths.
    if (ck && e.boxes[it.node].reads_definite_h) {
      const Widths w = e.content_widths(it.node, inner.width, ck);
      return min_content ? w.min : w.max;
    }
    return e.content_width(it.node, min_content, inner.width);
  }
  const Avail a = ax.make(AvailableSpace::max_content(), cross_avail_for(it));
  // Wrapping columns of set height are as tall as their longest column at it; sized from
  // content, their height is not definite for the percentages inside.
  if (it.size_main && e.boxes[it.node].child_count > 0 && e.wrapping_columns(it.node))
    return longest_column(it, ck, a);
  // While the container is laid out, sizing an item lays it out too: the final layout keeps
  // that result when the item ends at the size it asked for.
  return e.layout_node(it.node, ax.make<OptF>(std::nullopt, ck), pct, a, sizing_mode(), true)
      .height;
}

float FlexContext::leaf_width_at(const Item& it, bool min_content, float h) {
  // Not the width its style's height gives.
  const Avail a{min_content ? AvailableSpace::min_content() : AvailableSpace::max_content(),
                AvailableSpace::max_content()};
  return (*e.measure)(OptSize{std::nullopt, std::max(0.0f, h - it.pb_cross)}, a, e.id_of(it.node))
             .width +
         it.pb_main;
}

float FlexContext::longest_column(const Item& it, OptF ck, Avail a) {
  ResolvedRoom tmp;
  const Resolved& r = e.resolved(it.node, pct, tmp);
  const float h = std::max(clamp_size(*it.size_main, it.min_main, it.max_main), it.pb_main);
  // A width from content is the one of the unbroken columns.
  const float w =
      ck ? *ck : e.layout_node(it.node, OptSize{}, pct, a, Engine::Mode::Size, true).width;
  float reach = 0;
  (void)e.compute_flex(it.node, OptSize{w, std::nullopt}, r.min, OptSize{r.max.width, h}, r.pb,
                       Rect4<float>{}, a, false, std::nullopt, &reach);
  return reach + it.pb_main;
}

OptF FlexContext::broken_columns_width(const Item& it) {
  OptF h;
  const Style& st = e.nodes[it.node].style;
  if (it.size_cross && st.size.height.kind == Dimension::Kind::Percent)
    h = std::max(clamp_size(*it.size_cross, it.min_cross, it.max_cross), it.pb_cross);
  else if (!it.size_cross) h = cross_known_for(it);
  // The content's width, which the item's own width limits do not bound (a flex base size).
  Resolved r = e.resolved(it.node, pct);
  r.min.width = r.max.width = std::nullopt;
  if (h) return e.columns_width(it.node, r, h, h);
  if (!it.size_cross && it.max_cross && st.max_size.height.kind == Dimension::Kind::Percent)
    return e.columns_width(it.node, r, std::nullopt, std::nullopt);
  return std::nullopt;
}

// With a ratio a known cross size gives the main size; as a minimum, never less than the
// content. Without one, the content is bounded by the cross limits through the ratio (the
// least cross size being its minimum, or its padding and border).
float FlexContext::ratio_content_main(const Item& it, bool min_content, float ar) {
  const OptF ck = cross_known_for(it);
  const float to_main = ax.row ? ar : 1.0f / ar;
  // A column item whose height is a percentage of an indefinite one keeps to its ratio: its
  // content does not make it taller.
  const bool ratio_only =
      !ax.row && min_content && !it.size_main && !e.briefs[it.node].auto_height();
  if (ck && (!min_content || ratio_only)) return layout_unit(*ck * to_main);
  if (!ax.row && !ck) {
    // A column item takes its width from its content: its base size is that width through the
    // ratio, its automatic minimum that or the content's height at it, whichever is taller.
    const Avail a = ax.make(AvailableSpace::max_content(), cross_avail_for(it));
    const float w = e.layout_node(it.node, OptSize{}, pct, a, sizing_mode(), true).width;
    const float by_ratio = layout_unit(w / ar);
    if (!min_content || ratio_only) return by_ratio;
    const float v =
        e.layout_node(it.node, OptSize{w, std::nullopt}, pct, a, sizing_mode(), true).height;
    return clamp_size(std::max(v, by_ratio),
                      std::max(it.min_cross.value_or(0.0f), it.pb_cross) * to_main,
                      it.max_cross ? OptF(*it.max_cross * to_main) : std::nullopt);
  }
  float v;
  if (!ax.row && ck && min_content && e.boxes[it.node].child_count > 0 &&
      e.wrapping_columns(it.node)) {
    // Wrapping columns break at the ratio's height: the longest of them is the content's height.
    const Avail a = ax.make(AvailableSpace::max_content(), cross_avail_for(it));
    v = e.layout_node(it.node, OptSize{*ck, std::nullopt}, pct, a, sizing_mode()).height;
  } else {
    v = content_main_of(it, min_content, ck);
  }
  const OptF hi = it.max_cross ? OptF(*it.max_cross * to_main) : std::nullopt;
  // A row item's known height is not capped by its maximum height, as browsers do it.
  if (ck)
    return ax.row ? std::max(v, layout_unit(*ck * ar))
                  : clamp_size(std::max(v, layout_unit(*ck / ar)), std::nullopt, hi);
  return clamp_size(v, std::max(it.min_cross.value_or(0.0f), it.pb_cross) * to_main, hi);
}

// The in-flow children become items, with their sizes, limits and margins in flow-relative
// terms; hidden ones are hidden, absolute ones left for the end.
[[gnu::noinline]] void collect_items(FlexContext& c) {
  Engine& e = c.e;
  const FlowAxes& ax = c.ax;
  const uint32_t* kids = e.kids(c.n);
  const uint32_t count = e.boxes[c.n].child_count;
  // The children's records lie apart in memory; ask for their caches early.
  for (uint32_t i = 0; i < count; ++i) {
    __builtin_prefetch(&e.caches[kids[i]]);
    __builtin_prefetch(&e.fixed[kids[i]]);
  }
  const FlowAxes::Side ms = ax.main_start(), me = ax.main_end(), cs0 = ax.cross_start(),
                       ce = ax.cross_end();
  ResolvedRoom tmp;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t ch = kids[i];
    const Brief& cs = e.briefs[ch];
    if (cs.display == Display::None) {
      if (c.perform) e.hide_subtree(ch);
      continue;
    }
    if (cs.position == Position::Absolute) {
      c.any_absolute = true;
      continue;
    }
    Item& it = c.items.emplace_back();
    it.node = ch;
    const Resolved& r = e.resolved(ch, c.pct, tmp);
    const OptSize& sz = r.size;
    const OptSize& mn = r.min;
    const OptSize& mx = r.max;
    // A ratio turns a definite cross size into a main size; the cross size follows the
    // final main size instead. The size transferred is the one after its own min and max.
    // The padding and border are the least size transferred.
    if (cs.aspect > 0) {
      const float ar = cs.aspect;
      if (ax.row && sz.height && !sz.width)
        it.transferred_main = layout_unit(
            std::max(clamp_size(*sz.height, mn.height, mx.height), r.pb.top + r.pb.bottom) * ar);
      if (!ax.row && sz.width && !sz.height)
        it.transferred_main = layout_unit(
            std::max(clamp_size(*sz.width, mn.width, mx.width), r.pb.left + r.pb.right) / ar);
    }
    it.size_main = ax.main(sz);
    it.size_cross = ax.cross(sz);
    it.cross_auto = ax.row ? cs.auto_height() : cs.auto_width();
    it.min_main = ax.main(mn);
    it.max_main = ax.main(mx);
    it.min_cross = ax.cross(mn);
    it.max_cross = ax.cross(mx);
    it.pb_main = ax.main_sum(r.pb);
    it.pb_cross = ax.cross_sum(r.pb);
    const Rect4<float>& m = r.margin;
    it.m_ms = FlowAxes::side(m, ms);
    it.m_me = FlowAxes::side(m, me);
    it.m_cs = FlowAxes::side(m, cs0);
    it.m_ce = FlowAxes::side(m, ce);
    it.a_ms = cs.auto_margin(ms);
    it.a_me = cs.auto_margin(me);
    it.a_cs = cs.auto_margin(cs0);
    it.a_ce = cs.auto_margin(ce);
    it.align = ax.cross_value(cs.align_self.value_or(c.align_items));
    it.grow = std::isfinite(cs.flex_grow) ? std::max(0.0f, cs.flex_grow) : 0.0f;
    it.shrink = std::isfinite(cs.flex_shrink) ? std::max(0.0f, cs.flex_shrink) : 0.0f;
  }
}

// Flex base sizes and hypothetical main sizes, with the automatic minimum size from content.
[[gnu::noinline]] void base_sizes(FlexContext& c) {
  for (Item& it : c.items) {
    const Brief& cs = c.e.briefs[it.node];
    // A column item without a ratio has one content height, its min- and max-content alike.
    const bool one_content = !c.ax.row && cs.aspect == 0;
    std::optional<float> content_max;
    OptF b = resolve(cs.flex_basis, c.ax.main(c.pct));
    if (!b && cs.flex_basis.is_auto()) b = it.size_main ? it.size_main : it.transferred_main;
    if (!b) content_max = c.content_main(it, false);
    it.basis = std::max(b ? *b : *content_max, it.pb_main);
    OptF lo = it.min_main;
    if (!lo) {
      if (!(c.ax.row ? cs.scrolls_x() : cs.scrolls_y())) {
        float suggestion = one_content && content_max ? *content_max : c.content_main(it, true);
        if (it.max_main) suggestion = std::min(suggestion, *it.max_main);
        if (it.size_main) suggestion = std::min(suggestion, *it.size_main);
        lo = suggestion;
      }
    }
    it.min_eff = std::max(lo.value_or(0.0f), it.pb_main);
    it.hyp_main = std::max(clamp_size(it.basis, it.min_eff, it.max_main), it.pb_main);
  }
}

// Items into lines by their outer hypothetical main sizes: one line unless the container wraps.
[[gnu::noinline]] void collect_lines(FlexContext& c) {
  if (!c.wrap) {
    c.lines.push_back({0, uint32_t(c.items.size())});
    return;
  }
  const FlowAxes& ax = c.ax;
  // Lines break past this length (none when infinite).
  float break_at = c.inner_main() ? *c.inner_main() : INFINITY;
  // A column of indefinite height given the height its items take unbroken keeps them so, as
  // browsers do (they keep the layout made at the open height).
  if (!ax.row && !c.definite_h && c.inner_main()) {
    float sum = c.items.size() > 1 ? c.gap_main * float(c.items.size() - 1) : 0.0f;
    for (const Item& it : c.items) sum += it.hyp_main + it.outer_main_margins();
    if (std::fabs(inner_within(sum, ax.main(c.min), ax.main(c.max), ax.main(c.pbs())) -
                  *c.inner_main()) < 1.0f / 128)
      break_at = INFINITY;
  }
  // A maximum main size breaks the lines, but never below the minimum (which wins over it),
  // also where the box is taller than it.
  if (const OptF mx = ax.main(c.max))
    break_at = std::min(
        break_at, std::max(0.0f, std::max(*mx, ax.main(c.min).value_or(0.0f)) - ax.main(c.pbs())));
  if (std::isinf(break_at) && c.main_min_content) break_at = 0.0f;
  uint32_t b = 0;
  float used = 0;
  for (uint32_t i = 0; i < c.items.size(); ++i) {
    const float outer = c.items[i].hyp_main + c.items[i].outer_main_margins();
    if (c.wrap && i > b && used + c.gap_main + outer > break_at + 1e-4f) {
      c.lines.push_back({b, i});
      b = i;
      used = 0;
    }
    used += (i > b ? c.gap_main : 0.0f) + outer;
  }
  c.lines.push_back({b, uint32_t(c.items.size())});
}

// The container's inner main size: its own, or its longest line within its limits.
[[gnu::noinline]] void container_main_size(FlexContext& c) {
  const FlowAxes& ax = c.ax;
  if (c.inner_main()) {
    c.cmain = *c.inner_main();
    return;
  }
  float longest = 0;
  for (const Line& l : c.lines) {
    float sum = 0;
    for (size_t i = l.begin; i < l.end; ++i)
      sum += c.items[i].hyp_main + c.items[i].outer_main_margins();
    sum += c.line_gaps(l);
    longest = std::max(longest, sum);
  }
  if (c.extent && !ax.row) *c.extent = longest;
  c.cmain = inner_within(longest, ax.main(c.min), ax.main(c.max), ax.main(c.pbs()));
}

// A line's free space shared out by the flex factors; items that hit a limit freeze there
// and the rest is shared again.
[[gnu::noinline]] void resolve_flexible_lengths(FlexContext& c, const Line& l) {
  Frame<Item>& items = c.items;
  const float cmain = c.cmain;
  float sum_hyp = 0;
  const float gaps = c.line_gaps(l);
  for (size_t i = l.begin; i < l.end; ++i)
    sum_hyp += items[i].hyp_main + items[i].outer_main_margins();
  const bool growing = sum_hyp + gaps < cmain;
  bool any_open = false;
  float top = 0;  // the largest factor in use
  for (size_t i = l.begin; i < l.end; ++i) {
    Item& it = items[i];
    it.frozen = false;
    it.target = it.hyp_main;
    const float factor = growing ? it.grow : it.shrink;
    top = std::max(top, factor);
    if (factor == 0.0f || (growing && it.basis > it.hyp_main) ||
        (!growing && it.basis < it.hyp_main))
      it.frozen = true;
    else any_open = true;
  }
  // Every item keeps its hypothetical size.
  if (!any_open) return;
  auto free_space = [&] {
    float used = gaps;
    for (size_t i = l.begin; i < l.end; ++i)
      used += (items[i].frozen ? items[i].target : items[i].basis) + items[i].outer_main_margins();
    return cmain - used;
  };
  const float initial_free = free_space();
  // Factors near the float limit would sum to infinity: only their ratios matter, so huge
  // ones are scaled down to at most 1 (their sum then stays above 1, as it was).
  const float factor_scale = top > 1e30f ? 1.0f / top : 1.0f;
  const auto grow_of = [&](const Item& it) { return it.grow * factor_scale; };
  const auto shrink_of = [&](const Item& it) { return it.shrink * factor_scale; };
  for (int guard = 0; guard < 64; ++guard) {
    size_t first_open = l.end;
    float sum_factor = 0, sum_scaled = 0;
    for (size_t i = l.begin; i < l.end; ++i) {
      if (items[i].frozen) continue;
      if (first_open == l.end) first_open = i;
      sum_factor += growing ? grow_of(items[i]) : shrink_of(items[i]);
      sum_scaled += shrink_of(items[i]) * std::max(0.0f, items[i].basis - items[i].pb_main);
    }
    if (first_open == l.end) break;
    float free = free_space();
    if (sum_factor < 1.0f) {
      // Kept in whole 1/64 px, as browsers keep lengths.
      const float scaled = layout_unit(initial_free * sum_factor);
      if (std::abs(scaled) < std::abs(free)) free = scaled;
    }
    // Shared out from the last item back, as browsers do: each share is cut to 1/64 px and
    // what it leaves goes to the items before it, so the shares add up to the free space.
    float rest = free, rest_weight = growing ? sum_factor : sum_scaled;
    for (size_t i = l.end; i-- > l.begin;) {
      Item& it = items[i];
      if (it.frozen) continue;
      const float weight =
          growing ? grow_of(it) : shrink_of(it) * std::max(0.0f, it.basis - it.pb_main);
      float share = 0;
      if (i == first_open && weight > 0) share = rest;
      else if (rest_weight > 0) share = nearest_unit(rest * (weight / rest_weight));
      rest -= share;
      rest_weight -= weight;
      it.target = it.basis + share;
    }
    float total_violation = 0;
    for (size_t i = l.begin; i < l.end; ++i) {
      Item& it = items[i];
      if (it.frozen) continue;
      const float clamped = std::max(clamp_size(it.target, it.min_eff, it.max_main), it.pb_main);
      total_violation += clamped - it.target;
      it.off_main = clamped - it.target;  // scratch: this item's violation
      it.target = clamped;
    }
    for (size_t i = l.begin; i < l.end; ++i) {
      Item& it = items[i];
      if (it.frozen) continue;
      const float v = it.off_main;
      if (total_violation == 0.0f || (total_violation > 0 && v > 0) ||
          (total_violation < 0 && v < 0))
        it.frozen = true;
    }
    if (total_violation == 0.0f) break;
  }
}

// Each item's cross size at its resolved main size. A single line of known cross size
// stretches its auto items to that size whatever their content, so they need no measuring.
[[gnu::noinline]] void hypothetical_cross_sizes(FlexContext& c) {
  const FlowAxes& ax = c.ax;
  for (Item& it : c.items) {
    if (!c.wrap && c.inner_cross() && it.stretches() && !c.keeps_ratio_layout(it)) {
      it.hyp_cross = 0;
      continue;
    }
    if (OptF ck = c.cross_known_for(it); ck && it.size_cross) {
      it.hyp_cross = *ck;
      continue;
    }
    // A column item of auto height takes its width from its used height through its ratio,
    // with no automatic minimum from its content.
    if (const Brief& b = c.e.briefs[it.node];
        b.aspect > 0 && !ax.row && !it.size_cross && b.auto_height()) {
      it.hyp_cross = std::max(
          clamp_size(layout_unit(it.target * b.aspect), it.min_cross, it.max_cross), it.pb_cross);
      continue;
    }
    OptSize k{};
    ax.main(k) = it.target;
    // A row item's height at a given width does not depend on the space below it; asking
    // without it lets the sizing and the final pass share cache entries.
    const Avail a = ax.make(AvailableSpace::definite(it.target),
                            ax.row ? AvailableSpace::max_content() : c.cross_avail_for(it));
    // A column item's width from content reads its height only when that is definite.
    // Wrapping columns likewise break at it for their width only then.
    const bool h_indef = !ax.row &&
                         (c.e.boxes[it.node].reads_definite_h ||
                          (c.e.boxes[it.node].child_count > 0 && c.e.wrapping_columns(it.node))) &&
                         !c.column_height_definite(it);
    it.hyp_cross = ax.cross(c.e.layout_node(it.node, k, c.pct, a, c.sizing_mode(), false, h_indef));
  }
}

// Each line's cross size: a single line of known cross size takes it, other lines their
// tallest item.
[[gnu::noinline]] void line_cross_sizes(FlexContext& c) {
  if (!c.wrap && c.inner_cross()) {
    c.lines[0].cross = *c.inner_cross();
    if (c.extent) {
      // Stretched items were not measured: they reach the line, or their own minimum.
      float reach = 0;
      for (const Item& it : c.items) {
        const float v = it.stretches() ? it.stretched_cross(*c.inner_cross()) : it.hyp_cross;
        reach = std::max(reach, v + it.outer_cross_margins());
      }
      *c.extent = reach;
    }
    return;
  }
  for (Line& l : c.lines) {
    l.cross = 0;
    for (size_t i = l.begin; i < l.end; ++i)
      l.cross = std::max(l.cross, c.items[i].hyp_cross + c.items[i].outer_cross_margins());
  }
}

// The container's inner cross size: its own, or its lines together within its limits; a
// single line takes the container's size.
[[gnu::noinline]] void container_cross_size(FlexContext& c) {
  const FlowAxes& ax = c.ax;
  if (c.inner_cross()) {
    c.ccross = *c.inner_cross();
    return;
  }
  float sum = 0;
  for (const Line& l : c.lines) sum += l.cross;
  sum += c.gap_cross * float(c.lines.size() - 1);
  c.ccross = inner_within(sum, ax.cross(c.min), ax.cross(c.max), ax.cross(c.pbs()));
  if (!c.wrap) c.lines[0].cross = c.ccross;
}

// align-content: lines stretched or spread over the free cross space (multi-line only).
[[gnu::noinline]] void pack_lines(FlexContext& c) {
  // A single line fills the container: it starts at the start.
  if (!c.wrap) {
    c.lines[0].off = 0;
    return;
  }
  float sum = 0;
  for (const Line& l : c.lines) sum += l.cross;
  sum += c.gap_cross * float(c.lines.size() - 1);
  float free = c.ccross - sum;
  AlignContent ac = c.ax.cross_value(c.style().align_content.value_or(AlignContent::Stretch));
  if (!c.wrap) ac = AlignContent::FlexStart;
  if (ac == AlignContent::Stretch && free > 0) {
    for (Line& l : c.lines) l.cross += free / float(c.lines.size());
    free = 0;
  }
  // Overflowing distributions: space-between packs at flex-start, the others at start (safe
  // centre).
  if (free < 0 && ac == AlignContent::SpaceBetween) ac = AlignContent::FlexStart;
  if (free < 0 && (ac == AlignContent::SpaceAround || ac == AlignContent::SpaceEvenly))
    ac = c.ax.cross_value(AlignContent::Start);
  float lead, between;
  distribute(ac, free, c.lines.size(), lead, between);
  float off = lead;
  if (between > 0) {
    // Spread lines: the leading space is cut to 1/64 px and the spacing before each line rounded
    // to 1/64 px as a whole, as browsers do, counting from the physical start.
    off = layout_unit(lead);
    const size_t count = c.lines.size();
    for (size_t j = 0; j < count; ++j) {
      Line& l = c.lines[c.ax.cross_rev ? count - 1 - j : j];
      const float at = off + nearest_unit(float(j) * between);
      l.off = c.ax.cross_rev ? c.ccross - at - l.cross : at;
      off += l.cross + c.gap_cross;
    }
    return;
  }
  for (Line& l : c.lines) {
    l.off = off;
    off += l.cross + c.gap_cross + between;
  }
}

// The used cross sizes: stretched items take their line's size; in a multi-line column an
// auto width fits the line's width, not the container's.
[[gnu::noinline]] void stretch_items(FlexContext& c) {
  const FlowAxes& ax = c.ax;
  // Whether a line offers an item more cross space than its hypothetical size was fitted
  // into: only then can its fit-content size grow.
  auto line_widens = [&](const Item& it, const Line& l) {
    const AvailableSpace a = c.cross_avail_for(it);
    if (a.kind == AvailableSpace::Kind::MaxContent) return false;
    return !a.is_definite() || a.value < l.cross - it.outer_cross_margins();
  };
  for (const Line& l : c.lines)
    for (size_t i = l.begin; i < l.end; ++i) {
      Item& it = c.items[i];
      if (it.stretches()) it.target_cross = it.stretched_cross(l.cross);
      else if (!ax.row && c.wrap && it.cross_auto && c.e.briefs[it.node].aspect == 0 &&
               line_widens(it, l))
        it.target_cross = ax.cross(c.e.layout_node(
            it.node, ax.make<OptF>(it.target, std::nullopt), c.pct,
            ax.make(AvailableSpace::definite(it.target),
                    AvailableSpace::definite(std::max(0.0f, l.cross - it.outer_cross_margins()))),
            Engine::Mode::Size, false,
            c.e.boxes[it.node].reads_definite_h && !c.column_height_definite(it)));
      else it.target_cross = it.hyp_cross;
    }
}

// Cross-axis alignment within each line: auto margins first, then align-self.
[[gnu::noinline]] void align_cross(FlexContext& c) {
  for (const Line& l : c.lines)
    for (size_t i = l.begin; i < l.end; ++i) {
      Item& it = c.items[i];
      const float free = l.cross - it.target_cross - it.outer_cross_margins();
      float cs = it.m_cs;
      if (it.a_cs || it.a_ce) {
        if (free > 0) cs += it.a_cs && it.a_ce ? free / 2 : it.a_cs ? free : 0.0f;
      } else {
        cs += align_offset(it.align, free);
      }
      it.off_cross = l.off + cs;
    }
}

// Main-axis alignment of each line: auto margins take positive free space before
// justify-content; with none to take they count as zero.
[[gnu::noinline]] void justify_lines(FlexContext& c) {
  const JustifyContent jc =
      c.ax.main_value(c.style().justify_content.value_or(JustifyContent::FlexStart));
  for (const Line& l : c.lines) {
    float used = 0;
    int autos = 0;
    for (size_t i = l.begin; i < l.end; ++i) {
      used += c.items[i].target + c.items[i].outer_main_margins();
      autos += int(c.items[i].a_ms) + int(c.items[i].a_me);
    }
    const size_t count = l.end - l.begin;
    if (count > 1) used += c.line_gaps(l);
    const float free = c.cmain - used;
    float lead = 0, between = 0, per_auto = 0;
    if (autos > 0 && free > 0) {
      per_auto = free / float(autos);
    } else {
      JustifyContent v = jc;
      if (v == JustifyContent::SpaceBetween && (free < 0 || count < 2))
        v = JustifyContent::FlexStart;
      if ((v == JustifyContent::SpaceAround || v == JustifyContent::SpaceEvenly) && count < 2 &&
          free > 0)
        v = JustifyContent::Center;
      // Overflowing distributions: space-between packs at flex-start, the others at start (safe
      // centre).
      if ((v == JustifyContent::SpaceAround || v == JustifyContent::SpaceEvenly) && free < 0)
        v = c.ax.main_value(JustifyContent::Start);
      distribute(v, free, count, lead, between);
    }
    float cursor = lead;
    if (between > 0) {
      // Spread items: the leading space is cut to 1/64 px and the spacing before each item
      // rounded to 1/64 px as a whole, as browsers do, counting from the physical start.
      cursor = layout_unit(lead);
      const bool rev = c.ax.main_rev;
      for (size_t j = 0; j < count; ++j) {
        Item& it = c.items[rev ? l.end - 1 - j : l.begin + j];
        cursor += rev ? it.m_me : it.m_ms;
        const float at = cursor + nearest_unit(float(j) * between);
        it.off_main = rev ? c.cmain - at - it.target : at;
        cursor += it.target + (rev ? it.m_ms : it.m_me) + c.gap_main;
      }
      continue;
    }
    for (size_t i = l.begin; i < l.end; ++i) {
      Item& it = c.items[i];
      cursor += it.m_ms + (it.a_ms ? per_auto : 0.0f);
      it.off_main = cursor;
      cursor += it.target + it.m_me + (it.a_me ? per_auto : 0.0f) + c.gap_main + between;
    }
  }
}

// The items' final layouts at their used sizes, at their physical positions.
[[gnu::noinline]] void place_items(FlexContext& c) {
  const FlowAxes& ax = c.ax;
  for (Item& it : c.items) {
    const Size<float> sz = ax.make(it.target, it.target_cross);
    const Avail a =
        ax.make(AvailableSpace::definite(it.target), AvailableSpace::definite(it.target_cross));
    // A row item's height is definite when stretched or set; a column item's when the
    // container's height was, or when its flex basis is a length (or auto with a set height).
    const bool kept = c.keeps_ratio_layout(it) && it.target_cross == it.hyp_cross;
    // A column item's height from its ratio is definite for what it holds (not the ratio's
    // height at a width stretched afterwards).
    const bool ratio_main =
        !ax.row && c.e.briefs[it.node].aspect > 0 && c.e.briefs[it.node].auto_height();
    const bool h_indef = ax.row ? kept || !(it.stretches() || it.size_cross)
                                : !ratio_main && !c.column_height_definite(it);
    Size<float> got;
    if (ax.row && h_indef && c.e.boxes[it.node].child_count > 0 && c.e.wrapping_columns(it.node)) {
      // Wrapping columns break only at a definite height: laid out as their height was measured.
      got = c.e.place(it.node, OptSize{it.target, std::nullopt}, c.pct,
                      Avail{AvailableSpace::definite(it.target), AvailableSpace::max_content()});
    } else {
      got = c.e.place(it.node, OptSize{sz.width, sz.height}, c.pct, a, h_indef);
    }
    Layout& lay = c.e.boxes[it.node].unrounded;
    lay.size = got;
    lay.location = ax.physical(it.off_main, it.off_cross, got, c.cmain, c.ccross, c.pb);
  }
}

// Absolute children, each at its static position: where it would sit as the only item.
[[gnu::noinline]] void place_absolute(FlexContext& c, Size<float> outer, Rect4<float> border) {
  struct FlexStatic final : StaticPosFn {
    Engine& e;
    const Style& s;
    FlowAxes ax;
    AlignItems align_items;
    float cmain, ccross;
    Rect4<float> pb;
    FlexStatic(const FlexContext& c)
        : e(c.e),
          s(c.style()),
          ax(c.ax),
          align_items(c.align_items),
          cmain(c.cmain),
          ccross(c.ccross),
          pb(c.pb) {}
    Point<float> at(uint32_t, uint32_t child, Size<float> sz, Rect4<float> m) override {
      JustifyContent v = ax.main_value(s.justify_content.value_or(JustifyContent::FlexStart));
      if (v == JustifyContent::SpaceBetween) v = JustifyContent::FlexStart;
      if (v == JustifyContent::SpaceAround || v == JustifyContent::SpaceEvenly)
        v = JustifyContent::Center;
      float lead, between;
      distribute(v, cmain - ax.main(sz) - ax.main_sum(m), 1, lead, between);
      const AlignItems al = ax.cross_value(e.nodes[child].style.align_self.value_or(align_items));
      const float offc = align_offset(al, ccross - ax.cross(sz) - ax.cross_sum(m));
      return ax.physical(lead + FlowAxes::side(m, ax.main_start()),
                         offc + FlowAxes::side(m, ax.cross_start()), sz, cmain, ccross, pb);
    }
  } st(c);
  layout_absolute(c.e, c.n, outer, border, st);
}

// The steps, kept out of line: their caller's frame lies on the recursion's path, once per
// level of the tree, and inlined steps would all add their locals to it. Called last by
// compute_flex, which built the context in the arena, so that its frame is off the path too;
// the context is given back at the end.
[[gnu::noinline]] Size<float> flex_steps(FlexContext& c, Rect4<float> border) {
  const LevelRelease<FlexContext> release(c.e.levels, c);
  collect_items(c);
  base_sizes(c);
  collect_lines(c);
  container_main_size(c);
  for (const Line& l : c.lines) resolve_flexible_lengths(c, l);
  hypothetical_cross_sizes(c);
  line_cross_sizes(c);
  container_cross_size(c);
  const Size<float> outer = c.ax.make(c.cmain + c.ax.main(c.pbs()), c.ccross + c.ax.cross(c.pbs()));
  // Only a final layout needs the lines packed and the items aligned.
  if (!c.perform) return outer;
  pack_lines(c);
  stretch_items(c);
  align_cross(c);
  justify_lines(c);
  place_items(c);
  if (c.any_absolute) place_absolute(c, outer, border);
  return outer;
}

}  // namespace

Size<float> Engine::compute_flex(uint32_t n, OptSize known, OptSize min, OptSize max,
                                 Rect4<float> pb, Rect4<float> border, Avail avail, bool perform,
                                 OptF definite_h, float* extent) {
  return flex_steps(level_record<FlexContext>(levels, *this, n, known, min, max, pb, avail, perform,
                                              definite_h, extent),
                    border);
}

}  // namespace platform::layout::detail
