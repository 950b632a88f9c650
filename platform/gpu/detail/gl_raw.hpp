// The EGL objects behind objects of the OpenGL backend, for the layer's own window-surface
// code. Each gives none for an object of another backend.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/gpu/detail/gl_functions.hpp"
#include "platform/gpu/gpu.hpp"

namespace platform::gpu::detail {

// One EGL display of the process (X11 of a given connection, or surfaceless).
struct GlDisplay {
  const GlFunctions* f = nullptr;
  EGLDisplay dpy = EGL_NO_DISPLAY;
  void* x11 = nullptr;         // the X11 Display*; null for the surfaceless platform
  bool no_config = false;      // EGL_KHR_no_config_context
  EGLConfig config = nullptr;  // used when contexts need a config
};

// One OpenGL context (the device) and the draw surface it is made current with.
class GlContext {
 public:
  GlContext(std::shared_ptr<GlDisplay> p, EGLContext c) : p_(std::move(p)), ctx_(c) {}
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Makes the context current on this thread (with its draw surface, if any).
  void actual();
  // Makes `s` the draw surface (EGL_NO_SURFACE for none) and the context current.
  void with_surface(EGLSurface s);
  [[nodiscard]] EGLSurface surface() const { return sup_; }
  [[nodiscard]] const GlFunctions& f() const { return *p_->f; }
  [[nodiscard]] const std::shared_ptr<GlDisplay>& display() const { return p_; }
  // The framebuffer object the surfaces read frames from.
  uint32_t fbo_read = 0;
  // What the driver's debug callback writes to; lives as long as the context.
  std::shared_ptr<void> debug;

 private:
  std::shared_ptr<GlDisplay> p_;
  EGLContext ctx_;
  EGLSurface sup_ = EGL_NO_SURFACE;
};

// The EGL display of an instance with an OpenGL adapter; none without one.
[[nodiscard]] std::shared_ptr<GlDisplay> gl_display(Instance& instance);
// The context of an OpenGL device; null for another backend's.
[[nodiscard]] std::shared_ptr<GlContext> gl_context(const Device& device);
// The texture name of an OpenGL texture.
[[nodiscard]] std::optional<uint32_t> gl_texture(const Texture& texture);
// For tests: the device's next reset check reports a reset of the context.
void gl_simulate_reset(const Device& device);

}  // namespace platform::gpu::detail
