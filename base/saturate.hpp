// Saturating numeric conversions: out-of-range values clamp to the target's limits and
// NaN becomes zero, instead of the undefined behaviour of a plain cast.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>

namespace base {

template <std::integral To, class From>
requires std::is_arithmetic_v<From>
constexpr To saturar(From v) {
  using L = std::numeric_limits<To>;
  if constexpr (std::is_floating_point_v<From>) {
    if (std::isnan(v)) return 0;
    // Compare in long double: both limits are exact there for every integer width used.
    const long double x = v;
    if (x <= static_cast<long double>(L::min())) return L::min();
    if (x >= static_cast<long double>(L::max())) return L::max();
    return static_cast<To>(v);
  } else {
    if constexpr (std::is_signed_v<From> == std::is_signed_v<To>) {
      if constexpr (sizeof(From) > sizeof(To)) {
        if (v < static_cast<From>(L::min())) return L::min();
        if (v > static_cast<From>(L::max())) return L::max();
      }
      return static_cast<To>(v);
    } else if constexpr (std::is_signed_v<From>) {  // signed -> unsigned
      if (v < 0) return 0;
      using U = std::make_unsigned_t<From>;
      if (static_cast<U>(v) > L::max()) return L::max();
      return static_cast<To>(v);
    } else {  // unsigned -> signed
      using U = std::make_unsigned_t<To>;
      if (v > static_cast<U>(L::max())) return L::max();
      return static_cast<To>(v);
    }
  }
}

}  // namespace base
