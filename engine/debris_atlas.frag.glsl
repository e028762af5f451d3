#version 410 core
// Debris atlas: 12 x 8 tiles, one per piece (piece i: column i mod 12, row
// i div 12). A piece born this frame gets the effect picture over a square of
// side 2 x size around its birth point; every other tile is copied unchanged.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex; // state just written: position = birth point
uniform sampler2D s2Tex; // r size, b spawned flag
uniform float aspect;

void main() {
    vec2 tile = floor(uv * vec2(12.0, 8.0));
    int i = int(12.0 * tile.y + tile.x);
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (S2.b < 0.5) {
        fragColor = texelFetch(prevAtlas, ivec2(gl_FragCoord.xy), 0);
        return;
    }
    vec2 loc = fract(uv * vec2(12.0, 8.0)) * 2.0 - 1.0;
    vec2 c = texelFetch(s0Tex, ivec2(i, 0), 0).rg;
    fragColor = texture(fxTex, c + loc * S2.r * vec2(1.0 / aspect, 1.0));
}
