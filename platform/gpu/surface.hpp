// Window surfaces of the GPU interface: a native surface made for a window, its
// capabilities, the swapchain configured on it, and the swapchain texture of one frame.
//
// A frame is never drawn into the swapchain texture itself: the caller draws into a
// texture of its own and `copy_from` blits it in (same size, converted to the swapchain
// format) after all work submitted before; `show` then presents the texture, `discard`
// drops it. Configuration errors are reported like every other error of the layer: to the
// device's innermost validation scope, else to its uncaptured-error callback.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "platform/gpu/surface_modes.hpp"

namespace platform::gpu {

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;
  std::vector<PresentMode> present_modes;
  std::vector<CompositeAlphaMode> alpha_modes;
};

class NativeSurface {
 public:
  virtual ~NativeSurface() = default;
  [[nodiscard]] virtual SurfaceCapabilities get_capabilities(const Adapter& adapter) const = 0;
  // The size the window system gives the surface right now, within what the surface takes
  // for `device`'s adapter; none when the configuration alone decides it. A window manager
  // may change it at any moment, so it is asked again before each configuration.
  [[nodiscard]] virtual std::optional<std::pair<uint32_t, uint32_t>> current_size(
      const Device& device) {
    (void)device;
    return std::nullopt;
  }
  // (Re)creates the swapchain. A format, mode or size the surface does not offer is a
  // validation error of `device`, and the previous swapchain stays.
  virtual void configure(Device& device, const SurfaceConfiguration& config) = 0;
  // Acquires the swapchain texture of the next frame and keeps it until show/discard.
  [[nodiscard]] virtual SurfaceStatus get_current_texture() = 0;
  // Blits `source` into the acquired texture, on `queue`, after the work submitted so far.
  virtual void copy_from(Queue& queue, const Texture& source) = 0;
  // Presents the acquired texture; `discard` drops it unshown.
  virtual void show() = 0;
  virtual void discard() = 0;
  // Destroys the swapchain and the native surface now; later calls do nothing.
  virtual void release() = 0;
};

// The one owner of a native surface: releases it when dropped or replaced, so no error
// path has to. Frames may share the surface (`shared`), but only the owner releases it;
// `release_now` is for a caller that must drop the surface before making another for the
// same window.
class SurfaceOwner {
 public:
  SurfaceOwner() = default;
  explicit SurfaceOwner(std::shared_ptr<NativeSurface> s) : s_(std::move(s)) {}
  SurfaceOwner(SurfaceOwner&& o) noexcept : s_(std::move(o.s_)) {}
  SurfaceOwner& operator=(SurfaceOwner&& o) noexcept {
    if (this != &o) {
      release_now();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  SurfaceOwner(const SurfaceOwner&) = delete;
  SurfaceOwner& operator=(const SurfaceOwner&) = delete;
  ~SurfaceOwner() { release_now(); }

  void release_now() {
    if (s_) s_->release();
    s_.reset();
  }
  [[nodiscard]] NativeSurface* operator->() const { return s_.get(); }
  [[nodiscard]] NativeSurface& operator*() const { return *s_; }
  explicit operator bool() const { return s_ != nullptr; }
  [[nodiscard]] const std::shared_ptr<NativeSurface>& shared() const { return s_; }
  // Gives the surface up unreleased, to be owned elsewhere.
  [[nodiscard]] std::shared_ptr<NativeSurface> hand_over() { return std::move(s_); }

 private:
  std::shared_ptr<NativeSurface> s_;
};

// Makes a native surface for the window on the instance's backend. Error: a text.
[[nodiscard]] std::expected<std::shared_ptr<NativeSurface>, std::string> create_surface(
    Instance& instance, const std::shared_ptr<const WindowHandle>& window);

// Tests replace how `create_surface` makes surfaces; an empty function restores it.
using SurfaceFactory = std::function<std::expected<std::shared_ptr<NativeSurface>, std::string>(
    Instance&, const std::shared_ptr<const WindowHandle>&)>;
void set_surface_factory(SurfaceFactory f);

}  // namespace platform::gpu
