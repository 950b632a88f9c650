// Making native surfaces: an X11 surface of the instance's backend (Vulkan when it has a
// Vulkan adapter, else OpenGL), or what a test installed.
#include "platform/gpu/surface.hpp"

#include <mutex>

#include "platform/gpu/detail/gl_raw.hpp"
#include "platform/gpu/detail/vulkan_raw.hpp"

namespace platform::gpu {
namespace {

struct Factory {
  std::mutex m;
  SurfaceFactory f;
};
Factory& factory() {
  static auto* f = new Factory();  // leaked on purpose: used until the process ends
  return *f;
}

}  // namespace

std::expected<std::shared_ptr<NativeSurface>, std::string> create_vulkan_surface(
    Instance& instance, const std::shared_ptr<const WindowHandle>& window);
std::expected<std::shared_ptr<NativeSurface>, std::string> create_gl_surface(
    Instance& instance, const std::shared_ptr<const WindowHandle>& window);

std::expected<std::shared_ptr<NativeSurface>, std::string> create_surface(
    Instance& instance, const std::shared_ptr<const WindowHandle>& window) {
  SurfaceFactory f;
  {
    std::lock_guard l(factory().m);
    f = factory().f;
  }
  if (f) return f(instance, window);
  if (!detail::vulkan_instance(instance) && detail::gl_display(instance))
    return create_gl_surface(instance, window);
  return create_vulkan_surface(instance, window);
}

void set_surface_factory(SurfaceFactory f) {
  std::lock_guard l(factory().m);
  factory().f = std::move(f);
}

}  // namespace platform::gpu
