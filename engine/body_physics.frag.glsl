#version 410 core
// Body physics: body velocity from a regularised Lucas-Kanade flow of the
// mask field, spread over neighbours and kept in time, and a damped spring
// (1.6 Hz, damping ratio 0.35) driven by the body's acceleration.
// Both stages compute everything; stage 0 writes the spring field
// (spring velocity, reference mask and luma), stage 1 the physics field
// (body velocity, spring displacement). Velocities are in field coordinates
// per second (x in frame widths, y in frame heights, y up).
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
uniform float stage;

// Soft mask with a quarter of luma, so texture inside the body carries flow.
float sig(vec2 p) {
    vec4 f = texture(fieldTex, p);
    return 0.75 * f.g + 0.25 * f.a;
}

// The same signal as the previous frame recorded it.
float sigPrev(vec2 p) {
    vec4 s = texture(physVTex, p);
    return 0.75 * s.b + 0.25 * s.a;
}

void main() {
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 Pp = texture(physTex, uv);
    vec4 Vp = texture(physVTex, uv);

    // Structure tensor and temporal terms over a 5 x 5 window spanning +-3 texels.
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            vec2 g = vec2((sig(q + vec2(e.x, 0.0)) - sig(q - vec2(e.x, 0.0))) / (2.0 * e.x),
                          (sig(q + vec2(0.0, e.y)) - sig(q - vec2(0.0, e.y))) / (2.0 * e.y));
            float t = (sig(q) - sigPrev(q)) / dt;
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

    fragColor = stage < 0.5 ? vec4(sv * warm, F.g, F.a) : vec4(vel, D * warm);
}
