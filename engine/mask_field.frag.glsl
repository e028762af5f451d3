#version 410 core
// Mask pass: a 2 x 2 supersample of the frame input per field texel.
// r = mask (alpha, luma key or 1), a = alpha-weighted luma of the colour.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode; // 0 alpha, 1 luma key, 2 whole frame
uniform float lumaKey;

float lum(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

void tap(vec2 p, int mode, inout float m, inout float l) {
    vec4 c = texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV);
    // The input is premultiplied: divide to get its colour back.
    vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
    float y = lum(s);
    float mm = c.a;
    if (mode == 1)
        mm = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * step(1e-4, c.a);
    else if (mode == 2)
        mm = 1.0;
    m += mm;
    l += y * c.a;
}

void main() {
    int mode = int(maskMode + 0.5);
    vec2 o = fieldTexel * 0.25;
    float m = 0.0;
    float l = 0.0;
    tap(uv + vec2(-o.x, -o.y), mode, m, l);
    tap(uv + vec2(o.x, -o.y), mode, m, l);
    tap(uv + vec2(-o.x, o.y), mode, m, l);
    tap(uv + vec2(o.x, o.y), mode, m, l);
    fragColor = vec4(m / 4.0, 0.0, 0.0, l / 4.0);
}
