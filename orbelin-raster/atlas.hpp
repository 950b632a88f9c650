// A single-channel texture atlas with partial uploads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/gpu/gpu.hpp"

namespace orbelin::raster {

namespace gpu = platform::gpu;

class AtlasTextura {
 public:
  // A square R8Unorm texture of `lado` pixels (0 counts as 1), copy destination and
  // sampled, with a bind group of its view (binding 0) and the caller's sampler (binding 1)
  // over the caller's layout.
  AtlasTextura(gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& layout,
               const std::shared_ptr<gpu::Sampler>& sampler, uint32_t lado);

  // Uploads the rectangle (x, y, w, h) of `origen`, a square single-channel image whose
  // rows are `lado` bytes apart, to the same place in the atlas. Nothing happens for an
  // empty rectangle or an origin outside the atlas; the rectangle is cut at the atlas's
  // edges. A source too short for the rows read stops the process.
  void subir(gpu::Queue& queue, std::span<const uint8_t> origen, uint32_t x, uint32_t y, uint32_t w,
             uint32_t h);

  [[nodiscard]] uint32_t lado() const { return lado_; }
  [[nodiscard]] const std::shared_ptr<gpu::Texture>& textura() const { return textura_; }
  [[nodiscard]] const std::shared_ptr<gpu::BindGroup>& bind_group() const { return bg_; }

 private:
  uint32_t lado_;
  std::shared_ptr<gpu::Texture> textura_;
  std::shared_ptr<gpu::TextureView> vista_;
  std::shared_ptr<gpu::BindGroup> bg_;
};

}  // namespace orbelin::raster
