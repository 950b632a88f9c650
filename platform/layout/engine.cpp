// Dispatch with caching, intrinsic widths, leaf measuring and absolutely positioned boxes.
//
// Widths are settled before heights, as in CSS: a box whose width is neither given nor
// imposed by its parent takes its fit-content width (available width clamped between its
// min-content and max-content widths); its height then follows from laying out at that width.
#include <algorithm>
#include <limits>

#include "platform/layout/engine.hpp"

namespace platform::layout::detail {

namespace {

std::optional<float> aspect(const Style& s) {
  if (s.aspect_ratio && std::isfinite(*s.aspect_ratio) && *s.aspect_ratio > 0)
    return s.aspect_ratio;
  return std::nullopt;
}

bool pct(Dimension d) { return d.kind == Dimension::Kind::Percent; }
bool pct(LengthPercentage d) { return d.kind == LengthPercentage::Kind::Percent; }

}  // namespace

namespace {
// Borders are drawn in whole device pixels: a width of a pixel or more floors to whole
// pixels, a thinner one that is not zero takes a whole pixel.
float snap_border(float w) {
  if (!(w > 0)) return 0.0f;
  return w < 1 ? 1.0f : std::floor(w);
}
}  // namespace

Rect4<float> resolve_border(const Rect4<LengthPercentage>& b, OptF parent_w) {
  // A length is snapped as given: cut to 1/64 px first, a thin one would vanish.
  const auto side = [&](LengthPercentage l) {
    if (!std::isfinite(l.value)) return 0.0f;
    return snap_border(l.kind == LengthPercentage::Kind::Length ? l.value
                                                                : resolve_or0(l, parent_w));
  };
  return {side(b.left), side(b.right), side(b.top), side(b.bottom)};
}

Rect4<float> resolve_border(const Style& s, OptF parent_w) {
  return resolve_border(s.border, parent_w);
}

Rect4<float> padding_border(const Rect4<LengthPercentage>& padding,
                            const Rect4<LengthPercentage>& border, OptF parent_w) {
  const Rect4<float> p = resolve_rect(padding, parent_w);
  const Rect4<float> b = resolve_border(border, parent_w);
  return {std::max(0.0f, p.left) + b.left, std::max(0.0f, p.right) + b.right,
          std::max(0.0f, p.top) + b.top, std::max(0.0f, p.bottom) + b.bottom};
}

void move_by_insets(Point<float>& at, const Style& s, OptSize cb) {
  const OptF l = resolve(s.inset.left, cb.width), r = resolve(s.inset.right, cb.width);
  const OptF t = resolve(s.inset.top, cb.height), b = resolve(s.inset.bottom, cb.height);
  at.x += l ? *l : r ? -*r : 0.0f;
  at.y += t ? *t : b ? -*b : 0.0f;
}

float transfer_height_limits(float w, const Resolved& r, float ratio) {
  const float pbh = r.pb.top + r.pb.bottom;
  return clamp_size(w, std::max(r.min.height.value_or(0.0f), pbh) * ratio,
                    r.max.height ? OptF(*r.max.height * ratio) : std::nullopt);
}

Resolved resolve_box(const Style& s, OptSize parent) {
  Resolved r;
  r.size = {resolve(s.size.width, parent.width), resolve(s.size.height, parent.height)};
  // A minimum's percentage of an indefinite size counts as 0, not as auto: it leaves no
  // automatic minimum.
  const auto min_of = [](Dimension d, OptF ref) {
    return d.kind == Dimension::Kind::Percent && std::isfinite(d.value) && !ref ? OptF(0.0f)
                                                                                : resolve(d, ref);
  };
  r.min = {min_of(s.min_size.width, parent.width), min_of(s.min_size.height, parent.height)};
  r.max = {resolve(s.max_size.width, parent.width), resolve(s.max_size.height, parent.height)};
  r.pb = padding_border(s.padding, s.border, parent.width);
  r.margin = resolve_margin(s.margin, parent.width);
  return r;
}

Brief make_brief(const Style& s) {
  Brief b;
  b.display = s.display;
  b.position = s.position;
  b.align_self = s.align_self;
  b.justify_self = s.justify_self;
  const auto scroll = [](Overflow o) { return o == Overflow::Hidden || o == Overflow::Scroll; };
  // A visible axis beside one that scrolls scrolls too; clip never does.
  const auto scrolls = [&](Overflow o, Overflow other) {
    return scroll(o) || (o == Overflow::Visible && scroll(other));
  };
  b.bits = uint16_t(
      uint16_t(s.margin.left.is_auto()) | uint16_t(s.margin.right.is_auto()) << 1 |
      uint16_t(s.margin.top.is_auto()) << 2 | uint16_t(s.margin.bottom.is_auto()) << 3 |
      uint16_t(is_auto_or_bad(s.size.width)) << 4 | uint16_t(is_auto_or_bad(s.size.height)) << 5 |
      uint16_t(scroll(s.overflow.width) || scroll(s.overflow.height)) << 6 |
      uint16_t(scrolls(s.overflow.width, s.overflow.height)) << 8 |
      uint16_t(scrolls(s.overflow.height, s.overflow.width)) << 9);
  if (auto ar = aspect(s)) b.aspect = *ar;
  if (is_auto_or_bad(s.size.height) && s.min_size.height.is_auto() && s.max_size.height.is_auto() &&
      b.aspect == 0)
    b.bits |= uint16_t(1u << 7);
  b.flex_grow = s.flex_grow;
  b.flex_shrink = s.flex_shrink;
  b.flex_basis = s.flex_basis;
  return b;
}

bool taller_is_inert(const Style& s, std::span<const Style* const> children) {
  const bool block = block_flow(s.display);
  if (block) {
    if (s.align_content && *s.align_content != AlignContent::Start &&
        *s.align_content != AlignContent::FlexStart)
      return false;
  } else {
    if (s.flex_direction != FlexDirection::Column || s.flex_wrap != FlexWrap::NoWrap) return false;
    if (s.justify_content && *s.justify_content != JustifyContent::Start &&
        *s.justify_content != JustifyContent::FlexStart)
      return false;
  }
  for (const Style* c : children) {
    if (c->display == Display::None) continue;
    if (c->position == Position::Absolute) return false;
    if (!block && (c->flex_grow > 0 || c->margin.top.is_auto() || c->margin.bottom.is_auto()))
      return false;
  }
  return true;
}

bool uses_percent_width(const Style& s) {
  return pct(s.size.width) || pct(s.min_size.width) || pct(s.max_size.width) ||
         pct(s.padding.left) || pct(s.padding.right) || pct(s.padding.top) ||
         pct(s.padding.bottom) || pct(s.border.left) || pct(s.border.right) || pct(s.border.top) ||
         pct(s.border.bottom) || pct(s.margin.left) || pct(s.margin.right) || pct(s.margin.top) ||
         pct(s.margin.bottom) || pct(s.flex_basis) || pct(s.inset.left) || pct(s.inset.right);
}
bool uses_percent_height(const Style& s) {
  return pct(s.size.height) || pct(s.min_size.height) || pct(s.max_size.height) ||
         pct(s.flex_basis) || pct(s.inset.top) || pct(s.inset.bottom);
}

namespace {

// Whether the layout made at `e` serves a request at `k`, and the size it gives then. Each
// side is either asked the same, or was left open and settled at the value now asked, or is
// open in both with the same available space. Once a side is fixed its available space no
// longer matters. A height left open is only the same as a known one when nothing below
// resolves percentages against it, and when it breaks no lines. A box whose taller layouts are
// inert also serves a known height above the one it settled at: its children stay where they
// are.
//
// Open sides need a box whose sides do not depend on each other: no ratio, no measuring.
std::optional<Size<float>> same_layout(const CacheEntry& e, const SizeKey& k, const Box& box,
                                       bool fixed_sides, bool auto_height) {
  if ((e.key.flags | k.flags) & 16) return std::nullopt;  // a size from content
  if (e.key.parent_w != k.parent_w || e.key.parent_h != k.parent_h) return std::nullopt;
  const bool kw_open = k.known_w == kNoneBits, kh_open = k.known_h == kNoneBits;
  const bool ew_open = e.key.known_w == kNoneBits, eh_open = e.key.known_h == kNoneBits;
  if ((kw_open || kh_open) && !fixed_sides) return std::nullopt;
  Size<float> out = e.size;
  if (kw_open) {
    if (!ew_open || e.key.avail_w != k.avail_w || (e.key.flags & 3) != (k.flags & 3))
      return std::nullopt;
  } else if (ew_open ? std::bit_cast<uint32_t>(e.size.width) != k.known_w
                     : e.key.known_w != k.known_w) {
    return std::nullopt;
  }
  if (kh_open) {
    if (!eh_open || e.key.avail_h != k.avail_h || (e.key.flags >> 2 & 3) != (k.flags >> 2 & 3))
      return std::nullopt;
  } else if (!eh_open) {
    if (e.key.known_h != k.known_h) return std::nullopt;
  } else {
    // A box that reads a definite height (a grid sizing its rows against it) lays out
    // differently at the height it settled at when that height is given.
    if ((e.key.flags >> 2 & 3) == uint8_t(AvailableSpace::Kind::MinContent) ||
        box.height_breaks_lines || box.reads_definite_h)
      return std::nullopt;
    if (std::bit_cast<uint32_t>(e.size.height) != k.known_h) {
      const float h = std::bit_cast<float>(k.known_h);
      // Only a height from content is one its children fit in (a ratio's may have shrunk them).
      if (!box.taller_is_inert || box.reads_definite_h || !fixed_sides || !(h > e.size.height))
        return std::nullopt;
      out.height = h;
    }
  }
  // Bit 5: the known height is indefinite for percentages; an open height is too, unless the
  // box's own height is set.
  const bool e_indef = eh_open ? auto_height : bool(e.key.flags & 32);
  const bool k_indef = kh_open ? auto_height : bool(k.flags & 32);
  if (e_indef != k_indef && box.reads_definite_h) return std::nullopt;
  return out;
}

// The node's layout in this computation: its final cache entry and its box's size.
void keep_final(Cache& c, Box& b, const SizeKey& key, Size<float> out, uint32_t epoch) {
  c.final_valid = true;
  c.final_epoch = epoch;
  c.final_entry = {key, out};
  b.unrounded.size = out;
  b.round_dirty = true;
  c.dirty = false;
}

}  // namespace

void Engine::hide_subtree(uint32_t n) {
  boxes[n].unrounded = Layout{};
  boxes[n].round_dirty = true;
  caches[n].dirty = false;
  for (uint32_t k = 0; k < boxes[n].child_count; ++k) hide_subtree(kids(n)[k]);
}

// A box with a ratio and one known side: the other side follows through the ratio, and an
// automatic minimum keeps the content inside (clipped content too: only a scroller has none).
// `definite_h` becomes the ratio's height, which percentages inside resolve against even where
// the content makes the box taller.
void Engine::apply_ratio(uint32_t n, float ar, const Resolved& r, OptSize parent, Avail avail,
                         OptSize& known, OptF& definite_h) {
  const Style& s = nodes[n].style;
  const float pbw = r.pb.left + r.pb.right, pbh = r.pb.top + r.pb.bottom;
  if (known.width && !known.height) {
    // The ratio's height is definite, even where the content makes the box taller.
    const float ratio_h =
        std::max(clamp_size(layout_unit(*known.width / ar), r.min.height, r.max.height), pbh);
    float h = ratio_h;
    // Likewise an automatic minimum height keeps the content inside.
    if (is_auto_or_bad(s.min_size.height) && is_auto_or_bad(s.size.height) &&
        !briefs[n].scrolls_y()) {
      // The content is laid out against the ratio's height.
      float content_h;
      const OptSize lo{r.min.width, std::nullopt}, hi{r.max.width, std::nullopt};
      if (measured(n)) {
        content_h =
            layout_node(n, OptSize{known.width, std::nullopt}, parent, avail, Mode::Size, true)
                .height;
      } else if (s.display == Display::Grid) {
        content_h = compute_grid(n, OptSize{known.width, std::nullopt}, lo, hi, r.pb,
                                 Rect4<float>{}, avail, false, ratio_h, true)
                        .height;
      } else if (block_flow(s.display)) {
        content_h = compute_block(n, OptSize{known.width, std::nullopt}, lo, hi, r.pb,
                                  Rect4<float>{}, avail, false, ratio_h)
                        .height;
      } else if (s.flex_wrap == FlexWrap::NoWrap &&
                 (s.flex_direction == FlexDirection::Row ||
                  s.flex_direction == FlexDirection::RowReverse)) {
        // Items stretched to the ratio's height take it; only the others can exceed it.
        float extent = 0;
        (void)compute_flex(n, OptSize{known.width, ratio_h}, lo, hi, r.pb, Rect4<float>{}, avail,
                           false, ratio_h, &extent);
        content_h = extent + pbh;
      } else if (s.flex_wrap != FlexWrap::NoWrap && s.flex_direction != FlexDirection::Row &&
                 s.flex_direction != FlexDirection::RowReverse) {
        // Wrapping columns break at the ratio's height; the longest of them counts.
        float extent = 0;
        (void)compute_flex(n, OptSize{known.width, std::nullopt}, lo, OptSize{r.max.width, ratio_h},
                           r.pb, Rect4<float>{}, avail, false, ratio_h, &extent);
        content_h = extent + pbh;
      } else {
        content_h = compute_flex(n, OptSize{known.width, std::nullopt}, lo, hi, r.pb,
                                 Rect4<float>{}, avail, false, ratio_h)
                        .height;
      }
      h = std::max(h, clamp_size(content_h, std::nullopt, r.max.height));
    }
    known.height = std::max(h, pbh);
    // A grid lays its rows out in the height it then has, percentages included.
    definite_h = s.display == Display::Grid ? known.height : OptF(ratio_h);
  } else if (known.height && !known.width) {
    float w = clamp_size(layout_unit(*known.height * ar), r.min.width, r.max.width);
    // An automatic minimum width keeps the content from overflowing the ratio, up to the
    // maximum width.
    if (is_auto_or_bad(s.min_size.width) && is_auto_or_bad(s.size.width) &&
        !briefs[n].scrolls_x()) {
      // A leaf's own content, not its ratio's width.
      float content_w;
      if (!measured(n)) {
        // At a definite height, which the children may read.
        content_w = definite_h && boxes[n].reads_definite_h
                        ? content_widths(n, parent.width, definite_h).min
                        : content_width(n, true, parent.width);
      } else {
        content_w = leaf_min_width(n, known.height, r.pb);
      }
      w = std::max(w, clamp_size(content_w, std::nullopt, r.max.width));
    }
    known.width = std::max(w, pbw);
  }
  // A height the parent imposed from content leaves the ratio's height as the definite one;
  // a grid lays its rows out in the height it has, as above.
  if (!definite_h && known.width && !r.size.height)
    definite_h =
        s.display == Display::Grid && known.height
            ? known.height
            : OptF(std::max(clamp_size(layout_unit(*known.width / ar), r.min.height, r.max.height),
                            pbh));
}

// Sizing from content: the node's own height and minimum height do not apply.
static void drop_own_height(const Style& s, Resolved& r) {
  r.size.height = r.min.height = std::nullopt;
  // Columns still wrap at their maximum height, unless it is a percentage: sizing from
  // content leaves the height they would resolve against indefinite.
  if (block_flow(s.display) || s.flex_wrap == FlexWrap::NoWrap ||
      s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse ||
      s.max_size.height.kind == Dimension::Kind::Percent)
    r.max.height = std::nullopt;
}

// Moves the relatively positioned children of `n` by their insets, against content box `cb`.
void Engine::offset_children(uint32_t n, OptSize cb) {
  for (uint32_t i = 0; i < boxes[n].child_count; ++i) {
    const uint32_t ch = kids(n)[i];
    const Style& cs = nodes[ch].style;
    if (cs.display != Display::None && cs.position != Position::Absolute && has_inset(cs))
      move_by_insets(boxes[ch].unrounded.location, cs, cb);
  }
}

void prefetch_callers(size_t bytes) {
  const char* up = static_cast<const char*>(__builtin_frame_address(0)) + 8192;
  for (size_t k = 0; k < bytes; k += 64) __builtin_prefetch(up + k);
}

void Engine::width_from_content(uint32_t n, const Resolved& r, OptSize parent, Avail avail,
                                bool indefinite_height, OptSize& known, OptF& definite_h) {
  const Brief& br = briefs[n];
  const float pbw = r.pb.left + r.pb.right;
  // Columns wrapping at a known (definite) height are as wide as their columns together.
  const bool columns = known.height && !indefinite_height && wrapping_columns(n);
  // A definite height the parent fixed is definite for the children's widths too.
  // (A set length height gives the same widths, kept in the cache.)
  const OptF at_h =
      definite_h && boxes[n].reads_definite_h && (!r.size.height || (boxes[n].pct & 2))
          ? definite_h
          : std::nullopt;
  std::optional<Widths> cw;
  const auto content = [&](bool min) {
    if (!cw) cw = content_widths(n, parent.width, at_h);
    return min ? cw->min : cw->max;
  };
  const auto max_content = [&] {
    return columns ? columns_width(n, r, known.height, definite_h) : content(false);
  };
  float w;
  if (avail.width.kind == AvailableSpace::Kind::MinContent) w = content(true);
  else if (avail.width.kind == AvailableSpace::Kind::MaxContent) w = max_content();
  else w = std::min(max_content(), std::max(content(true), avail.width.value));
  if (auto ar = br.ratio(); ar && !known.height) w = transfer_height_limits(w, r, *ar);
  known.width = std::max(clamp_size(w, r.min.width, r.max.width), pbw);
  // The height follows through the ratio, the content's height as its automatic minimum.
  if (auto ar = br.ratio(); ar && !known.height)
    apply_ratio(n, *ar, r, parent, avail, known, definite_h);
}

inline void Engine::settle(uint32_t n, OptSize known, OptSize parent, Avail avail, bool content,
                           bool indefinite_height, NodeWork& w) {
  const Brief& br = briefs[n];
  // The stored box serves unless percentages or sizing from content change it.
  if (boxes[n].pct == 0 && !content) {
    w.r = &fixed[n];
  } else {
    Resolved* own = ::new (static_cast<void*>(&w.own.box)) Resolved(resolved(n, parent));
    w.r = own;
    if (content) drop_own_height(nodes[n].style, *own);
  }
  const Resolved& r = *w.r;
  const float pbw = r.pb.left + r.pb.right, pbh = r.pb.top + r.pb.bottom;
  if (!known.width && r.size.width)
    known.width = std::max(clamp_size(*r.size.width, r.min.width, r.max.width), pbw);
  // The height percentages inside resolve against, when definite.
  OptF definite_h = indefinite_height ? std::nullopt : known.height;
  if (!known.height && r.size.height)
    definite_h = known.height =
        std::max(clamp_size(*r.size.height, r.min.height, r.max.height), pbh);
  w.open_h = !known.height;
  if (auto ar = br.ratio(); ar && !content)
    apply_ratio(n, *ar, r, parent, avail, known, definite_h);
  w.known = known;
  w.definite_h = definite_h;
}

void Engine::prepare(uint32_t n, OptSize known, OptSize parent, Avail avail, bool perform,
                     bool content, bool indefinite_height, NodeWork& w) {
  w.key = make_key(known, parent, avail, content, indefinite_height);
  settle(n, known, parent, avail, content, indefinite_height, w);
  const Brief& br = briefs[n];
  const Resolved& r = *w.r;
  if (!w.known.width)
    width_from_content(n, r, parent, avail, indefinite_height, w.known, w.definite_h);
  // Only a final layout places absolute children, against the border.
  if (perform && boxes[n].has_absolute) w.border = resolve_border(nodes[n].style, parent.width);
  // Wrapping columns their content made taller than their ratio still break at its height.
  if ((perform || !w.known.width) && w.open_h && br.aspect > 0 && !content && w.known.height &&
      w.definite_h && *w.definite_h < *w.known.height && wrapping_columns(n)) {
    if (w.r != &w.own.box) w.r = ::new (static_cast<void*>(&w.own.box)) Resolved(r);
    w.own.box.max.height = w.definite_h;
  }
}

inline Size<float> Engine::keep_result(uint32_t n, Mode mode, const SizeKey& key, Size<float> out) {
  Cache& cc = caches[n];
  last_complete = mode != Mode::Size;
  if (mode != Mode::Size) keep_final(cc, boxes[n], key, out, epoch);
  // A speculated size stays known when a later final layout replaces this one.
  if (mode != Mode::Perform && mode != Mode::Tentative) {
    cc.slots[cc.next] = {key, out};
    cc.next = static_cast<uint8_t>((cc.next + 1) % Cache::kSlots);
    if (cc.used < Cache::kSlots) ++cc.used;
  }
  return out;
}

Size<float> Engine::layout_node(uint32_t n, OptSize known, OptSize parent, Avail avail, Mode mode,
                                bool content, bool indefinite_height) {
  const Brief& br = briefs[n];
  last_complete = true;
  if (br.display == Display::None) {
    if (mode != Mode::Size) hide_subtree(n);
    return {0, 0};
  }
  // The parent's size matters only through the node's own percentages.
  const uint8_t pflags = boxes[n].pct;
  if (!(pflags & 1)) parent.width = std::nullopt;
  if (!(pflags & 2)) parent.height = std::nullopt;
  if (!known.height) indefinite_height = false;
  if (content && br.content_height()) content = false;
  const SizeKey key = make_key(known, parent, avail, content, indefinite_height);
  Cache& c = caches[n];
  const bool cached = n != uncached;
  // A dirty node's cache was emptied when it was marked; entries made since are current.
  if (cached && c.final_valid && c.final_entry.key == key) return c.final_entry.size;
  if (cached && c.final_valid)
    if (auto same = same_layout(c.final_entry, key, boxes[n], !measured(n) && br.aspect == 0,
                                br.auto_height())) {
      if (same->height != c.final_entry.size.height) boxes[n].round_dirty = true;
      return *same;
    }
  const bool keep = c.final_valid && c.final_epoch != epoch;
  if (cached && keep && mode == Mode::Tentative) {
    // The speculation is partial now and its layout of this child will be thrown away.
    last_complete = false;
    return {known.width.value_or(c.final_entry.size.width),
            known.height.value_or(c.final_entry.size.height)};
  }
  // A node whose speculation turned partial in this computation is asked again the same way:
  // it would turn partial again, so its size is enough.
  if (cached && (mode == Mode::Size || mode == Mode::Speculate ||
                 (mode == Mode::Tentative && c.partial_epoch == epoch)))
    for (int i = 0; i < c.used; ++i)
      if (c.slots[i].key == key) {
        last_complete = mode == Mode::Size;
        return c.slots[i].size;
      }
  if (keep && mode == Mode::Speculate) mode = Mode::Size;
  if (boxes[n].child_count == 0 && known.width && known.height && !content) {
    // A leaf whose parent fixed both sides needs neither style nor measuring.
    const Size<float> out{*known.width, *known.height};
    const bool perform = mode != Mode::Size;
    last_complete = perform;
    if (perform) keep_final(c, boxes[n], key, out, epoch);
    return out;
  }
  // In a call of its own, which replaces this one's frame on the recursion's path; this one
  // stays small for the lookups, most calls' whole work.
  if (measured(n))
    LAYOUT_TAIL return lay_out_leaf(n, known, parent, avail, mode, content, indefinite_height);
  LAYOUT_TAIL return lay_out(n, known, parent, avail, mode, content, indefinite_height);
}

Size<float> Engine::lay_out_leaf(uint32_t n, OptSize known, OptSize parent, Avail avail, Mode mode,
                                 bool content, bool indefinite_height) {
  // A leaf lays out nothing below it: its work may stay in this frame.
  NodeWork w;
  settle(n, known, parent, avail, content, indefinite_height, w);
  const Resolved& r = *w.r;
  return keep_result(n, mode, make_key(known, parent, avail, content, indefinite_height),
                     compute_leaf(n, w.known, r.min, r.max, r.pb, avail, !content));
}

Size<float> Engine::lay_out(uint32_t n, OptSize known, OptSize parent, Avail avail, Mode mode,
                            bool content, bool indefinite_height) {
  const Brief& br = briefs[n];
  const bool speculative = mode == Mode::Speculate || mode == Mode::Tentative;
  const bool perform = mode != Mode::Size;
  NodeWork& w = level_record<NodeWork>(levels);
  const LevelRelease<NodeWork> release(levels, w);
  prepare(n, known, parent, avail, perform, content, indefinite_height, w);
  const Resolved& r = *w.r;
  Size<float> out;
  const float pbw = r.pb.left + r.pb.right, pbh = r.pb.top + r.pb.bottom;
  // Written only where it is read.
  const Rect4<float> border = perform && boxes[n].has_absolute ? w.border : Rect4<float>{};
  const Mode outer_mode = child_mode;
  const bool outer_partial = partial;
  child_mode = speculative ? Mode::Tentative : Mode::Perform;
  partial = false;
  if (block_flow(br.display))
    out = compute_block(n, w.known, r.min, r.max, r.pb, border, avail, perform, w.definite_h);
  else if (br.display == Display::Grid)
    out = compute_grid(n, w.known, r.min, r.max, r.pb, border, avail, perform, w.definite_h,
                       w.open_h && br.aspect > 0);
  else if (!perform && w.known.width && w.known.height)
    // Only sized, and both sides fixed: the container is as large as they make it, whatever its
    // content (compute_flex would find the same).
    out = {std::max(0.0f, *w.known.width - pbw) + pbw, std::max(0.0f, *w.known.height - pbh) + pbh};
  else out = compute_flex(n, w.known, r.min, r.max, r.pb, border, avail, perform, w.definite_h);
  if (deep) prefetch_callers(kLayoutLevelBytes);
  // A grid moves its items itself, against their areas.
  if (perform && boxes[n].has_offset && br.display != Display::Grid)
    offset_children(
        n, OptSize{std::max(0.0f, out.width - pbw),
                   w.definite_h ? OptF(std::max(0.0f, *w.definite_h - pbh)) : std::nullopt});
  // A speculation that met children laid out by an earlier computation only sized them,
  // and it moved the others: the node holds no layout now.
  if (speculative && partial) {
    mode = Mode::Size;
    caches[n].final_valid = false;
    caches[n].partial_epoch = epoch;
  }
  child_mode = outer_mode;
  partial = outer_partial;
  return keep_result(n, mode, w.key, out);
}

Size<float> Engine::compute_leaf(uint32_t n, OptSize known, OptSize min, OptSize max,
                                 Rect4<float> pb, Avail avail, bool use_ratio) {
  const float pbw = pb.left + pb.right, pbh = pb.top + pb.bottom;
  if (known.width && known.height) return {*known.width, *known.height};
  const Avail inner{shrink(avail.width, pbw), shrink(avail.height, pbh)};
  auto content = [&](OptSize k) {
    OptSize kc{k.width ? OptF(std::max(0.0f, *k.width - pbw)) : std::nullopt,
               k.height ? OptF(std::max(0.0f, *k.height - pbh)) : std::nullopt};
    return (*measure)(kc, inner, id_of(n));
  };
  const auto ar = use_ratio || !known.width ? briefs[n].ratio() : std::nullopt;
  Size<float> m = content(known);
  float w = m.width + pbw;
  if (ar && !known.height) w = transfer_height_limits(w, Resolved{{}, min, max, pb, {}}, *ar);
  w = known.width ? *known.width : std::max(clamp_size(w, min.width, max.width), pbw);
  if (known.height) return {w, *known.height};
  if (ar) return {w, std::max(clamp_size(layout_unit(w / *ar), min.height, max.height), pbh)};
  if (!known.width && w != m.width + pbw) m = content(OptSize{w, std::nullopt});
  return {w, std::max(clamp_size(m.height + pbh, min.height, max.height), pbh)};
}

inline bool Engine::widths_at_hand(uint32_t n, OptF& parent_w, OptF definite_h, bool looked,
                                   Widths& out) {
  if (!(boxes[n].pct & 1)) parent_w = std::nullopt;
  const bool own = measured(n) || briefs[n].display == Display::Grid;
  // Widths at a given height are not kept: they are asked for rarely.
  const bool keep = !definite_h || own;
  if (keep && !looked)
    if (const Widths* k = cached_widths(n, pack(parent_w))) {
      out = *k;
      return true;
    }
  if (briefs[n].display == Display::None) {
    out = kept_widths(n, keep, parent_w, Widths{});
    return true;
  }
  if (!own) return false;
  out = own_widths(n, parent_w);
  return true;
}

inline Widths Engine::kept_widths(uint32_t n, bool keep, OptF parent_w, Widths w) {
  if (!keep) return w;
  WidthCache& c = width_caches[n];
  const int slot = c.next & 1;
  c.next = uint8_t(c.next ^ 1);
  c.valid = uint8_t(c.valid | 1 << slot);
  c.parent[slot] = pack(parent_w);
  c.width[slot] = w;
  return w;
}

Widths Engine::find_content_widths(uint32_t n, OptF parent_w, OptF definite_h) {
  Widths w;
  // Without a height, content_widths looked already.
  if (widths_at_hand(n, parent_w, definite_h, !definite_h, w)) return w;
  return container_widths(n, parent_w, definite_h);
}

Widths Engine::own_widths(uint32_t n, OptF parent_w) {
  const Brief& br = briefs[n];
  ResolvedRoom tmp;
  const Resolved& r = resolved(n, OptSize{parent_w, std::nullopt}, tmp);
  if (br.display == Display::Grid) return kept_widths(n, true, parent_w, grid_widths(n, r));
  const float pbw = r.pb.left + r.pb.right;
  Widths w{};
  if (br.aspect > 0 && r.size.height) {
    w.min = w.max = layout_unit(
        std::max(clamp_size(*r.size.height, r.min.height, r.max.height), r.pb.top + r.pb.bottom) *
        br.aspect);
  } else {
    const float pbh = r.pb.top + r.pb.bottom;
    OptSize kc{std::nullopt,
               r.size.height ? OptF(std::max(0.0f, *r.size.height - pbh)) : std::nullopt};
    w.min = (*measure)(kc, Avail{AvailableSpace::min_content(), AvailableSpace::max_content()},
                       id_of(n))
                .width +
            pbw;
    w.max = (*measure)(kc, Avail{AvailableSpace::max_content(), AvailableSpace::max_content()},
                       id_of(n))
                .width +
            pbw;
  }
  return kept_widths(n, true, parent_w, w);
}

float Engine::broken_columns_max(uint32_t n, OptF parent_w, OptF definite_h, float max) {
  ResolvedRoom tmp;
  const Resolved& r = resolved(n, OptSize{parent_w, std::nullopt}, tmp);
  if (!definite_h && !r.size.height && !r.max.height) return max;
  // Columns wrapping at a fixed, stretched or maximum height: the max-content width is the
  // sum of the columns. The min-content width stays the widest item.
  OptF h = definite_h;
  if (!h && r.size.height)
    h = std::max(clamp_size(*r.size.height, r.min.height, r.max.height), r.pb.top + r.pb.bottom);
  return columns_width(n, r, h, h);
}

float Engine::columns_width(uint32_t n, const Resolved& r, OptF h, OptF definite_h) {
  const Avail a{AvailableSpace::max_content(),
                h ? AvailableSpace::definite(*h) : AvailableSpace::max_content()};
  return compute_flex(n, OptSize{std::nullopt, h}, r.min, r.max, r.pb, Rect4<float>{}, a, false,
                      definite_h)
      .width;
}

namespace {

// A child's contribution to its parent's intrinsic widths, in two steps around the content
// widths it needs: for a container child, the widths' walk works them out above the record,
// which waits in the arena meanwhile. It needs either the content widths or, for a leaf whose
// ratio gives its width, the leaf's own min-content width, never both.
struct Contribution {
  // What the second step reads, on one cache line.
  uint32_t n;
  bool in_row, in_wrap;
  bool ratio_limits, basis_length;
  bool leaf_min;       // the least width of the content is the leaf's own
  bool needs_content;  // the content widths are read
  const Resolved* r;
  OptF definite_h;  // the height the content widths are asked at
  OptF ratio_h, ratio_w;
  OptF parent_w;
  Widths content;  // the content widths, when read
  ResolvedRoom tmp;

  [[gnu::always_inline]] Contribution(Engine& e, uint32_t node, OptF pw, bool row, bool wrap,
                                      OptF parent_h, bool stretched);
  [[gnu::always_inline]] Widths finish(Engine& e) const;
};
static_assert(offsetof(Contribution, tmp) <= 64 && LevelArena::kAlign % 64 == 0,
              "what the second step reads lies on the first cache line of the record");

inline Contribution::Contribution(Engine& e, uint32_t node, OptF pw, bool row, bool wrap,
                                  OptF parent_h, bool stretched)
    : n(node), in_row(row), in_wrap(wrap), parent_w(pw) {
  const Brief& b = e.briefs[n];
  // Percentages against an indefinite size behave as auto here.
  r = &e.resolved(n, OptSize{parent_w, parent_h}, tmp);
  const float pbh = r->pb.top + r->pb.bottom;
  // The border-box height a stretch gives.
  const OptF stretched_h =
      stretched ? OptF(std::max(clamp_size(*parent_h - r->margin.top - r->margin.bottom,
                                           r->min.height, r->max.height),
                                pbh))
                : std::nullopt;
  // A stretched height, or a percentage one the parent's height resolves, is definite for the
  // children's widths (a set length is seen by content_widths itself).
  if (e.boxes[n].reads_definite_h) {
    if (r->size.height && (e.boxes[n].pct & 2))
      definite_h = std::max(clamp_size(*r->size.height, r->min.height, r->max.height), pbh);
    else if (!r->size.height) definite_h = stretched_h;
  } else if (!r->size.height && stretched_h && e.boxes[n].child_count > 0 &&
             e.wrapping_columns(n)) {
    // Wrapping columns stretched to a definite height break into their columns at it.
    definite_h = stretched_h;
  }
  // With a ratio and no width, a height (or the one it is stretched to) gives the width;
  // otherwise the height limits bound the content's widths through the ratio.
  ratio_h = r->size.height;
  if (b.aspect > 0 && !ratio_h && stretched)
    ratio_h = std::max(*parent_h - r->margin.top - r->margin.bottom, 0.0f);
  ratio_limits = b.aspect > 0 && !r->size.width && !ratio_h;
  if (b.aspect > 0 && ratio_h)
    ratio_w =
        layout_unit(std::max(clamp_size(*ratio_h, r->min.height, r->max.height), pbh) * b.aspect);
  basis_length = b.flex_basis.kind == Dimension::Kind::Length && std::isfinite(b.flex_basis.value);
  leaf_min = ratio_w && e.measured(n);
  // Read for a width from content, and for an automatic minimum (a ratio's, a flex basis's in a
  // row) unless the leaf's own width serves.
  const bool auto_min = !r->min.width && !b.scrolls_x();
  needs_content =
      !(r->size.width || ratio_w) ||
      (!leaf_min && auto_min && ((ratio_w && !r->size.width) || (in_row && basis_length)));
}

inline Widths Contribution::finish(Engine& e) const {
  const Brief& b = e.briefs[n];
  const Resolved& r = *this->r;
  const float pbw = r.pb.left + r.pb.right, pbh = r.pb.top + r.pb.bottom;
  // The least width of the content: a leaf's own, not the one its ratio gives.
  const auto content_min = [&] {
    if (!leaf_min) return content.min;
    return e.leaf_min_width(n, std::max(clamp_size(*ratio_h, r.min.height, r.max.height), pbh),
                            r.pb);
  };
  OptF pref = r.size.width;
  if (ratio_w && !pref) {
    pref = ratio_w;
    // An automatic minimum width keeps the content from overflowing the ratio.
    if (!r.min.width && !b.scrolls_x()) pref = std::max(*pref, content_min());
  }
  const float margins = r.margin.left + r.margin.right;
  auto one = [&](bool min) __attribute__((always_inline)) {
    float w = pref ? *pref : min ? content.min : content.max;
    if (ratio_limits) w = transfer_height_limits(w, r, b.aspect);
    OptF lo = r.min.width;
    // In a row a definite flex basis bounds the contribution: from above when the item cannot
    // grow, from below when it cannot shrink; the automatic minimum still keeps the item's
    // min-content width. Items of a wrapping row each take a line of their own at min-content.
    if (in_row && !(in_wrap && min) && basis_length) {
      const float basis = std::max(layout_unit(b.flex_basis.value), pbw);
      if (!(b.flex_grow > 0)) w = std::min(w, basis);
      if (!(b.flex_shrink > 0)) w = std::max(w, basis);
      if (!lo && !b.scrolls_x()) {
        // A height carried through the ratio gives the content's least width (never below
        // the content's own), as in the flex layout.
        float suggestion = ratio_w ? std::max(*ratio_w, content_min()) : content.min;
        // With a ratio and no height, the height limits bound it through the ratio.
        if (b.aspect > 0 && !ratio_h) {
          suggestion = clamp_size(suggestion, std::max(r.min.height.value_or(0.0f), pbh) * b.aspect,
                                  r.max.height ? OptF(*r.max.height * b.aspect) : std::nullopt);
        }
        if (r.max.width) suggestion = std::min(suggestion, *r.max.width);
        if (pref) suggestion = std::min(suggestion, *pref);
        lo = suggestion;
      }
    }
    return std::max(clamp_size(w, lo, r.max.width), pbw) + margins;
  };
  return {one(true), one(false)};
}

// A flex container or a block whose widths the walk works out: its loop over the children,
// which waits in the arena while the widths of a container child are worked out above it.
struct WidthsLevel {
  uint32_t n;
  uint32_t next = 0;  // the child to ask next
  uint32_t count = 0;
  bool row, wrap;
  AlignItems align_items;
  float gap, pbw;
  OptF inner_h;  // the content height, when definite
  OptF parent_w, definite_h;
  Widths acc{};
  WidthsLevel* up;                // the level of the container whose child `n` is
  Contribution* child = nullptr;  // the contribution of the child whose widths are above

  [[gnu::always_inline]] WidthsLevel(const Engine& e, uint32_t node, OptF pw, OptF dh,
                                     WidthsLevel* parent)
      : n(node), parent_w(pw), definite_h(dh), up(parent) {
    const Style& s = e.nodes[n].style;
    row = !block_flow(e.briefs[n].display) &&
          (s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse);
    wrap = s.flex_wrap != FlexWrap::NoWrap;
    align_items = s.align_items.value_or(AlignItems::Stretch);
    gap = s.gap.width.kind == LengthPercentage::Kind::Length && std::isfinite(s.gap.width.value)
              ? std::max(0.0f, layout_unit(s.gap.width.value))
              : 0.0f;
    ResolvedRoom tmp;
    const Resolved& r = e.resolved(n, OptSize{parent_w, std::nullopt}, tmp);
    pbw = r.pb.left + r.pb.right;
    // A set height is definite for the children's percentages (a ratio turns them into widths).
    if (definite_h) inner_h = std::max(0.0f, *definite_h - r.pb.top - r.pb.bottom);
    else if (r.size.height)
      inner_h = std::max(
          0.0f, clamp_size(*r.size.height, r.min.height, r.max.height) - r.pb.top - r.pb.bottom);
    // The children's records lie apart in memory; ask for their caches early.
    const uint32_t* kids = e.kids(n);
    for (uint32_t i = 0; i < e.boxes[n].child_count; ++i) {
      __builtin_prefetch(&e.width_caches[kids[i]]);
      __builtin_prefetch(&e.fixed[kids[i]]);
    }
  }
  // A row adds its items up, except a wrapping row's min-content width, which is its widest
  // item, as is every width of a column or a block.
  [[nodiscard]] bool sum_min() const { return row && !wrap; }
  void add(Widths cw) {
    acc.min = sum_min() ? acc.min + cw.min : std::max(acc.min, cw.min);
    acc.max = row ? acc.max + cw.max : std::max(acc.max, cw.max);
    ++count;
  }
};
static_assert(std::is_trivially_destructible_v<WidthsLevel> &&
              std::is_trivially_destructible_v<Contribution>);

}  // namespace

Widths Engine::container_widths(uint32_t n, OptF parent_w, OptF definite_h) {
  // The walk down the containers whose widths are not at hand keeps a record a level in the
  // arena, none on the stack: a deep tree's walk runs in this one frame. An exception from a
  // measure callback gives the records back, innermost first.
  struct Unwind {
    LevelArena& a;
    WidthsLevel* top;
    ~Unwind() {
      while (top != nullptr) {
        WidthsLevel* up = top->up;
        if (top->child != nullptr) a.pop(top->child);
        a.pop(top);
        top = up;
      }
    }
  } unwind{levels, &level_record<WidthsLevel>(levels, *this, n, parent_w, definite_h, nullptr)};
  WidthsLevel*& l = unwind.top;
  // The contribution of the child whose widths are worked out, added to its parent's widths;
  // forced in line, as GCC would call it on every level otherwise.
  const auto close_child = [&](Contribution& c) __attribute__((always_inline)) {
    const Widths cw = c.finish(*this);
    l->child = nullptr;
    levels.pop(&c);
    l->add(cw);
  };
  for (;;) {
    if (l->next < boxes[l->n].child_count) {
      const uint32_t ch = kids(l->n)[l->next++];
      const Brief& cs = briefs[ch];
      if (cs.display == Display::None || cs.position == Position::Absolute) continue;
      // A single row of definite height stretches its auto-height items to it.
      const bool stretched = l->row && !l->wrap && l->inner_h && cs.auto_height() &&
                             !cs.auto_margin(2) && !cs.auto_margin(3) &&
                             cs.align_self.value_or(l->align_items) == AlignItems::Stretch;
      if (boxes[ch].child_count == 0) {
        l->add(contributions(ch, std::nullopt, l->row, l->wrap, l->inner_h, stretched));
        continue;
      }
      Contribution& c = level_record<Contribution>(levels, *this, ch, std::nullopt, l->row, l->wrap,
                                                   l->inner_h, stretched);
      l->child = &c;
      if (c.needs_content) {
        OptF pw = c.parent_w;
        if (!widths_at_hand(ch, pw, c.definite_h, false, c.content)) {
          l = &level_record<WidthsLevel>(levels, *this, ch, pw, c.definite_h, l);
          continue;
        }
      }
      close_child(c);
      continue;
    }
    Widths acc = l->acc;
    if (l->count > 1) {
      if (l->sum_min()) acc.min += l->gap * float(l->count - 1);
      if (l->row) acc.max += l->gap * float(l->count - 1);
    }
    Widths w{acc.min + l->pbw, acc.max + l->pbw};
    // Items that bound their contributions by their flex bases, or negative margins, can sum to
    // less than the widest item's min-content width; a wrapping row is never narrower at
    // max-content than at min-content.
    if (l->row && l->wrap) w.max = std::max(w.max, w.min);
    if (wrapping_columns(l->n)) w.max = broken_columns_max(l->n, l->parent_w, l->definite_h, w.max);
    w = kept_widths(l->n, !l->definite_h, l->parent_w, w);
    WidthsLevel* up = l->up;
    levels.pop(l);
    l = up;
    if (l == nullptr) return w;
    l->child->content = w;
    close_child(*l->child);
  }
}

Widths Engine::contributions(uint32_t n, OptF parent_w, bool in_row, bool in_wrap, OptF parent_h,
                             bool stretched) {
  Contribution c(*this, n, parent_w, in_row, in_wrap, parent_h, stretched);
  if (c.needs_content) c.content = content_widths(n, parent_w, c.definite_h);
  return c.finish(*this);
}

namespace {

// An absolute box's self-alignment inside the room its two insets leave: `normal` (none)
// stretches an auto size and otherwise packs at the start, as does baseline.
enum class AbsAlign : uint8_t { Start, End, Center, Stretch, Normal };
AbsAlign abs_align(std::optional<AlignItems> v) {
  if (!v) return AbsAlign::Normal;
  switch (*v) {
    case AlignItems::End:
    case AlignItems::FlexEnd:
      return AbsAlign::End;
    case AlignItems::Center:
      return AbsAlign::Center;
    case AlignItems::Stretch:
      return AbsAlign::Stretch;
    default:
      return AbsAlign::Start;
  }
}

// One axis of an absolute box with both insets: the margin-box start, from the room's start
// `lo_inset` and its size `room`, both from the containing block's start, inside the parent's
// padding box [`pad_lo`, `pad_hi`] (the containing block itself, unless it is a grid area). A
// box aligned explicitly that overflows is moved back inside the padding box (or the room,
// where that reaches further), its start edge winning; stretch packs a box that does not stretch
// at the start, and the default alignment stays at the start. A containing block that scrolls
// holds the box back only on the side its scrolling cannot reach: the start, or the end
// where a reversed flex axis scrolls toward the start.
enum class AbsScroll : uint8_t { None, ToEnd, ToStart };
float abs_offset(AbsAlign a, float lo_inset, float room, float pad_lo, float pad_hi, float box,
                 AbsScroll scroll) {
  if (a == AbsAlign::Normal) return lo_inset;
  const float free = room - box;
  float o = lo_inset + (a == AbsAlign::End ? free : a == AbsAlign::Center ? free / 2 : 0.0f);
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float lo = scroll == AbsScroll::ToStart ? -inf : std::min(lo_inset, pad_lo);
  const float hi = scroll == AbsScroll::ToEnd ? inf : std::max(lo_inset + room, pad_hi);
  return std::max(std::min(o, hi - box), lo);
}

// Which side a scrolling containing block cannot scroll to, per axis.
void scroll_sides(const Engine& e, uint32_t n, AbsScroll& scroll_x, AbsScroll& scroll_y) {
  scroll_x = scroll_y = AbsScroll::None;
  if (!e.briefs[n].scroller()) return;
  const Style& ps = e.nodes[n].style;
  const bool flex = ps.display == Display::Flex;
  const bool row =
      ps.flex_direction == FlexDirection::Row || ps.flex_direction == FlexDirection::RowReverse;
  const bool main_rev = ps.flex_direction == FlexDirection::RowReverse ||
                        ps.flex_direction == FlexDirection::ColumnReverse;
  const bool cross_rev = ps.flex_wrap == FlexWrap::WrapReverse;
  scroll_x = flex && (row ? main_rev : cross_rev) ? AbsScroll::ToStart : AbsScroll::ToEnd;
  scroll_y = flex && (row ? cross_rev : main_rev) ? AbsScroll::ToStart : AbsScroll::ToEnd;
}

// One absolute child as its steps work it out: its containing block, insets, margins, the
// room between two insets and its self-alignment there, and the sizes it is given.
struct AbsChild {
  uint32_t index, ch;
  const Style& s;
  Point<float> o;   // the containing block's origin, border-box relative
  Size<float> cbs;  // its size
  OptSize cb;
  OptF l, rr, t, b;
  Rect4<float> m;
  bool mla, mra, mta, mba;
  bool has_room_w, has_room_h;
  float room_w, room_h;  // the room between two insets, never negative
  AbsAlign ja, va;
  ResolvedRoom tmp;
  const Resolved& rs;
  bool w_fills, h_fills;
  OptSize known{};

  // The containing block is the padding box, unless the parent gives the child another one.
  AbsChild(Engine& e, uint32_t i, uint32_t child, Point<float> origin, Size<float> padding_box,
           StaticPosFn& static_pos)
      : index(i),
        ch(child),
        s(e.nodes[child].style),
        o(origin),
        cbs(padding_box),
        cb{},
        rs(frame(e, static_pos)) {
    has_room_w = l && rr;
    has_room_h = t && b;
    room_w = has_room_w ? std::max(0.0f, cbs.width - *l - *rr) : 0.0f;
    room_h = has_room_h ? std::max(0.0f, cbs.height - *t - *b) : 0.0f;
    ja = abs_align(s.justify_self);
    va = abs_align(s.align_self);
    w_fills = has_room_w && !rs.size.width && (ja == AbsAlign::Normal || ja == AbsAlign::Stretch);
    h_fills = has_room_h && !rs.size.height && (va == AbsAlign::Normal || va == AbsAlign::Stretch);
  }
  // The containing block, insets and margins; the child's style resolved against the block.
  const Resolved& frame(Engine& e, StaticPosFn& static_pos) {
    static_pos.containing_block(index, ch, o, cbs);
    cb = OptSize{cbs.width, cbs.height};
    l = resolve(s.inset.left, cbs.width), rr = resolve(s.inset.right, cbs.width);
    t = resolve(s.inset.top, cbs.height), b = resolve(s.inset.bottom, cbs.height);
    m = resolve_margin(s.margin, cbs.width);
    mla = s.margin.left.is_auto(), mra = s.margin.right.is_auto();
    mta = s.margin.top.is_auto(), mba = s.margin.bottom.is_auto();
    return e.resolved(ch, cb, tmp);
  }
  [[nodiscard]] float fill_w() const {
    return std::max(clamp_size(room_w - m.left - m.right, rs.min.width, rs.max.width),
                    rs.pb.left + rs.pb.right);
  }
  [[nodiscard]] float fill_h() const {
    return std::max(clamp_size(room_h - m.top - m.bottom, rs.min.height, rs.max.height),
                    rs.pb.top + rs.pb.bottom);
  }
  // A stretched width with a ratio: the height's limits (its padding and border at least)
  // carried through the ratio, the width's own limits winning.
  [[nodiscard]] float width_by_ratio(float w, float ar) const {
    return std::max(clamp_size(transfer_height_limits(w, rs, ar), rs.min.width, rs.max.width),
                    rs.pb.left + rs.pb.right);
  }
};

// The sizes the room between insets gives the child.
void stretched_sizes(Engine& e, AbsChild& c) {
  const Resolved& rs = c.rs;
  if (const OptF ar = e.briefs[c.ch].ratio(); ar && !rs.size.width && !rs.size.height) {
    // With a ratio one side stretches and the other follows: an explicit stretch of the
    // height first (its own limits alone; an explicit stretch of the width beside it fills
    // too), then the width, then a height that stretches by default. Otherwise the other
    // side's limits (its padding and border at least) hold through the ratio.
    const float pbw = rs.pb.left + rs.pb.right, pbh = rs.pb.top + rs.pb.bottom;
    const auto height_by_ratio = [&](float h) {
      h = clamp_size(h, std::max(rs.min.width.value_or(0.0f), pbw) / *ar,
                     rs.max.width ? OptF(*rs.max.width / *ar) : std::nullopt);
      return std::max(h, pbh);
    };
    if (c.h_fills && c.va == AbsAlign::Stretch) {
      c.known.height = c.fill_h();
      if (c.w_fills && c.ja == AbsAlign::Stretch) c.known.width = c.width_by_ratio(c.fill_w(), *ar);
    } else if (c.w_fills) {
      c.known.width = c.width_by_ratio(c.fill_w(), *ar);
    } else if (c.h_fills) {
      // A height that stretches by default only sets the width (its automatic minimum
      // included); the height then follows the width back through the ratio.
      OptSize k{std::nullopt, height_by_ratio(c.fill_h())};
      OptF dh = k.height;
      e.apply_ratio(c.ch, *ar, rs, c.cb, Avail{}, k, dh);
      c.known.width = k.width;
    }
  } else if (!e.briefs[c.ch].ratio()) {
    if (c.w_fills) c.known.width = c.fill_w();
    if (c.h_fills) c.known.height = c.fill_h();
  } else if ((c.w_fills && c.ja == AbsAlign::Stretch) || (c.h_fills && c.va == AbsAlign::Stretch)) {
    // One size set: an explicit stretch of the other fills the room, the ratio yielding
    // (a width still within the height's limits through the ratio).
    if (c.w_fills && c.ja == AbsAlign::Stretch)
      c.known.width = c.width_by_ratio(c.fill_w(), *e.briefs[c.ch].ratio());
    if (c.h_fills && c.va == AbsAlign::Stretch) c.known.height = c.fill_h();
  }
}

// A set width with a ratio keeps the content's min-content width as its automatic minimum (up
// to its maximum) where the height is definite: set, or stretched between top and bottom
// unless left and right stretch the width by default; not where the width is stretched
// explicitly or the box is not visible across, as browsers do it for absolute boxes. A height
// stretched by default then follows the width through the ratio.
void ratio_minimum_width(Engine& e, AbsChild& c) {
  const Resolved& rs = c.rs;
  const Style& s = c.s;
  const OptF ar = e.briefs[c.ch].ratio();
  if (!(ar && rs.size.width && is_auto_or_bad(s.min_size.width) && !e.briefs[c.ch].scrolls_x() &&
        s.overflow.width != Overflow::Clip && !(c.has_room_w && c.ja == AbsAlign::Stretch) &&
        (rs.size.height || (c.h_fills && (c.va == AbsAlign::Stretch ||
                                          !(c.has_room_w && c.ja == AbsAlign::Normal))))))
    return;
  const float pbw = rs.pb.left + rs.pb.right;
  const float w = std::max(clamp_size(*rs.size.width, rs.min.width, rs.max.width), pbw);
  float content_w;
  if (!e.measured(c.ch)) {
    content_w = e.content_width(c.ch, true, c.cbs.width);
  } else {
    content_w = e.leaf_min_width(c.ch, c.known.height ? c.known.height : rs.size.height, rs.pb);
  }
  c.known.width = std::max(w, clamp_size(content_w, std::nullopt, rs.max.width));
}

// The space the child is laid out in: the room, or what the insets leave. At its static
// position the box hangs from a point, aligned at its start, centre or end; it may take the
// room from there to the containing block's edge (both edges when centred). The alignment is
// linear in the box's width, so two probes tell it.
Avail absolute_avail(const AbsChild& c, StaticPosFn& static_pos) {
  const float cbw = c.cbs.width, cbh = c.cbs.height;
  float aw = c.has_room_w ? c.room_w : cbw - c.l.value_or(0) - c.rr.value_or(0);
  if (!c.l && !c.rr) {
    const float at0 = static_pos.at(c.index, c.ch, Size<float>{0, 0}, Rect4<float>{}).x;
    const float k = at0 - static_pos.at(c.index, c.ch, Size<float>{1, 0}, Rect4<float>{}).x;
    const float to_start = at0 - c.o.x, to_end = c.o.x + cbw - at0;
    aw = std::max(0.0f, k > 0.75f ? to_start : k > 0.25f ? 2 * std::min(to_start, to_end) : to_end);
  }
  const float ah = c.has_room_h ? c.room_h : cbh - c.t.value_or(0) - c.b.value_or(0);
  return Avail{AvailableSpace::definite(std::max(0.0f, aw - c.m.left - c.m.right)),
               AvailableSpace::definite(std::max(0.0f, ah - c.m.top - c.m.bottom))};
}

// A height stretched between insets is definite for the children too, which a ratio turns
// into widths of the box's fit-content width.
void width_at_stretched_height(Engine& e, AbsChild& c, const Avail& avail) {
  const Resolved& rs = c.rs;
  if (!(c.known.height && !c.known.width && !rs.size.width && !e.briefs[c.ch].ratio() &&
        !e.measured(c.ch) && e.boxes[c.ch].reads_definite_h && !e.wrapping_columns(c.ch)))
    return;
  const Widths cw = e.content_widths(c.ch, c.cbs.width, c.known.height);
  const float w = std::min(cw.max, std::max(cw.min, avail.width.value));
  c.known.width = std::max(clamp_size(w, rs.min.width, rs.max.width), rs.pb.left + rs.pb.right);
}

// The margin-box offsets inside the rooms between two insets: auto margins take the free room
// (an overflowing box keeps its start margin across), else the self-alignment places it.
Point<float> offsets_in_rooms(AbsChild& c, Size<float> sz, Rect4<float> border,
                              Size<float> padding_box, AbsScroll scroll_x, AbsScroll scroll_y) {
  Point<float> at{};
  Rect4<float>& m = c.m;
  if (c.has_room_w) {
    const float free = c.room_w - sz.width - m.left - m.right;
    if (c.mla || c.mra) {
      if (c.mla && c.mra) {
        if (free >= 0) m.left = m.right = free / 2;
        else m.right += free;
      } else if (c.mla) {
        m.left = free + m.left;
      }
      at.x = *c.l + m.left;
    } else {
      at.x = abs_offset(c.ja, *c.l, c.room_w, border.left - c.o.x,
                        border.left + padding_box.width - c.o.x, sz.width + m.left + m.right,
                        scroll_x) +
             m.left;
    }
  }
  if (c.has_room_h) {
    const float free = c.room_h - sz.height - m.top - m.bottom;
    if (c.mta || c.mba) {
      if (c.mta && c.mba) m.top = free / 2;
      else if (c.mta) m.top = free + m.top;
      at.y = *c.t + m.top;
    } else {
      at.y = abs_offset(c.va, *c.t, c.room_h, border.top - c.o.y,
                        border.top + padding_box.height - c.o.y, sz.height + m.top + m.bottom,
                        scroll_y) +
             m.top;
    }
  }
  return at;
}

// The box: in its room, against one inset, or at its static position.
void position_absolute(Engine& e, const AbsChild& c, Size<float> sz, Point<float> at,
                       StaticPosFn& static_pos) {
  const float cbw = c.cbs.width, cbh = c.cbs.height;
  Point<float> sp{};
  if ((!c.l && !c.rr) || (!c.t && !c.b)) sp = static_pos.at(c.index, c.ch, sz, c.m);
  Layout& lay = e.boxes[c.ch].unrounded;
  lay.size = sz;
  lay.location.x = c.has_room_w ? c.o.x + at.x
                   : c.l        ? c.o.x + *c.l + c.m.left
                   : c.rr       ? c.o.x + cbw - *c.rr - c.m.right - sz.width
                                : sp.x;
  lay.location.y = c.has_room_h ? c.o.y + at.y
                   : c.t        ? c.o.y + *c.t + c.m.top
                   : c.b        ? c.o.y + cbh - *c.b - c.m.bottom - sz.height
                                : sp.y;
}

}  // namespace

// Each absolute child in steps: its frame (`AbsChild`: containing block, insets, margins, the
// rooms between insets), stretched_sizes, ratio_minimum_width, absolute_avail,
// width_at_stretched_height, its layout, offsets_in_rooms, position_absolute.
void layout_absolute(Engine& e, uint32_t n, Size<float> outer, Rect4<float> border,
                     StaticPosFn& static_pos) {
  const Size<float> padding_box{std::max(0.0f, outer.width - border.left - border.right),
                                std::max(0.0f, outer.height - border.top - border.bottom)};
  AbsScroll scroll_x, scroll_y;
  scroll_sides(e, n, scroll_x, scroll_y);
  for (uint32_t i = 0; i < e.boxes[n].child_count; ++i) {
    const uint32_t ch = e.kids(n)[i];
    if (e.briefs[ch].position != Position::Absolute) continue;
    if (e.nodes[ch].style.display == Display::None) {
      e.hide_subtree(ch);
      continue;
    }
    AbsChild c(e, i, ch, Point<float>{border.left, border.top}, padding_box, static_pos);
    stretched_sizes(e, c);
    ratio_minimum_width(e, c);
    const Avail avail = absolute_avail(c, static_pos);
    width_at_stretched_height(e, c, avail);
    const Size<float> sz = e.place(ch, c.known, c.cb, avail);
    const Point<float> at = offsets_in_rooms(c, sz, border, padding_box, scroll_x, scroll_y);
    position_absolute(e, c, sz, at, static_pos);
  }
}

}  // namespace platform::layout::detail
