// Acquisition recovery and the simulated device loss.
#include "orbelin-hal/recuperacion.hpp"

#include <mutex>

#include <fmt/format.h>

#include "orbelin-hal/entorno.hpp"

namespace orbelin::hal {

// Makes at most two texture requests with one recovery between them and never loops, so a surface
// that keeps failing cannot hold up the caller.
FinAdquisicion adquirir_con_recuperacion(PasosAdquisicion& pasos, TipoSuperficie tipo,
                                         const std::function<void(std::string)>& aviso) {
  const SurfaceStatus primero = pasos.pedir_textura();
  switch (primero) {
    case SurfaceStatus::Success:
    case SurfaceStatus::Suboptimal:
      return FinAdquisicion::Frame;
    case SurfaceStatus::Timeout:
      return FinAdquisicion::Timeout;
    case SurfaceStatus::Occluded:
      return FinAdquisicion::Occluded;
    case SurfaceStatus::Validation:
      return FinAdquisicion::Validation;
    case SurfaceStatus::Outdated:
    case SurfaceStatus::Lost:
      break;
  }

  // `recrear` runs only when reconfiguring returned an error. A reconfiguration that works writes
  // no line; a recreation that works writes one and goes on to the second request.
  if (auto e1 = pasos.reconfigurar()) {
    if (auto e2 = pasos.recrear()) {
      aviso(fmt::format(
          "orbelin-hal: reconfigurar tras {} falló ({}); recrear también falló ({}) → DeviceLost",
          platform::gpu::name(primero), *e1, *e2));
      return FinAdquisicion::DeviceLost;
    }
    const char* quien = tipo == TipoSuperficie::Ventana ? "WindowSurface" : "surface";
    aviso(fmt::format("orbelin-hal: {} RECREADA tras {} (reconfigure falló: {})", quien,
                      platform::gpu::name(primero), *e1));
  }

  // A window still passes on timeout, occlusion and validation here, so its caller can skip the
  // frame. A layer turns all three into DeviceLost.
  switch (pasos.pedir_textura()) {
    case SurfaceStatus::Success:
    case SurfaceStatus::Suboptimal:
      return FinAdquisicion::Frame;
    case SurfaceStatus::Timeout:
      return tipo == TipoSuperficie::Ventana ? FinAdquisicion::Timeout : FinAdquisicion::DeviceLost;
    case SurfaceStatus::Occluded:
      return tipo == TipoSuperficie::Ventana ? FinAdquisicion::Occluded
                                             : FinAdquisicion::DeviceLost;
    case SurfaceStatus::Validation:
      return tipo == TipoSuperficie::Ventana ? FinAdquisicion::Validation
                                             : FinAdquisicion::DeviceLost;
    case SurfaceStatus::Outdated:
    case SurfaceStatus::Lost:
      break;
  }
  // A second Outdated or Lost ends here, without another recovery.
  return FinAdquisicion::DeviceLost;
}

namespace detail {
bool disparo(PerdidaSimulada& p) {
  if (!p.periodo) return false;
  // `fetch_add` returns the old value, so adding 1 numbers the calls from 1, and concurrent
  // callers get different numbers. With a period of 3, calls 3, 6 and 9 return true. The period,
  // when set, must not be zero.
  const uint64_t n = p.cuenta.fetch_add(1) + 1;
  return n % *p.periodo == 0;
}
}  // namespace detail

bool simulate_device_loss_trip() {
  // Leaked on purpose: surfaces may still acquire while the process is exiting.
  static detail::PerdidaSimulada* estado = [] {
    auto* p = new detail::PerdidaSimulada();
    // Runs once, inside the initialiser of the static, so later changes to the variable have no
    // effect.
    p->periodo = periodo_de_perdida(leer_variable("ORBELIN_SIMULATE_DEVICE_LOSS"));
    return p;
  }();
  return detail::disparo(*estado);
}

}  // namespace orbelin::hal
