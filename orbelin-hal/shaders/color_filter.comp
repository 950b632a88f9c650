#version 450
// The colour matrix in place, for CPU devices: each invocation reads its own pixels and
// writes them back, so no scratch and no copy pass are needed. Same rows, bias and clamp as
// the fragment form; `rect` is the scissor (x, y, width, height). Each invocation takes
// FILAS rows of its column: fewer workgroups, whose setup is much of the cost on a CPU device.
const int FILAS = 8;
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, rgba8) uniform image2D img;
layout(set = 0, binding = 1) uniform ColorParams {
  vec4 r;
  vec4 g;
  vec4 b;
  vec4 a;
  vec4 bias;
  vec4 rect;
} m;

void main() {
  ivec4 rect = ivec4(m.rect);
  ivec2 p = rect.xy + ivec2(gl_GlobalInvocationID.x, gl_GlobalInvocationID.y * FILAS);
  if (p.x >= rect.x + rect.z) return;
  int fin = min(p.y + FILAS, rect.y + rect.w);
  for (; p.y < fin; ++p.y) {
    vec4 c = imageLoad(img, p);
    vec4 o = vec4(dot(m.r, c), dot(m.g, c), dot(m.b, c), dot(m.a, c)) + m.bias;
    imageStore(img, p, clamp(o, 0.0, 1.0));
  }
}
