// The texture blit utility: a same-size copy of one texture view into another, with
// conversion to the destination's format (e.g. Rgba8Unorm into a Bgra8Unorm swapchain
// image). One render pass of a full-target triangle sampling the source at each texel.
#pragma once

#include <memory>

#include "platform/gpu/gpu.hpp"

namespace platform::gpu {

class TextureBlitter {
 public:
  // The pipeline for destinations of `dst_format`; errors go to the device's scopes.
  TextureBlitter(Device& device, TextureFormat dst_format);

  // Records the copy into `encoder`. The source needs TEXTURE_BINDING, the destination
  // RENDER_ATTACHMENT and the blitter's format; both the same size.
  void copy(Device& device, CommandEncoder& encoder, const std::shared_ptr<TextureView>& src,
            const std::shared_ptr<TextureView>& dst);

  [[nodiscard]] TextureFormat format() const { return format_; }

 private:
  TextureFormat format_;
  std::shared_ptr<Sampler> sampler_;
  std::shared_ptr<BindGroupLayout> bgl_;
  std::shared_ptr<RenderPipeline> pipeline_;
};

}  // namespace platform::gpu
