#version 450
// The blur's kernel read as whole texels, one per tap, with the edge clamped: the form for
// CPU devices, where a filtered sample costs four texel reads. The uniform block is the
// linear form's; the samples' offsets are the whole numbers 1..r.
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

vec4 par(ivec2 c, ivec2 o, ivec2 hi) {
  return texelFetch(sampler2D(src_tex, src_samp), clamp(c + o, ivec2(0), hi), 0) +
         texelFetch(sampler2D(src_tex, src_samp), clamp(c - o, ivec2(0), hi), 0);
}

void main() {
  int n = int(p.centre.y);
  ivec2 size = textureSize(sampler2D(src_tex, src_samp), 0);
  ivec2 hi = size - 1;
  // The fragment's own texel, from the coordinates every backend hands over alike.
  ivec2 c = ivec2(v_uv * vec2(size));
  ivec2 d = ivec2(p.direction);
  vec4 acc = p.centre.x * texelFetch(sampler2D(src_tex, src_samp), c, 0);
  // Two taps a step: taps 2j+1 and 2j+2 are the weights of one vec4.
  ivec2 o = d;
  for (int j = 0; j < n / 2; ++j) {
    vec4 t = p.taps[j];
    acc += t.y * par(c, o, hi) + t.w * par(c, o + d, hi);
    o += 2 * d;
  }
  if ((n & 1) != 0) acc += p.taps[n / 2].y * par(c, o, hi);
  o_color = acc;
}
