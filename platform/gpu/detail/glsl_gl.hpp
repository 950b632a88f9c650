// The layer's shaders are GLSL 450 written for Vulkan (descriptor sets, separate textures
// and samplers, gl_VertexIndex). The OpenGL backend compiles the same text at run time
// after this rewrite into OpenGL's dialect:
//   - `#version 450` becomes `#version 450 core`, with VORSK_OPENGL defined, and the Vulkan
//     built-ins are renamed (gl_VertexIndex -> gl_VertexID, gl_InstanceIndex -> gl_InstanceID);
//   - `set = S, binding = B` becomes `binding = N`, N the slot the pipeline layout gives;
//   - separate textures become combined samplers, `sampler` declarations go, and every
//     `samplerXX(texture, sampler)` constructor becomes the texture alone; the pairs are
//     returned, so the backend binds each sampler object to its texture's unit;
//   - uniform blocks get std140 and storage blocks std430 unless they name a layout
//     (Vulkan's defaults; OpenGL's would be `shared`).
// Comments are blanked first; line numbers are kept, so driver messages point at the
// original text.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gpu::detail {

struct Slot {
  uint32_t set = 0;
  uint32_t binding = 0;
  friend bool operator==(const Slot&, const Slot&) = default;
};

struct GlslGl {
  std::string font_of;
  // (texture, sampler) of every constructor, each pair once.
  std::vector<std::pair<Slot, Slot>> pairs;
};

// The OpenGL slot of a (set, binding), or none when the pipeline layout lacks it.
using SlotGl = std::function<std::optional<uint32_t>(Slot)>;

// Error: a text naming what cannot be rewritten (no #version 450 line, a binding the
// layout lacks, a texture sampled with two samplers, a constructor of undeclared names).
[[nodiscard]] std::expected<GlslGl, std::string> translate_glsl(std::string_view vulkan,
                                                                const SlotGl& slot);

}  // namespace platform::gpu::detail
