// Making native surfaces: an X11 surface of the instance's backend (Vulkan when it has a
// Vulkan adapter, else OpenGL), or what a test installed.
#include "platform/gpu/surface.hpp"

#include <mutex>

#include "platform/gpu/detail/gl_crudo.hpp"
#include "platform/gpu/detail/vulkan_crudo.hpp"

namespace platform::gpu {
namespace {

struct Fabrica {
  std::mutex m;
  SurfaceFactory f;
};
Fabrica& fabrica() {
  static auto* f = new Fabrica();  // leaked on purpose: used until the process ends
  return *f;
}

}  // namespace

std::expected<std::shared_ptr<NativeSurface>, std::string> crear_superficie_vulkan(
    Instance& instance, const std::shared_ptr<const WindowHandle>& window);
std::expected<std::shared_ptr<NativeSurface>, std::string> crear_superficie_gl(
    Instance& instance, const std::shared_ptr<const WindowHandle>& window);

std::expected<std::shared_ptr<NativeSurface>, std::string> create_surface(
    Instance& instance, const std::shared_ptr<const WindowHandle>& window) {
  SurfaceFactory f;
  {
    std::lock_guard l(fabrica().m);
    f = fabrica().f;
  }
  if (f) return f(instance, window);
  if (!detail::vulkan_instancia(instance) && detail::gl_pantalla(instance)) return crear_superficie_gl(instance, window);
  return crear_superficie_vulkan(instance, window);
}

void set_surface_factory(SurfaceFactory f) {
  std::lock_guard l(fabrica().m);
  fabrica().f = std::move(f);
}

}  // namespace platform::gpu
