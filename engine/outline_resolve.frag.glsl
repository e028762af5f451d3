#version 410 core
// Outline distance, the last draw: each field texel's distance out of its
// block, as the one float texture the effect program samples filtered.
layout(location = 0) out vec4 fragColor;

uniform usampler2D distanceBlocks; // the last step's distances, as float bits
uniform ivec2 fieldSize;

void main() {
    ivec2 ix = clamp(ivec2(gl_FragCoord.xy), ivec2(0), fieldSize - 1);
    uvec4 v = texelFetch(distanceBlocks, ix >> 1, 0);
    uint bits = (ix.y & 1) == 0 ? ((ix.x & 1) == 0 ? v.x : v.y) : ((ix.x & 1) == 0 ? v.z : v.w);
    fragColor = vec4(uintBitsToFloat(bits), 0.0, 0.0, 0.0);
}
