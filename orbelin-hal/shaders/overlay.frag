#version 450
// The source texel, unchanged; blending is the pipeline's.
layout(set = 0, binding = 0) uniform texture2D src_tex;
layout(set = 0, binding = 1) uniform sampler src_samp;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main() { o_color = texture(sampler2D(src_tex, src_samp), v_uv); }
