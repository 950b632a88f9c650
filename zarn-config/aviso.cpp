// The warning sink: one atomic pointer, no locking.
#include "zarn-config/aviso.hpp"

#include <atomic>

namespace zarn {
namespace {
// A plain atomic pointer: nothing to destroy at exit while detached threads may warn.
std::atomic<SumideroAvisos> g_sumidero{nullptr};
}  // namespace

void instalar_sumidero(SumideroAvisos s) { g_sumidero.store(s, std::memory_order_release); }

void avisar(std::string_view evento, std::initializer_list<CampoAviso> campos) {
  if (SumideroAvisos s = g_sumidero.load(std::memory_order_acquire))
    s(evento, std::span(campos.begin(), campos.size()));
}

}  // namespace zarn
