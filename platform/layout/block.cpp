// Block flow: children stacked vertically, auto widths filling the container, auto margins
// centring, adjoining vertical margins collapsing. Margins also collapse through a plain block
// nested in block flow: its first child's top margin with its own when no padding or border
// parts them, its last child's bottom margin likewise while its height is its content's, and
// an empty one's top and bottom margins together. A flow-root, a scroller, a flex, grid or
// absolute box and the root keep their children's margins inside.
#include <algorithm>

#include "platform/layout/engine.hpp"

namespace platform::layout::detail {

Size<float> Engine::compute_block(uint32_t n, OptSize known, OptSize min, OptSize max, Rect4<float> pb,
                                  Rect4<float> border, Avail avail, bool perform, OptF definite_h) {
  const float w = *known.width;
  const float inner_w = std::max(0.0f, w - pb.left - pb.right);
  const auto content_h = [&](OptF border_box) -> OptF {
    if (!border_box) return std::nullopt;
    return std::max(0.0f, *border_box - pb.top - pb.bottom);
  };
  const OptF inner_h = content_h(known.height);
  const OptSize inner{inner_w, content_h(definite_h)};
  Frame<float> static_y(scratch.floats, boxes.size());  // per child, an absolute child's flow position
  for (uint32_t i = 0; i < boxes[n].child_count; ++i) static_y.push_back(0.0f);
  const bool through = collapses_through(n);
  // While `leading`, the margins met so far collapse through the top of `n` into its own.
  bool leading = through && pb.top == 0;
  Strut top, pending;  // the margins through the top; those below the last box placed
  bool all_empty = true;
  float y = 0;
  for (uint32_t i = 0; i < boxes[n].child_count; ++i) {
    const uint32_t ch = kids(n)[i];
    const Style& cs = nodes[ch].style;
    if (cs.display == Display::None) {
      if (perform) hide_subtree(ch);
      continue;
    }
    if (cs.position == Position::Absolute) {
      static_y[i] = leading ? 0.0f : y + pending.sum();
      continue;
    }
    const Rect4<float> m = resolve_margin(cs.margin, inner_w);
    OptSize k{};
    const bool auto_w = !resolve(cs.size.width, inner_w) &&
                        !(cs.aspect_ratio && resolve(cs.size.height, inner.height));
    if (auto_w) {
      OptF lo = resolve(cs.min_size.width, inner_w), hi = resolve(cs.max_size.width, inner_w);
      // Never narrower than its own padding and border.
      Resolved tmp;
      const Resolved& cr = resolved(ch, inner, tmp);
      float fill = std::max(0.0f, inner_w - m.left - m.right);
      // With a ratio the height limits bound the width too.
      if (const float ar = briefs[ch].aspect; ar > 0) fill = transfer_height_limits(fill, cr, ar);
      k.width = std::max(clamp_size(fill, lo, hi), cr.pb.left + cr.pb.right);
    }
    const Avail a{AvailableSpace::definite(std::max(0.0f, inner_w - m.left - m.right)),
                  inner_h ? AvailableSpace::definite(*inner_h) : AvailableSpace::max_content()};
    // The flow needs every child's height, also inside a speculation that turned partial.
    Size<float> sz;
    if (!perform) {
      sz = layout_node(ch, k, inner, a, Mode::Size);
    } else if (child_mode == Mode::Perform) {
      sz = place(ch, k, inner, a);
    } else {
      sz = layout_node(ch, k, inner, a, Mode::Speculate);
      if (!last_complete) partial = true;
    }
    Strut ct, cb;  // the child's margins at its top and at its bottom
    ct.add(m.top);
    cb.add(m.bottom);
    bool empty = false;
    if (collapses_through(ch)) {
      if (boxes[ch].child_count == 0) {
        empty = sz.height == 0;
      } else {
        if (flows[ch].width != sz.width) {
          // A cached size from another width: lay the child out again for its margins.
          const bool complete = last_complete;
          uncached = ch;
          (void)layout_node(ch, OptSize{sz.width, std::nullopt}, inner, a, Mode::Size);
          uncached = kNone;
          last_complete = complete;
        }
        const Flow& f = flows[ch];
        ct.add(f.top);
        cb.add(f.bottom);
        empty = f.empty;
      }
    }
    float at;
    if (empty) {
      // Placed as if it had a bottom border: its bottom margin collapses below it.
      at = leading ? 0.0f : y + [&] { Strut s = pending; s.add(ct); return s.sum(); }();
      (leading ? top : pending).add(ct);
      (leading ? top : pending).add(cb);
    } else {
      all_empty = false;
      if (leading) {
        top.add(ct);
        top.add(pending);
        at = 0;
        leading = false;
      } else {
        pending.add(ct);
        at = y + pending.sum();
      }
      y = at + sz.height;
      pending = cb;
    }
    if (perform) {
      float x = m.left;
      const bool la = cs.margin.left.is_auto(), ra = cs.margin.right.is_auto();
      const float free = inner_w - sz.width - m.left - m.right;
      if (free > 0 && (la || ra)) x = la && ra ? m.left + free / 2 : la ? m.left + free : m.left;
      Layout& lay = boxes[ch].unrounded;
      lay.size = sz;
      lay.location = {pb.left + x, pb.top + at};
    }
  }
  const float pbh = pb.top + pb.bottom;
  // The last child's bottom margin collapses through a block of auto height (a percentage of
  // an indefinite height is auto) when that is its content's; a limit that sets the height
  // drops the margin, which then counts neither inside nor below, as a ratio's height does.
  float h;
  Strut bottom;
  if (known.height) {
    h = *known.height;
  } else {
    h = std::max(clamp_size(y + pbh, min.height, max.height), pbh);
    if (through && pb.bottom == 0) {
      // Content that negative margins pull above the top leaves the height its content's; a
      // ratio's height is not, and drops the margin as a limit does.
      if (briefs[n].aspect == 0 && h == std::max(y, 0.0f) + pbh) bottom = pending;
      pending = {};
    }
  }
  y += pending.sum();
  if (!known.height) h = std::max(clamp_size(y + pbh, min.height, max.height), pbh);
  if (through) flows[n] = {w, top, bottom, all_empty && pbh == 0 && h == 0};
  const Size<float> outer{w, h};
  if (!perform) return outer;
  // align-content moves the flow as a whole into free space; an overflowing flow stays at
  // the start (block alignment is safe). A flow that negative margins pull above its start
  // counts as empty.
  if (const auto ac = nodes[n].style.align_content) {
    const float free = h - pb.top - pb.bottom - std::max(0.0f, y);
    float shift = 0;
    switch (*ac) {
      case AlignContent::Center:
      case AlignContent::SpaceAround:
      case AlignContent::SpaceEvenly: shift = std::max(0.0f, free / 2); break;
      case AlignContent::End:
      case AlignContent::FlexEnd: shift = std::max(0.0f, free); break;
      default: break;
    }
    if (shift != 0) {
      for (uint32_t i = 0; i < boxes[n].child_count; ++i) {
        const uint32_t ch = kids(n)[i];
        const Style& cs = nodes[ch].style;
        if (cs.display == Display::None) continue;
        if (cs.position == Position::Absolute) static_y[i] += shift;
        else boxes[ch].unrounded.location.y += shift;
      }
    }
  }

  struct BlockStatic final : StaticPosFn {
    Frame<float>& ys;
    Rect4<float> pb;
    float inner_w;
    Engine& e;
    BlockStatic(Frame<float>& y, Rect4<float> p, float w, Engine& en) : ys(y), pb(p), inner_w(w), e(en) {}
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
  } st(static_y, pb, inner_w, *this);
  layout_absolute(*this, n, outer, border, st);
  return outer;
}

}  // namespace platform::layout::detail
