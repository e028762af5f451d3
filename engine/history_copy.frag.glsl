#version 410 core
// Copies the used part of the frame input over one history slot.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform vec2 maxUV;

void main() { fragColor = texture(inputTexture, uv * maxUV); }
