// Which rows of a long list to build: the rows that meet the viewport plus `overscan`
// rows on each side, for rows of one fixed height or of varied heights.
//
// Offsets are content pixels from the top; a negative or NaN offset reads as 0. Row
// indices are worked out with saturating conversions and additions, so huge offsets,
// heights and overscans give an empty or clipped window instead of undefined behaviour.
#pragma once

#include <cstddef>
#include <span>

namespace widgets::lazy_list {

struct VisibleWindow {
  size_t start = 0;  // first row to build
  size_t len = 0;    // number of rows to build
  float top = 0;     // content y of the first built row
  friend constexpr bool operator==(const VisibleWindow&, const VisibleWindow&) = default;
};

// Rows of `row_height`. Empty (0, 0, 0) when count is 0 or a height is not positive.
[[nodiscard]] VisibleWindow visible_window(size_t count, float row_height, float offset,
                                           float viewport_height, size_t overscan);

// Rows whose tops are `prefix` (one entry per row, then the total height; non-decreasing).
// Empty when prefix has fewer than two entries or the viewport height is not positive.
[[nodiscard]] VisibleWindow visible_window_varied(std::span<const float> prefix, float offset,
                                                  float viewport_height, size_t overscan);

}  // namespace widgets::lazy_list
