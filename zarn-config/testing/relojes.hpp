// Clocks that tests set by hand, for fijar_fuentes_tiempo. Atomic: the watcher's threads read
// them while a test moves them.
#pragma once

#include <atomic>
#include <cstdint>

namespace zarn::testing {

inline std::atomic<double> g_pared{0};
inline double pared_fija() { return g_pared.load(); }
inline std::atomic<int64_t> g_mono{0};
inline int64_t mono_fijo() { return g_mono.load(); }

}  // namespace zarn::testing
