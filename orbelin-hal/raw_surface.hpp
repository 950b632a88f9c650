// A surface made from raw native handles (a layer of another window system, say) rather
// than from a window of the window layer. It follows the window surface's design with the
// differences a caller-owned surface needs: the caller gives its size, the alpha mode
// prefers premultiplied, a refused reconfiguration is recovered on resize too, and there is
// no lost-device check at present.
#pragma once

#include <memory>

#include "orbelin-hal/window_surface.hpp"

namespace orbelin::hal {

class RawSurface final : public Surface {
 public:
  // Owns `native` from then on (released at once when the set-up fails).
  // Error: CreateSurface (no format offered, configuration refused).
  [[nodiscard]] static std::expected<std::unique_ptr<RawSurface>, HalError> from_surface(
      const Hal& hal, std::shared_ptr<gpu::NativeSurface> native, gpu::RawWindow raw,
      uint32_t width, uint32_t height);
  // Makes a new native surface from the raw handles and configures it; only then is the old
  // one replaced. Error: "create_surface_unsafe: …" or the configuration's text.
  [[nodiscard]] std::optional<std::string> recreate();

  void resize(uint32_t width, uint32_t height) override;
  [[nodiscard]] std::expected<Frame, SurfaceError> acquire() override;
  void present(Frame frame, const Hal& hal) override;
  [[nodiscard]] const gpu::SurfaceConfiguration& configuracion() const { return config_; }

 private:
  RawSurface() = default;
  gpu::SurfaceOwner native_;
  Intermedia a_;
  Intermedia b_;
  gpu::RawWindow raw_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::Instance> instance_;
  gpu::SurfaceConfiguration config_;
};

}  // namespace orbelin::hal
