// The rewriting of the layer's Vulkan GLSL for OpenGL, and the OpenGL backend's answer to
// a missing EGL library. No GPU needed.
#include "platform/gpu/detail/glsl_gl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/gpu/detail/gl_functions.hpp"
#include "platform/gpu/gpu.hpp"

namespace platform::gpu::detail {
namespace {

// Slots as a two-set layout gives them: set 0 has bindings 0..2, set 1 bindings 0..1.
std::optional<uint32_t> slot(Slot r) {
  // Both sets share one run of slot numbers: set 1 starts after the three bindings of set 0, so
  // (1, 0) gives 3 and (1, 1) gives 4. Any other pair gives nullopt, which the error cases below
  // rely on.
  if (r.set == 0 && r.binding <= 2) return r.binding;
  if (r.set == 1 && r.binding <= 1) return 3 + r.binding;
  return std::nullopt;
}

// A separate texture and sampler become one sampler2D that keeps the texture's name and takes the
// texture's slot. The shader uses the pair twice, once with extra spaces inside the parentheses,
// so matching must not depend on spacing.
TEST(GlslGl, SeparateCombinedAndLayoutSlots) {
  const char* vk = R"(#version 450
// a comment with layout(set = 9, binding = 9) inside
layout(set = 1, binding = 0) uniform texture2D src_tex;
layout(set = 1, binding = 1) uniform sampler src_samp;
layout(set = 0, binding = 2) uniform Params { vec4 x; } p;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() {
  color = texture(sampler2D(src_tex, src_samp), uv) + texelFetch(sampler2D( src_tex , src_samp ), ivec2(0), 0);
  color.x += float(gl_VertexIndex + my_gl_VertexIndex);
})";
  auto g = translate_glsl(vk, slot);
  ASSERT_TRUE(g) << g.error();
  const std::string& s = g->font_of;
  EXPECT_EQ(s.rfind("#version 450 core\n#define VORSK_OPENGL 1\n#line 2\n", 0), 0u) << s;
  EXPECT_NE(s.find("layout(binding = 3) uniform sampler2D src_tex;"), std::string::npos) << s;
  EXPECT_EQ(s.find("src_samp"), std::string::npos) << "the sampler declaration and its uses go";
  // A uniform block without a packing gets std140 written out; its set is dropped and its slot is
  // 0 + 2.
  EXPECT_NE(s.find("layout(binding = 2, std140) uniform Params {"), std::string::npos) << s;
  EXPECT_NE(s.find("layout(location = 0) in vec2 uv;"), std::string::npos);
  EXPECT_NE(s.find("texture(src_tex, uv) + texelFetch(src_tex, ivec2(0), 0)"), std::string::npos)
      << s;
  // Only the whole identifier is replaced: my_gl_VertexIndex contains the Vulkan name and must
  // survive.
  EXPECT_NE(s.find("float(gl_VertexID + my_gl_VertexIndex)"), std::string::npos) << s;
  EXPECT_EQ(s.find("set ="), std::string::npos);
  EXPECT_EQ(s.find("comment"), std::string::npos);
  // Line count kept: the driver's line numbers are the original ones.
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n') - 2, std::count(vk, vk + std::strlen(vk), '\n'));
  // Two uses of the same texture and sampler give one pair, written with the original set and
  // binding rather than the flattened slots.
  ASSERT_EQ(g->pairs.size(), 1u);
  EXPECT_EQ(g->pairs[0].first, (Slot{1, 0}));
  EXPECT_EQ(g->pairs[0].second, (Slot{1, 1}));
}

// A packing or image format already in the layout is kept, a buffer block without one gets std430,
// and a layout with no set or binding passes through unchanged.
TEST(GlslGl, StorageImagesBlocksAndExplicitPacking) {
  const char* vk = R"(#version 450
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, rgba8) uniform writeonly image2D dst;
layout(set = 0, binding = 1, std430) readonly buffer Pixels { uint px[]; } src;
layout(set = 0, binding = 2) buffer Otro { uint n; } otro;
void main() {}
)";
  auto g = translate_glsl(vk, slot);
  ASSERT_TRUE(g) << g.error();
  const std::string& s = g->font_of;
  // Texel fetches without a sampler are core on OpenGL: the extension line goes, its line kept.
  EXPECT_EQ(s.find("samplerless"), std::string::npos) << s;
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n') - 2, std::count(vk, vk + std::strlen(vk), '\n'));
  EXPECT_NE(s.find("layout(local_size_x = 8, local_size_y = 8) in;"), std::string::npos) << s;
  EXPECT_NE(s.find("layout(binding = 0, rgba8) uniform writeonly image2D dst;"), std::string::npos)
      << s;
  EXPECT_NE(s.find("layout(binding = 1, std430) readonly buffer Pixels {"), std::string::npos) << s;
  EXPECT_NE(s.find("layout(binding = 2, std430) buffer Otro {"), std::string::npos) << s;
  EXPECT_TRUE(g->pairs.empty());
}

// Each case must fail with exactly this text, so rewording a message in the translator means
// changing it here too. The last case fails because a texture is rewritten to a single sampler2D,
// which has room for one sampler.
TEST(GlslGl, WhatCannotBeRewritten) {
  struct Case {
    const char* name;
    const char* font_of;
    const char* error;
  };
  const Case cases[] = {
      {"sin version", "void main() {}", "no #version line"},
      {"otra version", "#version 310 es\nvoid main() {}",
       "only #version 450 shaders are rewritten"},
      {"ranura fuera del layout",
       "#version 450\nlayout(set = 2, binding = 0) uniform texture2D t;\n",
       "binding (set 2, binding 0) is not in the pipeline layout"},
      {"textura con dos samplers",
       "#version 450\nlayout(set=0,binding=0) uniform texture2D t;\nlayout(set=0,binding=1) "
       "uniform sampler a;\n"
       "layout(set=1,binding=0) uniform sampler b;\nvoid main(){ vec4 x = "
       "texture(sampler2D(t,a),vec2(0)) + "
       "texture(sampler2D(t,b),vec2(0)); }",
       "texture 't' is sampled with two samplers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = translate_glsl(c.font_of, slot);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), c.error);
  }
}

// A missing libEGL is no OpenGL adapter, never a failure of the instance.
TEST(GlWithoutLibrary, NoAdapter) {
  // The library name is shared state that must be set before the instance is created, since the
  // backend starts there.
  set_egl_library("libEGL-que-no-existe.so.1");
  auto inst = Instance::create({.backends = Backends::gl()});
  // This comes before the first ASSERT, which would leave the test early and let the bogus name
  // reach later tests.
  set_egl_library("");
  ASSERT_TRUE(inst);
  EXPECT_TRUE(inst->enumerate_adapters().empty());
  EXPECT_EQ(inst->request_adapter({}), nullptr);
}

}  // namespace
}  // namespace platform::gpu::detail
