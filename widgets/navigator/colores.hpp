// Node colours of the graph navigator: every node's header colour comes from one base
// colour, turned in hue by its position in the node list or greyed by its kind, and
// lightened when it descends from the selected node.
//
// The HSL arithmetic is f32 and matches the usual HLS conversion (Python's colorsys) to
// within 1e-4 per channel.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/vector/scene.hpp"

namespace widgets::navigator {

using Color = platform::vector::Color;

// The navigator's kind of a node: 0 the head ("◈", base colour), 1 plain ("▣"), 2 ("▸") and
// 3 ("·") turned in hue like 1, 4 muted ("·", saturation halved). Kinds above 4 follow 4.
using NavKind = uint8_t;

// The glyph that opens a node's title.
[[nodiscard]] std::string_view glifo(NavKind kind);

struct Rgb {
  float r = 0, g = 0, b = 0;
  friend constexpr bool operator==(Rgb, Rgb) = default;
};

// Hue in degrees, saturation and lightness in 0..1.
[[nodiscard]] Rgb hsl_to_rgb(float hue, float saturation, float lightness);

// The colour of node `index` of kind `kind` from `base`; alpha is kept from base. Kind 0 is
// base itself; kinds 1 to 3 turn the hue by 43° per index; kind 4 halves the saturation.
[[nodiscard]] Color color_de_nodo(NavKind kind, uint32_t index, const Color& base);

// The colour with its lightness raised by `amount` (clamped to [0, 1]); alpha kept.
[[nodiscard]] Color aclarar(const Color& color, float amount);

}  // namespace widgets::navigator
