// The native surface of the OpenGL backend: an EGL window surface of an X11 window, fed by
// a blit from the frame's texture. The default framebuffer's row 0 is the window's bottom
// row, so the blit flips the frame (whose row 0 is its top). Present modes are swap
// intervals: FIFO is 1 and immediate 0, as far as the surface's configuration allows; EGL
// has neither mailbox nor relaxed FIFO.
#include <X11/Xlib.h>
// Xlib's macros collide with the interface's status names.
#undef Success
#undef None
#undef Status

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "platform/gpu/detail/backend.hpp"
#include "platform/gpu/detail/gl_raw.hpp"
#include "platform/gpu/surface.hpp"

namespace platform::gpu {
namespace {

class GlSurface final : public NativeSurface {
 public:
  GlSurface(std::shared_ptr<detail::GlDisplay> p, EGLSurface s, EGLConfig config,
            std::shared_ptr<const WindowHandle> handle)
      : p_(std::move(p)), sup_(s), handle_(std::move(handle)) {
    EGLint mn = 0, mx = 1;
    p_->f->eglGetConfigAttrib(p_->dpy, config, EGL_MIN_SWAP_INTERVAL, &mn);
    p_->f->eglGetConfigAttrib(p_->dpy, config, EGL_MAX_SWAP_INTERVAL, &mx);
    modes_ = {PresentMode::Fifo};
    if (mn == 0) modes_.push_back(PresentMode::Immediate);
    max_interval_ = mx;
  }
  ~GlSurface() override { release(); }

  SurfaceCapabilities get_capabilities(const Adapter&) const override {
    if (sup_ == EGL_NO_SURFACE) return {};
    return {{TextureFormat::Bgra8Unorm}, modes_, {CompositeAlphaMode::Opaque}};
  }

  // The window's size as the X server has it now: the window layer learns of a change only
  // when it reads the server's notice, and the drawable already has the new size.
  std::optional<std::pair<uint32_t, uint32_t>> current_size(const Device&) override {
    if (sup_ == EGL_NO_SURFACE) return std::nullopt;
    const RawWindow raw = handle_->raw();
    if (raw.type != RawWindow::Type::Xlib || raw.display == nullptr || raw.window == 0)
      return std::nullopt;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (XGetGeometry(static_cast<Display*>(raw.display), static_cast<::Window>(raw.window), &root,
                     &x, &y, &w, &h, &border, &depth) == 0 ||
        w == 0 || h == 0)
      return std::nullopt;
    return std::pair{uint32_t{w}, uint32_t{h}};
  }

  void configure(Device& device, const SurfaceConfiguration& c) override {
    auto& state = detail::Access::state(device);
    auto ctx = detail::gl_context(device);
    if (!ctx) return state->validation("configure: el device no es de OpenGL");
    if (sup_ == EGL_NO_SURFACE) return state->validation("configure: la superficie ya fue soltada");
    if (ctx->display()->dpy != p_->dpy)
      return state->validation("configure: el device es de otro display EGL");
    if (ctx_ && ctx_ != ctx)
      return state->validation("configure: la superficie ya está configurada para otro device");
    const uint32_t max = device.limits().max_texture_dimension_2d;
    if (c.width == 0 || c.height == 0 || c.width > max || c.height > max)
      return state->validation(
          fmt::format("configure: tamaño {}x{} fuera de lo que admite la superficie (máximo {}x{})",
                      c.width, c.height, max, max));
    if (c.format != TextureFormat::Bgra8Unorm)
      return state->validation(
          fmt::format("configure: formato {} no ofrecido por la superficie", name(c.format)));
    if (std::find(modes_.begin(), modes_.end(), c.present_mode) == modes_.end())
      return state->validation(fmt::format(
          "configure: present mode {} no ofrecido por la superficie", name(c.present_mode)));
    if (c.alpha_mode != CompositeAlphaMode::Auto && c.alpha_mode != CompositeAlphaMode::Opaque)
      return state->validation("configure: modo alfa no ofrecido por la superficie");
    ctx_ = ctx;
    device_ = device.shared_from_this();
    config_ = c;
    ctx_->with_surface(sup_);
    resized_ = true;
    p_->f->eglSwapInterval(
        p_->dpy, c.present_mode == PresentMode::Immediate ? 0 : std::min<EGLint>(1, max_interval_));
  }

  SurfaceStatus get_current_texture() override {
    if (sup_ == EGL_NO_SURFACE) return SurfaceStatus::Lost;
    if (!config_) return SurfaceStatus::Validation;
    // The window layer knows the size without asking the X server; a round trip here
    // would wait until the server has taken the last frame, before this one is drawn.
    const auto [w, h] = handle_->physical_size();
    if (w == 0 || h == 0) return SurfaceStatus::Occluded;
    // The drawable had the configured size when it was last asked; the window layer may not
    // have heard of it yet.
    height_ = config_->height;
    acquired_ = true;
    return w == config_->width && h == config_->height ? SurfaceStatus::Success
                                                       : SurfaceStatus::Suboptimal;
  }

  void copy_from(Queue&, const Texture& source) override {
    if (!acquired_ || !ctx_ || device_->is_lost()) return;
    const auto tex = detail::gl_texture(source);
    if (!tex) return;
    ctx_->with_surface(sup_);
    const auto& f = ctx_->f();
    const GLuint fbo = ctx_->fbo_read;
    f.glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, *tex, 0);
    f.glNamedFramebufferReadBuffer(fbo, GL_COLOR_ATTACHMENT0);
    // A context first made current with no surface starts with no draw buffer.
    f.glNamedFramebufferDrawBuffer(0, GL_BACK);
    // Copied as they are, the way the Vulkan blit into a UNORM swapchain image does.
    f.glDisable(GL_FRAMEBUFFER_SRGB);
    f.glDisable(GL_SCISSOR_TEST);
    f.glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLint w = GLint(std::min(source.width(), config_->width));
    const GLint h = GLint(std::min(source.height(), config_->height));
    const GLint height = GLint(height_);
    // The drawable's buffers keep the size they were first drawn at until a swap: after a new
    // configuration the frame goes out once, and then again into buffers of the window's size.
    if (std::exchange(resized_, false)) {
      f.glBlitNamedFramebuffer(fbo, 0, 0, 0, w, h, 0, height, w, height - h, GL_COLOR_BUFFER_BIT,
                               GL_NEAREST);
      p_->f->eglSwapBuffers(p_->dpy, sup_);
    }
    f.glBlitNamedFramebuffer(fbo, 0, 0, 0, w, h, 0, height, w, height - h, GL_COLOR_BUFFER_BIT,
                             GL_NEAREST);
    f.glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, 0, 0);
    f.glEnable(GL_SCISSOR_TEST);
    f.glEnable(GL_FRAMEBUFFER_SRGB);
    copied_ = true;
  }

  void show() override {
    if (acquired_ && copied_ && ctx_) {
      ctx_->with_surface(sup_);
      p_->f->eglSwapBuffers(p_->dpy, sup_);
    }
    acquired_ = copied_ = false;
  }

  void discard() override { acquired_ = copied_ = false; }

  void release() override {
    if (sup_ == EGL_NO_SURFACE) return;
    // A surface still current cannot go: the context is left with no draw surface.
    if (ctx_ && ctx_->surface() == sup_) ctx_->with_surface(EGL_NO_SURFACE);
    p_->f->eglDestroySurface(p_->dpy, sup_);
    sup_ = EGL_NO_SURFACE;
    ctx_.reset();
    device_.reset();
  }

 private:
  std::shared_ptr<detail::GlDisplay> p_;
  EGLSurface sup_;
  std::shared_ptr<const WindowHandle> handle_;  // the X11 window must outlive its surface
  std::vector<PresentMode> modes_;
  EGLint max_interval_ = 1;
  std::shared_ptr<detail::GlContext> ctx_;
  std::shared_ptr<Device> device_;
  std::optional<SurfaceConfiguration> config_;
  uint32_t height_ = 0;
  bool resized_ = false;  // configured since the last frame went out
  bool acquired_ = false;
  bool copied_ = false;
};

}  // namespace

std::expected<std::shared_ptr<NativeSurface>, std::string> create_gl_surface(
    Instance& instance, const std::shared_ptr<const WindowHandle>& window) {
  auto p = detail::gl_display(instance);
  if (!p) return std::unexpected(std::string("la instancia no es de OpenGL"));
  if (!window) return std::unexpected(std::string("sin ventana"));
  const RawWindow raw = window->raw();
  if (raw.type != RawWindow::Type::Xlib)
    return std::unexpected(std::string("la ventana no es de Xlib"));
  if (p->x11 == nullptr || p->x11 != raw.display)
    return std::unexpected(std::string("la instancia OpenGL no es del display X11 de la ventana"));
  auto* dpy = static_cast<Display*>(raw.display);
  unsigned long xid = static_cast<unsigned long>(raw.window);
  XWindowAttributes a{};
  if (XGetWindowAttributes(dpy, xid, &a) == 0)
    return std::unexpected(std::string("ventana X11 inválida"));
  const EGLint asks[] = {EGL_SURFACE_TYPE,
                         EGL_WINDOW_BIT,
                         EGL_RENDERABLE_TYPE,
                         EGL_OPENGL_BIT,
                         EGL_RED_SIZE,
                         8,
                         EGL_GREEN_SIZE,
                         8,
                         EGL_BLUE_SIZE,
                         8,
                         EGL_NONE};
  EGLConfig configs[64];
  EGLint n = 0;
  if (!p->f->eglChooseConfig(p->dpy, asks, configs, 64, &n) || n < 1)
    return std::unexpected(std::string("eglChooseConfig: ninguna configuración de ventana"));
  // The configuration of the window's own visual.
  EGLConfig chosen = nullptr;
  for (EGLint i = 0; i < n && !chosen; ++i) {
    EGLint visual = 0;
    p->f->eglGetConfigAttrib(p->dpy, configs[i], EGL_NATIVE_VISUAL_ID, &visual);
    if (static_cast<VisualID>(visual) == XVisualIDFromVisual(a.visual)) chosen = configs[i];
  }
  if (!chosen)
    return std::unexpected(std::string("ninguna configuración EGL para el visual de la ventana"));
  EGLSurface s = p->f->eglCreatePlatformWindowSurface(p->dpy, chosen, &xid, nullptr);
  if (s == EGL_NO_SURFACE)
    return std::unexpected(
        fmt::format("eglCreatePlatformWindowSurface: EGL error {:#x}", p->f->eglGetError()));
  return std::make_shared<GlSurface>(std::move(p), s, chosen, window);
}

}  // namespace platform::gpu
