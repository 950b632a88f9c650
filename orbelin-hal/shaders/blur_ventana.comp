#version 450
#extension GL_EXT_samplerless_texture_functions : require
// One direction of the blur as a compute pass, for CPU devices (lavapipe), where each texel
// read is the cost: an invocation blurs K neighbouring pixels along the pass direction from
// one window of 2r + K texels, each read once (edges clamped) and weighed into all K sums.
// `pesos` is the kernel padded with zeros: the weight of a texel d pixels from an output is
// pesos[d + r + K - 1], so the K weights of one texel are K consecutive entries, slid by one
// per texel.
//
// Such a rasteriser runs neighbouring invocations side by side under one mask, and every
// value a loop carries costs a masked write per iteration: the loop takes four texels a
// turn. Neighbouring invocations lie across the direction, so that a stretch of one colour
// (the most of what a backdrop blurs) makes a whole group skip the sums: a window of one
// colour blurs to that colour.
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
  vec4 pesos[28];  // 112 entries, four to a vec4
} p;

float peso(int m) { return p.pesos[m >> 2][m & 3]; }

void main() {
  ivec2 d = ivec2(p.direction);
  ivec2 cruz = ivec2(1) - d;
  ivec4 rect = ivec4(p.rect);
  // x runs across the direction, y along it in runs of K.
  ivec2 inicio = rect.xy + cruz * int(gl_GlobalInvocationID.x) + d * (K * int(gl_GlobalInvocationID.y));
  ivec2 fin = rect.xy + rect.zw;
  if (inicio.x >= fin.x || inicio.y >= fin.y) return;
  int r = int(p.radius);
  int pos = inicio.x * d.x + inicio.y * d.y;
  int lim = textureSize(src_tex, 0).x * d.x + textureSize(src_tex, 0).y * d.y - 1;
  ivec2 base = inicio * cruz;
  int n = 2 * r + K;

  vec4 primero = texelFetch(src_tex, base + d * clamp(pos - r, 0, lim), 0);
  bool liso = true;
  for (int j = 1; j < n && liso; ++j) liso = texelFetch(src_tex, base + d * clamp(pos - r + j, 0, lim), 0) == primero;

  vec4 acc[K];
  float w[K + 3];
  for (int k = 0; k < K; ++k) acc[k] = vec4(0.0);
  for (int m = 0; m < K + 3; ++m) w[m] = peso(m);
  // Texels past the window weigh zero (the table's padding).
  int vueltas = liso ? 0 : n;
  for (int j = 0; j < vueltas; j += 4) {
    vec4 t0 = texelFetch(src_tex, base + d * clamp(pos - r + j, 0, lim), 0);
    vec4 t1 = texelFetch(src_tex, base + d * clamp(pos - r + j + 1, 0, lim), 0);
    vec4 t2 = texelFetch(src_tex, base + d * clamp(pos - r + j + 2, 0, lim), 0);
    vec4 t3 = texelFetch(src_tex, base + d * clamp(pos - r + j + 3, 0, lim), 0);
    for (int k = 0; k < K; ++k)
      acc[k] += w[K - 1 - k] * t0 + w[K - k] * t1 + w[K + 1 - k] * t2 + w[K + 2 - k] * t3;
    for (int m = 0; m < K - 1; ++m) w[m] = w[m + 4];
    for (int m = K - 1; m < K + 3; ++m) w[m] = peso(j + 4 + m);
  }
  int cuantos = min(K, fin.x * d.x + fin.y * d.y - pos);
  for (int k = 0; k < K; ++k)
    if (k < cuantos) imageStore(dst, inicio + d * k, liso ? primero : acc[k]);
}
