// Names shared by every window surface of the GPU interface: what a swapchain answers
// when asked for its current texture, and the present and alpha modes a surface offers.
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

[[nodiscard]] constexpr std::string_view nombre(CompositeAlphaMode m) {
  switch (m) {
    case CompositeAlphaMode::Auto: return "Auto";
    case CompositeAlphaMode::Opaque: return "Opaque";
    case CompositeAlphaMode::PreMultiplied: return "PreMultiplied";
    case CompositeAlphaMode::PostMultiplied: return "PostMultiplied";
    case CompositeAlphaMode::Inherit: return "Inherit";
  }
  return "Auto";
}

}  // namespace platform::gpu
