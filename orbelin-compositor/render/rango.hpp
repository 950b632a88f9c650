// Painting a run of the mounted array into a vector scene.
//
// `paint_range` walks nodes [start, end) in pre-order. Each node draws its decoration in a
// fixed order (underlay, shadows, background, border, image, custom drawing, text); its
// blend, opacity, mask and clip open scene layers that stay open until the walk leaves its
// subtree, and its sticky offset and transform change the transform under which the rest of
// its subtree is drawn. A blend or opacity layer opens only while fewer than `max_capas()`
// layers are open (4 unless changed; otherwise it is left out) and clips nest at most 3 deep; mask
// layers are always opened. Over-layer subtrees inside the range are skipped (the over-layer pass
// paints them), but a range that starts at an over-layer node paints it. The scene is balanced when
// the call returns.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "orbelin-compositor/render/montaje.hpp"

namespace orbelin::compositor::render {

// The deepest nesting of clips.
inline constexpr uint32_t kMaxClips = 3;

// Paints nodes start .. end - 1. `hovered` and `drop_target` are node indices (the node
// under the pointer, the drop target under a dragged payload); `transform` is the base
// transform of the call (identity for a whole tree, a translation for a cached boundary or
// an over-layer), which the call may leave changed. Custom `paint` callbacks draw in window
// coordinates and receive their rectangle moved by the base translation. An index outside
// the array stops the process.
void paint_range(platform::vector::Scene& scene, std::span<const MountedNode> nodes,
                 const ComputedLayout& layout, Typesetter& ts, std::optional<size_t> hovered,
                 std::optional<size_t> drop_target, size_t start, size_t end, Affine& transform);

// Where the text of node `i` (layout rectangle `r`) is laid out and painted: its content
// box, the rectangle less its padding and border, as layout measured it. Percentages of the
// padding and border refer to the width of the parent's rectangle (none at a root: 0).
[[nodiscard]] Rect caja_de_texto(std::span<const MountedNode> nodes, size_t i, const Rect& r,
                                 const ComputedLayout& layout);

}  // namespace orbelin::compositor::render
