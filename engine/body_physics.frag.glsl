#version 410 core
// Body physics: body velocity from a regularised Lucas-Kanade flow of the
// mask field, spread over neighbours and kept in time, and a damped spring
// (1.6 Hz, damping ratio 0.35) driven by the body's acceleration.
// Velocities are in field coordinates per second (x in frame widths, y in
// frame heights, y up).
//
// Two stages, one draw each:
//  0  the flow signal of every field texel into the signal target: the
//     spatial gradient (rg) and the temporal derivative (b) of the signal
//     sig = 0.75 mask small blur + 0.25 luma (texture inside the body then
//     carries flow too), so that the flow window reads one texel per tap
//     instead of six;
//  1  the flow solve, the neighbour spread and the spring, written at once
//     to the spring field (output 0: spring velocity, reference mask and
//     luma) and the physics field (output 1: body velocity, displacement).
in vec2 uv;
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 physOut;

uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform sampler2D signalTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
uniform float stage;
uniform vec2 signalPad; // texels of the signal target beyond the field, per axis

// Stage 0: the flow signal at texel m of the field, which may lie up to
// `signalPad` texels outside it. The window below samples this target with
// linear filtering; differences and filtering are both linear, so between
// texel centres the filtered signal equals the differences of the filtered
// fields. Outside the field the edge clamp of those filtered reads decides:
// a difference along an axis is 0 beyond the field on that axis, and every
// value repeats the edge texel across the other axis.

float sigAt(ivec2 p) {
    vec4 f = texelFetch(fieldTex, p, 0);
    return 0.75 * f.g + 0.25 * f.a;
}

vec3 texelSignal(ivec2 m) {
    ivec2 last = textureSize(fieldTex, 0) - 1;
    ivec2 c = clamp(m, ivec2(0), last);
    float gx = 0.0, gy = 0.0;
    if (m.x == c.x)
        gx = (sigAt(ivec2(min(c.x + 1, last.x), c.y)) - sigAt(ivec2(max(c.x - 1, 0), c.y))) / (2.0 * fieldTexel.x);
    if (m.y == c.y)
        gy = (sigAt(ivec2(c.x, min(c.y + 1, last.y))) - sigAt(ivec2(c.x, max(c.y - 1, 0)))) / (2.0 * fieldTexel.y);
    vec4 s = texelFetch(physVTex, c, 0);
    return vec3(gx, gy, (sigAt(c) - (0.75 * s.b + 0.25 * s.a)) / dt);
}

// The engine compiles this text once per stage with STAGE defined as 0 or
// 1: the other stage's code is then left out of the program instead of
// being run with every pixel masked off. Without it, `stage` picks.
#ifndef STAGE
#define STAGE -1
#endif

void main() {
#if STAGE != 1
    if (STAGE == 0 || stage < 0.5) {
        fragColor = vec4(texelSignal(ivec2(gl_FragCoord.xy) - ivec2(signalPad)), 0.0);
        physOut = vec4(0.0);
        return;
    }
#endif

    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 Pp = texture(physTex, uv);
    vec4 Vp = texture(physVTex, uv);

    // Structure tensor and temporal terms over a 5 x 5 window spanning +-3
    // texels, from the flow signal of stage 0 (uvS: uv in the padded target).
    vec2 sizeS = vec2(textureSize(signalTex, 0));
    vec2 uvS = (uv * vec2(textureSize(fieldTex, 0)) + signalPad) / sizeS;
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec3 s = texture(signalTex, uvS + vec2(float(i), float(j)) * 1.5 / sizeS).rgb;
            vec2 g = s.xy;
            float t = s.z;
            float w = exp(-float(i * i + j * j) * 0.25);
            sxx += g.x * g.x * w;
            sxy += g.x * g.y * w;
            syy += g.y * g.y * w;
            sxt += g.x * t * w;
            syt += g.y * t * w;
        }
    }

    // Regularised solve: stays defined on featureless areas.
    float tr = sxx + syy;
    float lambda = 0.02 * tr + 0.001;
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt, (sxx + lambda) * syt - sxy * sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    // Speeds below 0.03 per second are keying and sensor noise.
    vn *= smoothstep(0.03, 0.09, length(vn));

    // Trust the measurement only where there is structure to track.
    float w = smoothstep(20.0, 200.0, tr) * warm;

    // Neighbour spread: limbs move as a whole; neighbours inside the body weigh more.
    vec2 nsum = vec2(0.0);
    float wsum = 0.0;
    for (int k = 0; k < 8; ++k) {
        float an = 6.28318530718 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(an), sin(an)) * e * 2.5;
        float wm = 0.3 + texture(fieldTex, q).g;
        nsum += texture(physTex, q).rg * wm;
        wsum += wm;
    }
    vec2 nbr = nsum / wsum;

    // The body keeps its velocity longer (rate 1.5/s) than empty space (4/s).
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, 0.6 * w) * warm;

    vec2 acc = clamp((vel - Pp.rg) / dt, -6.0, 6.0);

    // Spring: one semi-implicit Euler step, k = 101 (about 1.6 Hz), damping ratio 0.35.
    const float stiffness = 101.0;
    const float damping = 2.0 * 0.35 * 10.04987562; // 2 * zeta * sqrt(k)
    vec2 sv = Vp.rg + (-stiffness * Pp.ba - damping * Vp.rg - 3.0 * inertia * acc) * dt;
    vec2 D = clamp(Pp.ba + sv * dt, -0.08, 0.08);

    fragColor = vec4(sv * warm, F.g, F.a);
    physOut = vec4(vel, D * warm);
}
