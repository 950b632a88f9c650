#version 450
// Colour matrix: each output channel is a row dotted with the source texel plus its bias,
// clamped to [0, 1].
layout(set = 0, binding = 0) uniform texture2D src_tex;
layout(set = 0, binding = 1) uniform sampler src_samp;
layout(set = 0, binding = 2) uniform ColorParams {
  vec4 r;
  vec4 g;
  vec4 b;
  vec4 a;
  vec4 bias;
} m;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main() {
  vec4 c = texture(sampler2D(src_tex, src_samp), v_uv);
  vec4 o = vec4(dot(m.r, c), dot(m.g, c), dot(m.b, c), dot(m.a, c)) + m.bias;
  o_color = clamp(o, 0.0, 1.0);
}
