// Section tops, sticky header and section windows.
#include "widgets/lazy-list/secciones.hpp"

#include <algorithm>
#include <cmath>

#include "base/saturate.hpp"
#include "widgets/lazy-list/detail/contar.hpp"

namespace widgets::lazy_list {

std::pair<std::vector<float>, float> section_tops(std::span<const size_t> counts, float row_height,
                                                  float header_height) {
  // fmax also turns a NaN height into 0, so the tops never decrease from one section to the next.
  const float fila = std::fmax(row_height, 0.0f), cabecera = std::fmax(header_height, 0.0f);
  std::vector<float> tops;
  tops.reserve(counts.size());
  float y = 0;
  for (size_t c : counts) {
    tops.push_back(y);
    y += static_cast<float>(c) * fila + cabecera;
  }
  return {std::move(tops), y};
}

std::optional<std::pair<size_t, float>> sticky_section(std::span<const size_t> counts,
                                                       float row_height, float header_height,
                                                       float offset) {
  // Written as a negated comparison so that a NaN height is rejected too.
  if (counts.empty() || !(row_height > 0)) return std::nullopt;
  const auto tops = section_tops(counts, row_height, header_height).first;
  const size_t hasta = detail::contar_hasta(tops, std::fmax(offset, 0.0f), true);
  // k is the section under the offset: 26 over tops 0, 25, 30 gives hasta 2 and k 1. The guard
  // keeps the subtraction from wrapping when nothing is counted.
  const size_t k = hasta > 0 ? hasta - 1 : 0;
  const float next = tops[k] + header_height + static_cast<float>(counts[k]) * row_height;
  // The first term is where the next header pushes this one. At offset 22 in a section of two 10
  // px rows under a 5 px header, next is 25, so y is 25 − 22 − 5 = −2. A NaN offset falls through
  // both calls to 0.
  const float y = std::fmin(next - offset - header_height, std::fmax(tops[k] - offset, 0.0f));
  return std::pair{k, y};
}

std::vector<SectionUnit> sections_window(std::span<const size_t> counts, float row_height,
                                         float header_height, float offset, float viewport_height,
                                         size_t overscan) {
  std::vector<SectionUnit> out;
  if (!(row_height > 0) || !(viewport_height > 0) || counts.empty()) return out;
  const float pad = static_cast<float>(overscan) * row_height;
  // A NaN offset makes both bounds NaN; every comparison with them below is false, so nothing is
  // added.
  const float lo = offset - pad;
  const float hi = offset + viewport_height + pad;
  float y = 0;
  for (size_t s = 0; s < counts.size(); ++s) {
    if (y >= hi) break;
    const size_t c = counts[s];
    const float end = y + header_height + static_cast<float>(c) * row_height;
    // Sections wholly above the window are passed over without visiting their rows, but y must
    // still advance past them.
    if (end <= lo) {
      y = end;
      continue;
    }
    const float body = y + header_height;
    // The header is tested apart from its rows: with lo 12, a header from 0 to 5 is left out while
    // the row at 5 to 15 is kept.
    if (body > lo) out.emplace_back(SectionHeader{y, s});
    if (hi > body && c > 0) {
      // Saturating conversions: negative and NaN give 0, huge values the largest index.
      const size_t desde = base::saturar<size_t>(std::floor((lo - body) / row_height));
      // With hi 27 and body 5, ceil(22 / 10) gives 3, which the section's own count of 2 cuts to
      // 2.
      const size_t hasta = std::min(c, base::saturar<size_t>(std::ceil((hi - body) / row_height)));
      for (size_t j = desde; j < hasta; ++j)
        out.emplace_back(SectionRow{body + static_cast<float>(j) * row_height, s, j});
    }
    y = end;
  }
  return out;
}

}  // namespace widgets::lazy_list
