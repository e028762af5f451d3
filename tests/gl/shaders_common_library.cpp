// The common shader library run on the GPU: each function with a stated
// result is evaluated in a probe effect (assembled like any effect, so the
// safe-call rewrite applies) and read back from a float target.
#include "glsl_reference.h"
#include "shaders_test_programs.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Vec4 = std::array<float, 4>;
using shaderstest::BindSampler;
using shaderstest::Uniform;
using shaderstest::UniformInt;

// Quiet NaN and infinity reach the shader only through probeA, so the safePM cases can check that
// non-finite inputs come back as a zero pixel.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Chooses which texture a case binds to maskField: ramp_ for Ramp, flat_ for Flat and tube_ for
// Tube (see FunctionsGiveTheirStatedValues).
enum class Field { Ramp, Flat, Tube };

// One probe: `expr` (a vec4 GLSL expression over uv, probeA and the library)
// evaluated at the centre of a 1x1 target with the given uniforms.
struct PointCase {
    const char* name;
    const char* expr;
    Vec4 expected;
    // The cases fill these fields by position, so the order here matters: tolerance comes before
    // probeA, and a tolerance of 0 asks for an exact match.
    float tol = 1e-5f;
    Vec4 a = {0, 0, 0, 0};
    Field field = Field::Ramp;
    std::array<float, 2> resolution = {64, 36};
    // Passed as the "Scope" uniform. The first maskAt case sets it to 0, which is why a fully
    // transparent pixel still reads a mask of 1 there.
    float scope = 1.0f;      // "Person"
    float maskSource = 0.0f; // "Alpha (QelAlpha)"
    float inertia = 1.0f;
};

// Input pixels (premultiplied), sampled at x = 0.1, 0.3, 0.5, 0.7, 0.9:
// alpha 1e-5; half-transparent orange; opaque grey of luma 0.07 and 0.17;
// transparent with a colour.
const float kInputPixels[] = {1e-5f, 1e-5f, 0.0f,  1e-5f, 0.25f, 0.1f,  0.0f,  0.5f, 0.07f, 0.07f,
                              0.07f, 1.0f,  0.17f, 0.17f, 0.17f, 1.0f,  1.0f,  1.0f, 1.0f,  0.0f};

// Expected colour of rimTube3 with all three colours white, where N is (0, 0, 1). For gloss 0.5:
// len is about 1.005, df is about 0.6965 and the exponent is 50, so sp is about 1.4e-8 and the
// result is about 0.9376. The Fresnel term drops out because N.z is 1.
double RimTubeFlatColour(double gloss) {
    // rimTube3 on a field at its centre level with no lumps: N = (0, 0, 1).
    const double len = std::sqrt(0.4 * 0.4 + 0.6 * 0.6 + 0.7 * 0.7);
    // For N = (0, 0, 1), both the diffuse term and the z of reflect(-Ld, N) equal Ld.z, so one
    // value serves as df and as the base of the specular power.
    const double df = 0.7 / len;
    const double sp = std::pow(df, 20.0 + 60.0 * gloss);
    // The leading 1.0 is mix(c0, c1, df) with white c0 and c1.
    return 1.0 * (0.45 + 0.7 * df) + sp * (0.4 + gloss);
}

// Double-precision references of the lighting helpers on the ramp field
// (r = u, g = v / 2, b = u, a = v), which linear filtering reproduces exactly
// between the outer texel centres.
struct D3 {
    // Double-precision three-vector, so the CPU references add no float error of their own on top
    // of the GPU's.
    double x, y, z;
};
// Component-wise operators in the style of GLSL vec3 arithmetic: vector times vector is a
// per-component product, and adding a double adds it to every component.
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(D3 a, D3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
D3 operator*(D3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
D3 operator+(D3 a, double k) { return {a.x + k, a.y + k, a.z + k}; }
double Dot3(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Unit(D3 v) { return v * (1.0 / std::sqrt(Dot3(v, v))); }
// Same formula as GLSL mix: a at t = 0, b at t = 1.
D3 Mix3(D3 a, D3 b, double t) { return a + (b - a) * t; }
double Clamp01(double x) {
    return std::min(std::max(x, 0.0), 1.0);
}
// The ramp field as a continuous function of (u, v). The ramp_ texture stores exactly these values
// at its texel centres.
std::array<double, 4> RampAt(double u, double v) { return {u, 0.5 * v, u, v}; }

// Relief samples and gradients shared by vol3D and make3DPM (e = 2 texels).
struct Relief {
    std::array<double, 4> F;
    // Central differences over 2e: B is the height 0.65 b + 0.35 g, L is alpha (only where red is
    // at least 0.2) and M is red. At (0.5, 0.5) they give gBx 0.1625, gBy 0.04375, gLx 0, gLy
    // 0.25, gMx 0.25 and gMy 0.
    double gBx, gBy, gLx, gLy, gMx, gMy;
};
// e is two texels of the 16-texel field, so each difference spans four texels.
Relief RampRelief(double u, double v) {
    const double e = 2.0 / 16;
    const auto F = RampAt(u, v), x1 = RampAt(u + e, v), x0 = RampAt(u - e, v), y1 = RampAt(u, v + e),
               y0 = RampAt(u, v - e);
    auto h = [](const std::array<double, 4>& s) { return 0.65 * s[2] + 0.35 * s[1]; };
    // Alpha relief counts only where the red channel reaches 0.2; below that the L gradients are
    // zeroed.
    const double lumaOn = F[0] >= 0.2 ? 1.0 : 0.0;
    return {F, h(x1) - h(x0), h(y1) - h(y0), (x1[3] - x0[3]) * lumaOn, (y1[3] - y0[3]) * lumaOn,
            x1[0] - x0[0], y1[0] - y0[0]};
}

// Mirrors vol3D. The normal comes from the weighted B, M and L gradients, and the light is a
// wrapped diffuse, a rim and a specular term scaled by AO from blue. The lit colour is blended
// from col by amt times a coverage weight. The fourth component is 0 to match the probe's vec4(
// vol3D( ... ), 0 ).
Vec4 Vol3DOnRamp(D3 col, double u, double v, double amt) {
    const Relief r = RampRelief(u, v);
    const D3 N = Unit({-(7.0 * r.gBx + 1.2 * r.gMx + 1.8 * r.gLx), -(7.0 * r.gBy + 1.2 * r.gMy + 1.8 * r.gLy), 1.0});
    const D3 Ld = Unit({-0.45, 0.55, 0.7});
    const D3 H = Unit(Ld + D3{0, 0, 1});
    // Dividing by 0.3 + Ld.z makes dif exactly 1 for a flat normal (0, 0, 1).
    const double dif = (0.3 + Clamp01(Dot3(N, Ld))) / (0.3 + Ld.z);
    const double rim = std::pow(1.0 - Clamp01(N.z), 1.6);
    // Subtracting the flat-surface highlight pow(H.z, 40) makes the specular term 0 when N is (0,
    // 0, 1).
    const double spc = std::max(std::pow(Clamp01(Dot3(N, H)), 40.0) - std::pow(H.z, 40.0), 0.0);
    // With flat_ (blue 0.99) ao is 1. Together with dif 1, rim 0 and spc 0, lit equals col, which
    // is why vol3D on the flat field returns col.
    const double ao = r.F[2] > 0.98 ? 1.0 : 0.55 + 0.45 * glslref::Smoothstep<double>(0.0, 0.6, r.F[2]);
    const D3 lit = col * (dif * ao) + (col * 0.6 + 0.4) * (rim * 0.7) + D3{1, 1, 1} * (spc * 0.55);
    // At (0.5, 0.5), red + half green is 0.5 + 0.125 = 0.625, above 0.25, so the smoothstep is 1
    // and the blend weight is just amt.
    const D3 out = Mix3(col, lit, amt * glslref::Smoothstep<double>(0.02, 0.25, r.F[0] + 0.5 * r.F[1]));
    return {float(out.x), float(out.y), float(out.z), 0.0f};
}

// make3DPM with no rim (edge 0): relief lighting plus the drop shadow.
Vec4 Make3DOnRamp(const Vec4& fx, double u, double v, double relief, double shadow, double velX, double velY) {
    // Unlike vol3D, the normal uses only the B and L gradients, scaled by relief.
    const Relief r = RampRelief(u, v);
    const D3 N = Unit({-(7.5 * r.gBx + 2.2 * r.gLx) * relief, -(7.5 * r.gBy + 2.2 * r.gLy) * relief, 1.0});
    const double a = fx[3];
    // Unpremultiplies colour, with black below alpha 1e-4. For example, (0.3, 0.15, 0.075, 0.5)
    // gives c (0.6, 0.3, 0.15), cm 0.6 and hueC (1, 0.5, 0.25).
    const D3 c = a > 1e-4 ? D3{fx[0] / a, fx[1] / a, fx[2] / a} : D3{0, 0, 0};
    const double cm = std::max(c.x, std::max(c.y, c.z));
    const D3 hueC = cm > 1e-3 ? c * (1.0 / cm) : D3{1, 1, 1};
    // The key light leans against velocity by 0.8 per unit. The make3DPM cases pass velX 0.1 and
    // velY 0.2, the red and green of the phys_ texture.
    const D3 Lk = Unit({-0.45 - 0.5 * 1.6 * velX, 0.62 - 0.5 * 1.6 * velY, 0.62});
    const D3 Lr = Unit({0.75, 0.25, -0.35}), Lf = Unit({0.5, -0.3, 0.8});
    const double dk = std::max(Dot3(N, Lk), 0.0), df = std::max(Dot3(N, Lf), 0.0);
    const double wrapR = Clamp01((Dot3(N, Lr) + 0.55) / 1.55);
    const double fres = std::pow(1.0 - std::max(N.z, 0.0), 2.5);
    const D3 Hk = Unit(Lk + D3{0, 0, 1});
    // Two highlights share one half vector: a sharp one with exponent 110 and a broad one with
    // exponent 14.
    const double coat = std::pow(std::max(Dot3(N, Hk), 0.0), 110.0), broad = std::pow(std::max(Dot3(N, Hk), 0.0), 14.0);
    const double ao = 0.55 + 0.45 * glslref::Smoothstep<double>(0.45, 0.92, r.F[2]);
    D3 lit = c * (D3{1.0, 0.96, 0.9} * dk + D3{0.75, 0.85, 1.0} * (df * 0.28) + 0.4) * ao +
             D3{1.0, 0.97, 0.92} * (0.95 * coat + 0.18 * broad) + Mix3({0.65, 0.8, 1.0}, hueC, 0.65) * (fres * wrapR * 0.9);
    // Exponential tone curve 1 - exp(-1.7 x), which keeps each channel below 1 for any light sum.
    lit = {1.0 - std::exp(-1.7 * lit.x), 1.0 - std::exp(-1.7 * lit.y), 1.0 - std::exp(-1.7 * lit.z)};
    const double y = 0.299 * lit.x + 0.587 * lit.y + 0.114 * lit.z;
    // Extrapolates past the luma grey by 1.18 to raise saturation; this step can push a channel
    // above 1.
    lit = Mix3({y, y, y}, lit, 1.18);
    // Blends from the flat colour by relief * 1.1, capped at 1, and premultiplies by the input
    // alpha.
    const D3 rgb = Mix3(c, lit, Clamp01(1.1 * relief)) * a;
    // Shadow from blue read at two offsets. On the ramp blue is u, so at u 0.5 the terms are 0.55
    // * smoothstep(0.05, 0.55, 0.48) ≈ 0.521 and 0.35 * smoothstep(0.3, 0.6, 0.496) ≈ 0.253,
    // giving sh ≈ 0.774.
    const double sh = 0.55 * glslref::Smoothstep<double>(0.05, 0.55, RampAt(u - 0.02, v + 0.032)[2]) +
                      0.35 * glslref::Smoothstep<double>(0.3, 0.6, RampAt(u - 0.004, v + 0.006)[2]);
    // With sh ≈ 0.774 and shadow 2.0, the product 1.547 is capped to 0.9. With a 0, alpha is then
    // 0.9, which is the "limited to 0.9" case.
    const double under = std::min(std::max(sh * shadow, 0.0), 0.9) * (1.0 - a);
    return {float(rgb.x), float(rgb.y), float(rgb.z), float(a + under * (1.0 - a))};
}

// rimTube3 without lumps at (u, v) on the ramp.
Vec4 RimTubeOnRamp(double u, double v, double width, D3 c0, D3 c1, D3 hi, double gloss, double inset) {
    // hw is the half width in blue units and cb the level of the tube's centre. Inset 0.35 gives
    // cb 0.57, the blue of tube_.
    const double hw = 0.05 + 0.14 * width, cb = 0.5 + 0.2 * inset;
    // w is 1 on the iso-line and falls to 0 at hw away. At u 0.5 with width 0.5: hw 0.12, distance
    // 0.07, w ≈ 0.417.
    const double w = 1.0 - std::fabs(RampAt(u, v)[2] - cb) / hw;
    if (w <= 0.0)
        return {0, 0, 0, 0};
    // e is 1.5 texels. At u 0.5, wx = 0.02375 - 0.16375 = -0.14, and wy is 0 because blue does not
    // vary with v.
    const double e = 1.5 / 16;
    const double wx = std::fabs(RampAt(u + e, v)[2] - cb) - std::fabs(RampAt(u - e, v)[2] - cb);
    const double wy = std::fabs(RampAt(u, v + e)[2] - cb) - std::fabs(RampAt(u, v - e)[2] - cb);
    const double prof = std::sqrt(Clamp01(w));
    // The normal steepens as the profile thins, up to a cap where prof is 0.2. At w ≈ 0.417, prof
    // ≈ 0.645 and k ≈ 64.5.
    const double k = 5.0 / hw / std::max(prof, 0.2);
    const D3 N = Unit({wx * k, wy * k, 1.0});
    const D3 Ld = Unit({-0.4, 0.6, 0.7});
    const double df = std::max(Dot3(N, Ld), 0.0);
    const D3 refl = N * (2.0 * Dot3(N, Ld * -1.0)) * -1.0 + Ld * -1.0; // reflect(-Ld, N)
    const double sp = std::pow(std::max(refl.z, 0.0), 20.0 + 60.0 * gloss);
    const double fr = std::pow(1.0 - N.z, 2.0);
    const D3 col = Mix3(c0, c1, df) * (0.45 + 0.7 * df) + hi * (sp * (0.4 + gloss)) + c1 * (fr * 0.35);
    // Coverage reaches 1 once w is 0.15. The colour is premultiplied by that coverage.
    const double al = glslref::Smoothstep<double>(0.0, 0.15, w);
    return {float(col.x * al), float(col.y * al), float(col.z * al), float(al)};
}

// Built once. Each case's index in this vector is the probeCase value its branch gets in
// ProbeCode, so reordering is safe as long as both read this same vector.
const std::vector<PointCase>& PointCases() {
    // Expected colour for the rimTube3 cases at gloss 0.5 on a field at its centre level.
    static const float rim = float(RimTubeFlatColour(0.5));
    // Fields are positional: for example, {..., 0, {0, 0, 0, 0}, Field::Ramp, {64, 36}, 0.0f}
    // means tolerance 0, probeA zero, the ramp field, a 64 x 36 resolution and Scope 0.
    static const std::vector<PointCase> cases = {
        {"safePM of NaN", "safePM( probeA )", {0, 0, 0, 0}, 0, {kNaN, 0, 0, 1}},
        {"safePM of infinity", "safePM( probeA )", {0, 0, 0, 0}, 0, {0, kInf, 0, 1}},
        {"safePM limits colour to alpha", "safePM( probeA )", {0.5f, 0.2f, 0.1f, 0.5f}, 1e-6f, {0.8f, 0.2f, 0.1f, 0.5f}},
        {"safePM clamps", "safePM( probeA )", {1, 0, 0.3f, 1}, 1e-6f, {1.5f, -0.2f, 0.3f, 2.0f}},

        {"maskAt full frame is 1 on a transparent pixel", "vec4( maskAt( vec2( 0.9, 0.5 ) ) )", {1, 1, 1, 1}, 0,
         {0, 0, 0, 0}, Field::Ramp, {64, 36}, 0.0f},
        {"maskAt alpha mode reads the alpha", "vec4( maskAt( vec2( 0.3, 0.5 ) ) )", {0.5f, 0.5f, 0.5f, 0.5f}, 1e-6f},
        {"maskAt luma key below the band", "vec4( maskAt( vec2( 0.5, 0.5 ) ) )", {0, 0, 0, 0}, 1e-6f, {0, 0, 0, 0},
         Field::Ramp, {64, 36}, 1.0f, 1.0f},
        {"maskAt luma key above the band", "vec4( maskAt( vec2( 0.7, 0.5 ) ) )", {1, 1, 1, 1}, 1e-6f, {0, 0, 0, 0},
         Field::Ramp, {64, 36}, 1.0f, 1.0f},
        {"maskAt luma key on a transparent pixel", "vec4( maskAt( vec2( 0.9, 0.5 ) ) )", {0, 0, 0, 0}, 0,
         {0, 0, 0, 0}, Field::Ramp, {64, 36}, 1.0f, 1.0f},
        {"maskAt clamps p to the picture", "vec4( maskAt( vec2( -3.0, 0.5 ) ), maskAt( vec2( 0.3, 7.0 ) ), 0, 0 )",
         {1e-5f, 0.5f, 0, 0}, 1e-6f},

        {"srcRGB of alpha 1e-5 is black", "vec4( srcRGB( vec2( 0.1, 0.5 ) ), 1.0 )", {0, 0, 0, 1}, 0},
        {"srcRGB unpremultiplies", "vec4( srcRGB( vec2( 0.3, 0.5 ) ), srcPM( vec2( 0.3, 0.5 ) ).a )",
         {0.5f, 0.2f, 0.0f, 0.5f}, 1e-6f},
        {"luma weights", "vec4( luma( vec3( 1, 0, 0 ) ), luma( vec3( 0, 1, 0 ) ), luma( vec3( 0, 0, 1 ) ), luma( vec3( 1 ) ) )",
         {0.299f, 0.587f, 0.114f, 1.0f}, 1e-6f},

        {"ASPECT and PX with height 0", "vec4( ASPECT(), PX(), 0, 0 )", {1920, 1, 0, 0}, 0, {0, 0, 0, 0},
         Field::Ramp, {1920, 0}},
        {"ASPECT and PX", "vec4( ASPECT(), PX(), 0, 0 )", {64.0f / 36.0f, 1.0f / 36.0f, 0, 0}, 1e-6f},
        {"toP and toUV", "vec4( toP( vec2( 0.5, 0.25 ) ), toUV( vec2( 32.0 / 36.0, 0.25 ) ) )",
         {32.0f / 36.0f, 0.25f, 0.5f, 0.25f}, 1e-6f},
        {"rot2 turns counter-clockwise", "vec4( rot2( 0.5 * PI ) * vec2( 1, 0 ), rot2( 0.5 * PI ) * vec2( 0, 1 ) )",
         {0, 1, -1, 0}, 1e-6f},
        {"hex", "vec4( hex( 0xFF8001 ), 0 )", {1.0f, 128.0f / 255.0f, 1.0f / 255.0f, 0}, 1e-6f},
        {"grad4", "vec4( grad4( 0.5, vec3( 0 ), vec3( 1, 0, 0 ), vec3( 0, 1, 0 ), vec3( 0, 0, 1 ) ), "
                  "grad4( 2.0, vec3( 0 ), vec3( 1, 0, 0 ), vec3( 0, 1, 0 ), vec3( 0, 0, 1 ) ).z )",
         {0.5f, 0.5f, 0, 1}, 1e-6f},
        {"outPM clamps and premultiplies", "outPM( vec3( 2.0, 0.5, -1.0 ), 0.5 )", {0.5f, 0.25f, 0, 0.5f}, 1e-6f},
        {"over", "over( vec4( 0.2, 0, 0, 0.5 ), vec4( 0, 1, 0, 1 ) )", {0.2f, 0.5f, 0, 1}, 1e-6f},
        {"hudOver", "probeHud( vec3( 1, 0, 0 ), 0.5, vec4( 0, 0.25, 0, 0.5 ) )",
         {1.0f / 3.0f, 1.0f / 3.0f, 0, 0.75f}, 1e-6f},
        {"hudOver onto nothing keeps the colour", "probeHud( vec3( 0.3, 0.6, 0.9 ), 0.0, probeA )",
         {0.3f, 0.6f, 0.9f, 0}, 1e-6f},

        {"echoAt 0 to 3", "vec4( echoAt( 0, uv ).r, echoAt( 1, uv ).r, echoAt( 2, uv ).r, echoAt( 3, uv ).r )",
         {0.1f, 0.2f, 0.3f, 0.4f}, 1e-6f},
        {"echoAt any other index reads echoTex3",
         "vec4( echoAt( 7, uv ).r, echoAt( int( probeA.x ), uv ).r, echoAt( int( probeA.y ), uv ).r, 0 )",
         {0.4f, 0.4f, 0.4f, 0}, 1e-6f, {7, -1, 0, 0}},
        {"stateCell and preCell are unfiltered and clamp the index",
         "vec4( stateCell( vec2( 0.3, 0.8 ) ).r, stateCell( vec2( 1.5, -0.2 ) ).r, stateCell( vec2( -3.0, 0.2 ) ).r, "
         "preCell( vec2( 0.9, 0.9 ) ).r )",
         {11, 3, 0, 13}, 1e-6f},
        {"stateAt and preAt are filtered",
         "vec4( stateAt( vec2( 0.5, 0.5 ) ).r, preAt( vec2( 0.5, 0.5 ) ).r, stateAt( vec2( 9.0, 9.0 ) ).r, 0 )",
         {6.5f, 6.5f, 13, 0}, 1e-3f},
        {"motionAt", "motionAt( uv )", {0.3f, 0.6f, 0.9f, 1.0f}, 1e-6f},
        {"bodyVelP and inertiaP", "vec4( bodyVelP( uv ), inertiaP( uv ) )",
         {0.16f * 64 / 36, 0.32f, 0.01f * 64 / 36 * 2, -0.04f}, 1e-6f, {0, 0, 0, 0}, Field::Ramp, {64, 36}, 1.0f,
         0.0f, 2.0f},

        {"fieldGrad of a ramp, pointing up the ramp", "vec4( fieldGrad( vec2( 0.5 ), 2 ), fieldGrad( vec2( 0.5 ), 1 ) )",
         {1, 0, 0, 0.5f}, 5e-3f},
        {"vol3D at amt 0.001 returns col", "vec4( vol3D( vec3( 0.2, 0.5, 0.8 ), vec2( 0.5 ), 0.001 ), 0 )",
         {0.2f, 0.5f, 0.8f, 0}, 0},
        {"vol3D above amt 0.001 lights a relief",
         "vec4( distance( vol3D( vec3( 0.2, 0.5, 0.8 ), vec2( 0.5 ), 0.002 ), vec3( 0.2, 0.5, 0.8 ) ) > 0.0 ? 1.0 : 0.0 )",
         {1, 1, 1, 1}, 0},
        {"vol3D on a flat field returns col", "vec4( vol3D( vec3( 0.2, 0.5, 0.8 ), vec2( 0.5 ), 1.0 ), 0 )",
         {0.2f, 0.5f, 0.8f, 0}, 1e-5f, {0, 0, 0, 0}, Field::Flat},
        {"vol3DPM on a flat field keeps colour and alpha", "vol3DPM( vec4( 0.1, 0.2, 0.3, 0.5 ), vec2( 0.5 ), 0.7 )",
         {0.1f, 0.2f, 0.3f, 0.5f}, 1e-5f, {0, 0, 0, 0}, Field::Flat},
        {"rimTube3 of width 0 is transparent",
         "rimTube3( vec2( 0.5 ), 0.0, vec3( 1 ), vec3( 1 ), vec3( 1 ), 0.5, 0.35, 0.0 )", {0, 0, 0, 0}, 0,
         {0, 0, 0, 0}, Field::Tube},
        {"rimTube3 on its centre level is opaque and lit",
         "rimTube3( vec2( 0.5 ), 0.5, vec3( 1 ), vec3( 1 ), vec3( 1 ), 0.5, 0.35, 0.0 )", {rim, rim, rim, 1}, 1e-4f,
         {0, 0, 0, 0}, Field::Tube},
        // lumpy 0 from a uniform, so the compiler cannot drop the noise term.
        {"rimTube3 stays finite with a picture height of 0",
         "rimTube3( vec2( 0.5 ), 0.5, vec3( 1 ), vec3( 1 ), vec3( 1 ), 0.5, 0.35, probeA.x )", {rim, rim, rim, 1}, 1e-4f,
         {0, 0, 0, 0}, Field::Tube, {64, 0}},
        {"rimTube3 across the iso-line follows its formula",
         "rimTube3( vec2( 0.5 ), 0.5, vec3( 0.2, 0.4, 0.6 ), vec3( 0.9, 0.5, 0.1 ), vec3( 1.0, 0.8, 0.6 ), 0.5, 0.35, 0.0 )",
         RimTubeOnRamp(0.5, 0.5, 0.5, {0.2, 0.4, 0.6}, {0.9, 0.5, 0.1}, {1.0, 0.8, 0.6}, 0.5, 0.35), 1e-4f},
        {"vol3D on a relief follows its formula", "vec4( vol3D( vec3( 0.2, 0.5, 0.8 ), vec2( 0.5 ), 0.7 ), 0 )",
         Vol3DOnRamp({0.2, 0.5, 0.8}, 0.5, 0.5, 0.7), 1e-4f},
        {"vol3D at the far edge of the ramp", "vec4( vol3D( vec3( 0.9, 0.1, 0.4 ), vec2( 0.25, 0.75 ), 1.0 ), 0 )",
         Vol3DOnRamp({0.9, 0.1, 0.4}, 0.25, 0.75, 1.0), 1e-4f},
        {"make3DPM lights the relief and adds the drop shadow",
         "make3DPM( vec4( 0.3, 0.15, 0.075, 0.5 ), vec2( 0.5 ), 0.8, 0.0, 0.8 )",
         Make3DOnRamp({0.3f, 0.15f, 0.075f, 0.5f}, 0.5, 0.5, 0.8, 0.8, 0.1, 0.2), 1e-4f},
        {"make3DPM shadow alone is limited to 0.9",
         "make3DPM( vec4( 0.0 ), vec2( 0.5 ), 0.8, 0.0, 2.0 )", {0, 0, 0, 0.9f}, 1e-6f},
        {"make3DPM shadow alone", "make3DPM( vec4( 0.0 ), vec2( 0.6, 0.5 ), 0.5, 0.0, 0.6 )",
         Make3DOnRamp({0, 0, 0, 0}, 0.6, 0.5, 0.5, 0.6, 0.1, 0.2), 1e-4f},

        {"smoothstep with equal and reversed edges",
         "vec4( smoothstep( probeA.x, probeA.x, probeA.y ), smoothstep( probeA.x, probeA.x, probeA.x ), "
         "smoothstep( probeA.x, probeA.x, probeA.z ), smoothstep( 1.0, 0.0, probeA.w ) )",
         {0, 1, 1, 0.84375f}, 1e-6f, {0.5f, 0.49f, 0.51f, 0.25f}},
        {"smoothstep with vector edges, per component",
         "vec4( smoothstep( vec3( 0.5, 0.0, 1.0 ), vec3( 0.5, 1.0, 0.0 ), vec3( 0.6, 0.5, probeA.w ) ), 0 )",
         {1, 0.5f, 0.84375f, 0}, 1e-6f, {0, 0, 0, 0.25f}},
        {"smoothstep with float edges and a vector",
         "vec4( smoothstep( 0.0, 1.0, vec3( -1.0, 0.5, 2.0 ) ), smoothstep( probeA.x, probeA.x, vec2( 0.1 ) ).x )",
         {0, 0.5f, 1, 0}, 1e-6f, {0.2f, 0, 0, 0}},
        {"normalize of zero vectors",
         "vec4( normalize( probeA.xyz ), length( normalize( probeA.xy ) ) + length( normalize( probeA ) ) )",
         {0, 0, 1, 0}, 0},
        {"normalize of tiny vectors", "vec4( normalize( probeA.xyz ), length( normalize( probeA.xy ) ) )", {0, 0, 1, 0},
         0, {1e-25f, 1e-25f, 0, 0}},
        {"normalize of a vector", "vec4( normalize( probeA.xy ), normalize( probeA.zw ) )", {0.6f, 0.8f, 0, -1},
         1e-6f, {3, 4, 0, -2}},
        {"guarded pow, sqrt and atan",
         "vec4( pow( probeA.x, 2.0 ), sqrt( probeA.x ), atan( probeA.y, probeA.y ), atan( 1.0, -1.0 ) )",
         {0, 0, 0, 2.3561945f}, 1e-6f, {-4, 0, 0, 0}},
        {"guarded log and log2",
         "vec4( log( probeA.y ), log2( probeA.y ), log2( vec3( 8.0 ) ).x, log( probeA.z ) )",
         {-69.0775528f, -99.6578428f, 3, 1}, 1e-3f, {0, 0, 2.7182818f, 0}},
        {"guarded vector pow and sqrt",
         "vec4( pow( probeA, vec4( 2.0 ) ).x, pow( probeA.yzw, vec3( 0.5 ) ).x, pow( probeA.xy, vec2( 2.0 ) ).y, "
         "sqrt( probeA ).x + sqrt( probeA.xyz ).x + sqrt( probeA.xy ).x + sqrt( probeA.yzw ).z )",
         {0, 3, 81, 2}, 1e-5f, {-3, 9, 0, 4}},
        {"guarded vector log and log2, one-argument atan",
         "vec4( log( probeA.xyz ).x, log2( probeA.xyz ).y, log( probeA.xyz ).z, atan( probeA.w ) )",
         {-69.0775528f, 2, 1, 1.32581766f}, 1e-3f, {-1, 4, 2.7182818f, 4}},
    };
    return cases;
}

// Builds one fragment shader with an if branch per point case, plus grid cases 1000 to 1002 for
// the hashes and noise. One program then serves every test.
std::string ProbeCode() {
    std::ostringstream code;
    code << "// The probe mentions inertia so that no generic displacement moves i_uv.\n"
            "uniform int probeCase;\n"
            "uniform vec4 probeA;\n"
            "vec4 probeHud( vec3 col, float alpha, vec4 hud ) { hudOver( col, alpha, hud ); return vec4( col, alpha ); }\n"
            "void main()\n"
            "{\n"
            "    vec2 uv = i_uv / maxUV;\n"
            "    vec4 r = vec4( 0.0 );\n";
    for (std::size_t i = 0; i < PointCases().size(); ++i)
        code << "    if ( probeCase == " << i << " ) r = " << PointCases()[i].expr << ";\n";
    // floor(gl_FragCoord.xy) is the integer pixel index. The CPU side rebuilds the same lattice
    // point as x + probeA.x and y + probeA.y.
    code << "    if ( probeCase == 1000 ) r = vec4( hash21( floor( gl_FragCoord.xy ) + probeA.xy ), "
            "hash11( floor( gl_FragCoord.x ) * 1.7 + floor( gl_FragCoord.y ) + probeA.x ), "
            "hash22( floor( gl_FragCoord.xy ) + probeA.xy ) );\n"
            "    if ( probeCase == 1001 ) r = vec4( hash32( floor( gl_FragCoord.xy ) + probeA.xy ), "
            "vnoise( floor( gl_FragCoord.xy ) + probeA.xy + vec2( 0.5 ) ) );\n"
            "    if ( probeCase == 1002 ) r = vec4( fbm2( uv * 23.0 + probeA.xy ), fbm3( vec3( uv * 9.0, probeA.z ) ), "
            "snoise( vec3( uv * 13.0, probeA.w ) ), vnoise( floor( gl_FragCoord.xy ) + probeA.xy ) );\n"
            "    fragColor = r;\n"
            "}\n";
    return code.str();
}

// Program, textures and targets are created once per suite. SetUp rebinds the samplers and shared
// uniforms before every test.
class CommonLibrary : public GlTest {
protected:
    static GLuint program_;
    // Textures sampled by the probe: input pixels, the three mask fields, motion, cells, physics,
    // reveal and four echo layers.
    static GLuint input_, ramp_, flat_, tube_, motion_, cells_, phys_, reveal_;
    static GLuint echo_[4];
    // Render targets: 1x1 for point cases, 32 x 16 for the hash grid and 64 x 36 for the noise
    // tests.
    static gltest::Target point_, grid_, wide_;

    static void SetUpTestSuite() {
        if (!gltest::EnsureContext())
            return;
        const qel::AssembledPrograms p = qel::AssembleEffectPrograms(ProbeCode(), {});
        // ASSERT_FALSE returns from this function on failure, leaving program_ at 0 so that every
        // test's SetUp stops at the built-program check.
        ASSERT_FALSE(p.genericInertia);
        program_ = shaderstest::CompileAssembled(p.effect);

        // Five texels wide, so the sample points x = 0.1, 0.3, 0.5, 0.7, 0.9 each fall at a texel
        // centre.
        input_ = gltest::CreateTexture(5, 1, GL_RGBA32F, kInputPixels);
        std::vector<float> ramp;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Texel centres: texel x 0 gives u 0.03125, matching RampAt at that point.
                const float u = (x + 0.5f) / 16, v = (y + 0.5f) / 16;
                ramp.insert(ramp.end(), {u, 0.5f * v, u, v});
            }
        ramp_ = gltest::CreateTexture(16, 16, GL_RGBA32F, ramp.data(), GL_LINEAR);
        // Blue 0.99 is above vol3D's 0.98 AO threshold, so ao is 1 on this field.
        flat_ = shaderstest::SolidTexture(1.0f, 1.0f, 0.99f, 0.5f);
        tube_ = shaderstest::SolidTexture(1.0f, 1.0f, 0.57f, 0.5f); // 0.5 + 0.2 * inset 0.35
        motion_ = shaderstest::SolidTexture(0.3f, 0.6f, 0.9f, 1.0f);
        std::vector<float> cells;
        // Red is x + 10 y, giving 0 to 3 on row 0 and 10 to 13 on row 1. stateCell( 0.3, 0.8 )
        // reads texel (1, 1), so 11. The filtered stateAt( 0.5, 0.5 ) averages 1, 2, 11 and 12 to
        // 6.5.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                cells.insert(cells.end(), {float(x + 10 * y), 0, 0, 1});
        cells_ = gltest::CreateTexture(4, 2, GL_RGBA32F, cells.data(), GL_LINEAR);
        phys_ = shaderstest::SolidTexture(0.1f, 0.2f, 0.01f, -0.02f);
        reveal_ = shaderstest::SolidTexture(0, 0, 0, 0);
        // Layer i has red 0.1 (i + 1), so echoAt 0 to 3 reads 0.1 to 0.4.
        for (int i = 0; i < 4; ++i)
            echo_[i] = shaderstest::SolidTexture(0.1f * (i + 1), 0, 0, 1);
        // Created up front: the helpers leave texture 0 on unit 0.
        point_ = gltest::CreateTarget(1, 1, GL_RGBA32F);
        grid_ = gltest::CreateTarget(32, 16, GL_RGBA32F);
        wide_ = gltest::CreateTarget(64, 36, GL_RGBA32F);
    }

    static void TearDownTestSuite() {
        if (program_)
            glDeleteProgram(program_);
        // Resetting to 0 keeps SetUp's build check meaningful if the suite is set up again.
        program_ = 0;
    }

    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(program_, 0u) << "the probe program did not build";
        // Fixed units per sampler. cells_ backs both preTex and stateTex, so the cell cases expect
        // the same values from both.
        BindSampler(program_, "inputTexture", 0, input_);
        BindSampler(program_, "maskField", 1, ramp_);
        BindSampler(program_, "motionField", 3, motion_);
        BindSampler(program_, "preTex", 4, cells_);
        BindSampler(program_, "physField", 5, phys_);
        BindSampler(program_, "revealField", 6, reveal_);
        BindSampler(program_, "stateTex", 8, cells_);
        const char* echoNames[] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
        for (int i = 0; i < 4; ++i)
            BindSampler(program_, echoNames[i], 9 + i, echo_[i]);
        // One texel of the 16 x 16 ramp.
        Uniform(program_, "fieldTexel", 1.0f / 16, 1.0f / 16);
        Uniform(program_, "time", 0.0f);
        // 0.12 lies between the grey lumas 0.07 and 0.17 of the input, so the luma-key cases read
        // 0 at x 0.5 and 1 at x 0.7.
        Uniform(program_, "Luma_Key", 0.12f);
    }

    // Reads back RGBA floats row by row; pixel (x, y) starts at index (y * width + x) * 4.
    static std::vector<float> Run(int probeCase, const Vec4& a, const gltest::Target& target) {
        UniformInt(program_, "probeCase", probeCase);
        Uniform(program_, "probeA", a[0], a[1], a[2], a[3]);
        gltest::DrawQuad(program_, target);
        return gltest::ReadTarget(target);
    }
};

GLuint CommonLibrary::program_ = 0;
GLuint CommonLibrary::input_ = 0, CommonLibrary::ramp_ = 0, CommonLibrary::flat_ = 0, CommonLibrary::tube_ = 0,
       CommonLibrary::motion_ = 0, CommonLibrary::cells_ = 0, CommonLibrary::phys_ = 0, CommonLibrary::reveal_ = 0;
GLuint CommonLibrary::echo_[4] = {};
gltest::Target CommonLibrary::point_, CommonLibrary::grid_, CommonLibrary::wide_;

TEST_F(CommonLibrary, FunctionsGiveTheirStatedValues) {
    for (std::size_t i = 0; i < PointCases().size(); ++i) {
        const PointCase& c = PointCases()[i];
        // Uniforms and bindings stay in the program between draws, so every case sets all of its
        // own state before it runs.
        const GLuint field = c.field == Field::Ramp ? ramp_ : c.field == Field::Flat ? flat_ : tube_;
        BindSampler(program_, "maskField", 1, field);
        Uniform(program_, "resolution", c.resolution[0], c.resolution[1]);
        Uniform(program_, "Scope", c.scope);
        Uniform(program_, "Mask_Source", c.maskSource);
        Uniform(program_, "Inertia", c.inertia);
        const std::vector<float> got = Run(int(i), c.a, point_);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], c.expected[k], c.tol) << c.name << ", component " << k;
    }
}

// CPU versions of the hashes, in float like the GPU.
using glslref::Fract;
// Float-by-float copy of the GLSL hash11, so CPU rounding follows the GPU's order of operations.
float Hash11(float p) {
    p = Fract(p * 0.1031f);
    p *= p + 33.33f;
    p *= p + p;
    return Fract(p);
}
struct V3 {
    float x, y, z;
};
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
using glslref::Hash21;
// First step shared by hash22 and hash32: fract of (px, py, px) times (0.1031, 0.1030, 0.0973).
V3 HashQ(float px, float py) {
    return {Fract(px * 0.1031f), Fract(py * 0.1030f), Fract(px * 0.0973f)};
}
void Hash22(float px, float py, float out[2]) {
    V3 q = HashQ(px, py);
    // hash22 pairs q with q.yzx + 33.33, while hash32 pairs it with q.yxz + 33.33.
    const float d = Dot(q, {q.y + 33.33f, q.z + 33.33f, q.x + 33.33f});
    q = {q.x + d, q.y + d, q.z + d};
    out[0] = Fract((q.x + q.y) * q.z);
    out[1] = Fract((q.x + q.z) * q.y);
}
void Hash32(float px, float py, float out[3]) {
    V3 q = HashQ(px, py);
    const float d = Dot(q, {q.y + 33.33f, q.x + 33.33f, q.z + 33.33f});
    q = {q.x + d, q.y + d, q.z + d};
    out[0] = Fract((q.x + q.y) * q.z);
    out[1] = Fract((q.x + q.z) * q.y);
    out[2] = Fract((q.y + q.z) * q.x);
}
// Distance on the unit circle: hashes near 0 and 1 may wrap differently.
float WrapDiff(float a, float b) {
    const float d = std::fabs(a - b);
    return std::min(d, 1.0f - d);
}

TEST_F(CommonLibrary, HashesAndValueNoiseMatchTheirFormulas) {
    const int w = 32, h = 16;
    // The last product of each hash reaches a few thousand, so float rounding
    // differences of GPU and CPU (fused multiply-add) show in the fraction.
    const float tol = 0.02f;
    // The second offset moves the lattice into the hundreds, where the products grow and rounding
    // matters more.
    for (const Vec4 a : {Vec4{0, 0, 0, 0}, Vec4{123, 456, 0, 0}}) {
        const std::vector<float> h1 = Run(1000, a, grid_);
        const std::vector<float> h2 = Run(1001, a, grid_);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Pixel centres lie at x + 0.5, so floor(gl_FragCoord.x) is x.
                const float px = x + a[0], py = y + a[1];
                const float* g1 = &h1[(y * w + x) * 4];
                const float* g2 = &h2[(y * w + x) * 4];
                float e22[2], e32[3];
                Hash22(px, py, e22);
                Hash32(px, py, e32);
                EXPECT_LT(WrapDiff(g1[0], Hash21(px, py)), tol) << "hash21 at " << px << "," << py;
                // hash11's input is x * 1.7 + y + probeA.x, as in branch 1000.
                EXPECT_LT(WrapDiff(g1[1], Hash11(x * 1.7f + y + a[0])), tol) << "hash11 at " << x << "," << y;
                EXPECT_LT(WrapDiff(g1[2], e22[0]), tol) << "hash22.x at " << px << "," << py;
                EXPECT_LT(WrapDiff(g1[3], e22[1]), tol) << "hash22.y at " << px << "," << py;
                for (int k = 0; k < 3; ++k)
                    EXPECT_LT(WrapDiff(g2[k], e32[k]), tol) << "hash32[" << k << "] at " << px << "," << py;
                // Value noise at a cell centre is the mean of its four corner
                // hashes (skipped where a corner hash sits at the 0/1 wrap).
                const float corners[] = {Hash21(px, py), Hash21(px + 1, py), Hash21(px, py + 1),
                                         Hash21(px + 1, py + 1)};
                // A mean of corner hashes cannot be compared modulo 1, so any corner within tol of
                // the wrap skips the check.
                bool nearWrap = false;
                for (float c : corners)
                    nearWrap = nearWrap || c < tol || c > 1.0f - tol;
                if (!nearWrap) {
                    EXPECT_NEAR(g2[3], 0.25f * (corners[0] + corners[1] + corners[2] + corners[3]), tol)
                        << "vnoise at " << px + 0.5f << "," << py + 0.5f;
                }
                // Stops at the first failing pixel, so one mismatch reports once rather than for
                // all 512 pixels of each offset.
                if (HasFailure())
                    return;
            }
    }
}

TEST_F(CommonLibrary, NoiseStaysInRange) {
    const int w = 64, h = 36;
    // The third offset is in the thousands, testing range where coordinates lose precision.
    for (const Vec4 a : {Vec4{0, 0, 0, 0}, Vec4{517.3f, -211.9f, 41.7f, -7.3f}, Vec4{-3000, 2500, 800, 123.4f}}) {
        const std::vector<float> n = Run(1002, a, wide_);
        float lo[4] = {1e9f, 1e9f, 1e9f, 1e9f}, hi[4] = {-1e9f, -1e9f, -1e9f, -1e9f};
        for (int i = 0; i < w * h; ++i)
            for (int k = 0; k < 4; ++k) {
                lo[k] = std::min(lo[k], n[i * 4 + k]);
                hi[k] = std::max(hi[k], n[i * 4 + k]);
            }
        // fbm2 is a convex blend of hashes in 0..1: strictly inside 0..1.
        EXPECT_GE(lo[0], 0.0f);
        EXPECT_LE(hi[0], 1.0f);
        EXPECT_GT(hi[0] - lo[0], 0.3f) << "fbm2 should vary";
        // Simplex noise is about -1..1, fbm3 about 0..1.
        EXPECT_GE(lo[2], -1.05f);
        EXPECT_LE(hi[2], 1.05f);
        EXPECT_GT(hi[2] - lo[2], 0.8f) << "snoise should vary";
        EXPECT_GE(lo[1], -0.025f);
        EXPECT_LE(hi[1], 1.025f);
        EXPECT_GT(hi[1] - lo[1], 0.2f) << "fbm3 should vary";
        // vnoise at lattice points is a hash: in 0..1.
        EXPECT_GE(lo[3], 0.0f);
        // Strictly below 1, since a hash is a fract result.
        EXPECT_LT(hi[3], 1.0f);
    }
}

// CPU versions of the noises in float, in the operation order of the GPU.
using glslref::Fbm2;
using glslref::VNoise;
// x modulo 289 through floor, like the GLSL mod289.
float M289(float x) { return x - std::floor(x * (1.0f / 289.0f)) * 289.0f; }
float Perm(float x) { return M289((x * 34.0f + 1.0f) * x); }
// 3D simplex noise. It skews the input by 1/3 to find the cell, unskews by 1/6, orders the four
// corners by comparing the components of x0, and sums each corner's gradient dot its offset with a
// (0.6 - r²)⁴ falloff, scaled by 42.
float SNoise(const float v[3]) {
    const float C[2] = {1.0f / 6.0f, 1.0f / 3.0f};
    const float s = (v[0] + v[1] + v[2]) * C[1];
    float i[3], x0[3];
    for (int k = 0; k < 3; ++k)
        i[k] = std::floor(v[k] + s);
    const float t = (i[0] + i[1] + i[2]) * C[0];
    for (int k = 0; k < 3; ++k)
        x0[k] = v[k] - i[k] + t;
    // g = step( x0.yzx, x0.xyz ), l = 1 - g, i1 = min( g, l.zxy ), i2 = max( g, l.zxy )
    const float g[3] = {x0[0] >= x0[1] ? 1.0f : 0.0f, x0[1] >= x0[2] ? 1.0f : 0.0f, x0[2] >= x0[0] ? 1.0f : 0.0f};
    const float lzxy[3] = {1.0f - g[2], 1.0f - g[0], 1.0f - g[1]};
    float i1[3], i2[3];
    for (int k = 0; k < 3; ++k) {
        i1[k] = std::min(g[k], lzxy[k]);
        i2[k] = std::max(g[k], lzxy[k]);
    }
    float corner[4][3];
    for (int k = 0; k < 3; ++k) {
        corner[0][k] = x0[k];
        corner[1][k] = x0[k] - i1[k] + C[0];
        corner[2][k] = x0[k] - i2[k] + C[1];
        corner[3][k] = x0[k] - 0.5f;
    }
    for (int k = 0; k < 3; ++k)
        i[k] = M289(i[k]);
    // n is 1/7, so gradients come from a 7 x 7 grid folded onto an octahedron.
    const float n = 0.142857142857f;
    const float nsx = n * 2.0f, nsy = n * 0.5f - 1.0f, nsz = n;
    float sum = 0.0f;
    for (int c = 0; c < 4; ++c) {
        const float oz = c == 0 ? 0.0f : c == 1 ? i1[2] : c == 2 ? i2[2] : 1.0f;
        const float oy = c == 0 ? 0.0f : c == 1 ? i1[1] : c == 2 ? i2[1] : 1.0f;
        const float ox = c == 0 ? 0.0f : c == 1 ? i1[0] : c == 2 ? i2[0] : 1.0f;
        // Permutes z first, then y, then x, matching the GLSL nesting.
        const float p = Perm(Perm(Perm(i[2] + oz) + i[1] + oy) + i[0] + ox);
        // j is p modulo 49, one of the 49 gradient cells.
        const float j = p - 49.0f * std::floor(p * nsz * nsz);
        const float xq = std::floor(j * nsz);
        const float yq = std::floor(j - 7.0f * xq);
        const float x = xq * nsx + nsy, y = yq * nsx + nsy;
        const float h = 1.0f - std::fabs(x) - std::fabs(y);
        const float sh = h <= 0.0f ? -1.0f : 0.0f;
        // Where h <= 0, the point lies outside the octahedron's upper half, and x and y are folded
        // back into it.
        float grad[3] = {x + (std::floor(x) * 2.0f + 1.0f) * sh, y + (std::floor(y) * 2.0f + 1.0f) * sh, h};
        const float r = grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2];
        // Linear approximation of 1 / sqrt(r) near r = 1, used as the gradient's normalising
        // factor.
        const float norm = 1.79284291400159f - 0.85373472095314f * r;
        const float* xc = corner[c];
        float m = std::max(0.6f - (xc[0] * xc[0] + xc[1] * xc[1] + xc[2] * xc[2]), 0.0f);
        m = m * m;
        sum += m * m * norm * (grad[0] * xc[0] + grad[1] * xc[1] + grad[2] * xc[2]);
    }
    return 42.0f * sum;
}
// Four octaves with amplitudes 0.5, 0.25, 0.125 and 0.0625, summing to 0.9375. Dividing by that
// sum maps a ±1 noise to ±1 before the shift to 0..1.
float Fbm3(float px, float py, float pz) {
    float p[3] = {px, py, pz}, sum = 0.0f, a = 0.5f;
    for (int k = 0; k < 4; ++k) {
        sum += a * SNoise(p);
        p[0] = p[0] * 2.02f + 5.1f;
        p[1] = p[1] * 2.02f + 1.7f;
        p[2] = p[2] * 2.02f + 9.3f;
        a *= 0.5f;
    }
    return 0.5f + 0.5f * sum / 0.9375f;
}

TEST_F(CommonLibrary, NoiseMatchesItsFormulas) {
    const int w = 64, h = 36;
    for (const Vec4 a : {Vec4{0, 0, 0, 0}, Vec4{517.3f, -211.9f, 41.7f, -7.3f}}) {
        const std::vector<float> n = Run(1002, a, wide_);
        // Float rounding of GPU and CPU differs where a hash sits at its 0/1
        // wrap or a lattice choice flips: count the pixels that agree.
        int agree[3] = {0, 0, 0};
        double worst[3] = {0, 0, 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Assumes the probe's uv is the pixel centre over the target size.
                const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
                const float sv[3] = {u * 13.0f, v * 13.0f, a[3]};
                const float expected[3] = {Fbm2(u * 23.0f + a[0], v * 23.0f + a[1]), Fbm3(u * 9.0f, v * 9.0f, a[2]),
                                           SNoise(sv)};
                for (int k = 0; k < 3; ++k) {
                    const double d = std::fabs(n[(y * w + x) * 4 + k] - expected[k]);
                    worst[k] = std::max(worst[k], d);
                    // A pixel agrees when it is within 1e-3 of the CPU value; worst records the
                    // largest difference for the failure message.
                    agree[k] += d < 1e-3 ? 1 : 0;
                }
            }
        // fbm2 sums twenty hashes per pixel, so more of its pixels meet a wrap.
        const char* names[3] = {"fbm2", "fbm3", "snoise"};
        // Of 64 * 36 = 2304 pixels, fbm2 needs 2073 to agree and fbm3 and snoise need 2257 each.
        const int needed[3] = {w * h * 90 / 100, w * h * 98 / 100, w * h * 98 / 100};
        for (int k = 0; k < 3; ++k)
            EXPECT_GE(agree[k], needed[k]) << names[k] << " at offset " << a[0] << ", worst " << worst[k];
    }
}

} // namespace
