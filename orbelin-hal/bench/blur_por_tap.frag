#version 450
// The blur as it was before its kernel moved to the CPU, kept as the benchmark's baseline:
// taps -r..r along `direction`, each weight exp(-i^2 / (2 sigma^2)) computed here and
// normalised by their sum; all four channels alike.
layout(set = 0, binding = 0) uniform texture2D src_tex;
layout(set = 0, binding = 1) uniform sampler src_samp;
layout(set = 0, binding = 2) uniform BlurParams {
  vec2 direction;
  vec2 pixel_size;
  float sigma;
  float radius;
  vec2 pad;
} p;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main() {
  vec2 step = p.direction * p.pixel_size;
  int r = int(p.radius);
  float two_s2 = 2.0 * p.sigma * p.sigma;
  vec4 acc = vec4(0.0);
  float total = 0.0;
  for (int i = -r; i <= r; ++i) {
    float w = exp(-float(i * i) / two_s2);
    acc += w * texture(sampler2D(src_tex, src_samp), v_uv + float(i) * step);
    total += w;
  }
  o_color = acc / total;
}
