#version 450
// One triangle over the whole target; each fragment gets the coordinates of its own texel,
// (0, 0) at the target's top-left corner.
layout(location = 0) out vec2 v_uv;

const vec2 kPos[3] = vec2[](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));

void main() {
  vec2 p = kPos[gl_VertexIndex];
  v_uv = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
  gl_Position = vec4(p, 0.0, 1.0);
}
