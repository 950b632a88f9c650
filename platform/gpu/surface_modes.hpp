// Names shared by every window surface of the GPU interface: what a swapchain answers
// when asked for its current texture, the present and alpha modes a surface offers, and
// the configuration of a swapchain (the interface's and the Vulkan swapchain's alike).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/gpu/types.hpp"

namespace platform::gpu {

enum class SurfaceStatus { Success, Suboptimal, Timeout, Occluded, Outdated, Lost, Validation };
enum class PresentMode { Fifo, FifoRelaxed, Mailbox, Immediate };
enum class CompositeAlphaMode { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

struct SurfaceConfiguration {
  uint32_t usage = TextureUsage::RENDER_ATTACHMENT;
  TextureFormat format = TextureFormat::Bgra8Unorm;
  uint32_t width = 1;
  uint32_t height = 1;
  PresentMode present_mode = PresentMode::Fifo;
  uint32_t desired_maximum_frame_latency = 2;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
  std::vector<TextureFormat> view_formats;
};

[[nodiscard]] constexpr std::string_view name(SurfaceStatus s) {
  switch (s) {
    case SurfaceStatus::Success:
      return "Success";
    case SurfaceStatus::Suboptimal:
      return "Suboptimal";
    case SurfaceStatus::Timeout:
      return "Timeout";
    case SurfaceStatus::Occluded:
      return "Occluded";
    case SurfaceStatus::Outdated:
      return "Outdated";
    case SurfaceStatus::Lost:
      return "Lost";
    case SurfaceStatus::Validation:
      return "Validation";
  }
  return "Validation";
}

[[nodiscard]] constexpr std::string_view name(PresentMode m) {
  switch (m) {
    case PresentMode::Fifo:
      return "Fifo";
    case PresentMode::FifoRelaxed:
      return "FifoRelaxed";
    case PresentMode::Mailbox:
      return "Mailbox";
    case PresentMode::Immediate:
      return "Immediate";
  }
  return "Fifo";
}

[[nodiscard]] constexpr std::string_view name(CompositeAlphaMode m) {
  switch (m) {
    case CompositeAlphaMode::Auto:
      return "Auto";
    case CompositeAlphaMode::Opaque:
      return "Opaque";
    case CompositeAlphaMode::PreMultiplied:
      return "PreMultiplied";
    case CompositeAlphaMode::PostMultiplied:
      return "PostMultiplied";
    case CompositeAlphaMode::Inherit:
      return "Inherit";
  }
  return "Auto";
}

}  // namespace platform::gpu
