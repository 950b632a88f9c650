// SVG path data from anywhere (clip paths of views) must parse or fail cleanly, and a parsed
// path must survive the geometry that painting applies to it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/geom/geom.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  auto p = platform::geom::BezPath::from_svg(s);
  if (!p) {
    (void)p.error().text();
    return 0;
  }
  (void)p->bounding_box();
  size_t n = 0;
  p->flatten(0.25, [&](const platform::geom::PathEl&) { ++n; });
  auto again = platform::geom::BezPath::from_svg(p->to_svg());
  (void)again;
  return 0;
}
