// Fixed and varied visible windows.
#include "widgets/lazy-list/ventana.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/saturate.hpp"
#include "widgets/lazy-list/detail/contar.hpp"

namespace widgets::lazy_list {

VisibleWindow visible_window(size_t count, float row_height, float offset, float viewport_height,
                             size_t overscan) {
  if (count == 0 || !(row_height > 0) || !(viewport_height > 0)) return {};
  const float o = std::fmax(offset, 0.0f);
  const size_t first = base::saturar<size_t>(std::floor(o / row_height));
  const size_t last = base::saturar<size_t>(std::ceil((o + viewport_height) / row_height));
  // Saturating the sum matters: with a huge overscan a plain addition would wrap to a small index
  // and cut the window short.
  const size_t end = std::min(count, detail::suma_saturada(last, overscan));
  // The cap at end keeps len from wrapping past the list's end. Five 74 px rows at offset 10000
  // with overscan 3 give start 132, cut to 5, and len 0.
  const size_t start = std::min(first > overscan ? first - overscan : 0, end);
  return {start, end - start, row_height * static_cast<float>(start)};
}

VisibleWindow visible_window_varied(std::span<const float> prefix, float offset,
                                    float viewport_height, size_t overscan) {
  const size_t m = prefix.size();
  if (m < 2 || !(viewport_height > 0)) return {};
  const float o = std::fmax(offset, 0.0f);
  const size_t hasta_o = detail::contar_hasta(prefix, o, true);
  const size_t first = hasta_o > 0 ? hasta_o - 1 : 0;
  const float bottom = o + viewport_height;
  // The last prefix entry is the total height, not a row, hence the cap at m − 1. As start never
  // exceeds end, prefix[start] stays in range even for an empty window.
  const size_t end =
      std::min(m - 1, detail::suma_saturada(detail::contar_hasta(prefix, bottom, false), overscan));
  const size_t start = std::min(first > overscan ? first - overscan : 0, end);
  return {start, end - start, prefix[start]};
}

}  // namespace widgets::lazy_list
