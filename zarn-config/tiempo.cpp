// System clocks behind replaceable function pointers.
#include "zarn-config/tiempo.hpp"

#include <time.h>

#include <atomic>

namespace zarn {
namespace {

// Reads wall and monotonic time through two atomic function pointers that start at the system
// clocks, so a test can swap the source under callers of pared_ahora and monotono_ns.
double pared_sistema() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
int64_t monotono_sistema() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::atomic<FuentePared> g_pared{pared_sistema};
std::atomic<FuenteMonotona> g_monotona{monotono_sistema};

}  // namespace

// Both sources are replaced on each call, so passing null for one puts that one back to the system
// clock.
void fijar_fuentes_tiempo(FuentePared pared, FuenteMonotona monotona) {
  g_pared.store(pared ? pared : pared_sistema);
  g_monotona.store(monotona ? monotona : monotono_sistema);
}

double pared_ahora() { return g_pared.load(std::memory_order_relaxed)(); }
int64_t monotono_ns() { return g_monotona.load(std::memory_order_relaxed)(); }

}  // namespace zarn
