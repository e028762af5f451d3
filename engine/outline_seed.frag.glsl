#version 410 core
// Outline distance, seeding: a texel of the flood target whose centre lies in
// the person holds its own texel coordinates (x | y << 16), every other texel
// "no seed" (all ones).
// The mask is read from the frame input exactly as effect programs read it
// (alpha, luma key or the whole frame), thresholded at one half.
in vec2 uv;
layout(location = 0) out uvec4 seedOut;

uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 seedSize;   // the flood target's size in texels
uniform float maskMode;  // 0 alpha, 1 luma key, 2 whole frame
uniform float lumaKey;

const uint kNoSeed = 0xFFFFFFFFu;

float maskAt(vec2 p) {
    int mode = int(maskMode + 0.5);
    if (mode == 2) return 1.0;
    vec4 c = texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV);
    if (mode == 1) {
        // The input is premultiplied: divide to get its colour back. The
        // smoothstep is written out as the effect programs' guarded one.
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float a = lumaKey - 0.04;
        float d = (lumaKey + 0.04) - a;
        float t = clamp((dot(s, vec3(0.299, 0.587, 0.114)) - a) / d, 0.0, 1.0);
        return t * t * (3.0 - 2.0 * t) * step(1e-4, c.a);
    }
    return c.a;
}

void main() {
    ivec2 ix = clamp(ivec2(gl_FragCoord.xy), ivec2(0), ivec2(seedSize) - 1);
    vec2 c0 = (vec2(ix) + 0.5) / seedSize;
    seedOut = uvec4(maskAt(c0) > 0.5 ? uint(ix.x) | (uint(ix.y) << 16) : kNoSeed, 0u, 0u, 0u);
}
