// Block flow: children stacked vertically, auto widths filling the container, auto margins
// centring, adjoining vertical margins collapsing. Margins also collapse through a plain block
// nested in block flow: its first child's top margin with its own when no padding or border
// parts them, its last child's bottom margin likewise while its height is its content's, and
// an empty one's top and bottom margins together. A flow-root, a scroller, a flex, grid or
// absolute box and the root keep their children's margins inside.
//
// One function per step, around a `BlockFlow`:
//
//   flow_child          one child: its width, its layout, its margins, its place in the flow
//     child_known_width   an auto width filling the container within its limits
//     lay_out_child       the child's size, laid out as the mode asks
//     child_margins       the margins at its top and bottom, through it when it collapses
//     advance_flow        where it goes, the margins collapsing before it
//     place_across        auto margins across, and its box
//   block_height        the height, the last margins collapsing through the bottom or not
//   align_flow          align-content moves the flow as a whole
//   place_absolute      absolute children at their static positions in the flow
#include <algorithm>

#include "platform/layout/engine.hpp"

namespace platform::layout::detail {

namespace {

// What the steps of a block flow share: the container's sizes and the flow so far.
struct BlockFlow {
  Engine& e;
  uint32_t n;
  OptSize known, min, max;
  Rect4<float> pb, border;
  bool perform;
  float w, inner_w;
  OptF inner_h;
  OptSize inner;
  Frame<float> static_y;  // per child, an absolute child's flow position
  bool through;           // margins collapse through `n`
  // While `leading`, the margins met so far collapse through the top of `n` into its own.
  bool leading;
  Strut top, pending;  // the margins through the top; those below the last box placed
  bool all_empty = true;
  float y = 0;

  BlockFlow(Engine& en, uint32_t node, OptSize k, OptSize mn, OptSize mx, Rect4<float> p,
            Rect4<float> b, bool perf, OptF definite_h)
      : e(en),
        n(node),
        known(k),
        min(mn),
        max(mx),
        pb(p),
        border(b),
        perform(perf),
        w(*known.width),
        inner_w(std::max(0.0f, w - p.left - p.right)),
        inner_h(content_h(known.height)),
        inner{inner_w, content_h(definite_h)},
        static_y(en.scratch.floats, en.boxes.size()),
        through(en.collapses_through(node)),
        leading(through && p.top == 0) {
    for (uint32_t i = 0; i < e.boxes[n].child_count; ++i) static_y.push_back(0.0f);
  }
  [[nodiscard]] OptF content_h(OptF border_box) const {
    if (!border_box) return std::nullopt;
    return std::max(0.0f, *border_box - pb.top - pb.bottom);
  }
};

// The margins at a child's top and at its bottom, and whether it is empty (margins collapsing
// through it).
struct ChildMargins {
  Strut top, bottom;
  bool empty = false;
};

// Out of line, as the other steps before and after the child's layout: the frame of the step
// that lays the child out lies on the recursion's path, once per level of the tree.
[[gnu::noinline]] OptSize child_known_width(BlockFlow& f, uint32_t ch, const Style& cs,
                                            const Rect4<float>& m) {
  OptSize k{};
  const bool auto_w = !resolve(cs.size.width, f.inner_w) &&
                      !(cs.aspect_ratio && resolve(cs.size.height, f.inner.height));
  if (!auto_w) return k;
  OptF lo = resolve(cs.min_size.width, f.inner_w), hi = resolve(cs.max_size.width, f.inner_w);
  // Never narrower than its own padding and border.
  ResolvedRoom tmp;
  const Resolved& cr = f.e.resolved(ch, f.inner, tmp);
  float fill = std::max(0.0f, f.inner_w - m.left - m.right);
  // With a ratio the height limits bound the width too.
  if (const float ar = f.e.briefs[ch].aspect; ar > 0) fill = transfer_height_limits(fill, cr, ar);
  k.width = std::max(clamp_size(fill, lo, hi), cr.pb.left + cr.pb.right);
  return k;
}

// The flow needs every child's height, also inside a speculation that turned partial.
Size<float> lay_out_child(BlockFlow& f, uint32_t ch, OptSize k, const Avail& a) {
  Engine& e = f.e;
  if (!f.perform) return e.layout_node(ch, k, f.inner, a, Engine::Mode::Size);
  if (e.child_mode == Engine::Mode::Perform) return e.place(ch, k, f.inner, a);
  const Size<float> sz = e.layout_node(ch, k, f.inner, a, Engine::Mode::Speculate);
  if (!e.last_complete) e.partial = true;
  return sz;
}

[[gnu::noinline]] ChildMargins child_margins(BlockFlow& f, uint32_t ch, const Rect4<float>& m,
                                             Size<float> sz, const Avail& a) {
  Engine& e = f.e;
  ChildMargins cm;
  cm.top.add(m.top);
  cm.bottom.add(m.bottom);
  if (!e.collapses_through(ch)) return cm;
  if (e.boxes[ch].child_count == 0) {
    cm.empty = sz.height == 0;
    return cm;
  }
  if (e.flows[ch].width != sz.width) {
    // A cached size from another width: lay the child out again for its margins.
    const bool complete = e.last_complete;
    e.uncached = ch;
    (void)e.layout_node(ch, OptSize{sz.width, std::nullopt}, f.inner, a, Engine::Mode::Size);
    e.uncached = kNone;
    e.last_complete = complete;
  }
  const Flow& fl = e.flows[ch];
  cm.top.add(fl.top);
  cm.bottom.add(fl.bottom);
  cm.empty = fl.empty;
  return cm;
}

// Where the child goes: below the flow, its top margin collapsing with those pending (or, while
// leading, through the top of the container).
float advance_flow(BlockFlow& f, const ChildMargins& cm, Size<float> sz) {
  float at;
  if (cm.empty) {
    // Placed as if it had a bottom border: its bottom margin collapses below it.
    at = f.leading ? 0.0f : f.y + [&] {
      Strut s = f.pending;
      s.add(cm.top);
      return s.sum();
    }();
    (f.leading ? f.top : f.pending).add(cm.top);
    (f.leading ? f.top : f.pending).add(cm.bottom);
    return at;
  }
  f.all_empty = false;
  if (f.leading) {
    f.top.add(cm.top);
    f.top.add(f.pending);
    at = 0;
    f.leading = false;
  } else {
    f.pending.add(cm.top);
    at = f.y + f.pending.sum();
  }
  f.y = at + sz.height;
  f.pending = cm.bottom;
  return at;
}

// Auto margins across share the free width; the child's box.
void place_across(BlockFlow& f, uint32_t ch, const Style& cs, const Rect4<float>& m, Size<float> sz,
                  float at) {
  float x = m.left;
  const bool la = cs.margin.left.is_auto(), ra = cs.margin.right.is_auto();
  const float free = f.inner_w - sz.width - m.left - m.right;
  if (free > 0 && (la || ra)) x = la && ra ? m.left + free / 2 : la ? m.left + free : m.left;
  Layout& lay = f.e.boxes[ch].unrounded;
  lay.size = sz;
  lay.location = {f.pb.left + x, f.pb.top + at};
}

void flow_child(BlockFlow& f, uint32_t i) {
  Engine& e = f.e;
  const uint32_t ch = e.kids(f.n)[i];
  const Style& cs = e.nodes[ch].style;
  if (cs.display == Display::None) {
    if (f.perform) e.hide_subtree(ch);
    return;
  }
  if (cs.position == Position::Absolute) {
    f.static_y[i] = f.leading ? 0.0f : f.y + f.pending.sum();
    return;
  }
  const Rect4<float> m = resolve_margin(cs.margin, f.inner_w);
  const OptSize k = child_known_width(f, ch, cs, m);
  const Avail a{AvailableSpace::definite(std::max(0.0f, f.inner_w - m.left - m.right)),
                f.inner_h ? AvailableSpace::definite(*f.inner_h) : AvailableSpace::max_content()};
  const Size<float> sz = lay_out_child(f, ch, k, a);
  const ChildMargins cm = child_margins(f, ch, m, sz, a);
  const float at = advance_flow(f, cm, sz);
  if (f.perform) place_across(f, ch, cs, m, sz, at);
}

// The last child's bottom margin collapses through a block of auto height (a percentage of
// an indefinite height is auto) when that is its content's; a limit that sets the height
// drops the margin, which then counts neither inside nor below, as a ratio's height does.
float block_height(BlockFlow& f) {
  Engine& e = f.e;
  const OptSize known = f.known, min = f.min, max = f.max;
  const float pbh = f.pb.top + f.pb.bottom;
  float h;
  Strut bottom;
  if (known.height) {
    h = *known.height;
  } else {
    h = std::max(clamp_size(f.y + pbh, min.height, max.height), pbh);
    if (f.through && f.pb.bottom == 0) {
      // Content that negative margins pull above the top leaves the height its content's; a
      // ratio's height is not, and drops the margin as a limit does.
      if (e.briefs[f.n].aspect == 0 && h == std::max(f.y, 0.0f) + pbh) bottom = f.pending;
      f.pending = {};
    }
  }
  f.y += f.pending.sum();
  if (!known.height) h = std::max(clamp_size(f.y + pbh, min.height, max.height), pbh);
  if (f.through) e.flows[f.n] = {f.w, f.top, bottom, f.all_empty && pbh == 0 && h == 0};
  return h;
}

// align-content moves the flow as a whole into free space; an overflowing flow stays at the
// start (block alignment is safe). A flow that negative margins pull above its start counts
// as empty.
void align_flow(BlockFlow& f, float h) {
  Engine& e = f.e;
  const auto ac = e.nodes[f.n].style.align_content;
  if (!ac) return;
  const float free = h - f.pb.top - f.pb.bottom - std::max(0.0f, f.y);
  float shift = 0;
  switch (*ac) {
    case AlignContent::Center:
    case AlignContent::SpaceAround:
    case AlignContent::SpaceEvenly:
      shift = std::max(0.0f, free / 2);
      break;
    case AlignContent::End:
    case AlignContent::FlexEnd:
      shift = std::max(0.0f, free);
      break;
    default:
      break;
  }
  if (shift == 0) return;
  for (uint32_t i = 0; i < e.boxes[f.n].child_count; ++i) {
    const uint32_t ch = e.kids(f.n)[i];
    const Style& cs = e.nodes[ch].style;
    if (cs.display == Display::None) continue;
    if (cs.position == Position::Absolute) f.static_y[i] += shift;
    else e.boxes[ch].unrounded.location.y += shift;
  }
}

struct BlockStatic final : StaticPosFn {
  Frame<float>& ys;
  Rect4<float> pb;
  float inner_w;
  Engine& e;
  BlockStatic(Frame<float>& y, Rect4<float> p, float w, Engine& en)
      : ys(y), pb(p), inner_w(w), e(en) {}
  // The static position is a line across the flow: align-self puts the box's margin box
  // below it, centred on it or above it. Across, justify-self aligns the margin box in the
  // content box, overflowing on either side.
  Point<float> at(uint32_t index, uint32_t child, Size<float> size, Rect4<float> m) override {
    float y = ys[index];
    const float outer = m.top + size.height + m.bottom;
    if (const auto a = e.briefs[child].align_self) {
      if (*a == AlignItems::End || *a == AlignItems::FlexEnd) y -= outer;
      else if (*a == AlignItems::Center) y -= outer / 2;
    }
    float x = 0;
    if (const auto j = e.briefs[child].justify_self) {
      const float free = inner_w - (m.left + size.width + m.right);
      if (*j == AlignItems::End || *j == AlignItems::FlexEnd) x = free;
      else if (*j == AlignItems::Center) x = free / 2;
    }
    return {pb.left + x + m.left, pb.top + y + m.top};
  }
};

[[gnu::noinline]] void place_absolute(BlockFlow& f, Size<float> outer) {
  BlockStatic st(f.static_y, f.pb, f.inner_w, f.e);
  layout_absolute(f.e, f.n, outer, f.border, st);
}

// The steps, called last by compute_block, which built the flow in the arena, so that its frame
// is off the recursion's path; the flow is given back at the end.
[[gnu::noinline]] Size<float> block_steps(BlockFlow& f) {
  const LevelRelease<BlockFlow> release(f.e.levels, f);
  for (uint32_t i = 0; i < f.e.boxes[f.n].child_count; ++i) flow_child(f, i);
  const Size<float> outer{f.w, block_height(f)};
  if (!f.perform) return outer;
  align_flow(f, outer.height);
  place_absolute(f, outer);
  return outer;
}

}  // namespace

Size<float> Engine::compute_block(uint32_t n, OptSize known, OptSize min, OptSize max,
                                  Rect4<float> pb, Rect4<float> border, Avail /*avail*/,
                                  bool perform, OptF definite_h) {
  return block_steps(
      level_record<BlockFlow>(levels, *this, n, known, min, max, pb, border, perform, definite_h));
}

}  // namespace platform::layout::detail
