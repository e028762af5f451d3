// The brand overlay section of the library run on the GPU: text line
// coverage, the logo at explicit mip levels, logo boxes beside text and the
// screen-anchored logo the main wrapper draws when the brand overlay is on.
// One probe effect with the brand overlay compiled in serves every case.
#include "shaders_test_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Vec4 = std::array<float, 4>;
using shaderstest::BindSampler;
using shaderstest::Uniform;
using shaderstest::UniformInt;

// Text coverage, 8 x 8 texels, R8: texel (x, y) holds 4 * (x + 8 y) + 1, so
// every texel is non-zero and tells which one was read.
constexpr int kTextSize = 8;
float Ink(int x, int y) { return float(4 * (x + kTextSize * y) + 1) / 255.0f; }

// Line rows (used u width, v top, v bottom, width in line heights). Lines 0
// and 1 are stored top first (top v below bottom v); row 2 is stale data
// beyond the lines in use.
const float kRows[16][4] = {{0.75f, 0.5f, 1.0f, 3.0f}, {0.5f, 0.0f, 0.5f, 2.0f}, {1.0f, 0.0f, 1.0f, 4.0f}};

// Logo, 8 x 4, rows stored top first, opaque. Level 0 texel (x, y) is
// (32 x, 64 y, 0) / 255; levels 1 to 3 are single colours with red 255 (which
// level 0 never has) so the level that was read shows. Blue is 0 throughout.
constexpr int kLogoW = 8, kLogoH = 4;
Vec4 LogoTexel(int x, int y) { return {32.0f * x / 255.0f, 64.0f * y / 255.0f, 0.0f, 1.0f}; }
const Vec4 kLogoLevel[4] = {{}, {1, 1, 0, 1}, {1, 0, 0, 1}, {1, 128.0f / 255.0f, 0, 1}};

Vec4 Scaled(Vec4 v, float k) { return {v[0] * k, v[1] * k, v[2] * k, v[3] * k}; }

struct BrandState {
    int lines = 2;
    Vec4 logoInfo = {1, 2, 1, 1}; // loaded, aspect, placement, opacity
    Vec4 logoPos = {0, 0, 1, 4};  // offset, size, height in pixels
    std::array<float, 2> resolution = {64, 36};
};

// One probe: a vec4 GLSL expression over probeA and the library, evaluated at
// the centre of a 1x1 target. The wrapper's screen logo runs after it, so the
// cases use placements below 2 or top left (2), which keeps clear of the
// centre of the picture.
struct PointCase {
    const char* name;
    const char* expr;
    Vec4 expected;
    BrandState state = {};
    Vec4 a = {0, 0, 0, 0};
    float tol = 1e-6f;
};

BrandState Lines(int n) {
    BrandState s;
    s.lines = n;
    return s;
}
BrandState Logo(Vec4 info, Vec4 pos = {0, 0, 1, 4}) {
    BrandState s;
    s.logoInfo = info;
    s.logoPos = pos;
    return s;
}

// Line 0 drawn at org (0.5, 0.2) with height 0.1: q (1.25, 0.375) is at P
// (0.625, 0.2375) and reads texel (2, 6).
#define ORG "vec2( 0.5, 0.2 ), 0.1"
// The logo beside a text line at (1.0, 0.3), 0.2 high, size 0.6 (logo 0.15
// high, 0.3 wide), gap 0.3 + 0.35 * 0.2 = 0.37, offset (0.05, -0.1) * 3 * 0.2:
// box from (0.66, 0.265) to (0.96, 0.415). After a text 0.5 wide: from x 1.6.
#define TXT "vec2( 1.0, 0.3 ), 0.2"
const Vec4 kBesideInfo = {1, 2, 1, 1}, kBesidePos = {0.05f, -0.1f, 0.6f, 1};

const std::vector<PointCase>& PointCases() {
    static const std::vector<PointCase> cases = {
        {"brandW in and out of range", "vec4( brandW( 0 ), brandW( 1 ), brandW( 2 ), brandW( -1 ) )", {3, 2, 0, 0}},
        {"brandInk reads the texel under q",
         "vec4( brandInk( 0, vec2( 1.25, 0.375 ) ), brandInk( 1, vec2( 1.75, 0.875 ) ), "
         "brandInk( 0, vec2( 2.999, 0.375 ) ), brandInk( 1, vec2( 0.1, 0.125 ) ) )",
         {Ink(2, 6), Ink(3, 0), Ink(5, 6), Ink(0, 3)}},
        {"brandInk is 0 outside the line box",
         "vec4( brandInk( 0, vec2( 3.001, 0.375 ) ), brandInk( 0, vec2( -0.001, 0.375 ) ), "
         "brandInk( 0, vec2( 1.25, 1.001 ) ), brandInk( 0, vec2( 1.25, -0.001 ) ) )",
         {0, 0, 0, 0}},
        {"brandInk for k = brandLines and k below 0 is 0",
         "vec4( brandInk( 2, vec2( 1.25, 0.5625 ) ), brandInk( int( probeA.x ), vec2( 1.25, 0.5625 ) ), "
         "brandInk( -1, vec2( 1.25, 0.5625 ) ), brandW( int( probeA.x ) ) )",
         {0, 0, 0, 0}, Lines(2), {2, 0, 0, 0}},
        {"the same row counts once it is in use",
         "vec4( brandInk( 2, vec2( 1.25, 0.5625 ) ), brandInk( int( probeA.x ), vec2( 1.25, 0.5625 ) ), "
         "brandW( 2 ), 0.0 )",
         {Ink(2, 3), Ink(2, 3), 4, 0}, Lines(3), {2, 0, 0, 0}},
        {"a line count above 16 reads nothing beyond the rows",
         "vec4( brandInk( int( probeA.x ), vec2( 0.5 ) ), brandW( int( probeA.x ) ), brandW( 0 ), "
         "brandInk( 0, vec2( 1.25, 0.375 ) ) )",
         {0, 0, 3, Ink(2, 6)}, Lines(20), {17, 0, 0, 0}},
        {"brandText, brandL, brandR and brandC place the line",
         "vec4( brandText( 0, vec2( 0.625, 0.2375 ), " ORG " ), brandL( 0, vec2( 0.625, 0.2375 ), " ORG " ), "
         "brandR( 0, vec2( 0.325, 0.2375 ), " ORG " ), brandC( 0, vec2( 0.475, 0.2375 ), " ORG " ) )",
         {Ink(2, 6), Ink(2, 6), Ink(2, 6), Ink(2, 6)}},
        {"brandR ends at org and brandC spans half the width each side",
         "vec4( brandR( 0, vec2( 0.501, 0.2375 ), " ORG " ), brandR( 0, vec2( 0.499, 0.2375 ), " ORG " ), "
         "brandC( 0, vec2( 0.651, 0.2375 ), " ORG " ), brandC( 0, vec2( 0.349, 0.2375 ), " ORG " ) )",
         {0, Ink(5, 6), 0, 0}},
        {"brandLB widens the line to the left for b above 0 only",
         "vec4( brandLB( 0, vec2( 0.495, 0.2375 ), " ORG ", 1.0 ), brandLB( 0, vec2( 0.495, 0.2375 ), " ORG ", 0.0 ), "
         "brandLB( 0, vec2( 0.495, 0.2375 ), " ORG ", -1.0 ), brandLB( 0, vec2( 0.805, 0.2375 ), " ORG ", 1.0 ) )",
         {Ink(0, 6), 0, 0, 0}},
        {"brandRB widens the line to the right for b above 0 only",
         "vec4( brandRB( 0, vec2( 0.505, 0.2375 ), " ORG ", 1.0 ), brandR( 0, vec2( 0.505, 0.2375 ), " ORG " ), "
         "brandRB( 0, vec2( 0.505, 0.2375 ), " ORG ", 0.0 ), brandRB( 0, vec2( 0.195, 0.2375 ), " ORG ", 1.0 ) )",
         {Ink(5, 6), 0, 0, 0}},
        {"bold keeps the larger of the plain and shifted coverage",
         "vec4( brandLB( 0, vec2( 0.625, 0.2375 ), " ORG ", 4.0 ), brandRB( 0, vec2( 0.325, 0.2375 ), " ORG ", 4.0 ), "
         "brandLB( 0, vec2( 0.795, 0.2375 ), " ORG ", 1.0 ), brandRB( 0, vec2( 0.205, 0.2375 ), " ORG ", 1.0 ) )",
         {Ink(3, 6), Ink(2, 6), Ink(5, 6), Ink(0, 6)}},

        {"logo with text", "vec4( brandHasLogo(), brandWithText(), brandLogoAsp(), brandLogoGap( 0.2 ) )",
         {1, 1, 2, 0.37f}, Logo({1, 2, 1, 1}, {0, 0, 0.6f, 4}), {}, 1e-6f},
        {"placement 1.4 and 0.6 round to with text",
         "vec4( brandHasLogo(), brandWithText(), brandLogoAsp(), brandLogoGap( 0.2 ) )", {1, 1, 2, 0.37f},
         Logo({1, 2, 1.4f, 1}, {0, 0, 0.6f, 4})},
        {"placement 0.6 rounds to with text", "vec4( brandWithText() )", {1, 1, 1, 1}, Logo({1, 2, 0.6f, 1})},
        {"a screen placement has no gap", "vec4( brandHasLogo(), brandWithText(), brandLogoAsp(), brandLogoGap( 0.2 ) )",
         {1, 0, 2, 0}, Logo({1, 2, 2, 1}, {0, 0, 0.6f, 4})},
        {"no logo loaded", "vec4( brandHasLogo(), brandWithText(), brandLogoAsp(), brandLogoGap( 0.2 ) )",
         {0, 0, 2, 0}, Logo({0.4f, 2, 1, 1}, {0, 0, 0.6f, 4})},
        {"brandLogoAsp never below 0.05, also in the gap",
         "vec4( brandLogoAsp(), brandLogoGap( 0.2 ), 0.0, 0.0 )", {0.05f, 0.0775f, 0, 0},
         Logo({1, 0.01f, 1, 1}, {0, 0, 0.6f, 4})},
        {"brandLogoAsp of 0", "vec4( brandLogoAsp() )", {0.05f, 0.05f, 0.05f, 0.05f}, Logo({1, 0, 1, 1})},
        {"brandLogoAsp of a negative aspect", "vec4( brandLogoAsp() )", {0.05f, 0.05f, 0.05f, 0.05f},
         Logo({1, -3, 1, 1})},

        {"brandLogoPML flips rows and applies the opacity", "brandLogoPML( vec2( 0.3125, 0.875 ), 0.0 )",
         Scaled(LogoTexel(2, 0), 0.5f), Logo({1, 2, 1, 0.5f})},
        {"brandLogoPML at the bottom right", "brandLogoPML( vec2( 0.9375, 0.125 ), 0.0 )",
         Scaled(LogoTexel(7, 3), 0.5f), Logo({1, 2, 1, 0.5f})},
        {"brandLogoPM reads level 0", "brandLogoPM( vec2( 0.9375, 0.125 ) )", LogoTexel(7, 3)},
        {"brandLogoPML is 0 outside the box",
         "vec4( length( brandLogoPML( vec2( 1.001, 0.5 ), 0.0 ) ), length( brandLogoPML( vec2( -0.001, 0.5 ), 0.0 ) ), "
         "length( brandLogoPML( vec2( 0.5, 1.001 ), 0.0 ) ), length( brandLogoPML( vec2( 0.5, -0.001 ), 0.0 ) ) )",
         {0, 0, 0, 0}},
        {"brandLogoPML without a logo", "brandLogoPML( vec2( 0.5 ), 0.0 )", {0, 0, 0, 0}, Logo({0, 2, 1, 1})},
        {"brandLogoPML reads the mip level it is given", "brandLogoPML( vec2( 0.5 ), probeA.x )", kLogoLevel[1],
         {}, {1, 0, 0, 0}},
        {"brandLogoPML at level 3", "brandLogoPML( vec2( 0.5 ), probeA.x )", Scaled(kLogoLevel[3], 0.25f),
         Logo({1, 2, 1, 0.25f}), {3, 0, 0, 0}},
        {"brandLogoLod", "vec4( brandLogoLod( 1.0 ), brandLogoLod( 0.5 ), brandLogoLod( 8.0 ), brandLogoLod( 0.0 ) )",
         {2, 3, 0, 7.169925f}, Logo({1, 2, 1, 1}, {0, 0, 1, 144}), {}, 1e-5f},
        {"brandLogoLod with no logo height", "vec4( brandLogoLod( 0.001 ), brandLogoLod( 1.0 ), 0.0, 0.0 )",
         {0, 0, 0, 0}, Logo({1, 2, 1, 1}, {0, 0, 1, 0})},
        {"brandLogoAt picks the level for its height on screen",
         "vec4( brandLogoAt( vec2( 0.5, 0.5 ), vec2( 0.0 ), 1.0 ).rg, brandLogoAt( vec2( 0.25 ), vec2( 0.0 ), 0.5 ).rg )",
         {kLogoLevel[2][0], kLogoLevel[2][1], kLogoLevel[3][0], kLogoLevel[3][1]}, Logo({1, 2, 1, 1}, {0, 0, 1, 144})},
        {"brandLogoAt box is h high and h * aspect wide",
         "vec4( brandLogoAt( vec2( 0.198, 0.05 ), vec2( 0.0 ), 0.1 ).a, brandLogoAt( vec2( 0.202, 0.05 ), vec2( 0.0 ), 0.1 ).a, "
         "brandLogoAt( vec2( 0.1, 0.098 ), vec2( 0.0 ), 0.1 ).a, brandLogoAt( vec2( 0.1, 0.102 ), vec2( 0.0 ), 0.1 ).a )",
         {1, 0, 1, 0}},

        {"brandLogoBeside corners",
         "vec4( brandLogoBeside( vec2( 0.662, 0.267 ), " TXT " ).g, brandLogoBeside( vec2( 0.958, 0.413 ), " TXT " ).r, "
         "brandLogoBeside( vec2( 0.658, 0.3 ), " TXT " ).a, brandLogoBeside( vec2( 0.962, 0.3 ), " TXT " ).a )",
         {LogoTexel(0, 3)[1], LogoTexel(7, 0)[0], 0, 0}, Logo(kBesideInfo, kBesidePos)},
        {"brandLogoBeside top and bottom",
         "vec4( brandLogoBeside( vec2( 0.8, 0.263 ), " TXT " ).a, brandLogoBeside( vec2( 0.8, 0.417 ), " TXT " ).a, "
         "brandLogoBeside( vec2( 0.8, 0.267 ), " TXT " ).a, brandLogoBeside( vec2( 0.8, 0.413 ), " TXT " ).a )",
         {0, 0, 1, 1}, Logo(kBesideInfo, kBesidePos)},
        {"brandLogoAfter corners",
         "vec4( brandLogoAfter( vec2( 1.602, 0.267 ), " TXT ", 0.5 ).g, brandLogoAfter( vec2( 1.898, 0.413 ), " TXT ", 0.5 ).r, "
         "brandLogoAfter( vec2( 1.598, 0.3 ), " TXT ", 0.5 ).a, brandLogoAfter( vec2( 1.902, 0.3 ), " TXT ", 0.5 ).a )",
         {LogoTexel(0, 3)[1], LogoTexel(7, 0)[0], 0, 0}, Logo(kBesideInfo, kBesidePos)},
        {"beside and after only with text",
         "vec4( length( brandLogoBeside( vec2( 0.8, 0.34 ), " TXT " ) ), "
         "length( brandLogoAfter( vec2( 1.75, 0.34 ), " TXT ", 0.5 ) ), 0.0, 0.0 )",
         {0, 0, 0, 0}, Logo({1, 2, 2, 1}, kBesidePos)},
        {"brandScreen with text placement returns c", "brandScreen( probeA, vec2( 0.5 ) )", {0.1f, 0.2f, 0.3f, 0.6f},
         Logo({1, 2, 1, 1}), {0.1f, 0.2f, 0.3f, 0.6f}},
    };
    return cases;
}
#undef ORG
#undef TXT

constexpr int kScreenCase = 1000;

std::string ProbeCode() {
    std::ostringstream code;
    code << "// The probe mentions inertia so that no generic displacement moves i_uv.\n"
            "uniform int probeCase;\n"
            "uniform vec4 probeA;\n"
            "void main()\n"
            "{\n"
            "    vec4 r = vec4( 0.0 );\n";
    for (std::size_t i = 0; i < PointCases().size(); ++i)
        code << "    if ( probeCase == " << i << " ) r = " << PointCases()[i].expr << ";\n";
    code << "    if ( probeCase == " << kScreenCase << " ) r = probeA; // the wrapper draws the screen logo over it\n"
         << "    fragColor = r;\n"
            "}\n";
    return code.str();
}

GLuint CreateTextTexture() {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < kTextSize; ++y)
        for (int x = 0; x < kTextSize; ++x)
            bytes.push_back(uint8_t(4 * (x + kTextSize * y) + 1));
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kTextSize, kTextSize, 0, GL_RED, GL_UNSIGNED_BYTE, bytes.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

GLuint CreateLogoTexture() {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int level = 0, w = kLogoW, h = kLogoH; level < 4; ++level, w = std::max(w / 2, 1), h = std::max(h / 2, 1)) {
        std::vector<uint8_t> bytes;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Vec4 c = level == 0 ? LogoTexel(x, y) : kLogoLevel[level];
                for (float v : c)
                    bytes.push_back(uint8_t(std::lround(v * 255.0f)));
            }
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 3);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

class BrandOverlay : public GlTest {
protected:
    static GLuint program_, plain_, text_, logo_;
    static gltest::Target point_, screen_;

    static GLuint BuildProbe(bool brand) {
        qel::AssemblyOptions o;
        o.brand = brand;
        const qel::AssembledPrograms p = qel::AssembleEffectPrograms(ProbeCode(), o);
        EXPECT_FALSE(p.genericInertia);
        return shaderstest::CompileAssembled(p.effect);
    }

    static void SetUpTestSuite() {
        if (!gltest::EnsureContext())
            return;
        program_ = BuildProbe(true);
        plain_ = BuildProbe(false);
        text_ = CreateTextTexture();
        logo_ = CreateLogoTexture();
        point_ = gltest::CreateTarget(1, 1, GL_RGBA32F);
        screen_ = gltest::CreateTarget(64, 36, GL_RGBA32F);
    }

    static void TearDownTestSuite() {
        for (GLuint* p : {&program_, &plain_}) {
            if (*p)
                glDeleteProgram(*p);
            *p = 0;
        }
        for (GLuint* t : {&text_, &logo_}) {
            if (*t)
                glDeleteTextures(1, t);
            *t = 0;
        }
        gltest::DeleteTarget(point_);
        gltest::DeleteTarget(screen_);
    }

    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(program_, 0u) << "the probe with the brand overlay did not build";
        ASSERT_NE(plain_, 0u) << "the probe without the brand overlay did not build";
    }

    // Units past the engine's (0 to 12) for the kit's two textures.
    static void Apply(GLuint program, const BrandState& s) {
        BindSampler(program, "brandTex", 13, text_);
        BindSampler(program, "brandLogo", 14, logo_);
        glUseProgram(program);
        glUniform4fv(glGetUniformLocation(program, "brandRow"), 16, &kRows[0][0]);
        UniformInt(program, "brandLines", s.lines);
        Uniform(program, "brandLogoInfo", s.logoInfo[0], s.logoInfo[1], s.logoInfo[2], s.logoInfo[3]);
        Uniform(program, "brandLogoPos", s.logoPos[0], s.logoPos[1], s.logoPos[2], s.logoPos[3]);
        Uniform(program, "resolution", s.resolution[0], s.resolution[1]);
    }

    static std::vector<float> Run(GLuint program, int probeCase, const Vec4& a, const gltest::Target& target) {
        UniformInt(program, "probeCase", probeCase);
        Uniform(program, "probeA", a[0], a[1], a[2], a[3]);
        gltest::DrawQuad(program, target);
        return gltest::ReadTarget(target);
    }
};

GLuint BrandOverlay::program_ = 0, BrandOverlay::plain_ = 0, BrandOverlay::text_ = 0, BrandOverlay::logo_ = 0;
gltest::Target BrandOverlay::point_, BrandOverlay::screen_;

TEST_F(BrandOverlay, FunctionsGiveTheirStatedValues) {
    for (std::size_t i = 0; i < PointCases().size(); ++i) {
        const PointCase& c = PointCases()[i];
        Apply(program_, c.state);
        const std::vector<float> got = Run(program_, int(i), c.a, point_);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], c.expected[k], c.tol) << c.name << ", component " << k;
    }
}

// The screen logo over the background c = (0.1, 0.2, 0.3, 0.6) at opacity
// 0.5 on a 64 x 36 picture (P space 1.7778 wide, 36 pixels per unit). Inside
// the box blue is 0.15 and alpha 0.8 (the logo has no blue and is opaque);
// everything else keeps c exactly. The box is given in P space, worked out by
// hand: size s gives height 0.16 s, margin 0.045.
struct ScreenCase {
    const char* name;
    float placement, aspect, size, offX, offY;
    float x0, y0, w, h;  // expected box; w 0 for no logo at all
    bool cornerTexels;   // the corner pixels fall in the logo's corner texels
};

const ScreenCase kScreenCases[] = {
    {"top left", 2, 2, 1, 0, 0, 0.045f, 0.795f, 0.32f, 0.16f, true},
    {"top right", 3, 2, 1, 0, 0, 1.4127778f, 0.795f, 0.32f, 0.16f, true},
    {"bottom left", 4, 2, 1, 0, 0, 0.045f, 0.045f, 0.32f, 0.16f, true},
    {"bottom right", 5, 2, 1, 0, 0, 1.4127778f, 0.045f, 0.32f, 0.16f, true},
    {"centred", 6, 2, 1, 0, 0, 0.7288889f, 0.42f, 0.32f, 0.16f, true},
    {"placements above 6 are centred", 9, 2, 1, 0, 0, 0.7288889f, 0.42f, 0.32f, 0.16f, true},
    {"centred with an offset in screen fractions", 6, 2, 1, 0.1f, -0.05f, 0.9066667f, 0.37f, 0.32f, 0.16f, true},
    {"top left at size 0.75", 2, 2, 0.75f, 0, 0, 0.045f, 0.835f, 0.24f, 0.12f, true},
    // 3.2 wide at size 1: shrunk to 0.92 of the screen width, height to match.
    {"very wide logo", 6, 20, 1, 0, 0, 0.0711111f, 0.4591111f, 1.6355556f, 0.0817778f, false},
    {"with text draws nothing on screen", 1, 2, 1, 0, 0, 0, 0, 0, 0, false},
    {"no placement", 0, 2, 1, 0, 0, 0, 0, 0, 0, false},
};

// Pixel columns (or rows) whose centres lie in [lo, hi] (P units, 36 per unit).
std::array<int, 2> PixelSpan(float lo, float hi) {
    // Centres on an edge would make the case depend on rounding.
    for (float e : {lo, hi})
        EXPECT_GT(std::fabs(std::fmod(e * 36.0f, 1.0f) - 0.5f), 0.01f) << "edge " << e << " on a pixel centre";
    return {int(std::ceil(lo * 36.0f - 0.5f)), int(std::floor(hi * 36.0f - 0.5f))};
}

TEST_F(BrandOverlay, ScreenLogoPlacementSizeAndCompositing) {
    const Vec4 c = {0.1f, 0.2f, 0.3f, 0.6f};
    for (const ScreenCase& s : kScreenCases) {
        BrandState st;
        st.logoInfo = {1, s.aspect, s.placement, 0.5f};
        st.logoPos = {s.offX, s.offY, s.size, 4};
        Apply(program_, st);
        const std::vector<float> got = Run(program_, kScreenCase, c, screen_);
        const bool drawn = s.w > 0;
        const auto xs = drawn ? PixelSpan(s.x0, s.x0 + s.w) : std::array<int, 2>{1, 0};
        const auto ys = drawn ? PixelSpan(s.y0, s.y0 + s.h) : std::array<int, 2>{1, 0};
        int bad = 0, left = 64, right = -1;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x) {
                const float* px = &got[(y * 64 + x) * 4];
                const bool inside = x >= xs[0] && x <= xs[1] && y >= ys[0] && y <= ys[1];
                if (px[2] != c[2] || px[3] != c[3]) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
                const bool ok = inside ? std::fabs(px[2] - 0.15f) < 1e-6f && std::fabs(px[3] - 0.8f) < 1e-6f
                                       : px[0] == c[0] && px[1] == c[1] && px[2] == c[2] && px[3] == c[3];
                if (!ok && ++bad <= 3)
                    ADD_FAILURE() << s.name << ": pixel (" << x << ", " << y << ") " << (inside ? "inside" : "outside")
                                  << " reads " << px[0] << ", " << px[1] << ", " << px[2] << ", " << px[3];
            }
        EXPECT_EQ(bad, 0) << s.name;
        if (!drawn)
            continue;
        // Top left pixel of the box shows texel (0, 0) (rows stored top
        // first), bottom right texel (7, 3); logo at opacity 0.5 over c.
        if (s.cornerTexels) {
            const float* tl = &got[(ys[1] * 64 + xs[0]) * 4];
            const float* br = &got[(ys[0] * 64 + xs[1]) * 4];
            const Vec4 t0 = LogoTexel(0, 0), t1 = LogoTexel(7, 3);
            for (int k = 0; k < 2; ++k) {
                EXPECT_NEAR(tl[k], 0.5f * t0[k] + 0.5f * c[k], 1e-6f) << s.name << " top left, channel " << k;
                EXPECT_NEAR(br[k], 0.5f * t1[k] + 0.5f * c[k], 1e-6f) << s.name << " bottom right, channel " << k;
            }
        }
        if (s.aspect > 10) {
            // Measured from the picture: 0.92 of 64 pixels, to a pixel.
            EXPECT_NEAR(right - left + 1, 0.92 * 64, 1.0) << s.name;
            EXPECT_NEAR(0.5 * (left + right + 1), 32.0, 0.5) << s.name << " is centred";
        }
    }
}

TEST_F(BrandOverlay, WithoutTheOverlayTheWrapperDrawsNoLogo) {
    // The library's functions are there in every program; only the wrapper's
    // screen logo depends on the switch.
    const Vec4 c = {0.1f, 0.2f, 0.3f, 0.6f};
    BrandState st;
    st.logoInfo = {1, 2, 6, 1};
    Apply(plain_, st);
    const std::vector<float> got = Run(plain_, kScreenCase, c, screen_);
    int changed = 0;
    for (std::size_t i = 0; i < got.size(); i += 4)
        changed += got[i] != c[0] || got[i + 1] != c[1] || got[i + 2] != c[2] || got[i + 3] != c[3];
    EXPECT_EQ(changed, 0);
    // The same functions run in this program.
    const PointCase& ink = PointCases()[1];
    Apply(plain_, ink.state);
    const std::vector<float> v = Run(plain_, 1, ink.a, point_);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(v[k], ink.expected[k], 1e-6f) << k;
}

} // namespace
