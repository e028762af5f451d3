// The common shader library run on the GPU: each function with a stated
// result is evaluated in a probe effect (assembled like any effect, so the
// safe-call rewrite applies) and read back from a float target.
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

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

enum class Field { Ramp, Flat, Tube };

// One probe: `expr` (a vec4 GLSL expression over uv, probeA and the library)
// evaluated at the centre of a 1x1 target with the given uniforms.
struct PointCase {
    const char* name;
    const char* expr;
    Vec4 expected;
    float tol = 1e-5f;
    Vec4 a = {0, 0, 0, 0};
    Field field = Field::Ramp;
    std::array<float, 2> resolution = {64, 36};
    float scope = 1.0f;      // "Person"
    float maskSource = 0.0f; // "Alpha (QelAlpha)"
    float inertia = 1.0f;
};

// Input pixels (premultiplied), sampled at x = 0.1, 0.3, 0.5, 0.7, 0.9:
// alpha 1e-5; half-transparent orange; opaque grey of luma 0.07 and 0.17;
// transparent with a colour.
const float kInputPixels[] = {1e-5f, 1e-5f, 0.0f,  1e-5f, 0.25f, 0.1f,  0.0f,  0.5f, 0.07f, 0.07f,
                              0.07f, 1.0f,  0.17f, 0.17f, 0.17f, 1.0f,  1.0f,  1.0f, 1.0f,  0.0f};

double RimTubeFlatColour(double gloss) {
    // rimTube3 on a field at its centre level with no lumps: N = (0, 0, 1).
    const double len = std::sqrt(0.4 * 0.4 + 0.6 * 0.6 + 0.7 * 0.7);
    const double df = 0.7 / len;
    const double sp = std::pow(df, 20.0 + 60.0 * gloss);
    return 1.0 * (0.45 + 0.7 * df) + sp * (0.4 + gloss);
}

const std::vector<PointCase>& PointCases() {
    static const float rim = float(RimTubeFlatColour(0.5));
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
    };
    return cases;
}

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

class CommonLibrary : public GlTest {
protected:
    static GLuint program_;
    static GLuint input_, ramp_, flat_, tube_, motion_, cells_, phys_, reveal_;
    static GLuint echo_[4];
    static gltest::Target point_, grid_, wide_;

    static void SetUpTestSuite() {
        if (!gltest::EnsureContext())
            return;
        const qel::AssembledPrograms p = qel::AssembleEffectPrograms(ProbeCode(), {});
        ASSERT_FALSE(p.genericInertia);
        program_ = shaderstest::CompileAssembled(p.effect);

        input_ = gltest::CreateTexture(5, 1, GL_RGBA32F, kInputPixels);
        std::vector<float> ramp;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const float u = (x + 0.5f) / 16, v = (y + 0.5f) / 16;
                ramp.insert(ramp.end(), {u, 0.5f * v, u, v});
            }
        ramp_ = gltest::CreateTexture(16, 16, GL_RGBA32F, ramp.data(), GL_LINEAR);
        flat_ = shaderstest::SolidTexture(1.0f, 1.0f, 0.99f, 0.5f);
        tube_ = shaderstest::SolidTexture(1.0f, 1.0f, 0.57f, 0.5f); // 0.5 + 0.2 * inset 0.35
        motion_ = shaderstest::SolidTexture(0.3f, 0.6f, 0.9f, 1.0f);
        std::vector<float> cells;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                cells.insert(cells.end(), {float(x + 10 * y), 0, 0, 1});
        cells_ = gltest::CreateTexture(4, 2, GL_RGBA32F, cells.data(), GL_LINEAR);
        phys_ = shaderstest::SolidTexture(0.1f, 0.2f, 0.01f, -0.02f);
        reveal_ = shaderstest::SolidTexture(0, 0, 0, 0);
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
        program_ = 0;
    }

    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(program_, 0u) << "the probe program did not build";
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
        Uniform(program_, "fieldTexel", 1.0f / 16, 1.0f / 16);
        Uniform(program_, "time", 0.0f);
        Uniform(program_, "Luma_Key", 0.12f);
    }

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
float Fract(float x) { return x - std::floor(x); }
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
float Hash21(float px, float py) {
    V3 q{Fract(px * 0.1031f), Fract(py * 0.1031f), Fract(px * 0.1031f)};
    const float d = Dot(q, {q.y + 33.33f, q.z + 33.33f, q.x + 33.33f});
    q = {q.x + d, q.y + d, q.z + d};
    return Fract((q.x + q.y) * q.z);
}
V3 HashQ(float px, float py) {
    return {Fract(px * 0.1031f), Fract(py * 0.1030f), Fract(px * 0.0973f)};
}
void Hash22(float px, float py, float out[2]) {
    V3 q = HashQ(px, py);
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
    for (const Vec4 a : {Vec4{0, 0, 0, 0}, Vec4{123, 456, 0, 0}}) {
        const std::vector<float> h1 = Run(1000, a, grid_);
        const std::vector<float> h2 = Run(1001, a, grid_);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float px = x + a[0], py = y + a[1];
                const float* g1 = &h1[(y * w + x) * 4];
                const float* g2 = &h2[(y * w + x) * 4];
                float e22[2], e32[3];
                Hash22(px, py, e22);
                Hash32(px, py, e32);
                EXPECT_LT(WrapDiff(g1[0], Hash21(px, py)), tol) << "hash21 at " << px << "," << py;
                EXPECT_LT(WrapDiff(g1[1], Hash11(x * 1.7f + y + a[0])), tol) << "hash11 at " << x << "," << y;
                EXPECT_LT(WrapDiff(g1[2], e22[0]), tol) << "hash22.x at " << px << "," << py;
                EXPECT_LT(WrapDiff(g1[3], e22[1]), tol) << "hash22.y at " << px << "," << py;
                for (int k = 0; k < 3; ++k)
                    EXPECT_LT(WrapDiff(g2[k], e32[k]), tol) << "hash32[" << k << "] at " << px << "," << py;
                // Value noise at a cell centre is the mean of its four corner
                // hashes (skipped where a corner hash sits at the 0/1 wrap).
                const float corners[] = {Hash21(px, py), Hash21(px + 1, py), Hash21(px, py + 1),
                                         Hash21(px + 1, py + 1)};
                bool nearWrap = false;
                for (float c : corners)
                    nearWrap = nearWrap || c < tol || c > 1.0f - tol;
                if (!nearWrap) {
                    EXPECT_NEAR(g2[3], 0.25f * (corners[0] + corners[1] + corners[2] + corners[3]), tol)
                        << "vnoise at " << px + 0.5f << "," << py + 0.5f;
                }
                if (HasFailure())
                    return;
            }
    }
}

TEST_F(CommonLibrary, NoiseStaysInRange) {
    const int w = 64, h = 36;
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
        EXPECT_LT(hi[3], 1.0f);
    }
}

} // namespace
