#version 410 core
// Outline distance, one jump-flooding step: every texel keeps the nearest
// seed among its own and the eight texels `jump` texels away (coordinates
// clamped to the field). Seeds are exact texel coordinates (x | y << 16, all
// ones for none), so nothing rounds however many steps run. Distances are in
// picture heights (x scaled by the aspect ratio of `resolution`).
//
// One fragment serves a block of 2 x 2 field texels, kept in one texel of the
// block target: field texel 2 b + (dx, dy) in component dx + 2 dy of block b.
// For an even jump the four texels' candidates lie in the same nine blocks;
// for a jump of 1 (FLOOD_NEIGHBOURS) they lie in the nine blocks around this
// one. Either way a step fetches nine blocks where it would fetch thirty-six
// seeds a texel at a time, and each texel still takes its candidates in the
// same order with the same distances.
//
// The last step (OUTLINE_WRITE_DISTANCE) writes the four distances, 9 where
// no seed is known, as float bits instead of the seeds.
layout(location = 0) out uvec4 blockOut;

uniform usampler2D seeds; // seed blocks
uniform int jump;         // even, unless FLOOD_NEIGHBOURS
uniform ivec2 fieldSize;  // the field in texels
uniform vec2 resolution;

const uint kNoSeed = 0xFFFFFFFFu;

vec2 toP(vec2 q) { return vec2(q.x * (resolution.x / max(resolution.y, 1.0)), q.y); }

// Component of a block for a texel with odd x (cx = 1) or odd y (cy = 1).
uint texelOf(uvec4 v, int cx, int cy) { return cy == 0 ? (cx == 0 ? v.x : v.y) : (cx == 0 ? v.z : v.w); }

// Takes `cell` as the texel's seed when strictly closer than its best so
// far: on a tie the earlier candidate stays.
void consider(uint cell, vec2 P0, inout uint best, inout float bd) {
    if (cell == kNoSeed) return;
    vec2 s = vec2(float(cell & 0xFFFFu), float(cell >> 16));
    float d = length(toP((s + 0.5) / vec2(fieldSize)) - P0);
    if (d < bd) {
        bd = d;
        best = cell;
    }
}

#ifndef FLOOD_NEIGHBOURS
#define FLOOD_NEIGHBOURS 0
#endif

void main() {
    ivec2 blocks = (fieldSize + 1) / 2;
    ivec2 b = clamp(ivec2(gl_FragCoord.xy), ivec2(0), blocks - 1);
    ivec2 o = 2 * b; // the block's first texel
    ivec2 last = fieldSize - 1;
    vec2 P0[4];
    uint best[4];
    float bd[4];
    for (int t = 0; t < 4; t++) {
        P0[t] = toP((vec2(o + ivec2(t & 1, t >> 1)) + 0.5) / vec2(fieldSize));
        best[t] = kNoSeed;
        bd[t] = 9.0;
    }
#if FLOOD_NEIGHBOURS
    // The 4 x 4 texels around the block, rows and columns o - 1 to o + 2
    // clamped to the field: texel o - 1 + (c, r) is n[4 r + c]. Unclamped,
    // row r lies in block row b - 1 + ((r + 1) >> 1) at parity (r + 1) & 1,
    // and so do columns.
    uvec4 v[9];
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            v[3 * j + i] = texelFetch(seeds, clamp(b + ivec2(i - 1, j - 1), ivec2(0), blocks - 1), 0);
    uint n[16];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            n[4 * r + c] = texelOf(v[3 * ((r + 1) >> 1) + ((c + 1) >> 1)], (c + 1) & 1, (r + 1) & 1);
    // Clamping: column o - 1 reads column o at the left edge, and a column
    // past the last reads the one before it (column o always lies inside).
    // Rows alike.
    bool left = o.x == 0, beyond1 = o.x + 1 > last.x, beyond2 = o.x + 2 > last.x;
    for (int r = 0; r < 4; r++) {
        n[4 * r + 0] = left ? n[4 * r + 1] : n[4 * r + 0];
        n[4 * r + 2] = beyond1 ? n[4 * r + 1] : n[4 * r + 2];
        n[4 * r + 3] = beyond2 ? n[4 * r + 2] : n[4 * r + 3];
    }
    bool bottom = o.y == 0, above1 = o.y + 1 > last.y, above2 = o.y + 2 > last.y;
    for (int c = 0; c < 4; c++) {
        n[c] = bottom ? n[4 + c] : n[c];
        n[8 + c] = above1 ? n[4 + c] : n[8 + c];
        n[12 + c] = above2 ? n[8 + c] : n[12 + c];
    }
    for (int j = -1; j <= 1; j++)
        for (int i = -1; i <= 1; i++)
            for (int t = 0; t < 4; t++)
                consider(n[4 * ((t >> 1) + j + 1) + (t & 1) + i + 1], P0[t], best[t], bd[t]);
#else
    for (int j = -1; j <= 1; j++) {
        int y0 = clamp(o.y + j * jump, 0, last.y);
        int y1 = clamp(o.y + 1 + j * jump, 0, last.y);
        for (int i = -1; i <= 1; i++) {
            int x0 = clamp(o.x + i * jump, 0, last.x);
            int x1 = clamp(o.x + 1 + i * jump, 0, last.x);
            // With an even jump both texels of an axis fall in one block,
            // clamped or not.
            uvec4 v = texelFetch(seeds, ivec2(x0, y0) >> 1, 0);
            consider(texelOf(v, x0 & 1, y0 & 1), P0[0], best[0], bd[0]);
            consider(texelOf(v, x1 & 1, y0 & 1), P0[1], best[1], bd[1]);
            consider(texelOf(v, x0 & 1, y1 & 1), P0[2], best[2], bd[2]);
            consider(texelOf(v, x1 & 1, y1 & 1), P0[3], best[3], bd[3]);
        }
    }
#endif
#if OUTLINE_WRITE_DISTANCE
    blockOut = floatBitsToUint(vec4(bd[0], bd[1], bd[2], bd[3]));
#else
    blockOut = uvec4(best[0], best[1], best[2], best[3]);
#endif
}
