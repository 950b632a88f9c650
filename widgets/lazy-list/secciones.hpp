// Sectioned lists: each section is a header followed by its rows, all rows of one height.
// The arithmetic gives each section's top, the header that sticks to the viewport's top,
// and the headers and rows to build for a viewport.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace widgets::lazy_list {

// One visible unit of a sectioned list; `y` is the content y of its top.
struct SectionHeader {
  float y = 0;
  size_t section = 0;
  friend constexpr bool operator==(const SectionHeader&, const SectionHeader&) = default;
};
struct SectionRow {
  float y = 0;
  size_t section = 0;
  size_t row = 0;  // index within the section
  friend constexpr bool operator==(const SectionRow&, const SectionRow&) = default;
};
using SectionUnit = std::variant<SectionHeader, SectionRow>;

// The top of each section and the total height (negative heights count as 0). No
// sections: an empty list and 0.
[[nodiscard]] std::pair<std::vector<float>, float> section_tops(std::span<const size_t> counts,
                                                                float row_height,
                                                                float header_height);

// The section whose header sticks at the top for this offset, and the header's y relative
// to the viewport: 0 while its section fills the top, negative while the next header pushes
// it up, −offset for a negative offset. None without sections or with row_height ≤ 0.
[[nodiscard]] std::optional<std::pair<size_t, float>> sticky_section(std::span<const size_t> counts,
                                                                     float row_height,
                                                                     float header_height,
                                                                     float offset);

// The headers and rows that meet the viewport widened by `overscan` rows on each side, in
// content order. Empty with row_height ≤ 0, viewport_height ≤ 0 or no sections.
[[nodiscard]] std::vector<SectionUnit> sections_window(std::span<const size_t> counts,
                                                       float row_height, float header_height,
                                                       float offset, float viewport_height,
                                                       size_t overscan);

}  // namespace widgets::lazy_list
