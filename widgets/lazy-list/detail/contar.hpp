// Counting helpers shared by the list windows.
#pragma once

#include <cstddef>
#include <limits>
#include <span>

namespace widgets::lazy_list::detail {

inline size_t suma_saturada(size_t a, size_t b) {
  return a > std::numeric_limits<size_t>::max() - b ? std::numeric_limits<size_t>::max() : a + b;
}

// Number of leading entries of the sorted `valores` that are ≤ v (`incluir_iguales`) or < v,
// by binary search. Written out rather than std::upper_bound so that a NaN in the data (a
// broken caller promise) still gives a defined answer.
inline size_t contar_hasta(std::span<const float> valores, float v, bool incluir_iguales) {
  size_t lo = 0, hi = valores.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const bool dentro = incluir_iguales ? valores[mid] <= v : valores[mid] < v;
    if (dentro) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

}  // namespace widgets::lazy_list::detail
