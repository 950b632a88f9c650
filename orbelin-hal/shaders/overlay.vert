#version 450
// Maps the unit square onto the destination rectangle `dst` (x0, y0, x1, y1) given in
// normalised device coordinates, top-left corner first; the whole source follows it.
layout(set = 0, binding = 2) uniform Uniforms { vec4 dst; } u;
layout(location = 0) out vec2 v_uv;

const vec2 kCorners[6] = vec2[](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0),
                                vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));

void main() {
  vec2 c = kCorners[gl_VertexIndex];
  v_uv = c;
  gl_Position = vec4(u.dst.x + (u.dst.z - u.dst.x) * c.x, u.dst.y + (u.dst.w - u.dst.y) * c.y, 0.0, 1.0);
}
