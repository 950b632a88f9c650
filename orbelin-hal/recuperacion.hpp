// The recovery of a frame acquisition, shared by the window surface and the raw surface.
//
// A swapchain that reports itself outdated or lost is first configured again; when that
// is refused, a new native surface is made and configured; only when that fails too does
// the caller learn that the whole GPU stack must be rebuilt. The steps that touch the GPU
// are behind `PasosAdquisicion`, so the decisions and their diagnostics lines are the same
// for every surface kind and can be driven by a scripted fake.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gpu/surface_modes.hpp"

namespace orbelin::hal {

using platform::gpu::SurfaceStatus;

class PasosAdquisicion {
 public:
  virtual ~PasosAdquisicion() = default;
  // Asks the native surface for its current texture and keeps it on success.
  virtual SurfaceStatus pedir_textura() = 0;
  // Configures the native surface again with the stored configuration; the error text.
  virtual std::optional<std::string> reconfigurar() = 0;
  // Makes and configures a new native surface in place of the old one; on failure the
  // error text (and what is left of the native surface is the kind's own rule).
  virtual std::optional<std::string> recrear() = 0;
};

enum class FinAdquisicion { Frame, Timeout, Occluded, DeviceLost, Validation };

// The two kinds differ in the text of the "RECREADA" line and in what a second request
// after a recovery may still return.
enum class TipoSuperficie { Ventana, Layer };

// Runs one acquisition with its recovery. `aviso` receives the diagnostics lines.
[[nodiscard]] FinAdquisicion adquirir_con_recuperacion(
    PasosAdquisicion& pasos, TipoSuperficie tipo, const std::function<void(std::string)>& aviso);

// The simulated device loss: true for every N-th call of the process while
// ORBELIN_SIMULATE_DEVICE_LOSS holds N (read once, at the first call). Every surface of the
// process shares the count.
[[nodiscard]] bool simulate_device_loss_trip();

namespace detail {
// The process-wide state behind `simulate_device_loss_trip`, for tests that need a given
// period without a separate process.
struct PerdidaSimulada {
  std::optional<uint64_t> periodo;
  std::atomic<uint64_t> cuenta{0};
};
[[nodiscard]] bool disparo(PerdidaSimulada& p);
}  // namespace detail

}  // namespace orbelin::hal
