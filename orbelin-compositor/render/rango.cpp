/*
 * Turns a run of mounted nodes into scene commands, in one forward walk without recursion. Each
 * node may open layers, transforms and a sticky viewport, which go on stacks with the index where
 * its subtree ends; the walk undoes them on reaching that index. Within a node the order is
 * layers, shadows, background, border, image, callback, text and then the clip for its
 * descendants. Scene layers have to be closed in reverse order of opening, which the stack
 * ensures, and those still open when the run ends are closed there.
 */
#include "orbelin-compositor/render/rango.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/panic.hpp"
#include "base/saturate.hpp"
#include "orbelin-compositor/render/geometria.hpp"
#include "orbelin-compositor/render/mascara.hpp"
#include "orbelin-compositor/render/over.hpp"
#include "orbelin-text/dibujo.hpp"
#include "platform/layout/tree.hpp"

namespace orbelin::compositor::render {

namespace {

using platform::geom::BezPath;
using platform::geom::Ellipse;
using platform::geom::Point;
using platform::geom::Shape;
using platform::vector::BlendMode;
using platform::vector::Cap;
using platform::vector::FillRule;
using platform::vector::Join;
using platform::vector::Scene;
using platform::vector::Stroke;
using GRect = platform::geom::Rect;

// What is needed to paint a mask once the subtree is done. The transform is a copy because the
// current one may still hold a descendant's shift at that moment: layers are closed before
// transforms are restored.
struct CierreMascara {
  ImageBrush mask;
  std::vector<std::pair<ImageBrush, MaskCompose>> masks;
  GRect r;
  Affine transform;
  std::optional<MaskPlacement> placement;
};

// One open scene layer; end is the first index past its subtree. The clip flag tells which layers
// to take off clip_depth when they close.
struct Capa {
  size_t end;
  std::optional<CierreMascara> mascara;
  bool clip;
};

// Holds the transform from before the change, so undoing it is an assignment and no inverse is
// needed.
struct Transformacion {
  size_t end;
  Affine guardada;
};

struct Vista {
  size_t end;
  Rect r;
};

// Every value other than 1 means the non-zero rule.
FillRule regla(uint8_t b) { return b == 1 ? FillRule::EvenOdd : FillRule::NonZero; }

void sombra(Scene& scene, const Affine& xf, const Rect& r, const Shadow& s, double corner_radius) {
  // Written as negated comparisons so that NaN is turned away as well as zero and negative values.
  if (!(s.colour.a > 0) || !(r.w > 0) || !(r.h > 0)) return;
  // The box moves by the offset and grows by the spread on each side: width 100 with spread 2
  // becomes 104. The radius grows by the spread too, and a negative spread can't take it below 0.
  const GRect rr{r.x + s.offset_x - s.spread, r.y + s.offset_y - s.spread,
                 r.x + r.w + s.offset_x + s.spread, r.y + r.h + s.offset_y + s.spread};
  scene.draw_blurred_rounded_rect(xf, rr, s.colour, std::max(s.spread + corner_radius, 0.0),
                                  s.blur);
}

// The radius of an ellipse clip along one axis of a box of size (bw, bh), centre (cx, cy).
double radio(const EllipseRadius& e, bool horizontal, double cx, double cy, double bw, double bh) {
  // Scaled so that a square's diagonal equals its side: 100 by 100 gives 100, and 300 by 400 gives
  // about 353.6.
  const double diag = std::sqrt(bw * bw + bh * bh) / std::sqrt(2.0);
  switch (base::saturar<int>(e.kind)) {
    case 0:
      return e.px + e.pct_w / 100.0 * bw + e.pct_h / 100.0 * bh + e.pct_d / 100.0 * diag;
    // In a box of 100 by 80 with centre (30, 40), kind 1 gives the nearest side, 30, on both axes
    // and kind 2 the farthest, 70. Kind 3 stays on its own axis, giving 30 and 40, and the default
    // gives 70 and 40.
    case 1:
      return std::min(std::min(cx, bw - cx), std::min(cy, bh - cy));
    case 2:
      return std::max(std::max(cx, bw - cx), std::max(cy, bh - cy));
    case 3:
      return horizontal ? std::min(cx, bw - cx) : std::min(cy, bh - cy);
    default:
      return horizontal ? std::max(cx, bw - cx) : std::max(cy, bh - cy);
  }
}

// The clip shape of a node, or none when it opens no clip (unparsable path data).
std::optional<std::pair<Shape, FillRule>> forma_de_clip(const ViewRare& raro, const Rect& r) {
  double bx = r.x, by = r.y, bw = r.w, bh = r.h;
  // This inset shrinks the reference box first, so percentages below are taken of the reduced
  // size.
  if (raro.clip_box_inset) {
    const Edges& e = *raro.clip_box_inset;
    bx += e.left;
    by += e.top;
    bw -= e.left + e.right;
    bh -= e.top + e.bottom;
  }
  // Insets wider than the box leave a size of 0 instead of a negative one.
  bw = std::max(bw, 0.0);
  bh = std::max(bh, 0.0);
  // The first shape present wins: path, polygon, ellipse, inset, and last the bare box.
  if (raro.clip_path && raro.clip_path->data) {
    auto p = BezPath::from_svg(*raro.clip_path->data);
    if (!p) return std::nullopt;
    // Path data counts from the box's corner, so it is moved to where the node lies.
    p->apply_affine(Affine::translate(bx, by));
    return std::pair<Shape, FillRule>{std::move(*p), regla(raro.clip_path->fill_rule)};
  }
  if (raro.clip_polygon && raro.clip_polygon->points) {
    BezPath path;
    bool primero = true;
    for (const PolygonPoint& q : *raro.clip_polygon->points) {
      // Pixels and percentage add up: 10 px plus 50 % in a box 200 wide lies 110 to the right of
      // bx.
      const Point pt{bx + q.x_px + q.x_pct / 100.0 * bw, by + q.y_px + q.y_pct / 100.0 * bh};
      if (primero) path.move_to(pt);
      else path.line_to(pt);
      primero = false;
    }
    path.close_path();
    return std::pair<Shape, FillRule>{std::move(path), regla(raro.clip_polygon->fill_rule)};
  }
  if (raro.clip_ellipse) {
    const ClipEllipse& e = *raro.clip_ellipse;
    const double cx = e.cx_px + e.cx_pct / 100.0 * bw, cy = e.cy_px + e.cy_pct / 100.0 * bh;
    // A centre outside the box can give a negative distance, such as -10 for cx = -10, which
    // becomes a radius of 10.
    const double rx = std::fabs(radio(e.rx, true, cx, cy, bw, bh)),
                 ry = std::fabs(radio(e.ry, false, cx, cy, bw, bh));
    return std::pair<Shape, FillRule>{Ellipse{{bx + cx, by + cy}, {rx, ry}, 0}, FillRule::NonZero};
  }
  if (raro.clip_inset) {
    const Edges& e = *raro.clip_inset;
    return std::pair<Shape, FillRule>{
        GRect{bx + e.left, by + e.top, bx + bw - e.right, by + bh - e.bottom}, FillRule::NonZero};
  }
  return std::pair<Shape, FillRule>{GRect{bx, by, bx + bw, by + bh}, FillRule::NonZero};
}

// Whether any side is a percentage, which needs the parent's width.
bool con_porcentaje(const platform::layout::Rect4<platform::layout::LengthPercentage>& e) {
  using K = platform::layout::LengthPercentage::Kind;
  return e.left.kind == K::Percent || e.right.kind == K::Percent || e.top.kind == K::Percent ||
         e.bottom.kind == K::Percent;
}

void texto(Scene& scene, Typesetter& ts, const TextSpec& t, const Rect& r, const Affine& xf) {
  const std::optional<std::string_view> familia =
      t.family ? std::optional<std::string_view>(*t.family) : std::nullopt;
  auto dibujar = [&](const orbelin::text::Layout& l, bool centrable, bool runs) {
    double v = 0;
    // Centres vertically in the box: text 20 high in a box of 40 starts 10 lower. Text taller than
    // the box starts at the top.
    if (centrable && t.alignment == 1) v = std::max((double(r.h) - double(l.height())) * 0.5, 0.0);
    const Affine a = xf * Affine::translate(r.x, r.y + v);
    if (runs) orbelin::text::draw_layout_runs_xf(scene, l, a);
    else orbelin::text::draw_layout_xf(scene, l, t.colour, a);
  };
  // Spans take precedence over runs, and an empty span list counts as none. Both bring their
  // colours with the layout, whereas plain text gets its colour when drawn.
  if (t.spans && !t.spans->empty()) {
    dibujar(ts.layout_spans(t.text, t.size, t.colour, t.weight, t.line_height, t.italic, familia,
                            t.underline, t.strikethrough, *t.spans, r.w + 1.0f, t.alignment),
            true, true);
  } else if (t.runs) {
    dibujar(ts.layout_runs(t.text, t.size, t.colour, *t.runs, t.alignment, t.line_height, t.weight,
                           t.underline, t.strikethrough, familia),
            false, true);
  } else {
    // Without wrapping no width is passed; otherwise text may be one pixel wider than its box
    // before it wraps.
    const std::optional<float> ancho = t.no_wrap ? std::nullopt : std::optional<float>(r.w + 1.0f);
    dibujar(ts.layout_clamped(t.text, t.size, ancho, t.alignment, t.line_height, t.italic, familia,
                              t.weight, t.max_lines, t.ellipsis, t.underline, t.strikethrough,
                              t.letter_spacing, t.word_spacing, t.overflow_anywhere, t.features,
                              t.variations, t.width),
            true, false);
  }
}

// Counts for a single paint_range call, reported together at its end.
struct Sonda {
  bool activa = false;
  uint32_t profundidad = 0;
  uint64_t dibujadas = 0, con_imagen = 0;
};

void imagen(Scene& scene, const ViewRare& raro, const MountedNode& n, const Rect& r,
            const Affine& xf, uint32_t clip_depth, size_t abiertas, Sonda& sonda) {
  const ImageBrush& im = *raro.image;
  // Counted before the size checks, so an image that can't be drawn shows up as the gap between
  // nodes with an image and images drawn.
  if (sonda.activa) ++sonda.con_imagen;
  if (im.width == 0 || im.height == 0 || !(r.w > 0) || !(r.h > 0)) return;
  const double iw = im.width, ih = im.height, w = r.w, h = r.h;
  const double sx = w / iw, sy = h / ih;
  double ex, ey, left, top;
  switch (raro.image_fit) {
    case 1:
    case 0:
    default: {
      // For an image of 200 by 100 in a box of 100 by 100, sx is 0.5 and sy is 1. Fit 1 takes 1
      // and hangs over by 50 on the left and right; otherwise 0.5 is taken, leaving 25 free above
      // and below.
      double s = raro.image_fit == 1 ? std::max(sx, sy) : std::min(sx, sy);
      if (std::isnan(s)) s = sx;
      ex = ey = s;
      left = r.x + (w - s * iw) / 2;
      top = r.y + (h - s * ih) / 2;
      break;
    }
    case 2:
      // Stretches each axis on its own, so the proportions may change.
      ex = sx, ey = sy, left = r.x, top = r.y;
      break;
    case 3:
      // Keeps the image's own size and centres it; a larger image overhangs equally on opposite
      // sides.
      ex = ey = 1;
      left = r.x + (w - iw) / 2;
      top = r.y + (h - ih) / 2;
      break;
  }
  // At the clip limit the image is still drawn, but without being cut to the node's rounded box.
  const bool con_clip = clip_depth < kMaxClips;
  if (sonda.activa) {
    ++sonda.dibujadas;
    // The image's own clip is never put on the caller's stack, so it is added by hand.
    if (con_clip) sonda.profundidad = std::max<uint32_t>(sonda.profundidad, uint32_t(abiertas) + 1);
  }
  if (con_clip)
    scene.push_clip_layer(FillRule::NonZero, xf,
                          node_rrect(r.x, r.y, double(r.x) + r.w, double(r.y) + r.h,
                                     n.corner_radius, raro.corner_radii, 0));
  // The rectangle is in image pixels; the matrix scales it by ex and ey and then moves it to left
  // and top.
  scene.fill(FillRule::NonZero, xf * Affine{ex, 0, 0, ey, left, top}, im, std::nullopt,
             GRect{0, 0, iw, ih});
  if (con_clip) scene.pop_layer();
}

}  // namespace

// The box inside padding and border, where text is laid out. A node without such data keeps its
// whole rectangle, and the size is held at 0 when the edges use up more than there is.
Rect caja_de_texto(std::span<const MountedNode> nodes, size_t i, const Rect& r,
                   const ComputedLayout& layout) {
  const MountedNode& n = nodes[i];
  if (!n.relleno_texto) return r;
  const RellenoTexto& e = *n.relleno_texto;
  std::optional<float> ancho_padre;
  if (con_porcentaje(e.padding) || con_porcentaje(e.border)) {
    for (size_t j = i; j-- > 0;) {
      // Parents come before their children, so the first earlier node whose subtree reaches past i
      // is the parent. The search stops there even if it has no rectangle, and the width then
      // stays unknown.
      if (nodes[j].subtree_end <= i) continue;
      if (const Rect* p = layout.find(nodes[j].layout_node.bits)) ancho_padre = p->w;
      break;
    }
  }
  const auto pb = platform::layout::padding_and_border(e.padding, e.border, ancho_padre);
  return Rect{r.x + pb.left, r.y + pb.top, std::max(r.w - pb.left - pb.right, 0.0f),
              std::max(r.h - pb.top - pb.bottom, 0.0f)};
}

void paint_range(Scene& scene, std::span<const MountedNode> nodes, const ComputedLayout& layout,
                 Typesetter& ts, std::optional<size_t> hovered, std::optional<size_t> drop_target,
                 size_t start, size_t end, Affine& transform) {
  std::vector<Capa> capas;
  std::vector<Transformacion> transformaciones;
  std::vector<Vista> vistas;
  uint32_t clip_depth = 0;
  // Read once, so a change from another thread can't alter the limit halfway through the run.
  const uint32_t limite = max_capas();
  Sonda sonda;
  sonda.activa = sonda_capas_activa();
  // Callbacks are given the pass's own shift, so it is kept before any node changes the transform.
  const Affine base_xf = transform;
  size_t salto = 0;

  auto cerrar_capa = [&](Capa& c) {
    // The mask has to be painted before the pop, while the layer holding the subtree's content is
    // still open.
    if (c.mascara)
      paint_mask_close(scene, c.mascara->mask, c.mascara->masks, c.mascara->r, c.mascara->transform,
                       c.mascara->placement);
    scene.pop_layer();
    if (c.clip && clip_depth > 0) --clip_depth;
  };

  for (size_t j = start; j < end; ++j) {
    // Checked ahead of the read of nodes[j], since the caller chooses start and end freely.
    base::invariante(j < nodes.size(), "orbelin-compositor: indice de pintura fuera del arbol");
    if (j < salto) continue;
    // Subtrees nest, so the innermost layer, the one with the smallest end, is on top and testing
    // the top is enough.
    while (!capas.empty() && capas.back().end <= j) {
      cerrar_capa(capas.back());
      capas.pop_back();
    }
    while (!transformaciones.empty() && transformaciones.back().end <= j) {
      // A node may have saved two transforms, for its sticky shift and its own; popping both ends
      // with the one from before either.
      transform = transformaciones.back().guardada;
      transformaciones.pop_back();
    }
    while (!vistas.empty() && vistas.back().end <= j) vistas.pop_back();

    const MountedNode& n = nodes[j];
    // Over-layers are left to their own pass, which calls this function with the layer's root as
    // start, so the first node is exempt.
    if (j != start && n.over_layer) {
      salto = n.subtree_end;
      continue;
    }
    const Rect* pr = layout.find(n.layout_node.bits);
    // Only this node is passed over; its descendants are still visited.
    if (!pr) continue;
    const Rect r = *pr;
    const ViewRare& raro = n.raro();
    const size_t fin = n.subtree_end;

    // Appended before the node's own shift and transform take effect, so it follows those of the
    // ancestors only.
    if (n.underlay_scene) scene.append(*n.underlay_scene, transform);

    if (raro.sticky) {
      constexpr float kMax = std::numeric_limits<float>::max();
      // The viewport is the nearest enclosing clipping node; this node's own is pushed further
      // down and so isn't used here. Without one the far edges are so distant that bottom and
      // right offsets have no effect at ordinary positions.
      const Rect v = vistas.empty() ? Rect{0, 0, kMax, kMax} : vistas.back().r;
      const StickyOffsets& s = *raro.sticky;
      float dx = 0, dy = 0;
      // With the viewport at 0, a top offset of 10 and the node at -30, dy is 40. Top goes before
      // bottom and left before right, as the second test of each pair requires that no shift has
      // been made.
      if (s.top && v.y + *s.top > r.y) dy = v.y + *s.top - r.y;
      if (dy == 0 && s.bottom && r.y + r.h > v.y + v.h - *s.bottom)
        dy = (v.y + v.h - *s.bottom) - (r.y + r.h);
      if (s.left && v.x + *s.left > r.x) dx = v.x + *s.left - r.x;
      if (dx == 0 && s.right && r.x + r.w > v.x + v.w - *s.right)
        dx = (v.x + v.w - *s.right) - (r.x + r.w);
      if (dx != 0 || dy != 0) {
        transformaciones.push_back({fin, transform});
        transform = transform * Affine::translate(dx, dy);
      }
    }
    if (n.clip) vistas.push_back({fin, r});
    // Multiplied on after the sticky shift, so the node's transform works inside the shifted
    // space.
    if (auto t = resolve_node_transform(raro.transform, raro.translate_fraction,
                                        raro.transform_origin, r)) {
      transformaciones.push_back({fin, transform});
      transform = transform * *t;
    }
    const GRect rect_nodo{r.x, r.y, double(r.x) + r.w, double(r.y) + r.h};
    // Clip and mask layers count towards the limit as well. Once it is reached the blend or
    // opacity is dropped and the content is painted straight into the layer around it.
    if (raro.blend && capas.size() < limite) {
      scene.push_layer(*raro.blend, 1, transform, rect_nodo);
      capas.push_back({fin, std::nullopt, false});
    }
    if (n.opacity && capas.size() < limite) {
      scene.push_layer(BlendMode{}, std::clamp(*n.opacity, 0.0f, 1.0f), transform, rect_nodo);
      capas.push_back({fin, std::nullopt, false});
    }
    // Opened whatever the limit, inside the blend and opacity layers, so those act on the already
    // masked content.
    if (raro.mask) {
      scene.push_layer(BlendMode{}, 1, transform, rect_nodo);
      capas.push_back(
          {fin, CierreMascara{*raro.mask, raro.masks, rect_nodo, transform, raro.mask_placement},
           false});
    }

    // Shadows come before the background, which then covers the part beneath the node.
    if (raro.shadow) sombra(scene, transform, r, *raro.shadow, n.corner_radius);
    // Walked backwards, so the shadow of the first filter is painted last and lies on top.
    for (auto it = raro.filters.rbegin(); it != raro.filters.rend(); ++it)
      if (const auto* f = std::get_if<FilterDropShadow>(&*it))
        sombra(scene, transform, r, f->shadow, n.corner_radius);

    const auto forma = node_rrect(r.x, r.y, double(r.x) + r.w, double(r.y) + r.h, n.corner_radius,
                                  raro.corner_radii, 0);
    std::optional<Color> estado;
    // A drop target goes before hover, and each falls back to the next colour it has. If the chain
    // ends empty, the gradient or plain background below is painted as usual.
    if (drop_target == j)
      estado = raro.drop_hover_fill ? raro.drop_hover_fill
               : n.hover_background ? n.hover_background
                                    : n.background;
    else if (hovered == j) estado = n.hover_background ? n.hover_background : n.background;
    if (estado) {
      scene.fill(FillRule::NonZero, transform, *estado, std::nullopt, forma);
    } else if (raro.background_gradient) {
      // The brush transform is relative to the shape's: the unit square onto the node.
      std::optional<Affine> bxf;
      if (!raro.gradient_absolute)
        bxf = Affine{double(r.w), 0, 0, double(r.h), double(r.x), double(r.y)};
      scene.fill(FillRule::NonZero, transform, *raro.background_gradient, bxf, forma);
    } else if (n.background) {
      scene.fill(FillRule::NonZero, transform, *n.background, std::nullopt, forma);
    }

    if (raro.border && raro.border->width > 0 && r.h > 0 && r.w > 0 && raro.border->colour.a > 0) {
      // A stroke is centred on its path, so half the width, 2 for a border of 4, is handed to
      // node_rrect.
      const double bw = raro.border->width;
      Stroke st;
      st.width = bw;
      st.join = Join::Round;
      st.start_cap = st.end_cap = Cap::Round;
      scene.stroke(st, transform, raro.border->colour, std::nullopt,
                   node_rrect(r.x, r.y, double(r.x) + r.w, double(r.y) + r.h, n.corner_radius,
                              raro.corner_radii, bw * 0.5));
    }

    if (raro.image) imagen(scene, raro, n, r, transform, clip_depth, capas.size(), sonda);

    // Only the translation the run began with is added: a node at 10 in a pass whose origin is 2
    // is told 8.
    if (n.paint)
      n.paint(scene, ts, PaintRect{float(r.x + base_xf.e), float(r.y + base_xf.f), r.w, r.h});

    if (n.text) texto(scene, ts, *n.text, caja_de_texto(nodes, j, r, layout), transform);

    // Opened after the node's own painting, so it cuts the descendants and not the node's shadow
    // or border. Path data that can't be parsed opens no layer and leaves the depth as it was.
    if (n.clip && clip_depth < kMaxClips) {
      if (auto c = forma_de_clip(raro, r)) {
        scene.push_clip_layer(c->second, transform, c->first);
        capas.push_back({fin, std::nullopt, true});
        ++clip_depth;
      }
    }
    if (sonda.activa)
      sonda.profundidad = std::max<uint32_t>(sonda.profundidad, uint32_t(capas.size()));
  }
  // Subtrees that reach the end of the run have had no later node to close them.
  while (!capas.empty()) {
    cerrar_capa(capas.back());
    capas.pop_back();
  }
  // The count is the length of the run, including over-layers skipped on the way; the test keeps
  // the unsigned subtraction from wrapping when end lies before start.
  if (sonda.activa)
    reportar_capas(sonda.profundidad, sonda.dibujadas, sonda.con_imagen,
                   end < start ? 0 : end - start);
}

}  // namespace orbelin::compositor::render
