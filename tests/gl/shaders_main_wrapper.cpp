// The main wrapper of the effect program on the GPU: generic inertia
// displacement, the studio 3D threshold and look, and the motion reveal,
// with the fields bound and the uniforms set as the engine does.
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

// Mode 0 writes the coordinate the effect reads as i_uv; mode 1 a colour.
const char* const kFixtureEffect =
    "uniform int fixtureMode;\n"
    "uniform vec4 fixtureColor;\n"
    "void main()\n"
    "{\n"
    "    if ( fixtureMode == 0 ) fragColor = vec4( i_uv, 0.0, 1.0 );\n"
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
double Smooth(double a, double b, double x) {
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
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
    // body velocity (rg) and spring displacement (ba) everywhere.
    struct Draw {
        std::array<float, 4> physics = {0, 0, 0, 0};
        float inertia = 1.0f;
        std::array<float, 2> maxUV = {1, 1};
        float studio3D = 0.0f;
        float motionMode = 0.0f;
        float motion = 1.0f;
        int fixtureMode = 0;
        std::array<float, 4> colour = {0, 0, 0, 0};
    };

    static std::vector<float> Run(GLuint program, const Draw& d) {
        const GLuint phys = shaderstest::SolidTexture(d.physics[0], d.physics[1], d.physics[2], d.physics[3]);
        BindSampler(program, "inputTexture", 0, input_);
        BindSampler(program, "maskField", 1, flatField_);
        BindSampler(program, "motionField", 3, zero_);
        BindSampler(program, "physField", 5, phys);
        BindSampler(program, "revealField", 6, reveal_);
        Uniform(program, "resolution", 5.0f, 4.0f);
        Uniform(program, "fieldTexel", 0.25f, 0.25f);
        Uniform(program, "time", 0.0f);
        Uniform(program, "maxUV", d.maxUV[0], d.maxUV[1]);
        Uniform(program, "Inertia", d.inertia);
        Uniform(program, "Studio_3D", d.studio3D);
        Uniform(program, "Motion_Mode", d.motionMode);
        Uniform(program, "Motion", d.motion);
        UniformInt(program, "fixtureMode", d.fixtureMode);
        Uniform(program, "fixtureColor", d.colour[0], d.colour[1], d.colour[2], d.colour[3]);
        gltest::DrawQuad(program, target_, false);
        glDeleteTextures(1, &phys);
        return gltest::ReadTarget(target_);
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
    const double partial = Smooth(0.0015, 0.005, 0.0032);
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
        d.physics = {0, 0, c.dx, c.dy};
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

TEST_F(MainWrapper, EffectThatUsesBodyMotionIsNotDisplaced) {
    Draw d;
    d.physics = {0.3f, 0.1f, 0.06f, -0.08f};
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
            const double mv = Smooth(0.02, 0.5, reveal[x]);
            const double w = on ? 1.0 + (mv - 1.0) * k.motion : 1.0;
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(got[x * 4 + ch], src[ch] + (fx[ch] - src[ch]) * w, 1e-6)
                    << "mode " << k.mode << ", Motion " << k.motion << ", reveal " << reveal[x] << ", channel " << ch;
        }
    }
}

} // namespace
