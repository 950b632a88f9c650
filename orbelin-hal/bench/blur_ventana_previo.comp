#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The compute blur before it read four texels a turn and skipped windows of one colour (the
// benchmark's baseline): one direction of the blur as a compute pass, where each texel
// read is the cost: an invocation blurs K neighbouring pixels along the pass direction from
// one window of 2r + K texels, each read once (edges clamped) and weighed into all K sums.
// `pesos` is the kernel padded with zeros: the weight of a texel d pixels from an output is
// pesos[d + r + K - 1], so the K weights of one texel are K consecutive entries, slid by one
// per texel.
const int K = 16;
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform texture2D src_tex;
layout(set = 0, binding = 1, rgba8) uniform writeonly image2D dst;
layout(set = 0, binding = 2) uniform BlurParams {
  vec2 direction;
  vec2 pixel_size;
  float sigma;
  float radius;
  vec2 pad;
  vec4 rect;       // the pixels written: x, y, width, height
  vec4 pesos[24];  // 96 entries, four to a vec4
} p;

float peso(int m) { return p.pesos[m >> 2][m & 3]; }

void main() {
  ivec2 d = ivec2(p.direction);
  ivec2 cruz = ivec2(1) - d;
  ivec4 rect = ivec4(p.rect);
  ivec2 inicio = rect.xy + ivec2(gl_GlobalInvocationID.xy) * (d * K + cruz);
  ivec2 fin = rect.xy + rect.zw;
  if (inicio.x >= fin.x || inicio.y >= fin.y) return;
  int r = int(p.radius);
  int pos = inicio.x * d.x + inicio.y * d.y;
  int lim = textureSize(src_tex, 0).x * d.x + textureSize(src_tex, 0).y * d.y - 1;
  ivec2 base = inicio * cruz;

  vec4 acc[K];
  float w[K];
  for (int k = 0; k < K; ++k) {
    acc[k] = vec4(0.0);
    w[k] = peso(K - 1 - k);
  }
  for (int j = 0; j < 2 * r + K; ++j) {
    vec4 t = texelFetch(src_tex, base + d * clamp(pos - r + j, 0, lim), 0);
    for (int k = 0; k < K; ++k) acc[k] += w[k] * t;
    for (int k = K - 1; k > 0; --k) w[k] = w[k - 1];
    w[0] = peso(j + K);
  }
  int n = min(K, fin.x * d.x + fin.y * d.y - pos);
  for (int k = 0; k < K; ++k)
    if (k < n) imageStore(dst, inicio + d * k, acc[k]);
}
