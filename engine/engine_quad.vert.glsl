#version 410 core
// Vertex stage of every engine pass: uv runs 0..1 across the target drawn.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main() {
    uv = vUV;
    gl_Position = vPosition;
}
