#version 410 core
// Input stabilisation: steadies the alpha of the host input against the
// previous stabilised frame. Small alpha changes move by `amin` per frame,
// changes of 0.45 or more are taken at once. The whole allocated input is
// read (uv 0..1 over the target), so the result keeps the input's layout.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main() {
    vec4 c = texture(inputTexture, uv);
    vec4 p = texture(prevTex, uv);
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float as = warm > 0.5 ? mix(p.a, c.a, k) : c.a;
    // The input is premultiplied: recover its colour, or keep the previous
    // frame's colour where this pixel is nearly transparent (one division,
    // of whichever frame the colour comes from).
    vec4 from = c.a > 0.02 ? c : p;
    vec3 rgb = (c.a > 0.02 || p.a > 1e-3) ? from.rgb / from.a : vec3(0.0);
    fragColor = vec4(rgb * as, as);
}
