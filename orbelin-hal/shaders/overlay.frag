#version 450
// The source texel, unchanged; blending is the pipeline's. A fully transparent texel
// (nothing in either blend mode) leaves the target alone: no blend, no write.
layout(set = 0, binding = 0) uniform texture2D src_tex;
layout(set = 0, binding = 1) uniform sampler src_samp;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main() {
  vec4 c = texture(sampler2D(src_tex, src_samp), v_uv);
  if (c == vec4(0.0)) discard;
  o_color = c;
}
