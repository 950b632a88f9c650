// What the window surface and the raw surface share, so both choose and report alike: the
// swapchain format with its creation error, and an acquisition with recovery.
#pragma once

#include <algorithm>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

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
      fmt::format("la superficie no expone formatos (adapter {}/{}): el compositor no la "
                  "soporta por {} WSI",
                  gpu::name(info.backend), gpu::name(info.device_type), gpu::name(info.backend))});
}

// The size to configure a window's surface at: the one the surface reports now, else
// `width` × `height`; each side at least 1.
[[nodiscard]] inline std::pair<uint32_t, uint32_t> medida_actual(gpu::Device& device,
                                                                 gpu::NativeSurface& native,
                                                                 uint32_t width, uint32_t height) {
  if (auto s = native.current_size(device)) std::tie(width, height) = *s;
  return {std::max<uint32_t>(width, 1), std::max<uint32_t>(height, 1)};
}

// Configures `native` with `config` at the size the surface reports (else `width` ×
// `height`). A window manager may resize the window between the question and the
// configuration; a refusal is then followed by another try at the new size, and only a
// refusal at the size the surface still reports is the answer. `preparar(w, h)` runs before
// each try at a new size; its error ends the attempt. `config` keeps the size last tried.
template <class Preparar>
[[nodiscard]] std::optional<std::string> configurar_a_su_medida(
    gpu::Device& device, gpu::NativeSurface& native, gpu::SurfaceConfiguration& config,
    uint32_t width, uint32_t height, Preparar&& preparar) {
  // Enough for any window manager's burst of changes; a surface whose size never settles
  // must not hold the thread.
  constexpr int kIntentos = 16;
  auto medida = medida_actual(device, native, width, height);
  for (int intento = 1;; ++intento) {
    if (std::optional<std::string> e = preparar(medida.first, medida.second)) return e;
    config.width = medida.first;
    config.height = medida.second;
    auto e = configure_checked(device, native, config);
    if (!e) return std::nullopt;
    const auto ahora = medida_actual(device, native, width, height);
    if (ahora == medida || intento == kIntentos) return e;
    medida = ahora;
  }
}

[[nodiscard]] inline std::optional<std::string> configurar_a_su_medida(
    gpu::Device& device, gpu::NativeSurface& native, gpu::SurfaceConfiguration& config,
    uint32_t width, uint32_t height) {
  return configurar_a_su_medida(device, native, config, width, height,
                                [](uint32_t, uint32_t) { return std::optional<std::string>(); });
}

// Configures a new surface of the given kind and size (each side at least 1): the offered
// format the colour request picks, the present mode, the alpha mode `alfa` picks from the
// offered ones, two frames in flight. With `a_su_medida` the size is the one the surface
// reports, followed while it changes. Error: CreateSurface (no format, refused).
[[nodiscard]] inline std::expected<gpu::SurfaceConfiguration, HalError> configurar_nueva(
    const Hal& hal, gpu::NativeSurface& native, const char* tipo, uint32_t width, uint32_t height,
    gpu::CompositeAlphaMode (*alfa)(const std::vector<gpu::CompositeAlphaMode>&),
    bool a_su_medida) {
  const auto caps = native.get_capabilities(*hal.adapter);
  const auto formato = formato_o_error(hal, caps, tipo);
  if (!formato) return std::unexpected(formato.error());
  gpu::SurfaceConfiguration config;
  config.usage = gpu::TextureUsage::RENDER_ATTACHMENT;
  config.format = *formato;
  config.width = std::max<uint32_t>(width, 1);
  config.height = std::max<uint32_t>(height, 1);
  config.present_mode = choose_present_mode(caps.present_modes);
  config.desired_maximum_frame_latency = 2;
  config.alpha_mode = alfa(caps.alpha_modes);
  const auto e = a_su_medida
                     ? configurar_a_su_medida(*hal.device, native, config, width, height)
                     : configure_checked(*hal.device, native, config);
  if (e) return std::unexpected(HalError{HalError::Tipo::CreateSurface, *e});
  return config;
}

// Runs the acquisition with its recovery: the frame over the surface's current native
// surface and its two intermediates, or the error the acquisition ended in.
[[nodiscard]] inline std::expected<Frame, SurfaceError> adquirir_cuadro(
    PasosAdquisicion& pasos, TipoSuperficie tipo, const gpu::SurfaceOwner& native,
    const Intermedia& a, const Intermedia& b, const gpu::SurfaceConfiguration& config) {
  using T = SurfaceError::Tipo;
  switch (adquirir_con_recuperacion(pasos, tipo, base::aviso::escribir)) {
    case FinAdquisicion::Frame:
      return Frame{native.shared(), a.view, b.view, config.width, config.height};
    case FinAdquisicion::Timeout:
      return std::unexpected(SurfaceError{T::Timeout, {}});
    case FinAdquisicion::Occluded:
      return std::unexpected(SurfaceError{T::Occluded, {}});
    case FinAdquisicion::Validation:
      break;
    case FinAdquisicion::DeviceLost:
      return std::unexpected(SurfaceError{T::DeviceLost, {}});
  }
  return std::unexpected(SurfaceError{T::Other, "Validation"});
}

}  // namespace orbelin::hal
