// Mask layers: a node's content shows only where its mask images let it through.
//
// The painter opens a content layer for a node with a mask and, once the walk leaves the
// node's subtree, `paint_mask_close` draws the mask images into a mask layer above the
// content (luminance or alpha), then the painter pops the content layer. The first mask
// image and each further `Add` mask are drawn straight into the mask layer; a further
// `Subtract`, `Intersect` or `Exclude` mask is composited into it through a sub-layer with
// compose mode source-out, source-in or xor. `draw_mask_layer` places, sizes and tiles one
// mask image inside the drawing area.
#pragma once

#include <utility>
#include <vector>

#include "orbelin-compositor/view.hpp"

namespace orbelin::compositor::render {

using platform::vector::ImageBrush;
using platform::vector::Scene;

// `r` shrunk by the edges (top, right, bottom, left); a far corner that crosses the near one
// is raised to it, and a NaN edge keeps the unshrunk value.
[[nodiscard]] platform::geom::Rect shrink(const platform::geom::Rect& r, const Edges& e);

void paint_mask_close(Scene& scene, const ImageBrush& mask,
                      const std::vector<std::pair<ImageBrush, MaskCompose>>& masks,
                      const platform::geom::Rect& r, const Affine& transform,
                      const std::optional<MaskPlacement>& placement);

// Draws one mask image over `area` (stretched without a placement, else placed and tiled)
// into whatever layer is open. A tile of half a pixel or less, or non-finite geometry, draws
// nothing; at most 4,096 tiles are drawn per axis.
void draw_mask_layer(Scene& scene, const ImageBrush& image, const platform::geom::Rect& area,
                     const Affine& transform, const std::optional<MaskPlacement>& placement);

}  // namespace orbelin::compositor::render
