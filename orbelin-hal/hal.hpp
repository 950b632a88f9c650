// The GPU context of the program: instance, adapter, device and queue, brought up under
// the environment switches (backend set, power preference, memory hint) with fixed
// limits, and with the device-lost and uncaptured-error handlers installed.
//
// The device-lost flag is process-wide and tied to the device generation: every device
// brought up gets a new generation and clears the flag, and only a loss of the current
// generation raises it. So a flag raised by a device that has since been replaced never
// stops the new device's frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/gpu/gpu.hpp"

namespace orbelin::hal {

namespace gpu = platform::gpu;

// A text as its debug form prints it: in double quotes, with \" \\ \n \r \t \0 escaped
// and other control characters (C0, DEL, C1) as \u{hex}.
[[nodiscard]] std::string cadena_debug(std::string_view s);

struct HalError {
  enum class Tipo : uint8_t { NoAdapter, RequestDevice, CreateSurface };
  Tipo tipo = Tipo::NoAdapter;
  std::string detalle;  // the interface's text (RequestDevice, CreateSurface)

  // "no GPU adapter available", "request_device failed: {}", "create_surface failed: {}".
  [[nodiscard]] std::string texto() const;
  // `NoAdapter`, `RequestDevice("…")`, `CreateSurface("…")` with the text escaped.
  [[nodiscard]] std::string debug() const;
  friend bool operator==(const HalError&, const HalError&) = default;
};

// Raised by the device-lost handler of the current device generation; read at present.
extern std::atomic<bool> DEVICE_PERDIDO_GLOBAL;

// Makes a new instance for a backend set.
using FabricaInstancias = std::function<std::shared_ptr<gpu::Instance>(gpu::Backends)>;
// Runs on each instance a bring-up makes, before its adapter is requested (the rebuild
// makes the window's surface there); an error ends the bring-up with it.
using PrepararInstancia = std::function<std::optional<HalError>(gpu::Instance&)>;

class WindowSurface;

struct Hal {
  std::shared_ptr<gpu::Instance> instance;
  std::shared_ptr<gpu::Adapter> adapter;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;

  // Bring-up whose instances are made with `instancia_con` for the window.
  [[nodiscard]] static std::expected<Hal, HalError> new_con_display(
      std::shared_ptr<const gpu::WindowHandle> window);

  // The body of every bring-up: an instance for the forced set (or the primary set), an
  // adapter under the power preference; with no adapter and nothing forced, a second
  // instance for all backends. Then the device "orbelin-hal-device" with `limites_para`
  // and `resolver_memory_hint`, a new device generation, and the handlers.
  // Errors: NoAdapter; RequestDevice with the interface's text; whatever `preparar` returns.
  [[nodiscard]] static std::expected<Hal, HalError> new_generico(
      const FabricaInstancias& fabrica, const PrepararInstancia& preparar = {});
  // Rebuilds the device and the window surface of a window after a lost device: the
  // bring-up of `new_con_display` with a native surface made on each instance it tries,
  // then `WindowSurface::from_surface` on the surface of the instance it keeps. The caller
  // has released the old surface's native surface first (window_surface.cpp).
  // Errors: those of the bring-up; CreateSurface.
  [[nodiscard]] static std::expected<std::pair<Hal, std::unique_ptr<WindowSurface>>, HalError>
  recreate_for_window(std::shared_ptr<const gpu::WindowHandle> window);
};

// An instance with default settings for `backends`, with the window as display handle
// (kept alive by the instance).
[[nodiscard]] std::shared_ptr<gpu::Instance> instancia_con(
    gpu::Backends backends, std::shared_ptr<const gpu::WindowHandle> window);
// An instance with default settings and no display handle.
[[nodiscard]] std::shared_ptr<gpu::Instance> instancia(gpu::Backends backends);

// ORBELIN_GPU_MEM, or detection: memory usage on a CPU adapter, else performance.
[[nodiscard]] gpu::MemoryHints resolver_memory_hint(const gpu::Adapter& adapter);

// WebGPU's defaults with the adapter's 1D and 3D maxima, its 2D maximum rounded down to a
// power of two (0 stays 0), 1,000,000 non-sampler bindings and every other extra 0.
[[nodiscard]] gpu::Limits limites_para(const gpu::Adapter& adapter);

// Starts a new device generation and clears the device-lost flag; returns the generation.
uint64_t nueva_generacion();

// Installs the two handlers on the device, for the current generation:
//   lost: raise DEVICE_PERDIDO_GLOBAL (current generation only), then write
//         "orbelin-hal: DEVICE PERDIDO ({reason}): {message}";
//   uncaptured: write "orbelin-hal: error gpu no capturado (no fatal, ignorado): {error}".
void instalar_handler_errores(gpu::Device& device);

}  // namespace orbelin::hal
