// A window of the window layer seen as the GPU interface's window handle.
#pragma once

#include <memory>
#include <utility>

#include "platform/gpu/gpu.hpp"
#include "platform/window/window.hpp"

namespace orbelin::hal {

// Presents a shared window as a GPU window handle, asking it for its X11 handles and physical size
// on each call instead of caching them; the shared pointer keeps the window object alive as long
// as this handle.
class VentanaGpu final : public platform::gpu::WindowHandle {
 public:
  explicit VentanaGpu(std::shared_ptr<platform::window::Window> w) : w_(std::move(w)) {}
  [[nodiscard]] platform::gpu::RawWindow raw() const override {
    const auto h = w_->x11_handles();
    // A null X11 display gives a default RawWindow.
    if (h.display == nullptr) return {};
    return {platform::gpu::RawWindow::Type::Xlib, h.display, h.window};
  }
  [[nodiscard]] std::pair<uint32_t, uint32_t> physical_size() const override {
    const auto s = w_->physical_size();
    return {s.width, s.height};
  }
  [[nodiscard]] const std::shared_ptr<platform::window::Window>& ventana() const { return w_; }

 private:
  std::shared_ptr<platform::window::Window> w_;
};

}  // namespace orbelin::hal
