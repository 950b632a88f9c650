// What the window surface and the raw surface share, so both choose and report alike: the
// swapchain format with its creation error, and the result of an acquisition with recovery.
#pragma once

#include <expected>
#include <optional>

#include <fmt/format.h>

#include "orbelin-hal/recuperacion.hpp"
#include "orbelin-hal/window_surface.hpp"

namespace orbelin::hal {

// The swapchain format for a surface of the given kind ("ventana", "layer"), or the creation
// error when the surface offers none.
[[nodiscard]] inline std::expected<gpu::TextureFormat, HalError> formato_o_error(
    const Hal& hal, const gpu::SurfaceCapabilities& caps, const char* tipo) {
  if (auto formato = formato_de_swapchain(caps.formats, tipo)) return *formato;
  const auto& info = hal.adapter->get_info();
  return std::unexpected(HalError{
      HalError::Tipo::CreateSurface,
      fmt::format("la superficie no expone formatos (adapter {}/{}): el compositor no la soporta por {} WSI",
                  gpu::nombre(info.backend), gpu::nombre(info.device_type), gpu::nombre(info.backend))});
}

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
