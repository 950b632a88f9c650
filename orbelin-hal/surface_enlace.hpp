// What the surface and the passes take from the device layer: the diagnostics sink and
// the process-wide device-lost flag. Kept behind two functions so that the surface code
// names them in one place.
#pragma once

#include <string_view>

namespace orbelin::hal::enlace {

// One line through the diagnostics sink.
void avisar(std::string_view linea);
// Whether the current device generation has been lost (DEVICE_PERDIDO_GLOBAL).
[[nodiscard]] bool dispositivo_perdido();

}  // namespace orbelin::hal::enlace
