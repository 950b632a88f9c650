// A scriptable native surface for tests of the surface and its recovery paths: what it
// offers, the statuses its acquisitions return, which configurations it refuses, and a
// log of the calls it received.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/surface.hpp"

namespace platform::gpu {

class FakeSurface final : public NativeSurface {
 public:
  SurfaceCapabilities capabilities{
      {TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm},
      {PresentMode::Immediate, PresentMode::Mailbox, PresentMode::Fifo},
      {CompositeAlphaMode::Opaque, CompositeAlphaMode::Inherit}};
  // Answers of the coming acquisitions; Success once the script runs out.
  std::deque<SurfaceStatus> states;
  // Texts of the coming configurations' validation errors; accepted once it runs out
  // (an empty optional accepts one configuration).
  std::deque<std::optional<std::string>> configure_failures;
  // Answers of the coming size questions, the last one repeated once reached; none when
  // empty (the configuration decides the size).
  std::deque<std::pair<uint32_t, uint32_t>> sizes;
  // "configure WxH", "acquire", "copy", "show", "discard", "release".
  std::vector<std::string> calls;
  std::optional<SurfaceConfiguration> configured;
  bool released = false;

  [[nodiscard]] SurfaceCapabilities get_capabilities(const Adapter& adapter) const override;
  [[nodiscard]] std::optional<std::pair<uint32_t, uint32_t>> current_size(
      const Device& device) override;
  void configure(Device& device, const SurfaceConfiguration& config) override;
  [[nodiscard]] SurfaceStatus get_current_texture() override;
  void copy_from(Queue& queue, const Texture& source) override;
  void show() override;
  void discard() override;
  void release() override;
};

}  // namespace platform::gpu
