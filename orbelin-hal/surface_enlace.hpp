// What the surface and the passes take from the device layer: the diagnostics sink and
// the process-wide device-lost flag. Kept behind two functions so that the surface code
// names them in one place.
#pragma once

#include <string_view>

#include "platform/gpu/gpu.hpp"

namespace orbelin::hal::enlace {

// One line through the diagnostics sink.
void avisar(std::string_view linea);
// Whether the device has been lost.
[[nodiscard]] bool dispositivo_perdido(const platform::gpu::Device& device);

}  // namespace orbelin::hal::enlace
