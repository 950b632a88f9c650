// How the end of an acquisition with recovery becomes the surface's result; shared by the
// window surface and the raw surface so both report the same errors.
#pragma once

#include <optional>

#include "orbelin-hal/recuperacion.hpp"
#include "orbelin-hal/window_surface.hpp"

namespace orbelin::hal {

// Absent when a frame was acquired.
[[nodiscard]] inline std::optional<SurfaceError> error_de_adquisicion(FinAdquisicion fin) {
  using T = SurfaceError::Tipo;
  switch (fin) {
    case FinAdquisicion::Frame: return std::nullopt;
    case FinAdquisicion::Timeout: return SurfaceError{T::Timeout, {}};
    case FinAdquisicion::Occluded: return SurfaceError{T::Occluded, {}};
    case FinAdquisicion::Validation: return SurfaceError{T::Other, "Validation"};
    case FinAdquisicion::DeviceLost: return SurfaceError{T::DeviceLost, {}};
  }
  return SurfaceError{T::Other, "Validation"};
}

}  // namespace orbelin::hal
