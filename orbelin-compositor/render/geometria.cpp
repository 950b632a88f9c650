/*
 * Turns a node's optional transform, size fraction and pivot into one matrix, and its corners,
 * radii and inset into a rounded rectangle, both as pure functions without shared state.
 */
#include "orbelin-compositor/render/geometria.hpp"

#include <algorithm>

namespace orbelin::compositor::render {

std::optional<Affine> resolve_node_transform(
    const std::optional<Affine>& transform,
    const std::optional<std::pair<double, double>>& translate_fraction,
    const std::optional<TransformOrigin>& transform_origin, const layout::Rect& r) {
  if (!transform && !translate_fraction) return std::nullopt;
  Affine t = transform.value_or(Affine::identity());
  const double x = r.x, y = r.y, w = r.w, h = r.h;
  if (translate_fraction) {
    // Added to the translation, not multiplied in, so a scale of 2 in `transform` doesn't double
    // the shift.
    t.e += w * translate_fraction->first;
    t.f += h * translate_fraction->second;
  }
  const TransformOrigin o = transform_origin.value_or(TransformOrigin{0, 0, 0.5, 0.5});
  const double qx = x + o.offset_x + w * o.fraction_x;
  const double qy = y + o.offset_y + h * o.fraction_y;
  // Equals moving the pivot to the origin, applying t and moving back. For scale 2 with qx = 150,
  // e becomes 150 - 300 = -150, so x 100 lands at 50.
  return Affine{t.a, t.b, t.c, t.d, t.e + qx - t.a * qx - t.c * qy, t.f + qy - t.b * qx - t.d * qy};
}

platform::geom::RoundedRect node_rrect(double x0, double y0, double x1, double y1, double radius,
                                       const std::optional<std::array<double, 4>>& radii,
                                       double d) {
  std::array<double, 4> rr = radii.value_or(std::array<double, 4>{radius, radius, radius, radius});
  for (double& v : rr) v = std::max(v - d, 0.0);
  double ax = x0 + d, ay = y0 + d, bx = x1 - d, by = y1 - d;
  // Ordered so the first corner is the smaller one; a NaN keeps the first.
  if (bx < ax) std::swap(ax, bx);
  if (by < ay) std::swap(ay, by);
  const double lado = std::min(bx - ax, by - ay) * 0.5;
  // With the corners ordered `lado` isn't negative; a 100 × 40 box cuts a radius of 30 to 20.
  for (double& v : rr) v = std::min(v, lado);
  return platform::geom::RoundedRect{{ax, ay, bx, by}, {rr[0], rr[1], rr[2], rr[3]}};
}

}  // namespace orbelin::compositor::render
