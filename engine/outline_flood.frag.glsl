#version 410 core
// Outline distance, one jump-flooding step: every texel keeps the nearest
// seed among its own and the eight texels `jump` texels away. Seeds are exact
// texel coordinates (x | y << 16, all ones for none), so nothing rounds
// however many steps run. Distances are
// in picture heights (x scaled by the aspect ratio of `resolution`). The last
// step writes that distance (9 where no seed is known) instead of the seed.
in vec2 uv;
#if OUTLINE_WRITE_DISTANCE
layout(location = 0) out vec4 fragColor;
#else
layout(location = 0) out uvec4 seedOut;
#endif

uniform usampler2D seeds;
uniform int jump;
uniform vec2 resolution;

const uint kNoSeed = 0xFFFFFFFFu;

vec2 toP(vec2 q) { return vec2(q.x * (resolution.x / max(resolution.y, 1.0)), q.y); }

void main() {
    ivec2 size = textureSize(seeds, 0);
    ivec2 ix = clamp(ivec2(gl_FragCoord.xy), ivec2(0), size - 1);
    vec2 P0 = toP((vec2(ix) + 0.5) / vec2(size));
    uint best = kNoSeed;
    float bd = 9.0;
    for (int j = -1; j <= 1; j++)
        for (int i = -1; i <= 1; i++) {
            uint cell = texelFetch(seeds, clamp(ix + ivec2(i, j) * jump, ivec2(0), size - 1), 0).r;
            if (cell == kNoSeed) continue;
            vec2 s = vec2(float(cell & 0xFFFFu), float(cell >> 16));
            float d = length(toP((s + 0.5) / vec2(size)) - P0);
            // Strictly closer only: on a tie the earlier candidate stays.
            if (d < bd) {
                bd = d;
                best = cell;
            }
        }
#if OUTLINE_WRITE_DISTANCE
    fragColor = vec4(bd, 0.0, 0.0, 0.0);
#else
    seedOut = uvec4(best, 0u, 0u, 0u);
#endif
}
