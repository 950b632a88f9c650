// Acquisition recovery and the simulated device loss.
#include "orbelin-hal/recuperacion.hpp"

#include <mutex>

#include <fmt/format.h>

#include "orbelin-hal/eleccion.hpp"

namespace orbelin::hal {

std::string_view nombre(EstadoTextura e) {
  switch (e) {
    case EstadoTextura::Success: return "Success";
    case EstadoTextura::Suboptimal: return "Suboptimal";
    case EstadoTextura::Timeout: return "Timeout";
    case EstadoTextura::Occluded: return "Occluded";
    case EstadoTextura::Outdated: return "Outdated";
    case EstadoTextura::Lost: return "Lost";
    case EstadoTextura::Validation: return "Validation";
  }
  return "Validation";
}

FinAdquisicion adquirir_con_recuperacion(PasosAdquisicion& pasos, TipoSuperficie tipo,
                                         const std::function<void(std::string)>& aviso) {
  const EstadoTextura primero = pasos.pedir_textura();
  switch (primero) {
    case EstadoTextura::Success:
    case EstadoTextura::Suboptimal: return FinAdquisicion::Frame;
    case EstadoTextura::Timeout: return FinAdquisicion::Timeout;
    case EstadoTextura::Occluded: return FinAdquisicion::Occluded;
    case EstadoTextura::Validation: return FinAdquisicion::Validation;
    case EstadoTextura::Outdated:
    case EstadoTextura::Lost: break;
  }

  if (auto e1 = pasos.reconfigurar()) {
    if (auto e2 = pasos.recrear()) {
      aviso(fmt::format("orbelin-hal: reconfigurar tras {} falló ({}); recrear también falló ({}) → DeviceLost",
                        nombre(primero), *e1, *e2));
      return FinAdquisicion::DeviceLost;
    }
    const char* quien = tipo == TipoSuperficie::Ventana ? "WindowSurface" : "surface";
    aviso(fmt::format("orbelin-hal: {} RECREADA tras {} (reconfigure falló: {})", quien, nombre(primero), *e1));
  }

  switch (pasos.pedir_textura()) {
    case EstadoTextura::Success:
    case EstadoTextura::Suboptimal: return FinAdquisicion::Frame;
    case EstadoTextura::Timeout:
      return tipo == TipoSuperficie::Ventana ? FinAdquisicion::Timeout : FinAdquisicion::DeviceLost;
    case EstadoTextura::Occluded:
      return tipo == TipoSuperficie::Ventana ? FinAdquisicion::Occluded : FinAdquisicion::DeviceLost;
    case EstadoTextura::Validation:
      return tipo == TipoSuperficie::Ventana ? FinAdquisicion::Validation : FinAdquisicion::DeviceLost;
    case EstadoTextura::Outdated:
    case EstadoTextura::Lost: break;
  }
  return FinAdquisicion::DeviceLost;
}

namespace detalle {
bool disparo(PerdidaSimulada& p) {
  if (!p.periodo) return false;
  const uint64_t n = p.cuenta.fetch_add(1) + 1;
  return n % *p.periodo == 0;
}
}  // namespace detalle

bool simulate_device_loss_trip() {
  // Leaked on purpose: surfaces may still acquire while the process is exiting.
  static detalle::PerdidaSimulada* estado = [] {
    auto* p = new detalle::PerdidaSimulada();
    p->periodo = leer_periodo_perdida(variable_entorno("ORBELIN_SIMULATE_DEVICE_LOSS"));
    return p;
  }();
  return detalle::disparo(*estado);
}

}  // namespace orbelin::hal
