#version 450
// Copies the CPU raster into the RGBA8 storage target, one invocation per pixel. The
// source is cairo's buffer as it is: premultiplied, one little-endian word per pixel with
// alpha in the top byte, then red, green and blue; rows `stride` words apart.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, rgba8) uniform writeonly image2D dst;
layout(set = 0, binding = 1, std430) readonly buffer Pixels { uint px[]; } src;
layout(set = 0, binding = 2) uniform Size { uint width; uint height; uint stride; } size;

void main() {
  uvec2 g = gl_GlobalInvocationID.xy;
  if (g.x >= size.width || g.y >= size.height) return;
  uint v = src.px[g.y * size.stride + g.x];
  vec4 c = vec4(float((v >> 16) & 0xffu), float((v >> 8) & 0xffu), float(v & 0xffu),
                float(v >> 24)) / 255.0;
  imageStore(dst, ivec2(g), c);
}
