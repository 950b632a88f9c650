// A node's geometry as painting and hit testing both see it: its effective transform and its
// rounded rectangle. Sharing them is what makes the node the pointer hits the node the user
// sees there.
#pragma once

#include <array>
#include <optional>
#include <utility>

#include "orbelin-compositor/view.hpp"
#include "orbelin-layout/rect.hpp"

namespace orbelin::compositor::render {

// The transform of a node with layout rectangle `r`: none without `transform` and without
// `translate_fraction`. Otherwise `transform` (or the identity) with the translation grown by
// the fraction of the node's size, applied about the pivot (the centre unless
// `transform_origin` says otherwise).
[[nodiscard]] std::optional<Affine> resolve_node_transform(
    const std::optional<Affine>& transform,
    const std::optional<std::pair<double, double>>& translate_fraction,
    const std::optional<TransformOrigin>& transform_origin, const layout::Rect& r);

// The rounded rectangle of a node inset by `d`: the per-corner radii when given, else the
// uniform radius, each less `d` and at least 0, and at most half the shorter side.
[[nodiscard]] platform::geom::RoundedRect node_rrect(
    double x0, double y0, double x1, double y1, double radius,
    const std::optional<std::array<double, 4>>& radii, double d);

}  // namespace orbelin::compositor::render
