// Camera arithmetic of the node graph: frame every node, zoom by wheel steps, zoom about
// the viewport centre, and express a point as a fraction of a card.
//
// Zoom always stays within [0.25, 4], a NaN zoom included: every max, min and clamp here
// treats a NaN operand as missing.
#pragma once

#include <span>
#include <utility>

#include "widgets/nodegraph/modelo.hpp"

namespace widgets::nodegraph {

inline constexpr float kZoomMin = 0.25f;
inline constexpr float kZoomMax = 4.0f;

// The camera that centres the bounding box of all nodes (each `node_width` wide and
// `node_height` of its pins high, unscaled) in the viewport at 0.9 of the zoom that would
// fill it. No nodes, or a viewport side ≤ 0: pan (0, 0), zoom 1.
[[nodiscard]] Camera fit_to_view(std::span<const NodeSpec> nodes, const NodegraphMetrics& metrics,
                                 float viewport_width, float viewport_height);

// zoom × e^(−0.1 × delta), clamped: a positive wheel delta zooms out.
[[nodiscard]] float zoom_step(float zoom, float delta);

// The camera at `new_zoom` (clamped) that keeps the graph point under the viewport centre
// where it is. A camera zoom at or below zero counts as the f32 epsilon.
[[nodiscard]] Camera zoom_at_center(const Camera& camera, float new_zoom, float viewport_width,
                                    float viewport_height);

// (point − origin) / size per axis, clamped to [0, 1]; 0.5 on an axis whose size is within
// the f32 epsilon of zero. The result is (horizontal, vertical).
[[nodiscard]] std::pair<float, float> ancla_normalizada(float rect_x, float rect_y,
                                                        float rect_width, float rect_height,
                                                        float point_x, float point_y);

}  // namespace widgets::nodegraph
