#version 410 core
// Separable blur of the mask: a 9-tap kernel (sigma 2 texels) into g and a
// 15-tap kernel at a stride of 3 texels (sigma about 12) into b. The
// horizontal pass reads the mask r for both; the vertical pass blurs g and b
// further. r and a pass through.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;
uniform vec2 dir;        // one texel along the blur axis
uniform float passIndex; // 0 horizontal, 1 vertical

void main() {
    vec4 c = texture(src, uv);
    bool horizontal = passIndex < 0.5;
    float gs = 0.0, ws = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 s = texture(src, uv + dir * float(i));
        gs += w * (horizontal ? s.r : s.g);
        ws += w;
    }
    float gb = 0.0, wb = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 s = texture(src, uv + dir * float(i) * 3.0);
        gb += w * (horizontal ? s.r : s.b);
        wb += w;
    }
    fragColor = vec4(c.r, gs / ws, gb / wb, c.a);
}
