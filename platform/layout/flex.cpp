// Flex layout after the CSS flexible box algorithm: base sizes, line breaking, resolving
// flexible lengths with freezing, cross sizes with stretching, auto margins, justify and align
// values, multi-line packing, reverse directions and the static position of absolute children.
//
// Positions are worked out in flow-relative terms (distance from the main-start and
// cross-start content edges) and turned into physical ones at the end.
#include <algorithm>
#include <cmath>

#include "platform/layout/engine.hpp"

namespace platform::layout::detail {

namespace {



using Line = FlexLine;

// Leading space and extra space between items for a distribution value.
void distribute(AlignContent v, float free, size_t n, float& lead, float& between) {
  lead = 0;
  between = 0;
  switch (v) {
    case AlignContent::FlexStart:
    case AlignContent::Start:
    case AlignContent::Stretch: break;
    case AlignContent::FlexEnd:
    case AlignContent::End: lead = free; break;
    case AlignContent::Center: lead = free / 2; break;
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

// `start` and `end` follow the container's direction, `flex-start`/`flex-end` the flow's.
AlignContent flow_relative(AlignContent v, bool reversed) {
  if (!reversed) return v;
  if (v == AlignContent::Start) return AlignContent::FlexEnd;
  if (v == AlignContent::End) return AlignContent::FlexStart;
  return v;
}
AlignItems flow_relative(AlignItems v, bool reversed) {
  if (v == AlignItems::Baseline) v = AlignItems::Start;
  if (!reversed) return v;
  if (v == AlignItems::Start) return AlignItems::FlexEnd;
  if (v == AlignItems::End) return AlignItems::FlexStart;
  return v;
}

float align_offset(AlignItems v, float free) {
  switch (v) {
    case AlignItems::End:
    case AlignItems::FlexEnd: return free;
    case AlignItems::Center: return free / 2;
    default: return 0;
  }
}

struct Axes {
  bool row, main_rev, cross_rev;
  template <class T>
  T& main(Size<T>& s) const { return row ? s.width : s.height; }
  template <class T>
  T& cross(Size<T>& s) const { return row ? s.height : s.width; }
  template <class T>
  T main(const Size<T>& s) const { return row ? s.width : s.height; }
  template <class T>
  T cross(const Size<T>& s) const { return row ? s.height : s.width; }
  template <class T>
  Size<T> make(T main, T cross) const { return row ? Size<T>{main, cross} : Size<T>{cross, main}; }
};

}  // namespace

Size<float> Engine::compute_flex(uint32_t n, OptSize known, OptSize min, OptSize max, Rect4<float> pb,
                                 Rect4<float> border, Avail avail, bool perform, OptF definite_h,
                                 float* extent) {
  const Style& s = nodes[n].style;
  const FlexDirection dir = s.flex_direction;
  const Axes ax{dir == FlexDirection::Row || dir == FlexDirection::RowReverse,
                dir == FlexDirection::RowReverse || dir == FlexDirection::ColumnReverse,
                s.flex_wrap == FlexWrap::WrapReverse};
  const bool wrap = s.flex_wrap != FlexWrap::NoWrap;
  const Size<float> pbs{pb.left + pb.right, pb.top + pb.bottom};
  // Physical start padding+border per axis.
  const float pb_main_start = ax.row ? (ax.main_rev ? pb.right : pb.left) : (ax.main_rev ? pb.bottom : pb.top);
  const float pb_cross_start = ax.row ? (ax.cross_rev ? pb.bottom : pb.top) : (ax.cross_rev ? pb.right : pb.left);

  OptSize inner{known.width ? OptF(std::max(0.0f, *known.width - pbs.width)) : std::nullopt,
                known.height ? OptF(std::max(0.0f, *known.height - pbs.height)) : std::nullopt};
  // What percentages inside resolve against: a height from content is not definite.
  const OptSize pct{inner.width, definite_h ? OptF(std::max(0.0f, *definite_h - pbs.height)) : std::nullopt};
  const OptF inner_main = ax.main(inner);
  OptF inner_cross = ax.cross(inner);
  // Percentage gaps resolve against a definite size only, as the browsers do.
  const float gap_main = std::max(0.0f, resolve_or0(ax.row ? s.gap.width : s.gap.height, ax.main(pct)));
  const float gap_cross = std::max(0.0f, resolve_or0(ax.row ? s.gap.height : s.gap.width, ax.cross(pct)));
  const AlignItems align_items = s.align_items.value_or(AlignItems::Stretch);

  // Space offered to items in the cross axis when the container's cross size is not known.
  const AvailableSpace avail_cross_inner =
      inner_cross ? AvailableSpace::definite(*inner_cross) : shrink(ax.cross(avail), ax.cross(pbs));

  // Collect in-flow items.
  Frame<Item> items(scratch.items, boxes.size());
  bool any_absolute = false;
  // The children's records lie apart in memory; ask for their caches early.
  for (uint32_t i = 0; i < boxes[n].child_count; ++i) {
    __builtin_prefetch(&caches[kids(n)[i]]);
    __builtin_prefetch(&fixed[kids(n)[i]]);
  }
  for (uint32_t i = 0; i < boxes[n].child_count; ++i) {
    const uint32_t ch = kids(n)[i];
    const Brief& cs = briefs[ch];
    if (cs.display == Display::None) {
      if (perform) hide_subtree(ch);
      continue;
    }
    if (cs.position == Position::Absolute) {
      any_absolute = true;
      continue;
    }
    Item& it = items.emplace_back();
    it.node = ch;
    Resolved tmp;
    const Resolved& r = resolved(ch, pct, tmp);
    const OptSize& sz = r.size;
    const OptSize& mn = r.min;
    const OptSize& mx = r.max;
    // A ratio turns a definite cross size into a main size; the cross size follows the
    // final main size instead.
    OptSize szz = sz;
    if (cs.aspect > 0) {
      const float ar = cs.aspect;
      // The size transferred is the one after its own min and max.
      if (ax.row && szz.height && !szz.width)
        it.transferred_main = clamp_size(*szz.height, mn.height, mx.height) * ar;
      if (!ax.row && szz.width && !szz.height) it.transferred_main = clamp_size(*szz.width, mn.width, mx.width) / ar;
    }
    it.size_main = ax.main(szz);
    it.size_cross = ax.cross(szz);
    it.cross_auto = ax.row ? cs.auto_height() : cs.auto_width();
    it.min_main = ax.main(mn);
    it.max_main = ax.main(mx);
    it.min_cross = ax.cross(mn);
    it.max_cross = ax.cross(mx);
    const Rect4<float>& m = r.margin;
    const Rect4<float>& cpb = r.pb;
    it.pb_main = ax.row ? cpb.left + cpb.right : cpb.top + cpb.bottom;
    it.pb_cross = ax.row ? cpb.top + cpb.bottom : cpb.left + cpb.right;
    if (ax.row) {
      it.m_ms = ax.main_rev ? m.right : m.left;
      it.m_me = ax.main_rev ? m.left : m.right;
      it.a_ms = cs.auto_margin(ax.main_rev ? 1 : 0);
      it.a_me = cs.auto_margin(ax.main_rev ? 0 : 1);
      it.m_cs = ax.cross_rev ? m.bottom : m.top;
      it.m_ce = ax.cross_rev ? m.top : m.bottom;
      it.a_cs = cs.auto_margin(ax.cross_rev ? 3 : 2);
      it.a_ce = cs.auto_margin(ax.cross_rev ? 2 : 3);
    } else {
      it.m_ms = ax.main_rev ? m.bottom : m.top;
      it.m_me = ax.main_rev ? m.top : m.bottom;
      it.a_ms = cs.auto_margin(ax.main_rev ? 3 : 2);
      it.a_me = cs.auto_margin(ax.main_rev ? 2 : 3);
      it.m_cs = ax.cross_rev ? m.right : m.left;
      it.m_ce = ax.cross_rev ? m.left : m.right;
      it.a_cs = cs.auto_margin(ax.cross_rev ? 1 : 0);
      it.a_ce = cs.auto_margin(ax.cross_rev ? 0 : 1);
    }
    it.align = flow_relative(cs.align_self.value_or(align_items), ax.cross_rev);
    it.grow = std::isfinite(cs.flex_grow) ? std::max(0.0f, cs.flex_grow) : 0.0f;
    it.shrink = std::isfinite(cs.flex_shrink) ? std::max(0.0f, cs.flex_shrink) : 0.0f;
  }

  // The cross size an item is given while its main size is worked out (stretch into a
  // definite single line, its own definite size, or none).
  auto cross_known_for = [&](const Item& it) -> OptF {
    if (it.size_cross) return std::max(clamp_size(*it.size_cross, it.min_cross, it.max_cross), it.pb_cross);
    // A row's height counts only when definite: only a ratio reads it there.
    const OptF line = ax.row ? pct.height : inner_cross;
    if (it.stretches() && line && !wrap) return it.stretched_cross(*line);
    return std::nullopt;
  };
  auto cross_avail_for = [&](const Item& it) { return shrink(avail_cross_inner, it.outer_cross_margins()); };
  // Content main size: max-content width for rows, the height at the item's width for columns.
  auto content_main_of = [&](const Item& it, bool min_content, OptF ck) __attribute__((always_inline)) -> float {
    if (ax.row) {
      // Wrapping columns break at a percentage height or at the height they are stretched to;
      // intrinsic widths see neither.
      if (!min_content && boxes[it.node].child_count > 0 && wrapping_columns(it.node)) {
        OptF h;
        if (it.size_cross && nodes[it.node].style.size.height.kind == Dimension::Kind::Percent)
          h = std::max(clamp_size(*it.size_cross, it.min_cross, it.max_cross), it.pb_cross);
        else if (!it.size_cross)
          h = cross_known_for(it);
        Resolved tmp;
        if (h) return columns_width(it.node, resolved(it.node, pct, tmp), h, h);
      }
      return content_width(it.node, min_content, inner.width);
    }
    const Avail a = ax.make(AvailableSpace::max_content(), cross_avail_for(it));
    // Wrapping columns of set height are as tall as their longest column at it, at min-content.
    if (min_content && it.size_main && ck && boxes[it.node].child_count > 0 && wrapping_columns(it.node)) {
      Resolved tmp;
      const Resolved& r = resolved(it.node, pct, tmp);
      const float h = std::max(clamp_size(*it.size_main, it.min_main, it.max_main), it.pb_main);
      float extent = 0;
      (void)compute_flex(it.node, OptSize{*ck, std::nullopt}, r.min, OptSize{r.max.width, h}, r.pb, Rect4<float>{}, a,
                         false, h, &extent);
      return extent + it.pb_main;
    }
    // While the container is laid out, sizing an item lays it out too: the final layout keeps
    // that result when the item ends at the size it asked for.
    return layout_node(it.node, ax.make<OptF>(std::nullopt, ck), pct, a, perform ? Mode::Speculate : Mode::Size, true)
        .height;
  };
  // With a ratio a known cross size gives the main size; as a minimum, never less than the
  // content. Without one, the content is bounded by the cross limits through the ratio (the
  // least cross size being its minimum, or its padding and border).
  auto ratio_content_main = [&](const Item& it, bool min_content, float ar) -> float {
    const OptF ck = cross_known_for(it);
    const float to_main = ax.row ? ar : 1.0f / ar;
    if (ck && !min_content) return *ck * to_main;
    const float v = content_main_of(it, min_content, ck);
    const OptF hi = it.max_cross ? OptF(*it.max_cross * to_main) : std::nullopt;
    // A row item's known height is not capped by its maximum height, as browsers do it.
    if (ck) return ax.row ? std::max(v, *ck * ar) : clamp_size(std::max(v, *ck / ar), std::nullopt, hi);
    return clamp_size(v, std::max(it.min_cross.value_or(0.0f), it.pb_cross) * to_main, hi);
  };
  // Content main size: max-content width for rows, the height at the item's width for columns.
  auto content_main = [&](const Item& it, bool min_content) __attribute__((always_inline)) -> float {
    if (const float ar = briefs[it.node].aspect; ar > 0) return ratio_content_main(it, min_content, ar);
    return content_main_of(it, min_content, ax.row ? std::nullopt : cross_known_for(it));
  };

  // Flex base sizes and hypothetical main sizes.
  for (Item& it : items) {
    const Brief& cs = briefs[it.node];
    // A column item without a ratio has one content height, its min- and max-content alike.
    const bool one_content = !ax.row && cs.aspect == 0;
    std::optional<float> content_max;
    OptF b = resolve(cs.flex_basis, ax.main(pct));
    if (!b && cs.flex_basis.is_auto()) b = it.size_main ? it.size_main : it.transferred_main;
    if (!b) content_max = content_main(it, false);
    it.basis = std::max(b ? *b : *content_max, it.pb_main);
    OptF lo = it.min_main;
    if (!lo) {
      if (!cs.scroller()) {
        float suggestion = one_content && content_max ? *content_max : content_main(it, true);
        if (it.max_main) suggestion = std::min(suggestion, *it.max_main);
        if (it.size_main) suggestion = std::min(suggestion, *it.size_main);
        lo = suggestion;
      }
    }
    it.min_eff = std::max(lo.value_or(0.0f), it.pb_main);
    it.hyp_main = std::max(clamp_size(it.basis, it.min_eff, it.max_main), it.pb_main);
  }

  // Lines.
  OptF break_at = inner_main;
  // A maximum main size breaks the lines, but never below the minimum (which wins over it).
  if (!break_at && ax.main(max))
    break_at = std::max(0.0f, std::max(*ax.main(max), ax.main(min).value_or(0.0f)) - ax.main(pbs));
  if (!break_at) {
    const AvailableSpace am = ax.main(avail);
    if (am.kind == AvailableSpace::Kind::MinContent) break_at = 0.0f;
  }
  Frame<Line> lines(scratch.lines, boxes.size());
  {
    size_t b = 0;
    float used = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      const float outer = items[i].hyp_main + items[i].outer_main_margins();
      if (wrap && break_at && i > b && used + gap_main + outer > *break_at + 1e-4f) {
        lines.push_back({b, i});
        b = i;
        used = 0;
      }
      used += (i > b ? gap_main : 0.0f) + outer;
    }
    lines.push_back({b, items.size()});
  }

  // The container's main size.
  float cmain;
  if (inner_main) {
    cmain = *inner_main;
  } else {
    float longest = 0;
    for (const Line& l : lines) {
      float sum = 0;
      for (size_t i = l.begin; i < l.end; ++i) sum += items[i].hyp_main + items[i].outer_main_margins();
      if (l.end > l.begin) sum += gap_main * float(l.end - l.begin - 1);
      longest = std::max(longest, sum);
    }
    if (extent && !ax.row) *extent = longest;
    cmain = std::max(clamp_size(longest + ax.main(pbs), ax.main(min), ax.main(max)), ax.main(pbs)) - ax.main(pbs);
  }

  // Resolve flexible lengths per line.
  for (const Line& l : lines) {
    float sum_hyp = 0;
    const float gaps = l.end > l.begin ? gap_main * float(l.end - l.begin - 1) : 0.0f;
    for (size_t i = l.begin; i < l.end; ++i) sum_hyp += items[i].hyp_main + items[i].outer_main_margins();
    const bool growing = sum_hyp + gaps < cmain;
    for (size_t i = l.begin; i < l.end; ++i) {
      Item& it = items[i];
      it.frozen = false;
      it.target = it.hyp_main;
      if ((growing ? it.grow : it.shrink) == 0.0f || (growing && it.basis > it.hyp_main) ||
          (!growing && it.basis < it.hyp_main))
        it.frozen = true;
    }
    auto free_space = [&] {
      float used = gaps;
      for (size_t i = l.begin; i < l.end; ++i)
        used += (items[i].frozen ? items[i].target : items[i].basis) + items[i].outer_main_margins();
      return cmain - used;
    };
    const float initial_free = free_space();
    // Factors near the float limit would sum to infinity: only their ratios matter, so huge
    // ones are scaled down to at most 1 (their sum then stays above 1, as it was).
    float factor_scale = 1.0f;
    {
      float top = 0;
      for (size_t i = l.begin; i < l.end; ++i) top = std::max(top, growing ? items[i].grow : items[i].shrink);
      if (top > 1e30f) factor_scale = 1.0f / top;
    }
    const auto grow_of = [&](const Item& it) { return it.grow * factor_scale; };
    const auto shrink_of = [&](const Item& it) { return it.shrink * factor_scale; };
    for (int guard = 0; guard < 64; ++guard) {
      bool any = false;
      float sum_factor = 0, sum_scaled = 0;
      for (size_t i = l.begin; i < l.end; ++i) {
        if (items[i].frozen) continue;
        any = true;
        sum_factor += growing ? grow_of(items[i]) : shrink_of(items[i]);
        sum_scaled += shrink_of(items[i]) * std::max(0.0f, items[i].basis - items[i].pb_main);
      }
      if (!any) break;
      float free = free_space();
      if (sum_factor < 1.0f) {
        const float scaled = initial_free * sum_factor;
        if (std::abs(scaled) < std::abs(free)) free = scaled;
      }
      for (size_t i = l.begin; i < l.end; ++i) {
        Item& it = items[i];
        if (it.frozen) continue;
        if (growing) {
          it.target = it.basis + (sum_factor > 0 ? free * (grow_of(it) / sum_factor) : 0.0f);
        } else if (sum_scaled > 0) {
          const float ratio = shrink_of(it) * std::max(0.0f, it.basis - it.pb_main) / sum_scaled;
          it.target = it.basis + free * ratio;
        } else {
          it.target = it.basis;
        }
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
        if (total_violation == 0.0f || (total_violation > 0 && v > 0) || (total_violation < 0 && v < 0))
          it.frozen = true;
      }
      if (total_violation == 0.0f) break;
    }
  }

  // Hypothetical cross sizes. A single line of known cross size stretches its auto items to
  // that size whatever their content, so they need no measuring.
  for (Item& it : items) {
    if (!wrap && inner_cross && it.stretches()) {
      it.hyp_cross = 0;
      continue;
    }
    if (OptF ck = cross_known_for(it); ck && it.size_cross) {
      it.hyp_cross = *ck;
      continue;
    }
    OptSize k = ax.make<OptF>(it.target, std::nullopt);
    // A row item's height at a given width does not depend on the space below it; asking
    // without it lets the sizing and the final pass share cache entries.
    const Avail a = ax.make(AvailableSpace::definite(it.target),
                            ax.row ? AvailableSpace::max_content() : cross_avail_for(it));
    it.hyp_cross = ax.cross(layout_node(it.node, k, pct, a, perform ? Mode::Speculate : Mode::Size));
  }

  // Line cross sizes and the container's cross size.
  if (!wrap && inner_cross) {
    lines[0].cross = *inner_cross;
    if (extent) {
      // Stretched items were not measured: they reach the line, or their own minimum.
      float reach = 0;
      for (const Item& it : items) {
        const float c = it.stretches() ? it.stretched_cross(*inner_cross) : it.hyp_cross;
        reach = std::max(reach, c + it.outer_cross_margins());
      }
      *extent = reach;
    }
  } else {
    for (Line& l : lines) {
      l.cross = 0;
      for (size_t i = l.begin; i < l.end; ++i)
        l.cross = std::max(l.cross, items[i].hyp_cross + items[i].outer_cross_margins());
    }
  }
  float ccross;
  if (inner_cross) {
    ccross = *inner_cross;
  } else {
    float sum = 0;
    for (const Line& l : lines) sum += l.cross;
    sum += gap_cross * float(lines.size() - 1);
    ccross = std::max(clamp_size(sum + ax.cross(pbs), ax.cross(min), ax.cross(max)), ax.cross(pbs)) - ax.cross(pbs);
    if (!wrap) lines[0].cross = ccross;
  }

  // Pack lines (multi-line containers only).
  {
    float sum = 0;
    for (const Line& l : lines) sum += l.cross;
    sum += gap_cross * float(lines.size() - 1);
    float free = ccross - sum;
    AlignContent ac = flow_relative(s.align_content.value_or(AlignContent::Stretch), ax.cross_rev);
    if (!wrap) ac = AlignContent::FlexStart;
    if (ac == AlignContent::Stretch && free > 0) {
      for (Line& l : lines) l.cross += free / float(lines.size());
      free = 0;
    }
    // Overflowing distributions: space-between packs at flex-start, the others at start (safe centre).
    if (free < 0 && ac == AlignContent::SpaceBetween) ac = AlignContent::FlexStart;
    if (free < 0 && (ac == AlignContent::SpaceAround || ac == AlignContent::SpaceEvenly))
      ac = flow_relative(AlignContent::Start, ax.cross_rev);
    float lead, between;
    distribute(ac, free, lines.size(), lead, between);
    float off = lead;
    for (Line& l : lines) {
      l.off = off;
      off += l.cross + gap_cross + between;
    }
  }

  // Whether a line offers an item more cross space than its hypothetical size was fitted
  // into: only then can its fit-content size grow.
  auto line_widens = [&](const Item& it, const Line& l) {
    const AvailableSpace a = cross_avail_for(it);
    if (a.kind == AvailableSpace::Kind::MaxContent) return false;
    return !a.is_definite() || a.value < l.cross - it.outer_cross_margins();
  };

  // Stretch, then place items in each line.
  const JustifyContent jc = flow_relative(s.justify_content.value_or(JustifyContent::FlexStart), ax.main_rev);
  for (const Line& l : lines) {
    for (size_t i = l.begin; i < l.end; ++i) {
      Item& it = items[i];
      if (it.stretches())
        it.target_cross = it.stretched_cross(l.cross);
      else if (perform && !ax.row && wrap && it.cross_auto && line_widens(it, l))
        // In a multi-line column an auto width fits the line's width, not the container's.
        it.target_cross = ax.cross(layout_node(
            it.node, ax.make<OptF>(it.target, std::nullopt), pct,
            ax.make(AvailableSpace::definite(it.target),
                    AvailableSpace::definite(std::max(0.0f, l.cross - it.outer_cross_margins()))),
            Mode::Size));
      else
        it.target_cross = it.hyp_cross;
      // Cross axis: auto margins first, then align-self.
      float free = l.cross - it.target_cross - it.outer_cross_margins();
      float cs = it.m_cs;
      if (it.a_cs || it.a_ce) {
        if (free > 0) cs += it.a_cs && it.a_ce ? free / 2 : it.a_cs ? free : 0.0f;
      } else {
        cs += align_offset(it.align, free);
      }
      it.off_cross = l.off + cs;
    }
    // Main axis: auto margins take free space before justify-content.
    float used = 0;
    int autos = 0;
    for (size_t i = l.begin; i < l.end; ++i) {
      used += items[i].target + items[i].outer_main_margins();
      autos += int(items[i].a_ms) + int(items[i].a_me);
    }
    const size_t count = l.end - l.begin;
    if (count > 1) used += gap_main * float(count - 1);
    float free = cmain - used;
    float lead = 0, between = 0, per_auto = 0;
    // Auto margins take positive free space; with none to take they count as zero.
    if (autos > 0 && free > 0) {
      per_auto = free / float(autos);
    } else {
      JustifyContent v = jc;
      if (v == JustifyContent::SpaceBetween && (free < 0 || count < 2)) v = JustifyContent::FlexStart;
      if ((v == JustifyContent::SpaceAround || v == JustifyContent::SpaceEvenly) && count < 2 && free > 0)
        v = JustifyContent::Center;
      // Overflowing distributions: space-between packs at flex-start, the others at start (safe centre).
      if ((v == JustifyContent::SpaceAround || v == JustifyContent::SpaceEvenly) && free < 0)
        v = flow_relative(JustifyContent::Start, ax.main_rev);
      distribute(v, free, count, lead, between);
    }
    float cursor = lead;
    for (size_t i = l.begin; i < l.end; ++i) {
      Item& it = items[i];
      cursor += it.m_ms + (it.a_ms ? per_auto : 0.0f);
      it.off_main = cursor;
      cursor += it.target + it.m_me + (it.a_me ? per_auto : 0.0f) + gap_main + between;
    }
  }

  const Size<float> outer = ax.make(cmain + ax.main(pbs), ccross + ax.cross(pbs));
  if (!perform) return outer;

  const float content_main_len = cmain, content_cross_len = ccross;
  for (Item& it : items) {
    const Size<float> sz = ax.make(it.target, it.target_cross);
    const Avail a = ax.make(AvailableSpace::definite(it.target), AvailableSpace::definite(it.target_cross));
    // A row item's height is definite when stretched or set; a column item's when the
    // container's height was, or when its flex basis is a length (or auto with a set height).
    const bool stretched = it.stretches();
    const Dimension fb = briefs[it.node].flex_basis;
    const bool h_indef = ax.row ? !(stretched || it.size_cross)
                                : !(definite_h || (fb.kind == Dimension::Kind::Length && std::isfinite(fb.value)) ||
                                    (fb.is_auto() && it.size_main));
    const Size<float> got = place(it.node, OptSize{sz.width, sz.height}, pct, a, h_indef);
    const float gm = ax.main(got), gc = ax.cross(got);
    const float pm = ax.main_rev ? content_main_len - it.off_main - gm : it.off_main;
    const float pc = ax.cross_rev ? content_cross_len - it.off_cross - gc : it.off_cross;
    Layout& lay = boxes[it.node].unrounded;
    lay.size = got;
    // pb_main_start is the physical start edge; flow offsets were measured from the flow start.
    const float phys_main_start = ax.row ? pb.left : pb.top;
    const float phys_cross_start = ax.row ? pb.top : pb.left;
    (void)pb_main_start;
    (void)pb_cross_start;
    lay.location = ax.row ? Point<float>{phys_main_start + pm, phys_cross_start + pc}
                          : Point<float>{phys_cross_start + pc, phys_main_start + pm};
  }

  if (!any_absolute) return outer;

  // Absolute children: static position as if each were the only item.
  struct FlexStatic final : StaticPosFn {
    const Axes& ax;
    const Style& s;
    Rect4<float> pb;
    float cmain, ccross;
    AlignItems align_items;
    Engine& e;
    FlexStatic(const Axes& a, const Style& st, Rect4<float> p, float cm, float cc, AlignItems ai, Engine& en)
        : ax(a), s(st), pb(p), cmain(cm), ccross(cc), align_items(ai), e(en) {}
    Point<float> at(uint32_t, uint32_t child, Size<float> sz, Rect4<float> m) override {
      const Style& cs = e.nodes[child].style;
      const float om = ax.row ? m.left + m.right : m.top + m.bottom;
      const float oc = ax.row ? m.top + m.bottom : m.left + m.right;
      JustifyContent v = flow_relative(s.justify_content.value_or(JustifyContent::FlexStart), ax.main_rev);
      if (v == JustifyContent::SpaceBetween) v = JustifyContent::FlexStart;
      if (v == JustifyContent::SpaceAround || v == JustifyContent::SpaceEvenly) v = JustifyContent::Center;
      float lead, between;
      const float free_m = cmain - ax.main(sz) - om;
      distribute(v, free_m, 1, lead, between);
      AlignItems al = flow_relative(cs.align_self.value_or(align_items), ax.cross_rev);
      const float free_c = ccross - ax.cross(sz) - oc;
      const float offc = align_offset(al, free_c);
      const float ms = ax.row ? (ax.main_rev ? m.right : m.left) : (ax.main_rev ? m.bottom : m.top);
      const float cs0 = ax.row ? (ax.cross_rev ? m.bottom : m.top) : (ax.cross_rev ? m.right : m.left);
      const float fm = lead + ms, fc = offc + cs0;
      const float pm = ax.main_rev ? cmain - fm - ax.main(sz) : fm;
      const float pc = ax.cross_rev ? ccross - fc - ax.cross(sz) : fc;
      const float main_start = ax.row ? pb.left : pb.top;
      const float cross_start = ax.row ? pb.top : pb.left;
      return ax.row ? Point<float>{main_start + pm, cross_start + pc} : Point<float>{cross_start + pc, main_start + pm};
    }
  } st(ax, s, pb, cmain, ccross, align_items, *this);
  layout_absolute(*this, n, outer, border, st);
  return outer;
}

}  // namespace platform::layout::detail
