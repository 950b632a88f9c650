#version 450
// Copies the source texel at the fragment's own position.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(set = 0, binding = 0) uniform texture2D src_tex;
layout(set = 0, binding = 1) uniform sampler src_samp;
void main() {
  color = texture(sampler2D(src_tex, src_samp), uv);
}
