#version 450
// Red: 1 on the top half of the target, 0 below; green: the uniform's value.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(set = 0, binding = 0) uniform Params { vec4 tint; } params;
void main() {
  color = vec4(uv.y < 0.5 ? 1.0 : 0.0, params.tint.g, 0.0, 1.0);
}
