#version 410 core
// Low-pass of the spring displacement so that the effect rides the body as
// one piece: one axis of a separable Gaussian, drawn at a quarter of the
// field's resolution. The first pass reads the displacement (ba) of the
// physics field, blurs it along x and averages the four field rows each
// output row covers; the second blurs that result along y. The result holds
// the smoothed displacement in rg.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;
uniform vec2 tapStep;    // one tap along the axis, in src uv
uniform vec2 across;     // offset of the two box taps across the axis (0: one tap)
uniform float sigmaTaps; // the Gaussian's sigma in taps
uniform float fromPhysics; // 1: read ba (physics field), 0: read rg

// The engine compiles this text once per pass with ACROSS_TAPS defined: 2
// for the first (the two taps across, as `across` is never 0 there), 1 for
// the second (one tap). Without it, `across` picks at run time.
#ifndef ACROSS_TAPS
#define ACROSS_TAPS 0
#endif

vec2 disp(vec2 p) {
    vec4 s = texture(src, p);
    return fromPhysics > 0.5 ? s.ba : s.rg;
}

void main() {
    // Three sigmas cover all but 0.3 % of the weight.
    int n = min(int(ceil(3.0 * sigmaTaps)), 64);
    float inv = 1.0 / max(2.0 * sigmaTaps * sigmaTaps, 1e-6);
    vec2 sum = vec2(0.0);
    float wsum = 0.0;
    for (int k = -n; k <= n; ++k) {
        vec2 p = uv + tapStep * float(k);
        float w = exp(-float(k * k) * inv);
#if ACROSS_TAPS == 2
        vec2 d = 0.5 * (disp(p - across) + disp(p + across));
#elif ACROSS_TAPS == 1
        vec2 d = disp(p);
#else
        vec2 d = dot(across, across) > 0.0 ? 0.5 * (disp(p - across) + disp(p + across)) : disp(p);
#endif
        sum += d * w;
        wsum += w;
    }
    fragColor = vec4(sum / wsum, 0.0, 1.0);
}
