#version 410 core
// Debris simulation: advances every piece of the 96-piece pool by one frame.
// Piece i is texel (i, 0) of the four state textures. Every stage computes the
// whole update; `stage` only selects which quarter of the state is written:
// 0 (pos, vel), 1 (life, gravity, angle, spin), 2 (size, phase seed, spawned,
// life-time factor), 3 (depth, depth velocity, tilt, tilt speed).
// Coordinates are frame coordinates 0 ... 1, y up; sizes and y in frame heights.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;     // this frame's effect picture, premultiplied
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform sampler2D physTex;   // rg body velocity
uniform sampler2D fieldTex;  // r mask, g small blur, b large blur, a luma
uniform sampler2D motionTex; // r motion trail
uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
uniform float aspect;

uniform float mG;
uniform float mTau;
uniform float mInherit;
uniform float mPop;
uniform float mSpin;
uniform float mLife;
uniform float mSizeMin;
uniform float mSizeMax;
uniform float mSpawn;
uniform float mDrip;
uniform float mTurb;
uniform float mSizeBy;
uniform float mRest;
uniform float mFric;
uniform float mCollide;
uniform float mFloor;

float h21(vec2 p) {
    vec2 q = fract(p * vec2(123.34, 456.21));
    q += dot(q, q + 45.32);
    return fract(q.x * q.y);
}

// Explicit level 0: these reads sit in non-uniform control flow.
vec4 at(sampler2D s, vec2 p) { return textureLod(s, p, 0.0); }

// Gradient of the large blur by central differences, step 0.004 per axis.
vec2 largeBlurGradient(vec2 p) {
    const float h = 0.004;
    return vec2(at(fieldTex, p + vec2(h, 0.0)).b - at(fieldTex, p - vec2(h, 0.0)).b,
                at(fieldTex, p + vec2(0.0, h)).b - at(fieldTex, p - vec2(0.0, h)).b) / (2.0 * h);
}

void main() {
    int i = int(gl_FragCoord.x);
    float fi = float(i);
    vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 S3 = texelFetch(s3Tex, ivec2(i, 0), 0);

    vec2 pos = S0.rg;
    vec2 vel = S0.ba;
    float life = S1.r, grav = S1.g, ang = S1.b, spin = S1.a;
    float size = S2.r, sd = S2.g;
    float spawned = 0.0;
    float lifeOut = S2.a; // kept as stored unless a piece is born here
    float lifeS = S2.a > 0.1 ? S2.a : 1.0;
    float z = S3.r, vz = S3.g, tilt = S3.b, tspd = S3.a;

    if (life > 0.0) {
        // Drag and gravity, solved exactly over the step.
        float sizeMid = 0.5 * (mSizeMin + mSizeMax);
        float tau = max(mTau * clamp(size / max(sizeMid, 1e-4), 0.35, 2.8), 1e-4);
        float k = exp(-dt / tau);
        vec2 gv = vec2(0.0, -grav * tau);
        vec2 vOld = vel;
        vel = gv + (vOld - gv) * k;
        // Turbulence as a random walk.
        vel += (vec2(h21(vec2(fi, seed)), h21(vec2(seed, fi + 5.0))) - 0.5) * mTurb * vec2(1.0 / aspect, 1.0) *
               sqrt(dt) * 4.0;
        pos += gv * dt + (vOld - gv) * tau * (1.0 - k);

        // Collision with the moving body, for pieces old enough and at its depth.
        float age = (1.0 - life) * mLife;
        if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
            vec4 Fc = at(fieldTex, pos);
            if (Fc.r > 0.5) {
                vec2 gn = largeBlurGradient(pos);
                vec2 gP = vec2(gn.x / aspect, gn.y);
                if (length(gP) > 1e-6) {
                    vec2 nrm = -gP / length(gP);
                    vec2 vP = vec2(vel.x * aspect, vel.y);
                    vec2 bP = at(physTex, pos).rg * 1.6;
                    bP.x *= aspect;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, nrm);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * nrm;
                        float r = mRest * mCollide;
                        float fr = mFric * mCollide;
                        vr = -r * vn * nrm + vt * (1.0 - fr);
                        spin += (vt.x * nrm.y - vt.y * nrm.x) * 40.0 * fr;
                        tspd += abs(vn) * 6.0 * fr;
                        vP = bP + vr;
                        vel = vec2(vP.x / aspect, vP.y);
                    }
                    float pen = max((Fc.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += vec2(nrm.x / aspect, nrm.y) * pen * mCollide;
                }
            }
        }

        // Floor, 0.03 above the bottom edge; the piece rests on it by half its size.
        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
            float fy = 0.03 + 0.5 * size;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06)
                        vel.y = 0.0;
                    vel.x *= 1.0 - 0.7 * mFric;
                    spin *= 0.4;
                    tspd *= 0.3;
                }
                vel.x *= exp(-dt * 6.0 * mFric);
                tilt = mix(tilt, floor(tilt / 3.14159 + 0.5) * 3.14159, 0.25);
            }
        }

        // Side walls; the top is open.
        if (mCollide > 0.0) {
            if (pos.x < 0.0 && vel.x < 0.0) {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            }
            if (pos.x > 1.0 && vel.x > 0.0) {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        vz *= k;
        z = clamp(z + vz * dt, -1.1, 3.0);
        ang += spin * dt;
        spin *= exp(-dt / 1.5);
        tilt += tspd * dt;
        tspd *= exp(-dt / 2.0);

        life -= dt / max(mLife * lifeS, 1e-4);
        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35)
            life = 0.0;
    } else if (h21(vec2(fi, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
        // A free slot: try up to 24 points, take the first on a fast-moving
        // outline where the effect drew something nearly opaque.
        for (int kk = 0; kk < 24; ++kk) {
            float fk = float(kk);
            vec2 c = vec2(h21(vec2(1.37 * fi + fk, 1.1 * seed)), h21(vec2(2.11 * fk + fi, 1.7 * seed + 3.0)));
            vec2 bv = at(physTex, c).rg * 1.6;
            float spd = length(bv * vec2(aspect, 1.0));
            float edge = 1.0 - abs(at(fieldTex, c).b - 0.5) * 2.0;
            float mot = useMotion > 0.5 ? at(motionTex, c).r : 1.0;
            if (edge < 0.35 || mot < 0.3 || at(fxTex, c).a < 0.6)
                continue;
            vec2 gn = largeBlurGradient(c);
            vec2 nout = length(gn) > 1e-5 ? -gn / length(gn) : vec2(0.0);
            bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
            if (spd < 0.15 && !drip)
                continue;
            if (drip && h21(vec2(fi + 3.0, 2.3 * seed)) > 0.25)
                continue;

            vec4 hh = vec4(h21(vec2(fi, seed + 7.0)), h21(vec2(fi + 9.0, seed)), h21(vec2(seed, 3.0 * fi)),
                           h21(vec2(0.7 * seed, fi + 11.0)));
            float strong = smoothstep(0.15, 1.2, spd);
            pos = c;
            vec2 base = bv * mInherit * inertia;
            if (drip)
                vel = vec2(0.0, -0.05);
            else
                vel = base + nout * (mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong)) * vec2(1.0 / aspect, 1.0) * inertia +
                      (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
            z = 0.0;
            vz = drip ? 0.0 : (hh.w - 0.5) * 2.0 * (1.8 * mPop + 0.15) * (0.4 + strong) * inertia;
            life = 1.0;
            grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
            ang = 0.0;
            spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
            tilt = 0.0;
            tspd = (hh.z - 0.5) * 2.0 * (1.2 * mSpin + 0.4) * (0.4 + strong);

            float sMid = 0.5 * (mSizeMin + mSizeMax);
            float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
            size *= exp((hh.w - 0.5) * 1.9);
            size = clamp(size, 0.4 * mSizeMin, 2.0 * mSizeMax);
            // Light pieces are flung harder, heavy ones lag.
            float massK = clamp(size / max(sMid, 1e-4), 0.4, 2.5);
            if (!drip)
                vel = (vel - base) / sqrt(massK) + base * (0.7 + 0.6 * fract(5.3 * hh.y));

            lifeOut = 0.6 + 0.8 * fract(7.31 * hh.x + hh.w);
            sd = 97.0 * hh.x;
            spawned = 1.0;
            break;
        }
    }

    if (stage < 0.5)
        fragColor = vec4(pos, vel);
    else if (stage < 1.5)
        fragColor = vec4(max(life, 0.0), grav, ang, spin);
    else if (stage < 2.5)
        fragColor = vec4(size, sd, spawned, lifeOut);
    else
        fragColor = vec4(z, vz, tilt, tspd);
}
