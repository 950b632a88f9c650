// Post-processing passes that work in place on a frame's intermediate texture after the
// scene was rasterised into it and before it is presented: a separable Gaussian blur of a
// rectangle, a 4 x 5 colour matrix over a rectangle, and an overlay that draws a source
// texture over a rectangle with alpha blending.
//
// Every call only records work into the caller's encoder (and writes buffers through the
// queue); nothing runs before the caller submits. Pixels outside the requested rectangle
// are never written: blur and colour filter draw a full-target triangle under a scissor,
// the overlay draws only its rectangle. Degenerate input (zero-sized target, empty or
// fully outside rectangle, non-positive sigma) does nothing; GPU errors go to the device's
// uncaptured-error handler.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "orbelin-hal/pases_calculo.hpp"
#include "platform/gpu/gpu.hpp"

namespace orbelin::hal {

namespace gpu = platform::gpu;

// Scratch texture of the blur and of the colour filter, kept between calls of one size.
struct BlurScratch {
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::TextureView> view;
  uint32_t width = 0;
  uint32_t height = 0;
};

namespace detail {
// What every pass keeps from its construction.
struct Pase {
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  std::shared_ptr<gpu::Sampler> sampler;
  std::shared_ptr<gpu::BindGroupLayout> bgl;
};
}  // namespace detail

class OverlayCompositor {
 public:
  // Reads ORBELIN_OVERLAY_BLEND: "straight" treats the source as straight colour,
  // anything else as premultiplied.
  explicit OverlayCompositor(gpu::Device& device);
  // `dst` is (x0, y0, x1, y1) in normalised device coordinates, top-left corner first.
  void composite_ndc(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                     const std::shared_ptr<gpu::TextureView>& target,
                     const std::shared_ptr<gpu::TextureView>& source, std::array<float, 4> dst);
  // A pixel rectangle (x, y, width, height; y downwards) of a target of the given size.
  void composite_rect(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                      const std::shared_ptr<gpu::TextureView>& target,
                      const std::shared_ptr<gpu::TextureView>& source, std::array<float, 4> rect,
                      uint32_t target_width, uint32_t target_height);
  void composite(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                 const std::shared_ptr<gpu::TextureView>& target,
                 const std::shared_ptr<gpu::TextureView>& source);

 private:
  detail::Pase pase_;
  // One buffer: every composite recorded for one submission draws with the rectangle
  // written last, so callers composite at most once per submission.
  std::shared_ptr<gpu::Buffer> uniforms_;
};

class BlurCompositor {
 public:
  // The kernel's weights are computed here, once per call; the shader reads them as
  // linearly filtered samples that each stand for two taps. A CPU device (where every
  // texel read is the cost, a filtered one four) gets the compute form, each texel read
  // once for sixteen pixels, on targets that allow storage, else one whole texel per tap.
  explicit BlurCompositor(gpu::Device& device);
  // With the kernel form chosen by the caller (tests of both forms on one device).
  BlurCompositor(gpu::Device& device, FormaNucleo forma);
  // Blurs the pixel rectangle (x, y, width, height) of the target with a Gaussian of
  // `sigma` pixels; the kernel reaches min(ceil(3 sigma), 32) texels each way.
  void blur(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
            const std::shared_ptr<gpu::TextureView>& target, uint32_t target_width,
            uint32_t target_height, std::array<float, 4> rect, float sigma);
  // The scratch's size after the last call that used it (for tests of its reuse).
  [[nodiscard]] std::optional<std::pair<uint32_t, uint32_t>> scratch_size() const;
  [[nodiscard]] const gpu::Texture* scratch_texture() const {
    return scratch_ ? scratch_->texture.get() : nullptr;
  }

 private:
  detail::Pase pase_;
  std::optional<BlurScratch> scratch_;
  FormaNucleo forma_;
  // The compute form's pipeline and layout (`Ventana` only; `pase_` is then the texel form,
  // for targets without storage).
  std::shared_ptr<gpu::ComputePipeline> ventana_;
  std::shared_ptr<gpu::BindGroupLayout> ventana_bgl_;
};

class ColorFilterCompositor {
 public:
  // A CPU device gets the in-place compute form on targets that allow storage (one pass,
  // no scratch); otherwise the apply pass into the scratch and the copy back.
  explicit ColorFilterCompositor(gpu::Device& device);
  // With the form chosen by the caller (tests of both forms on one device).
  ColorFilterCompositor(gpu::Device& device, bool en_sitio);
  // Replaces the rectangle's colours c by clamp(M c + bias); `matrix` is four rows of five
  // (the fifth column the bias, in the 0..1 range of the channels). The identity matrix
  // with no bias changes nothing and records nothing.
  void apply(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
             const std::shared_ptr<gpu::TextureView>& target, uint32_t target_width,
             uint32_t target_height, std::array<float, 4> rect, std::span<const float, 20> matrix);
  [[nodiscard]] const gpu::Texture* scratch_texture() const {
    return scratch_ ? scratch_->texture.get() : nullptr;
  }

 private:
  detail::Pase pase_;
  std::optional<BlurScratch> scratch_;
  // The in-place compute form (CPU devices).
  std::shared_ptr<gpu::ComputePipeline> en_sitio_;
  std::shared_ptr<gpu::BindGroupLayout> en_sitio_bgl_;
};

}  // namespace orbelin::hal
