// Packing of the small enums and styles into encoding words, shared by the scene and the
// decoder so both read the same layout.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/vector/scene.hpp"

namespace platform::vector::detail {

inline constexpr uint32_t kLayerBlend = 0;
inline constexpr uint32_t kLayerClip = 1;
inline constexpr uint32_t kLayerLuminance = 2;

inline uint32_t pack_gradient_flags(Extend e, ColorSpace cs, HueDirection h) {
  return static_cast<uint32_t>(e) | static_cast<uint32_t>(cs) << 8 | static_cast<uint32_t>(h) << 16;
}
inline void unpack_gradient_flags(uint32_t w, Extend& e, ColorSpace& cs, HueDirection& h) {
  e = static_cast<Extend>(std::min<uint32_t>(w & 0xff, 2));
  cs = static_cast<ColorSpace>(std::min<uint32_t>(w >> 8 & 0xff, 3));
  h = static_cast<HueDirection>(std::min<uint32_t>(w >> 16 & 0xff, 3));
}

inline uint32_t pack_blend(BlendMode b) {
  return static_cast<uint32_t>(b.mix) << 8 | static_cast<uint32_t>(b.compose);
}
inline BlendMode unpack_blend(uint32_t w) {
  return {static_cast<Mix>(w >> 8 & 0xff), static_cast<Compose>(std::min<uint32_t>(w & 0xff, 13))};
}

// Style word 0: bit 0 stroke, bit 1 even-odd, bits 2-3 join, 4-5 start cap, 6-7 end cap,
// bits 16-31 the miter limit in 8.8 fixed point. Word 1: stroke width as f32 bits.
inline std::array<uint32_t, 2> fill_style(FillRule r) {
  return {r == FillRule::EvenOdd ? 2u : 0u, 0u};
}
inline std::array<uint32_t, 2> stroke_style(const Stroke& s) {
  const double m = std::isfinite(s.miter_limit) ? std::clamp(s.miter_limit, 0.0, 255.99) : 4.0;
  const uint32_t miter = static_cast<uint32_t>(std::lround(m * 256.0));
  const uint32_t w0 = 1u | static_cast<uint32_t>(s.join) << 2 |
                      static_cast<uint32_t>(s.start_cap) << 4 |
                      static_cast<uint32_t>(s.end_cap) << 6 | miter << 16;
  return {w0, std::bit_cast<uint32_t>(static_cast<float>(s.width))};
}

}  // namespace platform::vector::detail
