// The scriptable native surface.
#include "platform/gpu/fake_surface.hpp"

#include <fmt/format.h>

#include "platform/gpu/detail/backend.hpp"

namespace platform::gpu {

SurfaceCapabilities FakeSurface::get_capabilities(const Adapter&) const { return capabilities; }

std::optional<std::pair<uint32_t, uint32_t>> FakeSurface::current_size(const Device&) {
  if (sizes.empty()) return std::nullopt;
  const auto s = sizes.front();
  // The last entry is not popped: sizes {800x600, 1024x768} answer 800x600 once and 1024x768 from
  // then on.
  if (sizes.size() > 1) sizes.pop_front();
  return s;
}

void FakeSurface::configure(Device& device, const SurfaceConfiguration& config) {
  // Logged before the outcome is known, so refused configurations appear in `calls` as well.
  calls.push_back(fmt::format("configure {}x{}", config.width, config.height));
  if (!configure_failures.empty()) {
    auto f = configure_failures.front();
    configure_failures.pop_front();
    if (f) {
      // A refusal is reported through the device, and `configured` keeps whatever the last
      // accepted call stored.
      detail::Access::state(device)->validation(*f);
      return;
    }
  }
  configured = config;
}

SurfaceStatus FakeSurface::get_current_texture() {
  calls.push_back("acquire");
  if (states.empty()) return SurfaceStatus::Success;
  // Unlike sizes, each status is consumed by one acquisition.
  auto s = states.front();
  states.pop_front();
  return s;
}

void FakeSurface::copy_from(Queue&, const Texture&) { calls.push_back("copy"); }
void FakeSurface::show() { calls.push_back("show"); }
void FakeSurface::discard() { calls.push_back("discard"); }
void FakeSurface::release() {
  calls.push_back("release");
  released = true;
}

}  // namespace platform::gpu
