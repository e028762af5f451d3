#version 410 core
// Motion history at the mask field's resolution:
// r = fading, slightly diffusing trail of luma changes, g = this frame's raw
// change, b = this frame's luma (the next frame's reference), a = 1.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;

float lum(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

float lumAt(vec2 p) { return lum(texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV).rgb); }

void main() {
    vec2 o = fieldTexel * 0.25;
    float lc = 0.25 * (lumAt(uv + vec2(-o.x, -o.y)) + lumAt(uv + vec2(o.x, -o.y)) +
                       lumAt(uv + vec2(-o.x, o.y)) + lumAt(uv + vec2(o.x, o.y)));
    vec4 p = texture(prevTex, uv);
    // Sensitivity 0 needs a luma change of 0.14, sensitivity 1 one of 0.012.
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(lc - p.b)) * warm;
    float nb = 0.25 * (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r +
                       texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r);
    // The trail spreads into its neighbours and fades (decay < 1).
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    fragColor = vec4(hist, raw, lc, 1.0);
}
