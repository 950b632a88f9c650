// The two clocks the settings library reads: the wall clock (Unix seconds with fraction)
// and a monotonic clock (nanoseconds). Tests replace them to drive caches and ticks.
#pragma once

#include <cstdint>

namespace zarn {

using FuentePared = double (*)();      // Unix seconds; negative before 1970
using FuenteMonotona = int64_t (*)();  // nanoseconds since an arbitrary origin

// Replaces the clocks (null restores the system's). Set before any thread reads them.
void fijar_fuentes_tiempo(FuentePared pared, FuenteMonotona monotona);

[[nodiscard]] double pared_ahora();
[[nodiscard]] int64_t monotono_ns();

}  // namespace zarn
