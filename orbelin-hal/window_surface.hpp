// Where the frames of one window are drawn and shown.
//
// A `WindowSurface` configures the window's swapchain (format from the requested colour
// target, present mode, alpha mode, at most two frames in flight) and keeps two
// intermediate RGBA8 textures of the window's size. Every frame is drawn into the first
// one: the rasteriser renders there, the post-processing passes work on it in place, and
// `present` blits it into the swapchain texture and shows it.
//
// Every configuration (set-up, resize, recovery) is at the size the surface reports at that
// moment, when it reports one: the X server may already have a size the window layer has
// not heard of, as when a window manager resizes a window as it appears. A size that
// changes between the question and the configuration is followed.
//
// `acquire` absorbs what it can of an outdated or lost swapchain (it configures again, and
// if that is refused it makes a new native surface); everything else becomes a
// `SurfaceError` that tells the caller whether to skip the frame, count a failed frame or
// rebuild the whole GPU stack (`DeviceLost`). A lost device, seen at `present`, turns every
// later `acquire` into `DeviceLost`; ORBELIN_SIMULATE_DEVICE_LOSS fakes such losses.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "orbelin-hal/eleccion.hpp"
#include "orbelin-hal/entorno.hpp"
#include "orbelin-hal/hal.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/surface.hpp"

namespace orbelin::hal {

struct SurfaceError {
  enum class Tipo { Lost, Outdated, OutOfMemory, Timeout, Occluded, DeviceLost, Other };
  Tipo tipo = Tipo::Other;
  std::string otro;  // Other: the swapchain state's name
  friend bool operator==(const SurfaceError&, const SurfaceError&) = default;
  // "surface lost", …, "surface error: {}".
  [[nodiscard]] std::string texto() const;
  // The variant's name; Other("…") with the string escaped.
  [[nodiscard]] std::string debug() const;
};

// One acquired frame. The intermediate views are shared, so a frame acquired before a
// resize keeps the old textures alive until it is dropped.
struct Frame {
  std::shared_ptr<gpu::NativeSurface> surface_texture;  // holds the acquired swapchain texture
  std::shared_ptr<gpu::TextureView> intermediate_view;  // the target of all drawing
  std::shared_ptr<gpu::TextureView> second_view;        // nothing is drawn into it here
  uint32_t width = 0;
  uint32_t height = 0;
};

class Surface {
 public:
  virtual ~Surface() = default;
  virtual void resize(uint32_t width, uint32_t height) = 0;
  [[nodiscard]] virtual std::expected<Frame, SurfaceError> acquire() = 0;
  virtual void present(Frame frame, const Hal& hal) = 0;
};

// The format and report of `formato_de_swapchain`: the chosen format (none when nothing
// is offered) and, only when ORBELIN_COLOR holds a request, the line
// "orbelin-hal[{superficie}]: {informe}" written through the diagnostics sink.
[[nodiscard]] std::optional<gpu::TextureFormat> elegir_formato(
    std::span<const gpu::TextureFormat> ofrecidos, std::optional<ColorTarget> objetivo);
[[nodiscard]] std::optional<gpu::TextureFormat> formato_de_swapchain(
    std::span<const gpu::TextureFormat> ofrecidos, std::string_view superficie);
[[nodiscard]] PresentMode choose_present_mode(std::span<const PresentMode> ofrecidos);

// Configures inside a validation error scope; the error's text.
[[nodiscard]] std::optional<std::string> configure_checked(gpu::Device& device,
                                                           gpu::NativeSurface& surface,
                                                           const gpu::SurfaceConfiguration& config);
struct Intermedia {
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::TextureView> view;
};
[[nodiscard]] Intermedia create_intermediate(gpu::Device& device, uint32_t width, uint32_t height);
[[nodiscard]] std::expected<Intermedia, std::string> create_intermediate_checked(
    gpu::Device& device, uint32_t width, uint32_t height);

class WindowSurface final : public Surface {
 public:
  // Makes the native surface of the window on the instance and sets the surface up.
  // Error: CreateSurface (surface creation, no format offered, configuration refused).
  [[nodiscard]] static std::expected<std::unique_ptr<WindowSurface>, HalError> nueva(
      const Hal& hal, std::shared_ptr<const gpu::WindowHandle> window);
  // Sets the surface up on a native surface it then owns: released when the window
  // surface goes, or at once when the set-up fails.
  [[nodiscard]] static std::expected<std::unique_ptr<WindowSurface>, HalError> from_surface(
      const Hal& hal, std::shared_ptr<const gpu::WindowHandle> window,
      std::shared_ptr<gpu::NativeSurface> native);

  // Releases the native surface now; must precede making a new one for the same window.
  void soltar_vk_surface();

  void resize(uint32_t width, uint32_t height) override;
  [[nodiscard]] std::expected<Frame, SurfaceError> acquire() override;
  void present(Frame frame, const Hal& hal) override;

  [[nodiscard]] const gpu::SurfaceConfiguration& configuracion() const { return config_; }
  [[nodiscard]] bool lost() const { return lost_; }
  [[nodiscard]] bool tiene_superficie() const { return static_cast<bool>(native_); }

 private:
  WindowSurface() = default;
  void exigir_superficie() const;
  // What configuring at the surface's size found: the size last tried, and the error of the
  // intermediates made for it or of the configuration.
  struct Ajuste {
    uint32_t ancho = 0, alto = 0;
    std::optional<std::string> intermedias;
    std::optional<std::string> configure;
  };
  // Configures `native` at the size it reports (else width × height), with new
  // intermediates for a new size. The configuration and intermediates take that size on
  // success, and also on a refused configuration when `aun_si_falla`; never when the
  // intermediates could not be made.
  Ajuste ajustar(gpu::NativeSurface& native, uint32_t width, uint32_t height, bool aun_si_falla);

  gpu::SurfaceOwner native_;
  Intermedia a_;
  Intermedia b_;
  std::shared_ptr<const gpu::WindowHandle> window_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::Instance> instance_;
  gpu::SurfaceConfiguration config_;
  bool lost_ = false;
};

}  // namespace orbelin::hal
