// Block flow: children stacked vertically, auto widths filling the container, auto margins
// centring, adjacent vertical margins collapsing. Block and flow-root nodes alike keep their
// children's margins inside: none collapses through them.
#include <algorithm>

#include "platform/layout/engine.hpp"

namespace platform::layout::detail {

namespace {

float collapse(float a, float b) {
  const float pos = std::max({a, b, 0.0f});
  const float neg = std::min({a, b, 0.0f});
  return pos + neg;
}

}  // namespace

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
  float y = 0;
  std::optional<float> prev_bottom;
  for (uint32_t i = 0; i < boxes[n].child_count; ++i) {
    const uint32_t ch = kids(n)[i];
    const Style& cs = nodes[ch].style;
    if (cs.display == Display::None) {
      if (perform) hide_subtree(ch);
      continue;
    }
    if (cs.position == Position::Absolute) {
      static_y[i] = y + prev_bottom.value_or(0.0f);
      continue;
    }
    const Rect4<float> m = resolve_margin(cs.margin, inner_w);
    OptSize k{};
    const bool auto_w = !resolve(cs.size.width, inner_w) &&
                        !(cs.aspect_ratio && resolve(cs.size.height, inner.height));
    if (auto_w) {
      OptF lo = resolve(cs.min_size.width, inner_w), hi = resolve(cs.max_size.width, inner_w);
      // Never narrower than its own padding and border.
      const Rect4<float> cpb = resolved(ch, inner).pb;
      k.width = std::max(clamp_size(std::max(0.0f, inner_w - m.left - m.right), lo, hi), cpb.left + cpb.right);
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
    y += prev_bottom ? collapse(*prev_bottom, m.top) : m.top;
    if (perform) {
      float x = m.left;
      const bool la = cs.margin.left.is_auto(), ra = cs.margin.right.is_auto();
      const float free = inner_w - sz.width - m.left - m.right;
      if (free > 0 && (la || ra)) x = la && ra ? m.left + free / 2 : la ? m.left + free : m.left;
      Layout& lay = boxes[ch].unrounded;
      lay.size = sz;
      lay.location = {pb.left + x, pb.top + y};
    }
    y += sz.height;
    prev_bottom = m.bottom;
  }
  y += prev_bottom.value_or(0.0f);
  const float h = known.height ? *known.height
                               : std::max(clamp_size(y + pb.top + pb.bottom, min.height, max.height), pb.top + pb.bottom);
  const Size<float> outer{w, h};
  if (!perform) return outer;
  // align-content moves the flow as a whole into free space; an overflowing flow stays at
  // the start (block alignment is safe).
  if (const auto ac = nodes[n].style.align_content) {
    const float free = h - pb.top - pb.bottom - y;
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
    BlockStatic(Frame<float>& y, Rect4<float> p) : ys(y), pb(p) {}
    Point<float> at(uint32_t index, uint32_t, Size<float>, Rect4<float> m) override {
      return {pb.left + m.left, pb.top + ys[index] + m.top};
    }
  } st(static_y, pb);
  layout_absolute(*this, n, outer, border, st);
  return outer;
}

}  // namespace platform::layout::detail
