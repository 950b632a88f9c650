#version 450
// One direction of a separable Gaussian with the kernel computed on the CPU: the centre
// tap, then on each side samples at fractional offsets that let the linear filter weigh
// two neighbouring taps (offset in texels, weight; the weights already divided by their
// sum). All four channels alike. The texture has one level, read at level 0.
layout(set = 0, binding = 0) uniform texture2D src_tex;
layout(set = 0, binding = 1) uniform sampler src_samp;
layout(set = 0, binding = 2) uniform BlurParams {
  vec2 direction;
  vec2 pixel_size;
  float sigma;
  float radius;
  vec2 pad;
  vec4 centre;    // x: the centre weight; y: samples per side
  vec4 taps[16];  // two samples each: offset, weight, offset, weight
} p;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main() {
  int n = int(p.centre.y);
  vec2 step = p.direction * p.pixel_size;
  vec4 acc = p.centre.x * textureLod(sampler2D(src_tex, src_samp), v_uv, 0.0);
  for (int i = 0; i < n; ++i) {
    vec4 t = p.taps[i >> 1];
    vec2 ow = (i & 1) == 0 ? t.xy : t.zw;
    vec2 d = ow.x * step;
    acc += ow.y * (textureLod(sampler2D(src_tex, src_samp), v_uv + d, 0.0) +
                   textureLod(sampler2D(src_tex, src_samp), v_uv - d, 0.0));
  }
  o_color = acc;
}
