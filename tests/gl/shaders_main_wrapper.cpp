// The main wrapper of the effect program on the GPU: generic inertia
// displacement (from the smoothed displacement field the engine binds), the
// studio 3D threshold and look, and the motion reveal, with the fields bound
// and the uniforms set as the engine does.
#include "glsl_reference.h"
#include "shaders_test_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using shaderstest::BindSampler;
using shaderstest::Uniform;
using shaderstest::UniformInt;

// Mode 0 writes the coordinate the effect reads as i_uv; mode 1 a colour;
// mode 2 the undisplaced coordinate fxUV0.
const char* const kFixtureEffect =
    "uniform int fixtureMode;\n"
    "uniform vec4 fixtureColor;\n"
    "void main()\n"
    "{\n"
    "    if ( fixtureMode == 0 ) fragColor = vec4( i_uv, 0.0, 1.0 );\n"
    "    else if ( fixtureMode == 2 ) fragColor = vec4( fxUV0, 0.0, 1.0 );\n"
    "    else fragColor = safePM( fixtureColor );\n"
    "}\n";

// The same effect, but its code mentions bodyVel: it handles body motion
// itself, so the wrapper must not displace it.
const std::string kSelfMovingEffect = std::string("// follows bodyVel on its own\n") + kFixtureEffect;

struct V3 {
    double x, y, z;
};
V3 Norm(V3 v) {
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

// The studio 3D look of an opaque colour on a flat mask field whose large
// blur is 1 (no relief, no rim, shadow hidden under the opaque colour).
std::array<double, 3> Studio3DOnFlatField(const std::array<double, 3>& c, double studio, double velX, double velY) {
    const double relief = 0.9 * studio;
    const double bvx = velX * 1.6, bvy = velY * 1.6;
    const V3 lk = Norm({-0.45 - 0.5 * bvx, 0.62 - 0.5 * bvy, 0.62});
    const V3 lf = Norm({0.5, -0.3, 0.8});
    const double dk = std::max(lk.z, 0.0);
    const double df = std::max(lf.z, 0.0);
    const V3 hk = Norm({lk.x, lk.y, lk.z + 1.0});
    const double coat = std::pow(hk.z, 110.0), broad = std::pow(hk.z, 14.0);
    const double key[3] = {1.0, 0.96, 0.9}, fill[3] = {0.75, 0.85, 1.0}, specular[3] = {1.0, 0.97, 0.92};
    double lit[3];
    for (int k = 0; k < 3; ++k) {
        lit[k] = c[k] * (key[k] * dk + fill[k] * df * 0.28 + 0.4) + specular[k] * (0.95 * coat + 0.18 * broad);
        lit[k] = 1.0 - std::exp(-1.7 * lit[k]);
    }
    const double y = 0.299 * lit[0] + 0.587 * lit[1] + 0.114 * lit[2];
    const double m = std::clamp(1.1 * relief, 0.0, 1.0);
    std::array<double, 3> out{};
    for (int k = 0; k < 3; ++k)
        out[k] = c[k] + (y + (lit[k] - y) * 1.18 - c[k]) * m;
    return out;
}

class MainWrapper : public GlTest {
protected:
    static GLuint program_, selfMoving_;
    static GLuint flatField_, input_, reveal_, zero_;
    static gltest::Target target_;

    static void SetUpTestSuite() {
        if (!gltest::EnsureContext())
            return;
        qel::AssemblyOptions options;
        options.make3D = true;
        options.engineMotion = true;
        const qel::AssembledPrograms a = qel::AssembleEffectPrograms(kFixtureEffect, options);
        const qel::AssembledPrograms b = qel::AssembleEffectPrograms(kSelfMovingEffect, options);
        ASSERT_TRUE(a.genericInertia);
        ASSERT_FALSE(b.genericInertia);
        program_ = shaderstest::CompileAssembled(a.effect);
        selfMoving_ = shaderstest::CompileAssembled(b.effect);
        flatField_ = shaderstest::SolidTexture(1.0f, 1.0f, 1.0f, 0.5f);
        input_ = shaderstest::SolidTexture(0.8f, 0.0f, 0.0f, 1.0f);
        const float reveal[] = {0.0f, 0, 0, 1, 0.01f, 0, 0, 1, 0.2f, 0, 0, 1, 0.5f, 0, 0, 1, 0.9f, 0, 0, 1};
        reveal_ = gltest::CreateTexture(5, 1, GL_RGBA32F, reveal);
        zero_ = shaderstest::SolidTexture(0, 0, 0, 0);
        target_ = gltest::CreateTarget(5, 4, GL_RGBA32F);
    }

    static void TearDownTestSuite() {
        for (GLuint p : {program_, selfMoving_})
            if (p)
                glDeleteProgram(p);
        program_ = selfMoving_ = 0;
    }

    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(program_, 0u);
        ASSERT_NE(selfMoving_, 0u);
    }

    // Binds the fields and sets the uniforms of one draw; physics holds the
    // body velocity (rg) and spring displacement (ba) everywhere; the
    // smoothed displacement the wrapper applies is `smoothed` everywhere, or
    // per column with `smoothedRamp` (x = 0.006 + 0.002 x column).
    struct Draw {
        std::array<float, 4> physics = {0, 0, 0, 0};
        std::array<float, 2> smoothed = {0, 0};
        bool smoothedRamp = false;
        float inertia = 1.0f;
        std::array<float, 2> maxUV = {1, 1};
        float studio3D = 0.0f;
        float motionMode = 0.0f;
        float motion = 1.0f;
        int fixtureMode = 0;
        std::array<float, 4> colour = {0, 0, 0, 0};
        float time = 0.0f;
        // Other fields and target than the small flat ones (0: the defaults).
        GLuint field = 0, input = 0, reveal = 0;
        const gltest::Target* target = nullptr;
        std::array<float, 2> fieldTexel = {0.25f, 0.25f};
    };

    static float RampAt(int column) { return 0.006f + 0.002f * float(column); }

    static std::vector<float> Run(GLuint program, const Draw& d) {
        const GLuint phys = shaderstest::SolidTexture(d.physics[0], d.physics[1], d.physics[2], d.physics[3]);
        const gltest::Target& target = d.target ? *d.target : target_;
        std::vector<float> field(size_t(target.width) * target.height * 4, 0.0f);
        for (int y = 0; y < target.height; ++y)
            for (int x = 0; x < target.width; ++x) {
                float* px = &field[(size_t(y) * target.width + x) * 4];
                px[0] = d.smoothedRamp ? RampAt(x) : d.smoothed[0];
                px[1] = d.smoothedRamp ? 0.0f : d.smoothed[1];
            }
        const GLuint smoothed = gltest::CreateTexture(target.width, target.height, GL_RGBA32F, field.data());
        BindSampler(program, "inputTexture", 0, d.input ? d.input : input_);
        BindSampler(program, "maskField", 1, d.field ? d.field : flatField_);
        BindSampler(program, "motionField", 3, zero_);
        BindSampler(program, "physField", 5, phys);
        BindSampler(program, "revealField", 6, d.reveal ? d.reveal : reveal_);
        BindSampler(program, "fxInertiaField", 7, smoothed);
        Uniform(program, "resolution", float(target.width), float(target.height));
        Uniform(program, "fieldTexel", d.fieldTexel[0], d.fieldTexel[1]);
        Uniform(program, "time", d.time);
        Uniform(program, "maxUV", d.maxUV[0], d.maxUV[1]);
        Uniform(program, "Inertia", d.inertia);
        Uniform(program, "Studio_3D", d.studio3D);
        Uniform(program, "Motion_Mode", d.motionMode);
        Uniform(program, "Motion", d.motion);
        UniformInt(program, "fixtureMode", d.fixtureMode);
        Uniform(program, "fixtureColor", d.colour[0], d.colour[1], d.colour[2], d.colour[3]);
        gltest::DrawQuad(program, target, false);
        glDeleteTextures(1, &phys);
        glDeleteTextures(1, &smoothed);
        return gltest::ReadTarget(target);
    }
};

GLuint MainWrapper::program_ = 0, MainWrapper::selfMoving_ = 0;
GLuint MainWrapper::flatField_ = 0, MainWrapper::input_ = 0, MainWrapper::reveal_ = 0, MainWrapper::zero_ = 0;
gltest::Target MainWrapper::target_;

TEST_F(MainWrapper, GenericInertiaIsLimitedAndHasADeadZone) {
    struct Case {
        const char* name;
        float dx, dy, inertia;
        std::array<float, 2> maxUV;
        double shiftX, shiftY; // expected displacement of the picture in uv
    };
    const double partial = glslref::Smoothstep<double>(0.0015, 0.005, 0.0032);
    const Case cases[] = {
        {"at rest: 0.001 is inside the dead zone", 0.001f, 0.0f, 1.0f, {1, 1}, 0.0, 0.0},
        {"0.1 is limited to 0.02", 0.06f, -0.08f, 1.0f, {1, 1}, 0.012, -0.016},
        {"limit scales with Inertia", 0.06f, -0.08f, 2.0f, {1, 1}, 0.024, -0.032},
        {"Inertia 0 never moves", 0.06f, -0.08f, 0.0f, {1, 1}, 0.0, 0.0},
        {"inside the fade-in of the dead zone", 0.0f, 0.0032f, 1.0f, {1, 1}, 0.0, 0.0032 * partial},
        {"in input-texture units", 0.01f, 0.0f, 1.0f, {0.5f, 0.75f}, 0.01, 0.0},
    };
    for (const Case& c : cases) {
        Draw d;
        // The spring field itself is not what the wrapper applies.
        d.physics = {0, 0, 0.05f, 0.05f};
        d.smoothed = {c.dx, c.dy};
        d.inertia = c.inertia;
        d.maxUV = c.maxUV;
        const std::vector<float> got = Run(program_, d);
        for (int y = 0; y < target_.height; ++y)
            for (int x = 0; x < target_.width; ++x) {
                const double iu = (x + 0.5) / target_.width * c.maxUV[0];
                const double iv = (y + 0.5) / target_.height * c.maxUV[1];
                const float* px = &got[(y * target_.width + x) * 4];
                EXPECT_NEAR(px[0], iu - c.shiftX * c.maxUV[0], 1e-5) << c.name;
                EXPECT_NEAR(px[1], iv - c.shiftY * c.maxUV[1], 1e-5) << c.name;
            }
    }
}

TEST_F(MainWrapper, GenericInertiaReadsTheSmoothedFieldAtThePicturePosition) {
    // A displacement that differs per column, on an input that fills only
    // part of its texture: each pixel takes the value at its own place in
    // the picture (uv0), not at its texture coordinate.
    Draw d;
    d.smoothedRamp = true;
    d.maxUV = {0.5f, 0.75f};
    const std::vector<float> got = Run(program_, d);
    for (int y = 0; y < target_.height; ++y)
        for (int x = 0; x < target_.width; ++x) {
            const float* px = &got[(y * target_.width + x) * 4];
            EXPECT_NEAR(px[0], ((x + 0.5) / target_.width - RampAt(x)) * 0.5, 1e-5) << x << "," << y;
            EXPECT_NEAR(px[1], (y + 0.5) / target_.height * 0.75, 1e-5) << x << "," << y;
        }
}

TEST_F(MainWrapper, EffectThatUsesBodyMotionIsNotDisplaced) {
    Draw d;
    d.physics = {0.3f, 0.1f, 0.06f, -0.08f};
    d.smoothed = {0.06f, -0.08f};
    const std::vector<float> got = Run(selfMoving_, d);
    for (int y = 0; y < target_.height; ++y)
        for (int x = 0; x < target_.width; ++x) {
            EXPECT_NEAR(got[(y * target_.width + x) * 4 + 0], (x + 0.5) / target_.width, 1e-6);
            EXPECT_NEAR(got[(y * target_.width + x) * 4 + 1], (y + 0.5) / target_.height, 1e-6);
        }
}

TEST_F(MainWrapper, Studio3DAppliesAboveItsThreshold) {
    const std::array<double, 3> c = {0.6, 0.3, 0.15};
    struct Case {
        float studio;
        bool applied;
    };
    for (const Case& k : {Case{0.0f, false}, Case{0.001f, false}, Case{0.0011f, true}, Case{0.8f, true}}) {
        Draw d;
        d.physics = {0.1f, -0.05f, 0, 0}; // the key light swings with the body's velocity
        d.studio3D = k.studio;
        d.fixtureMode = 1;
        d.colour = {0.6f, 0.3f, 0.15f, 1.0f};
        const std::vector<float> got = Run(program_, d);
        const std::array<double, 3> e = k.applied ? Studio3DOnFlatField(c, k.studio, 0.1, -0.05) : c;
        for (int k3 = 0; k3 < 3; ++k3) {
            if (k.applied)
                EXPECT_NEAR(got[k3], e[k3], 2e-5) << "Studio_3D " << k.studio << ", channel " << k3;
            else // exactly the effect's own output
                EXPECT_EQ(got[k3], d.colour[k3]) << "Studio_3D " << k.studio << ", channel " << k3;
        }
        EXPECT_EQ(got[3], 1.0f);
        if (k.applied) { // the look must be visible, not just within tolerance of the plain colour
            EXPECT_GT(std::fabs(got[0] - c[0]) + std::fabs(got[1] - c[1]) + std::fabs(got[2] - c[2]), 1e-4);
        }
    }
}

TEST_F(MainWrapper, MotionRevealShowsTheInputWhereNothingMoves) {
    const double reveal[5] = {0.0, 0.01, 0.2, 0.5, 0.9};
    const double src[4] = {0.8, 0, 0, 1}, fx[4] = {0, 0.5, 0, 1};
    struct Case {
        float mode, motion;
    };
    for (const Case& k : {Case{1, 1}, Case{1, 0.5f}, Case{0, 1}, Case{1, 0.001f}}) {
        Draw d;
        d.motionMode = k.mode;
        d.motion = k.motion;
        d.fixtureMode = 1;
        d.colour = {0.0f, 0.5f, 0.0f, 1.0f};
        const std::vector<float> got = Run(program_, d);
        const bool on = k.mode > 0.5f && k.motion > 0.001f;
        for (int x = 0; x < 5; ++x) {
            const double mv = glslref::Smoothstep<double>(0.02, 0.5, reveal[x]);
            const double w = on ? 1.0 + (mv - 1.0) * k.motion : 1.0;
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(got[x * 4 + ch], src[ch] + (fx[ch] - src[ch]) * w, 1e-6)
                    << "mode " << k.mode << ", Motion " << k.motion << ", reveal " << reveal[x] << ", channel " << ch;
        }
    }
}

// ---- A padded input: the picture fills 0 .. maxUV of its texture -------------------

// A 10 x 16 input whose used part is 5 x 4 (maxUV 0.5, 0.25), so that the
// 5 x 4 target's i_uv hits texel centres: a linear colour ramp over the
// texels (linear filtering reproduces it exactly), and a reveal field of
// the same layout with a value per texel (nearest filtering).
constexpr float kPadU = 0.5f, kPadV = 0.25f;
const double kRevealValues[5] = {0.0, 0.01, 0.2, 0.5, 0.9};
double PaddedReveal(int tx, int ty) { return kRevealValues[(3 * tx + 7 * ty) % 5]; }

TEST_F(MainWrapper, PaddedInputRevealAndOverlayCoordinatesAreUndisplaced) {
    std::vector<float> ramp, reveal;
    for (int ty = 0; ty < 16; ++ty)
        for (int tx = 0; tx < 10; ++tx) {
            ramp.insert(ramp.end(), {tx / 10.0f, ty / 16.0f, 0.5f, 1.0f});
            reveal.insert(reveal.end(), {float(PaddedReveal(tx, ty)), 0.0f, 0.0f, 1.0f});
        }
    const GLuint input = gltest::CreateTexture(10, 16, GL_RGBA32F, ramp.data(), GL_LINEAR);
    const GLuint revealTex = gltest::CreateTexture(10, 16, GL_RGBA32F, reveal.data());
    Draw d;
    d.input = input;
    d.reveal = revealTex;
    d.maxUV = {kPadU, kPadV};
    d.physics = {0, 0, 0.012f, 0.009f};
    d.smoothed = {0.012f, 0.009f}; // a displacement of 0.015: the effect rides the body
    d.motionMode = 1.0f;
    d.motion = 1.0f;
    d.fixtureMode = 1;
    d.colour = {0.0f, 0.5f, 0.0f, 1.0f};
    const std::vector<float> shown = Run(program_, d);
    d.fixtureMode = 2;
    d.motionMode = 0.0f;
    const std::vector<float> overlay = Run(program_, d);
    for (int y = 0; y < target_.height; ++y)
        for (int x = 0; x < target_.width; ++x) {
            SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
            const double iu = (x + 0.5) / target_.width * kPadU, iv = (y + 0.5) / target_.height * kPadV;
            // The reveal is read where the picture is (i_uv: texel x, y), and
            // the input shown where nothing moves is the undisplaced picture.
            const double mv = glslref::Smoothstep<double>(0.02, 0.5, PaddedReveal(x, y));
            const double src[4] = {(iu * 10 - 0.5) / 10, (iv * 16 - 0.5) / 16, 0.5, 1.0};
            const double fx[4] = {0.0, 0.5, 0.0, 1.0};
            const float* px = &shown[size_t(y * target_.width + x) * 4];
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(px[c], src[c] + (fx[c] - src[c]) * mv, 1e-4) << "channel " << c;
            // fxUV0 stays i_uv whatever the body does.
            const float* o = &overlay[size_t(y * target_.width + x) * 4];
            EXPECT_NEAR(o[0], iu, 1e-6);
            EXPECT_NEAR(o[1], iv, 1e-6);
        }
    glDeleteTextures(1, &input);
    glDeleteTextures(1, &revealTex);
}

// ---- Studio 3D on a shape with an outline -------------------------------------------

// The picture: a 48 x 32 output of a padded 64 x 64 input (maxUV 0.75, 0.5)
// holding an opaque disc, and a 48 x 32 mask field of the same disc with
// smooth blurs, so that the relief, the glossy rim tube around the outline,
// the inward colour probe and the drop shadow all show.
constexpr int kSW = 48, kSH = 32, kInAlloc = 64;
constexpr double kSU = 0.75, kSV = 0.5;
constexpr double kAspect3D = double(kSW) / kSH;

// Signed distance in P units from the disc's outline (positive outside).
double DiscDistance(double u, double v) { return std::hypot((u - 0.5) * kAspect3D, v - 0.5) - 0.27; }

std::array<double, 4> FieldAt(double u, double v) {
    const double sd = DiscDistance(u, v);
    const double r = 1.0 - glslref::Smoothstep<double>(-0.012, 0.012, sd);
    return {r, 1.0 - glslref::Smoothstep<double>(-0.045, 0.045, sd), 1.0 / (1.0 + std::exp(sd / 0.05)),
            0.4 * r + 0.2 * u};
}

// Texels of a W x H texture filled by fn(u, v) at texel centres.
template <class Fn>
std::vector<float> Texels(int w, int h, double uScale, double vScale, Fn fn) {
    std::vector<float> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<double, 4> v = fn((x + 0.5) / (w * uScale), (y + 0.5) / (h * vScale));
            for (double c : v)
                px.push_back(float(c));
        }
    return px;
}

// GL's linear filtering with clamp to edge, in double.
std::array<double, 4> Bilinear(const std::vector<float>& px, int w, int h, double s, double t) {
    const double x = s * w - 0.5, y = t * h - 0.5;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    std::array<double, 4> out{};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int xi = std::clamp(x0 + i, 0, w - 1), yi = std::clamp(y0 + j, 0, h - 1);
            const double wgt = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
            for (int c = 0; c < 4; ++c)
                out[c] += wgt * px[(size_t(yi) * w + xi) * 4 + c];
        }
    return out;
}

struct D3 {
    double x, y, z;
};
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(D3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
D3 operator*(D3 a, D3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Unit(D3 v) { return v * (1.0 / std::sqrt(Dot(v, v))); }
D3 Mix(D3 a, D3 b, double t) { return a + (b - a) * t; }
double Clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// The studio 3D look (make3DPM with its rim tube, lumps included) of a
// premultiplied colour at uv, on the CPU.
struct Studio3DReference {
    std::vector<float> field, input;
    double time = 0.0, velX = 0.0, velY = 0.0;

    std::array<double, 4> F(double u, double v) const {
        return Bilinear(field, kSW, kSH, Clamp01(u), Clamp01(v));
    }
    std::array<double, 4> Src(double u, double v) const {
        return Bilinear(input, kInAlloc, kInAlloc, Clamp01(u) * kSU, Clamp01(v) * kSV);
    }

    std::array<double, 4> RimTube(double u, double v, double width, D3 c0, D3 c1) const {
        const double gloss = 0.9, inset = 0.35, lumpy = 0.55;
        if (width <= 0.001)
            return {0, 0, 0, 0};
        const double hw = 0.05 + 0.14 * width, cb = 0.5 + 0.2 * inset;
        const float ppx = float(u * kAspect3D), ppy = float(v);
        const double nz = (glslref::Fbm2(ppx * 7.0f, ppy * 7.0f + float(time) * 0.1f) - 0.5) * lumpy * 1.2;
        const double w = 1.0 - std::fabs(F(u, v)[2] - cb) / hw + nz;
        if (w <= 0.0)
            return {0, 0, 0, 0};
        const double ex = 1.5 / kSW, ey = 1.5 / kSH;
        const double wx = std::fabs(F(u + ex, v)[2] - cb) - std::fabs(F(u - ex, v)[2] - cb);
        const double wy = std::fabs(F(u, v + ey)[2] - cb) - std::fabs(F(u, v - ey)[2] - cb);
        const double prof = std::sqrt(Clamp01(w));
        const double k = 5.0 / hw / std::max(prof, 0.2);
        const D3 N = Unit({wx * k + 0.6 * nz, wy * k + 0.6 * nz, 1.0});
        const D3 Ld = Unit({-0.4, 0.6, 0.7});
        const double df = std::max(Dot(N, Ld), 0.0);
        const double rz = -Ld.z + 2.0 * Dot(N, Ld) * N.z; // reflect(-Ld, N).z
        const double sp = std::pow(std::max(rz, 0.0), 20.0 + 60.0 * gloss);
        const double fr = std::pow(1.0 - N.z, 2.0);
        const D3 col = Mix(c0, c1, df) * (0.45 + 0.7 * df) + D3{1, 1, 1} * (sp * (0.4 + gloss)) + c1 * (fr * 0.35);
        const double al = glslref::Smoothstep<double>(0.0, 0.15, w);
        return {col.x * al, col.y * al, col.z * al, al};
    }

    std::array<double, 4> Look(const std::array<double, 4>& fx, double u, double v, double relief, double edge,
                               double shadow) const {
        const double ex = 2.0 / kSW, ey = 2.0 / kSH;
        const auto f = F(u, v), x1 = F(u + ex, v), x0 = F(u - ex, v), y1 = F(u, v + ey), y0 = F(u, v - ey);
        auto h = [](const std::array<double, 4>& s) { return 0.65 * s[2] + 0.35 * s[1]; };
        const double lumaOn = f[0] >= 0.2 ? 1.0 : 0.0;
        const double gx = 7.5 * (h(x1) - h(x0)) + 2.2 * (x1[3] - x0[3]) * lumaOn;
        const double gy = 7.5 * (h(y1) - h(y0)) + 2.2 * (y1[3] - y0[3]) * lumaOn;
        const D3 N = Unit({-gx * relief, -gy * relief, 1.0});
        const double a = fx[3];
        const D3 c = a > 1e-4 ? D3{fx[0] / a, fx[1] / a, fx[2] / a} : D3{0, 0, 0};
        const double cm = std::max({c.x, c.y, c.z});
        const D3 hueC = cm > 1e-3 ? c * (1.0 / cm) : D3{1, 1, 1};
        const D3 Lk = Unit({-0.45 - 0.5 * 1.6 * velX, 0.62 - 0.5 * 1.6 * velY, 0.62});
        const D3 Lr = Unit({0.75, 0.25, -0.35}), Lf = Unit({0.5, -0.3, 0.8});
        const double dk = std::max(Dot(N, Lk), 0.0), df = std::max(Dot(N, Lf), 0.0);
        const double wrapR = Clamp01((Dot(N, Lr) + 0.55) / 1.55);
        const double fres = std::pow(1.0 - std::max(N.z, 0.0), 2.5);
        const D3 Hk = Unit(Lk + D3{0, 0, 1});
        const double coat = std::pow(std::max(Dot(N, Hk), 0.0), 110.0);
        const double broad = std::pow(std::max(Dot(N, Hk), 0.0), 14.0);
        const double ao = 0.55 + 0.45 * glslref::Smoothstep<double>(0.45, 0.92, f[2]);
        D3 lit = c * (D3{1.0, 0.96, 0.9} * dk + D3{0.75, 0.85, 1.0} * (df * 0.28) + D3{0.4, 0.4, 0.4}) * ao +
                 D3{1.0, 0.97, 0.92} * (0.95 * coat + 0.18 * broad) +
                 Mix({0.65, 0.8, 1.0}, hueC, 0.65) * (fres * wrapR * 0.9);
        lit = {1.0 - std::exp(-1.7 * lit.x), 1.0 - std::exp(-1.7 * lit.y), 1.0 - std::exp(-1.7 * lit.z)};
        const double y = 0.299 * lit.x + 0.587 * lit.y + 0.114 * lit.z;
        lit = Mix({y, y, y}, lit, 1.18);
        const D3 rgb = Mix(c, lit, Clamp01(1.1 * relief)) * a;

        // The rim takes the effect's colour where it is fairly opaque, else the
        // picture's colour a little way into the body.
        const double gex = 1.5 / kSW, gey = 1.5 / kSH;
        const double grx = (F(u + gex, v)[2] - F(u - gex, v)[2]) / (2 * gex);
        const double gry = (F(u, v + gey)[2] - F(u, v - gey)[2]) / (2 * gey);
        const double gl = std::hypot(grx, gry);
        const double iu = gl > 1e-3 ? grx / gl * 0.015 : 0.0, iv = gl > 1e-3 ? gry / gl * 0.015 : 0.0;
        const auto s4 = Src(u + iu, v + iv);
        const D3 tint = a > 0.25 ? c : (s4[3] > 1e-3 ? D3{s4[0] / s4[3], s4[1] / s4[3], s4[2] / s4[3]} : D3{0.6, 0.6, 0.6});
        const auto rim = RimTube(u, v, edge, tint * 0.3, tint * 1.15 + D3{0.05, 0.05, 0.05});
        std::array<double, 4> res;
        const double base[4] = {rgb.x, rgb.y, rgb.z, a};
        for (int k = 0; k < 4; ++k)
            res[k] = rim[k] + base[k] * (1.0 - rim[3]);
        const double sh = 0.55 * glslref::Smoothstep<double>(0.05, 0.55, F(u - 0.02, v + 0.032)[2]) +
                          0.35 * glslref::Smoothstep<double>(0.3, 0.6, F(u - 0.004, v + 0.006)[2]);
        res[3] += std::clamp(sh * shadow, 0.0, 0.9) * (1.0 - res[3]) * (1.0 - res[3]);
        return res;
    }
};

TEST_F(MainWrapper, Studio3DLightsTheOutlineWithARimAndAShadow) {
    Studio3DReference ref;
    ref.field = Texels(kSW, kSH, 1.0, 1.0, FieldAt);
    // The disc's colour changes across the picture, so the colour a little
    // way into the body differs from the colour at and beyond its edge.
    ref.input = Texels(kInAlloc, kInAlloc, kSU, kSV, [](double u, double v) {
        const double a = 1.0 - glslref::Smoothstep<double>(-0.01, 0.01, DiscDistance(u, v));
        return std::array<double, 4>{0.9 * a, (0.2 + 0.6 * u) * a, (0.1 + 0.7 * v) * a, a};
    });
    ref.time = 2.7;
    ref.velX = 0.1;
    ref.velY = -0.05;
    const GLuint field = gltest::CreateTexture(kSW, kSH, GL_RGBA32F, ref.field.data(), GL_LINEAR);
    const GLuint input = gltest::CreateTexture(kInAlloc, kInAlloc, GL_RGBA32F, ref.input.data(), GL_LINEAR);
    gltest::Target target = gltest::CreateTarget(kSW, kSH, GL_RGBA32F);

    struct Case {
        const char* name;
        float studio;
        std::array<float, 4> colour; // premultiplied effect output
    };
    const Case cases[] = {
        {"fairly opaque effect: the rim takes its colour", 0.8f, {0.3f, 0.15f, 0.05f, 0.5f}},
        {"faint effect: the rim takes the picture's colour inside", 0.8f, {0.06f, 0.03f, 0.01f, 0.1f}},
        {"a thin rim at a low setting", 0.1f, {0.3f, 0.15f, 0.05f, 0.5f}},
        {"nothing drawn: rim and shadow alone", 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Draw d;
        d.field = field;
        d.input = input;
        d.target = &target;
        d.fieldTexel = {1.0f / kSW, 1.0f / kSH};
        d.maxUV = {float(kSU), float(kSV)};
        d.physics = {float(ref.velX), float(ref.velY), 0.012f, 0.009f};
        d.smoothed = {0.012f, 0.009f}; // the effect rides the body, the look does not
        d.time = float(ref.time);
        d.studio3D = k.studio;
        d.fixtureMode = 1;
        d.colour = k.colour;
        const std::vector<float> got = Run(program_, d);
        const std::array<double, 4> fx = {k.colour[0], k.colour[1], k.colour[2], k.colour[3]};
        int off = 0, rimPixels = 0;
        double worst = 0.0;
        for (int y = 0; y < kSH; ++y)
            for (int x = 0; x < kSW; ++x) {
                const double u = (x + 0.5) / kSW, v = (y + 0.5) / kSH;
                const auto e = ref.Look(fx, u, v, 0.9 * k.studio, 0.6 * k.studio, 0.7 * k.studio);
                const float* px = &got[size_t(y * kSW + x) * 4];
                double m = 0.0;
                for (int c = 0; c < 4; ++c)
                    m = std::max(m, std::fabs(px[c] - e[c]));
                worst = std::max(worst, m);
                off += m > 2e-3 ? 1 : 0;
                rimPixels += std::fabs(e[3] - fx[3]) > 0.05 ? 1 : 0;
            }
        // The lumps come from value noise whose float hashes may wrap on a
        // different side on the GPU for a pixel or two: allow 0.5 %.
        EXPECT_LE(off, kSW * kSH / 200) << "pixels off by more than 2e-3, worst " << worst;
        EXPECT_GT(rimPixels, 30) << "the look should change the coverage around the outline";
    }
    gltest::DeleteTarget(target);
    glDeleteTextures(1, &field);
    glDeleteTextures(1, &input);
}

} // namespace
