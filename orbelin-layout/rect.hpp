// The compositor's rectangle: absolute window pixels, f32, as layout hands them out.
#pragma once

#include <string>

namespace orbelin::layout {

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// "Rect { x: 0.0, y: 0.0, w: 10.0, h: 4.0 }".
[[nodiscard]] std::string debug(const Rect& r);
// An f32 as its debug form prints it: the shortest digits that read back to the same value,
// ".0" on integral values, exponent form below 1e-4 and from 1e16 on ("1e16", "1.5e-5"),
// "NaN", "inf", "-inf".
[[nodiscard]] std::string debug_f32(float v);

}  // namespace orbelin::layout
