#version 410 core
// Motion reveal at the stabilised input's resolution: a fading trail of
// pixels whose colour or coverage changed between consecutive stabilised
// frames. r = trail, g = raw motion of this frame.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform sampler2D histTex;
uniform vec2 texel;
uniform float thr;
uniform float decay;
uniform float warm;

float lum(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

float changed(vec2 q) {
    vec4 c = texture(curTex, q);
    vec4 p = texture(prevTex, q);
    // A colour change or a coverage change (weighted 0.8) counts.
    return step(thr, max(abs(lum(c.rgb) - lum(p.rgb)), abs(c.a - p.a) * 0.8));
}

void main() {
    float n = 0.0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            n += changed(uv + vec2(float(i), float(j)) * texel);
    // Isolated changed pixels (keying noise) do not count; a region does
    // from about 3 of 9 changed pixels and fully at 5.
    float raw = smoothstep(2.5, 5.0, n) * warm;
    float hb = 0.5 * texture(histTex, uv).r +
               0.125 * (texture(histTex, uv + vec2(2.0 * texel.x, 0.0)).r +
                        texture(histTex, uv - vec2(2.0 * texel.x, 0.0)).r +
                        texture(histTex, uv + vec2(0.0, 2.0 * texel.y)).r +
                        texture(histTex, uv - vec2(0.0, 2.0 * texel.y)).r);
    float h = max(raw, hb * decay);
    fragColor = vec4(h, raw, 0.0, 1.0);
}
