#version 410 core
// Stretches the scaled main-pass result over the host viewport (bilinear).
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;

void main() { fragColor = texture(src, uv); }
