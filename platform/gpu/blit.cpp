/*
 * Splits the blit into what can be reused and what cannot. The constructor builds the sampler,
 * layout and pipeline once, and each copy() makes only the bind group that names its source view.
 * The pipeline is tied to one destination format, so another format needs another blitter. copy()
 * records into the caller's encoder, and no drawing happens until the caller finishes and submits
 * it.
 */
#include "platform/gpu/blit.hpp"

#include <fmt/format.h>

#include "platform_gpu_shaders.hpp"

namespace platform::gpu {

TextureBlitter::TextureBlitter(Device& device, TextureFormat dst_format) : format_(dst_format) {
  sampler_ = device.create_sampler({.label = "platform-gpu-blit-sampler"});
  bgl_ = device.create_bind_group_layout(
      {.label = "platform-gpu-blit-bgl",
       .entries = {{0, ShaderStage::FRAGMENT, TextureBindingLayout{}},
                   {1, ShaderStage::FRAGMENT, SamplerBindingLayout{}}}});
  // Both shader forms are supplied because each backend compiles only its own.
  auto vs = device.create_shader_module({.label = "platform-gpu-blit-vs",
                                         .spirv = shaders::fullscreen_vert(),
                                         .glsl = shaders::fullscreen_vert_glsl()});
  auto fs = device.create_shader_module({.label = "platform-gpu-blit-fs",
                                         .spirv = shaders::copy_frag(),
                                         .glsl = shaders::copy_frag_glsl()});
  pipeline_ = device.create_render_pipeline(
      {.label = "platform-gpu-blit-pipe",
       .layout = device.create_pipeline_layout(
           {.label = "platform-gpu-blit-pl", .bind_group_layouts = {bgl_}}),
       .vertex = {vs},
       .fragment = {fs},
       .targets = {{dst_format}}});
}

void TextureBlitter::copy(Device& device, CommandEncoder& encoder,
                          const std::shared_ptr<TextureView>& src,
                          const std::shared_ptr<TextureView>& dst) {
  auto bg = device.create_bind_group(
      {.label = "platform-gpu-blit-bg", .layout = bgl_, .entries = {{0, src}, {1, sampler_}}});
  // The pass is a local, so it is gone when copy() returns and the caller can go on using the
  // encoder.
  auto pass = encoder.begin_render_pass(
      {.label = "platform-gpu-blit", .color_attachments = {{.view = dst}}});
  pass.set_pipeline(pipeline_);
  pass.set_bind_group(0, bg);
  pass.draw(3);
}

}  // namespace platform::gpu
