// The surface's use of the device layer's diagnostics sink and device-lost flag.
#include "orbelin-hal/surface_enlace.hpp"

#include "orbelin-hal/aviso.hpp"
#include "orbelin-hal/hal.hpp"

namespace orbelin::hal::enlace {

void avisar(std::string_view linea) { aviso::escribir(linea); }

bool dispositivo_perdido() { return DEVICE_PERDIDO_GLOBAL.load(std::memory_order_relaxed); }

}  // namespace orbelin::hal::enlace
