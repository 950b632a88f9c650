// The scriptable native surface.
#include "platform/gpu/fake_surface.hpp"

#include <fmt/format.h>

#include "platform/gpu/detail/backend.hpp"

namespace platform::gpu {

SurfaceCapabilities FakeSurface::get_capabilities(const Adapter&) const { return capacidades; }

void FakeSurface::configure(Device& device, const SurfaceConfiguration& config) {
  llamadas.push_back(fmt::format("configure {}x{}", config.width, config.height));
  if (!fallos_configure.empty()) {
    auto f = fallos_configure.front();
    fallos_configure.pop_front();
    if (f) {
      detail::Acceso::estado(device)->validacion(*f);
      return;
    }
  }
  configurada = config;
}

SurfaceStatus FakeSurface::get_current_texture() {
  llamadas.push_back("acquire");
  if (estados.empty()) return SurfaceStatus::Success;
  auto s = estados.front();
  estados.pop_front();
  return s;
}

void FakeSurface::copy_from(Queue&, const Texture&) { llamadas.push_back("copy"); }
void FakeSurface::show() { llamadas.push_back("show"); }
void FakeSurface::discard() { llamadas.push_back("discard"); }
void FakeSurface::release() {
  llamadas.push_back("release");
  soltada = true;
}

}  // namespace platform::gpu
