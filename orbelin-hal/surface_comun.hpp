// What the window surface and the raw surface share, so both choose and report alike: the
// swapchain format with its creation error, and an acquisition with recovery.
#pragma once

#include <expected>
#include <optional>

#include <fmt/format.h>

#include "base/aviso.hpp"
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

// Runs the acquisition with its recovery: the frame over the surface's current native
// surface and its two intermediates, or the error the acquisition ended in.
[[nodiscard]] inline std::expected<Frame, SurfaceError> adquirir_frame(PasosAdquisicion& pasos, TipoSuperficie tipo,
                                                                      const gpu::SurfaceOwner& native,
                                                                      const Intermedia& a, const Intermedia& b,
                                                                      const gpu::SurfaceConfiguration& config) {
  using T = SurfaceError::Tipo;
  switch (adquirir_con_recuperacion(pasos, tipo, base::aviso::escribir)) {
    case FinAdquisicion::Frame: return Frame{native.shared(), a.view, b.view, config.width, config.height};
    case FinAdquisicion::Timeout: return std::unexpected(SurfaceError{T::Timeout, {}});
    case FinAdquisicion::Occluded: return std::unexpected(SurfaceError{T::Occluded, {}});
    case FinAdquisicion::Validation: break;
    case FinAdquisicion::DeviceLost: return std::unexpected(SurfaceError{T::DeviceLost, {}});
  }
  return std::unexpected(SurfaceError{T::Other, "Validation"});
}

}  // namespace orbelin::hal
