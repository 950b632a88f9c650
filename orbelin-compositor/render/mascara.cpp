/*
 * Turns a list of mask images into one compositing layer over content that is already painted.
 * paint_mask_close opens the mask layer, then passes each image in list order to draw_mask_layer,
 * all with the same placement, so position, size and repeat are shared by the whole list.
 * draw_mask_layer settles the tile size first, because the start offsets depend on it, and then
 * fills the image once per tile. Every layer pushed here is also popped here; the content layer
 * beneath stays open for the caller.
 */
#include "orbelin-compositor/render/mascara.hpp"

#include <algorithm>
#include <cmath>

namespace orbelin::compositor::render {

namespace {
using platform::vector::BlendMode;
using platform::vector::Compose;
using platform::vector::FillRule;
using platform::vector::Mix;

// Fills the image's own rectangle with it under `xf`.
void imagen(Scene& scene, const ImageBrush& im, double iw, double ih, const Affine& xf) {
  // The rectangle is in image pixels, so scaling and placement have to come entirely from xf.
  scene.fill(FillRule::NonZero, xf, im, std::nullopt, platform::geom::Rect{0, 0, iw, ih});
}

// Replaces NaN only; an infinite value passes through.
double finito_o(double v, double otro) { return std::isnan(v) ? otro : v; }
}  // namespace

platform::geom::Rect shrink(const platform::geom::Rect& r, const Edges& e) {
  // With x from 10 to 20, left 8 and right 5, the edges become 18 and 15; x1 is then raised to 18,
  // which leaves zero width rather than a negative one.
  platform::geom::Rect out{finito_o(r.x0 + e.left, r.x0), finito_o(r.y0 + e.top, r.y0),
                           finito_o(r.x1 - e.right, r.x1), finito_o(r.y1 - e.bottom, r.y1)};
  if (out.x1 < out.x0) out.x1 = out.x0;
  if (out.y1 < out.y0) out.y1 = out.y0;
  return out;
}

void paint_mask_close(Scene& scene, const ImageBrush& mask,
                      const std::vector<std::pair<ImageBrush, MaskCompose>>& masks,
                      const platform::geom::Rect& r, const Affine& transform,
                      const std::optional<MaskPlacement>& placement) {
  platform::geom::Rect capa = r, area = r;
  bool alfa = false;
  if (placement) {
    if (placement->layer_inset) capa = shrink(r, *placement->layer_inset);
    if (placement->area_inset) area = shrink(r, *placement->area_inset);
    alfa = placement->alpha_mode;
  }
  // capa bounds the layer while area positions the images, so the two insets act independently.
  // Destination-in keeps the content in proportion to the mask's alpha.
  if (alfa) scene.push_layer(BlendMode{Mix::Normal, Compose::DestIn}, 1, transform, capa);
  else scene.push_luminance_mask_layer(1, transform, capa);
  draw_mask_layer(scene, mask, area, transform, placement);
  for (const auto& [im, modo] : masks) {
    if (modo == MaskCompose::Add) {
      draw_mask_layer(scene, im, area, transform, placement);
      continue;
    }
    // The sub-layer is the source and the mask built so far is the destination, so list order
    // matters: source-out keeps this image where the earlier ones are empty, source-in where they
    // are opaque.
    const Compose c = modo == MaskCompose::Subtract    ? Compose::SrcOut
                      : modo == MaskCompose::Intersect ? Compose::SrcIn
                                                       : Compose::Xor;
    scene.push_layer(BlendMode{Mix::Normal, c}, 1, transform, capa);
    draw_mask_layer(scene, im, area, transform, placement);
    scene.pop_layer();
  }
  scene.pop_layer();
}

void draw_mask_layer(Scene& scene, const ImageBrush& image, const platform::geom::Rect& area,
                     const Affine& transform, const std::optional<MaskPlacement>& placement) {
  const double aw = area.x1 - area.x0, ah = area.y1 - area.y0;
  // A zero image dimension counts as 1, which keeps the divisions below defined.
  const double iw = image.width ? double(image.width) : 1.0,
               ih = image.height ? double(image.height) : 1.0;
  if (!placement) {
    imagen(scene, image, iw, ih, transform * Affine{aw / iw, 0, 0, ah / ih, area.x0, area.y0});
    return;
  }
  const MaskPlacement& p = *placement;
  double tw = 0, th = 0;
  switch (p.tile_size.kind) {
    case 3:
      tw = iw, th = ih;
      break;
    case 4: {
      // The larger ratio covers the area: a 50x50 image in 200x100 has ratios 4 and 2 and becomes
      // 200x200. Kind 5 takes the smaller ratio and gives 100x100.
      double s = std::max(aw / iw, ah / ih);
      if (std::isnan(s)) s = aw / iw;
      tw = s * iw, th = s * ih;
      break;
    }
    case 5: {
      const double s = std::min(aw / iw, ah / ih);
      tw = s * iw, th = s * ih;
      break;
    }
    default: {
      // When one axis is left unset it follows the image's aspect ratio: a 40x20 image with only
      // width 100 gets height 50. With neither set, the image keeps its own size.
      std::optional<double> w, h;
      if (p.tile_size.kind == 1) w = p.tile_size.width;
      else if (p.tile_size.kind == 2) w = p.tile_size.width * aw / 100;
      if (p.tile_size.height_kind == 1) h = p.tile_size.height;
      else if (p.tile_size.height_kind == 2) h = p.tile_size.height * ah / 100;
      if (w && h) tw = *w, th = *h;
      else if (w) tw = *w, th = *w * ih / iw;
      else if (h) th = *h, tw = *h * iw / ih;
      else tw = iw, th = ih;
    }
  }
  // Also false for NaN: a broken size draws nothing.
  if (!(tw > 0.5) || !(th > 0.5) || !std::isfinite(tw) || !std::isfinite(th)) return;
  // A percentage applies to the free space, not to the area: a 40 wide tile in 100 at 50% starts
  // at 30. The free space is negative when the tile is larger than the area.
  auto inicio = [](const MaskPosition& pos, double libre) {
    switch (pos.kind) {
      case 1:
        return double(pos.value);
      case 2:
        return double(pos.value) * libre / 100;
      default:
        return 0.0;
    }
  };
  double px = inicio(p.position_x, aw - tw), py = inicio(p.position_y, ah - th);
  if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(aw) || !std::isfinite(ah)) return;
  constexpr int kMaxTeselas = 4096;
  // Where the tiles of one axis start: lowered by whole tiles into (-t, 0] when repeating,
  // in closed form (stepping down one tile at a time never ends for a huge start).
  auto posiciones = [](double start, double t, double limite, bool repetir, double* out) {
    if (!repetir) {
      out[0] = start;
      return 1;
    }
    // Start 25 with tile 10 drops by ceil(2.5) = 3 tiles to -5. A start at or below zero is left
    // alone. The size check above ensures t is positive and finite here.
    if (start > 0) start -= std::ceil(start / t) * t;
    int n = 0;
    // Each start is computed from n instead of added to the previous one, so rounding errors do
    // not build up.
    for (double u = start; u < limite && n < kMaxTeselas; u = start + t * (n)) out[n++] = u;
    return n;
  };
  // Reused by later calls on the same thread. Their length equals the tile cap, which is what
  // keeps the writes through out in bounds.
  static thread_local std::vector<double> cols(kMaxTeselas), filas(kMaxTeselas);
  const int nc = posiciones(px, tw, aw, p.repeat_x, cols.data());
  const int nf = posiciones(py, th, ah, p.repeat_y, filas.data());
  // The transforms apply right to left: image pixels are scaled to the tile, moved to the tile's
  // corner, then taken through the node's transform.
  for (int a = 0; a < nc; ++a)
    for (int b = 0; b < nf; ++b)
      imagen(scene, image, iw, ih,
             transform * Affine::translate(area.x0 + cols[a], area.y0 + filas[b]) *
                 Affine::scale(tw / iw, th / ih));
}

}  // namespace orbelin::compositor::render
