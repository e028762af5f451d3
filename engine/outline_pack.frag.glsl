#version 410 core
// Outline distance, packing: the seeds of a block of 2 x 2 field texels into
// one texel of the block target (texel 2 b + (dx, dy) in component
// dx + 2 dy). A block past the field's last row or column repeats its edge
// texel there; no step reads those components.
layout(location = 0) out uvec4 blockOut;

uniform usampler2D texelSeeds;
uniform ivec2 fieldSize;

void main() {
    ivec2 blocks = (fieldSize + 1) / 2;
    ivec2 o = 2 * clamp(ivec2(gl_FragCoord.xy), ivec2(0), blocks - 1);
    ivec2 last = fieldSize - 1;
    blockOut = uvec4(texelFetch(texelSeeds, min(o, last), 0).r, texelFetch(texelSeeds, min(o + ivec2(1, 0), last), 0).r,
                     texelFetch(texelSeeds, min(o + ivec2(0, 1), last), 0).r,
                     texelFetch(texelSeeds, min(o + ivec2(1, 1), last), 0).r);
}
