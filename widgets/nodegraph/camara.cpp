// Fit, zoom and anchor arithmetic.
#include "widgets/nodegraph/camara.hpp"

#include <cmath>

namespace widgets::nodegraph {

namespace {
// Works out cameras and anchor fractions from plain values, keeping no state between calls. Both
// functions that return a camera clamp the zoom before deriving the pan from it, so the pan
// matches the zoom that is returned. A NaN given to the clamp comes out as the lower bound.
float acotar(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }
}  // namespace

Camera fit_to_view(std::span<const NodeSpec> nodes, const NodegraphMetrics& metrics,
                   float viewport_width, float viewport_height) {
  // The negated comparisons also catch a NaN side, which `<= 0` would let through.
  if (nodes.empty() || !(viewport_width > 0) || !(viewport_height > 0)) return Camera{{0, 0}, 1};
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& n : nodes) {
    x0 = std::fmin(x0, n.x);
    y0 = std::fmin(y0, n.y);
    x1 = std::fmax(x1, n.x + metrics.node_width);
    y1 = std::fmax(y1, n.y + metrics.node_height(n.inputs.size(), n.outputs.size()));
  }
  const float zx = viewport_width / std::fmax(x1 - x0, 1.0f);
  const float zy = viewport_height / std::fmax(y1 - y0, 1.0f);
  const float zoom = acotar(std::fmin(zx, zy) * 0.9f, kZoomMin, kZoomMax);
  const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
  // Solves zoom × centre + pan = viewport / 2. A 168 × 46 card at the origin in 924 × 452 gets
  // zoom 4 and pan (462 − 336, 226 − 92) = (126, 134).
  return Camera{{viewport_width / 2 - zoom * cx, viewport_height / 2 - zoom * cy}, zoom};
}

float zoom_step(float zoom, float delta) {
  return acotar(zoom * std::exp(-0.1f * delta), kZoomMin, kZoomMax);
}

Camera zoom_at_center(const Camera& camera, float new_zoom, float viewport_width,
                      float viewport_height) {
  const float z2 = acotar(new_zoom, kZoomMin, kZoomMax);
  const float cx = viewport_width * 0.5f, cy = viewport_height * 0.5f;
  const float z = std::fmax(camera.zoom, kEpsilon);
  return Camera{{cx - z2 * (cx - camera.pan.x) / z, cy - z2 * (cy - camera.pan.y) / z}, z2};
}

std::pair<float, float> ancla_normalizada(float rect_x, float rect_y, float rect_width,
                                          float rect_height, float point_x, float point_y) {
  auto eje = [](float origen, float tam, float p) {
    // Negated so that a NaN size also gives 0.5; a negative size passes and divides normally.
    if (!(std::fabs(tam) > kEpsilon)) return 0.5f;
    return acotar((p - origen) / tam, 0.0f, 1.0f);
  };
  return {eje(rect_x, rect_width, point_x), eje(rect_y, rect_height, point_y)};
}

}  // namespace widgets::nodegraph
