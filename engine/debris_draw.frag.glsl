#version 410 core
// Debris draw: composites the effect picture and every live piece into the
// host framebuffer. Pieces flying towards the camera (z < -0.05) pass in front
// of the effect, the others behind it. Each piece is drawn as its material's
// shape, lit like a flat object in the room, tilted in 3D, motion-blurred,
// given depth of field and melted into a soft blob at the end of its life.
// The output is premultiplied and replaces the framebuffer content.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;    // the effect picture, premultiplied
uniform sampler2D atlasTex; // each piece's picture, captured at birth
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float lastDt;
uniform float aspect;
uniform float ptime;
uniform float mLife;
uniform float mStretch;
uniform float mExpand;
uniform float mTwinkle;
uniform float mAdditive;
uniform float mQuant;
uniform float mFlutA;
uniform float mFlutW;
uniform int mShape;

const float DCAM = 2.0;
const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);
const vec2 kTiles = vec2(12.0, 8.0);

float h21(vec2 p) {
    vec2 q = fract(p * vec2(123.34, 456.21));
    q += dot(q, q + 45.32);
    return fract(q.x * q.y);
}

// Un-premultiply with a default for (nearly) transparent colour.
vec3 unpm(vec4 c, vec3 d) { return c.a > 0.001 ? c.rgb / c.a : d; }

float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

vec4 atlasAt(vec2 tile, vec2 t) { return textureLod(atlasTex, (tile + t) / kTiles, 0.0); }

void main() {
    vec4 f = texture(fxTex, uv);
    vec2 P = vec2(uv.x * aspect, uv.y);
    vec2 C = vec2(aspect * 0.5, 0.5);
    int shape = (mShape >= 0 && mShape <= 7) ? mShape : 8;

    // Light around this pixel and the floor colour below it: the same for every piece.
    vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0)) +
                texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
    vec3 env = unpm(envS / 4.0, vec3(0.0)) * min(envS.a / 4.0 + 0.15, 1.0);
    vec4 floorPic = texture(fxTex, vec2(uv.x, 0.04));

    vec4 front = vec4(0.0), back = vec4(0.0);
    vec3 glowF = vec3(0.0), glowB = vec3(0.0);
    float floorShadow = 0.0;

    for (int i = 0; i < 96; ++i) {
        vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
        vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
        vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
        vec4 S3 = texelFetch(s3Tex, ivec2(i, 0), 0);
        float life = S1.r;
        float z = S3.r;
        float fi = float(i);

        // Perspective: nearer is bigger.
        float persp = DCAM / max(DCAM + z, 0.35);
        vec2 cp = C + (vec2(S0.r * aspect, S0.g) - C) * persp;
        vec2 vP = vec2(S0.b * aspect, S0.a) * persp;
        float spd = length(vP);
        float sz0 = S2.r * persp;
        float ext = sz0 * (1.0 + 8.0 * mStretch * spd) * (1.0 + mExpand) * 1.7 + 0.2 * mFlutA + 1.5 * spd * lastDt;
        vec2 dp0 = P - cp;

        // Contact shadow on the floor band, before the extent test.
        float hgt = S0.g - 0.03;
        if (hgt < 0.2 && uv.y < 0.08) {
            vec2 s = vec2(P.x - cp.x, (P.y - 0.03) * 5.0);
            floorShadow = max(floorShadow, exp(-dot(s, s) / max(2.0 * sz0 * sz0, 1e-6)) *
                                               exp(-12.0 * max(hgt, 0.0)) * step(0.001, life) * 0.5);
        }
        if (length(dp0) > ext || life <= 0.0)
            continue;

        float age = (1.0 - life) * mLife;
        float ph = S2.g;
        float endB = 1.0 - smoothstep(0.0, 0.5, life);
        float sz = max(sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB), 1e-6);

        // Flutter, then motion blur over one frame of shutter.
        vec2 dp = dp0 - vec2(mFlutA / max(mFlutW, 0.001) * sin(mFlutW * age + ph), 0.0) * persp;
        float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
        if (shape != 3 && shape != 6 && spd > 1e-4) {
            vec2 e = vP / spd;
            dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
        }
        // Quantised: the piece jumps on a grid of its own size. This replaces
        // flutter and motion blur, so speed no longer thins its coverage either.
        if (mQuant > 0.5) {
            float q = max(sz, 0.004);
            dp = P - (floor(cp / q) + 0.5) * q;
            blurLen = 0.0;
        }

        float ang = S1.b + (mFlutW > 0.0 ? 0.7 * sin(mFlutW * age + 1.3 * ph) : 0.0);
        float tilt = S3.b + (mFlutW > 0.0 ? 0.9 * sin(0.7 * mFlutW * age + ph) : 0.0);
        float ct = cos(tilt);
        float fore = max(abs(ct), shape == 2 ? 0.38 : 0.2);
        float ca = cos(ang), sa = sin(ang);
        vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
        vec2 lf = vec2(l.x / fore, l.y);
        vec3 n = normalize(vec3(ca * sin(tilt), sa * sin(tilt), ct));
        float dif = abs(dot(n, Lk));
        float backside = ct < 0.0 ? 0.62 : 1.0;

        vec2 tile = vec2(float(i % 12), float(i / 12));
        vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
        float r = length(lf);
        float m = 0.0;
        vec4 c = vec4(0.0);
        float emissive = 0.0;
        float thick = 0.0;

        if (shape == 0) {
            // Irregular chip with a wavy outline.
            float th = satan(lf.y, lf.x);
            float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
            m = 1.0 - smoothstep(rr - 0.06, rr, r);
            thick = 0.35 * smoothstep(rr - 0.12 - 0.25 * (1.0 - fore), rr - 0.04, r);
            c = atlasAt(tile, tuv);
        } else if (shape == 1) {
            // 3-, 4- or 5-sided polygon with a bright cut edge.
            float nn = 3.0 + floor(3.0 * fract(0.37 * ph));
            float th = satan(lf.y, lf.x) + ph;
            float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
            m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
            thick = smoothstep(0.82 * rp - 0.1 - 0.35 * (1.0 - fore), 0.82 * rp - 0.02, r);
            c = atlasAt(tile, tuv);
            c.rgb += 0.3 * thick * c.a;
        } else if (shape == 2) {
            // Leaf with a midrib.
            float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
            m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * step(abs(lf.y), 1.0);
            thick = 0.25 * smoothstep(w - 0.1, w - 0.02, abs(lf.x));
            c = atlasAt(tile, tuv);
            c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
            c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * c.a;
        } else if (shape == 3) {
            // Clear drop stretched along its motion, with its own shading.
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            q.x /= 1.0 + 8.0 * mStretch * spd + blurLen;
            m = 1.0 - smoothstep(0.85, 1.0, length(q));
            vec3 body = unpm(atlasAt(tile, vec2(0.5)), vec3(0.6));
            vec3 nd = vec3(0.9 * q, sqrt(max(1.0 - 0.81 * dot(q, q), 0.0)));
            float fr = (1.0 - nd.z) * (1.0 - nd.z) * (1.0 - nd.z);
            vec3 col = mix(1.05 * body + 0.08, env + 0.6 * body + 0.25, fr) +
                       1.6 * pow(max(dot(reflect(-Lk, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0);
            c = vec4(col, 0.85 + 0.15 * fr);
        } else if (shape == 4) {
            // Small cloud of three rolling soft lobes.
            float rot = age * (0.6 + 0.4 * fract(ph));
            vec2 o1 = 0.45 * vec2(cos(ph + rot), sin(ph + rot));
            vec2 o2 = 0.4 * vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot));
            m = 0.32 * (exp(-2.2 * dot(l, l)) + 0.7 * exp(-3.0 * dot(l - o1, l - o1)) +
                        0.6 * exp(-3.5 * dot(l - o2, l - o2)));
            c = vec4(unpm(atlasAt(tile, clamp(0.15 * l + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
            emissive = mAdditive;
        } else if (shape == 5) {
            // Twinkling star with a halo.
            float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
            m = (exp(-14.0 * dot(l, l)) + 0.5 * (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) +
                                                 exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x))) *
                mix(1.0, tw, mTwinkle);
            c = vec4(1.6 * mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35), 1.0);
            emissive = 1.0;
        } else if (shape == 6) {
            // Streak with a tail behind the head, cooling from white to red.
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            float len = 1.0 + 14.0 * mStretch * spd + blurLen;
            float along = clamp(q.x / len, -1.0, 0.3);
            m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len)) *
                mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * ph), mTwinkle);
            float cool = smoothstep(0.0, 1.0, age / max(mLife, 0.001));
            vec3 hot = 1.8 * mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4);
            c = vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0);
            emissive = 1.0;
        } else if (shape == 7) {
            // Circular grain.
            m = 1.0 - smoothstep(0.7, 1.0, length(l));
            c = vec4(unpm(atlasAt(tile, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(vec2(fi, 3.0))), 1.0);
        } else {
            // Axis-aligned block that blinks in 1/15-second slots. The slot
            // number repeats every 960 slots (64 s, a divisor of the clock's
            // wrap) so that the hash keeps its precision.
            if (h21(vec2(fi, mod(floor(15.0 * ptime), 960.0))) < 0.18)
                continue;
            vec2 lq = dp / sz;
            float mx = max(abs(lq.x), abs(lq.y));
            m = step(mx, 0.7);
            thick = 0.4 * step(0.55, mx);
            c = atlasAt(tile, clamp(0.5 * lq + 0.5, 0.02, 0.98));
        }

        // Lighting of the flat shapes.
        if (shape != 3 && emissive < 0.5) {
            vec3 alb = unpm(c, vec3(0.5));
            float nearFloor = exp(-10.0 * max(S0.g - 0.03, 0.0));
            vec3 floorBounce = unpm(floorPic, env) * 0.25 * nearFloor;
            vec3 col = alb * (0.34 + 0.8 * dif) * backside + 0.45 * env * alb + floorBounce * alb;
            col = mix(col, 0.55 * col, thick);
            if (shape == 1 || shape == 8)
                col += pow(max(dot(reflect(-Lk, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8;
            c = vec4(min(col, vec3(1.0)) * c.a, c.a);
        }

        c.rgb *= 0.72 + 0.56 * fract(3.17 * ph);

        if (shape == 4) {
            float grow = 1.0 + mExpand * (1.0 - life);
            m /= grow * grow;
        } else if (shape == 5) {
            m += 0.18 / (1.0 + 10.0 * dot(l, l));
        }

        // End of life: melt into a soft blob.
        float blob = 0.85 * exp(-1.6 * dot(lf, lf));
        m = mix(m, min(m, blob) + 0.35 * blob, endB) * (1.0 - 0.85 * endB);

        // Depth of field; far pieces dimmer.
        float dof = clamp(0.35 * abs(z), 0.0, 0.6);
        m *= 1.0 - 0.35 * dof;
        if (z > 0.0)
            c.rgb *= 1.0 - clamp(0.18 * z, 0.0, 0.45);

        m *= smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * blurLen);
        if (m <= 0.001)
            continue;

        if (z < -0.05) {
            if (emissive > 0.0) {
                glowF += c.rgb * m * emissive;
                c *= 1.0 - emissive;
            }
            c *= m;
            front = c + front * (1.0 - c.a);
        } else {
            if (emissive > 0.0) {
                glowB += c.rgb * m * emissive;
                c *= 1.0 - emissive;
            }
            c *= m;
            back = c + back * (1.0 - c.a);
        }
    }

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = back + gB * (1.0 - back.a);
    behind = behind + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
    // The effect picture covers the pieces behind it.
    vec4 res = f + behind * (1.0 - f.a);
    vec4 infront = front + gF * (1.0 - front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    float a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(a)), a);
}
