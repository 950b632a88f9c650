// Window-surface vocabulary of the GPU interface: what a swapchain answers when asked for
// its current texture, the present modes and the alpha modes a surface may offer.
#pragma once

#include <string_view>

namespace platform::gpu {

enum class SurfaceStatus { Success, Suboptimal, Timeout, Occluded, Outdated, Lost, Validation };
enum class PresentMode { Fifo, FifoRelaxed, Mailbox, Immediate };
enum class CompositeAlphaMode { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

[[nodiscard]] constexpr std::string_view nombre(SurfaceStatus s) {
  switch (s) {
    case SurfaceStatus::Success: return "Success";
    case SurfaceStatus::Suboptimal: return "Suboptimal";
    case SurfaceStatus::Timeout: return "Timeout";
    case SurfaceStatus::Occluded: return "Occluded";
    case SurfaceStatus::Outdated: return "Outdated";
    case SurfaceStatus::Lost: return "Lost";
    case SurfaceStatus::Validation: return "Validation";
  }
  return "Validation";
}

[[nodiscard]] constexpr std::string_view nombre(PresentMode m) {
  switch (m) {
    case PresentMode::Fifo: return "Fifo";
    case PresentMode::FifoRelaxed: return "FifoRelaxed";
    case PresentMode::Mailbox: return "Mailbox";
    case PresentMode::Immediate: return "Immediate";
  }
  return "Fifo";
}

}  // namespace platform::gpu
