// Motion history and motion reveal through the engine: raw motion against
// the sensitivity, the fading trail, the reveal's suppression of isolated
// changes, warm-up after a field resize and the reveal switch.
#include "analysis_fixture.h"

using analysistest::AnalysisProbe;
using analysistest::At;
using analysistest::Byte;
using analysistest::MaxOf;
using analysistest::MinOf;
using analysistest::Smoothstep;
using enginetest::Config;
using enginetest::Host;

namespace {

class MotionHistory : public GlTest {};
class MotionReveal : public GlTest {};

// A wide viewport keeps the field small: 480 x 80.
constexpr int kVw = 96, kVh = 16;
constexpr int kW = 64, kH = 36; // input

void SetGrey(Host& host, float v) { host.SetUniformInput(kW, kH, v, v, v, 1.0f); }

// Grey everywhere except a `size` x `size` block of white at (x0, y0).
void SetBlock(Host& host, int x0, int y0, int size) {
    std::vector<float> px(size_t(kW) * kH * 4, 0.0f);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool in = x >= x0 && x < x0 + size && y >= y0 && y < y0 + size;
            float* p = &px[(size_t(y) * kW + x) * 4];
            p[0] = p[1] = p[2] = in ? 1.0f : 0.0f;
            p[3] = 1.0f;
        }
    host.SetInput(kW, kH, px);
}

// v rounded to the nearest half float (11 significant bits), v > 0.
double HalfFloat(double v) {
    int e = 0;
    std::frexp(v, &e);
    const double ulp = std::ldexp(1.0, e - 11);
    return std::round(v / ulp) * ulp;
}

} // namespace

TEST_F(MotionHistory, StillPictureGivesNoRawMotionAndTheTrailDecaysPerFrameStep) {
    Host host(kVw, kVh);
    AnalysisProbe fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Motion_Decay", 0.9f);
    // 30 frames per second: the decay per frame is 0.9^2.
    double t = 1.0;
    auto frame = [&](float grey) {
        SetGrey(host, grey);
        ASSERT_EQ(host.Frame(fx, t), FF_SUCCESS);
        t += 1.0 / 30;
    };
    for (int i = 0; i < 4; ++i)
        frame(0.2f);
    std::vector<float> m = fx.MotionField();
    EXPECT_EQ(MaxOf(m, 0), 0.0f);
    EXPECT_EQ(MaxOf(m, 1), 0.0f);

    frame(0.8f); // a big change everywhere: raw 1, trail 1
    m = fx.MotionField();
    EXPECT_EQ(MinOf(m, 1), 1.0f);
    EXPECT_EQ(MinOf(m, 0), 1.0f);
    // Each frame keeps 0.81 of the trail; half floats store each step
    // rounded by up to one unit in the last place (about 1e-3 of the value).
    double previous = 1.0;
    for (int i = 0; i < 5; ++i) {
        frame(0.8f);
        m = fx.MotionField();
        EXPECT_EQ(MaxOf(m, 1), 0.0f) << i;
        EXPECT_NEAR(MinOf(m, 0) / previous, 0.81, 1.5e-3) << i;
        EXPECT_EQ(MinOf(m, 0), MaxOf(m, 0)) << i;
        EXPECT_NEAR(MinOf(m, 2), Byte(0.8), 1e-3) << i; // the luma reference
        EXPECT_EQ(MinOf(m, 3), 1.0f);
        previous = MinOf(m, 0);
    }
    host.DeInit(fx);
}

TEST_F(MotionHistory, SensitivitySetsTheLumaChangeThatRegisters) {
    // Sensitivity 1 starts at a luma change of 0.012, sensitivity 0 at 0.14
    // (changes in whole 8-bit steps).
    struct Case {
        float sens;
        int step; // in 1/255
    };
    const Case cases[] = {{1.0f, 3}, {1.0f, 4}, {1.0f, 8}, {0.0f, 35}, {0.0f, 37}, {0.0f, 60}, {0.6f, 20}};
    Host host(kVw, kVh);
    AnalysisProbe fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Edge_Smooth", 0.0f);
    double t = 1.0;
    for (int i = 0; i < 3; ++i) {
        SetGrey(host, 0.2f);
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
    }
    for (const Case c : cases) {
        fx.SetParam("Motion_Sens", c.sens);
        const float from = 100.0f / 255, to = float(100 + c.step) / 255;
        SetGrey(host, from);
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
        SetGrey(host, to);
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
        const std::vector<float> m = fx.MotionField();
        const double thr = 0.14 + (0.012 - 0.14) * c.sens;
        // The reference luma is stored in a half float.
        const double change = double(to) - HalfFloat(from);
        const double expected = Smoothstep(thr, thr * 2.5 + 0.02, change);
        SCOPED_TRACE(testing::Message() << "sens " << c.sens << " step " << c.step << " expected " << expected);
        EXPECT_NEAR(MinOf(m, 1), expected, 1e-3);
        EXPECT_NEAR(MaxOf(m, 1), expected, 1e-3);
        EXPECT_EQ(MaxOf(m, 1) > 0.0f, expected > 0.0);
    }
    host.DeInit(fx);
}

TEST_F(MotionHistory, ZeroDecayMakesTheTrailEqualTheRawMotion) {
    Host host(kVw, kVh);
    AnalysisProbe fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Motion_Decay", 0.0f);
    fx.SetParam("Edge_Smooth", 0.0f);
    double t = 1.0;
    const float greys[] = {0.2f, 0.2f, 0.2f, 0.3f, 0.3f, 0.34f, 0.8f};
    bool sawMotion = false;
    for (float g : greys) {
        SetGrey(host, g);
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
        const std::vector<float> m = fx.MotionField();
        for (size_t i = 0; i < m.size(); i += 4)
            ASSERT_EQ(m[i], m[i + 1]) << "grey " << g << " texel " << i / 4;
        sawMotion = sawMotion || MaxOf(m, 1) > 0.0f;
    }
    EXPECT_TRUE(sawMotion);
    host.DeInit(fx);
}

TEST_F(MotionHistory, FieldIsZeroOnTheTwoFramesAfterAResize) {
    Host host(kVw, kVh);
    AnalysisProbe fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Edge_Smooth", 0.0f);
    double t = 1.0;
    int frameNo = 0;
    // Every frame changes the luma by 0.5: raw motion 1 once warm.
    auto frame = [&] {
        SetGrey(host, (frameNo++ % 2) ? 0.75f : 0.25f);
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
    };
    for (int i = 0; i < 4; ++i)
        frame();
    ASSERT_EQ(MinOf(fx.MotionField(), 1), 1.0f);

    // A new aspect gives a new field height.
    FFGLViewportStruct wider{0, 0, 128, 16};
    ASSERT_EQ(fx.Resize(&wider), FF_SUCCESS);
    for (int i = 0; i < 2; ++i) {
        frame();
        ASSERT_EQ(fx.Inspect().fieldSize.height, 60);
        const std::vector<float> m = fx.MotionField();
        EXPECT_EQ(MaxOf(m, 0), 0.0f) << i;
        EXPECT_EQ(MaxOf(m, 1), 0.0f) << i;
    }
    frame();
    EXPECT_EQ(MinOf(fx.MotionField(), 1), 1.0f);
    host.DeInit(fx);
}

TEST_F(MotionReveal, IsolatedChangedPixelGivesNoRevealAndABlockAPartialOne) {
    Host host(kVw, kVh);
    AnalysisProbe fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Motion_Mode", 1.0f);
    fx.SetParam("Motion", 1.0f);
    fx.SetParam("Motion_Sens", 1.0f);
    double t = 1.0;
    auto frame = [&](int size) {
        SetBlock(host, 20, 10, size);
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
    };
    for (int i = 0; i < 3; ++i)
        frame(0);
    EXPECT_EQ(fx.Inspect().revealWarmUp, 0);
    frame(1); // one pixel turns white
    std::vector<float> r = fx.RevealField();
    EXPECT_EQ(MaxOf(r, 1), 0.0f);
    EXPECT_EQ(MaxOf(r, 0), 0.0f);
    frame(0); // and back
    EXPECT_EQ(MaxOf(fx.RevealField(), 1), 0.0f);

    // A 2 x 2 block: its four pixels see 4 changed neighbours, everything
    // around it at most 2.
    frame(2);
    r = fx.RevealField();
    const double partial = Byte(Smoothstep(2.5, 5.0, 4.0));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool in = x >= 20 && x < 22 && y >= 10 && y < 12;
            ASSERT_NEAR(At(r, kW, x, y, 1), in ? partial : 0.0, 0.5 / 255) << x << "," << y;
        }
    EXPECT_NEAR(At(r, kW, 20, 10, 0), partial, 0.5 / 255);
    EXPECT_LT(partial, 1.0);
    host.DeInit(fx);
}

TEST_F(MotionReveal, NoMotionModeLeavesTheRevealFieldWhileTheMotionFieldUpdates) {
    Host host(kVw, kVh);
    AnalysisProbe fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Motion_Mode", 1.0f);
    fx.SetParam("Motion", 1.0f);
    double t = 1.0;
    int frameNo = 0;
    auto frame = [&] {
        SetGrey(host, (frameNo++ % 2) ? 0.75f : 0.25f);
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
    };
    for (int i = 0; i < 4; ++i)
        frame();
    ASSERT_TRUE(fx.Inspect().revealOn);
    const GLuint revealTexture = enginetest::Target(fx, "reveal field").texture;
    const std::vector<float> reveal = fx.RevealField();
    ASSERT_GT(MinOf(reveal, 1), 0.99f);

    fx.SetParam("Motion_Mode", 0.0f);
    std::vector<float> motion = fx.MotionField();
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_FALSE(fx.Inspect().revealOn);
        EXPECT_EQ(enginetest::Target(fx, "reveal field").texture, revealTexture);
        EXPECT_EQ(fx.RevealField(), reveal);
        const std::vector<float> now = fx.MotionField();
        EXPECT_NE(now, motion);
        EXPECT_EQ(MinOf(now, 1), 1.0f);
        motion = now;
    }

    // Switching the reveal back on restarts its warm-up: two frames of no
    // raw motion although the picture keeps changing.
    fx.SetParam("Motion_Mode", 1.0f);
    for (int i = 0; i < 2; ++i) {
        frame();
        EXPECT_EQ(MaxOf(fx.RevealField(), 1), 0.0f) << i;
    }
    frame();
    EXPECT_GT(MinOf(fx.RevealField(), 1), 0.99f);
    host.DeInit(fx);
}

TEST_F(MotionReveal, MainPassReadsTheRevealAndMotionFields) {
    Config config;
    config.code = "void main() {\n"
                  "    vec2 uv0 = i_uv / maxUV;\n"
                  "    fragColor = vec4(texture(revealField, i_uv).r, motionAt(uv0).g, bodyVel(uv0).x, 1.0);\n"
                  "}\n";
    Host host(kVw, kVh);
    AnalysisProbe fx(config);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Motion_Mode", 1.0f);
    fx.SetParam("Motion", 1.0f);
    double t = 1.0;
    int frameNo = 0;
    auto frame = [&] {
        SetGrey(host, (frameNo++ % 2) ? 0.75f : 0.25f);
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
    };
    for (int i = 0; i < 4; ++i)
        frame();
    // The wrapper ignores the reveal field while the mode is "No Motion",
    // so the effect's own reading of it shows.
    fx.SetParam("Motion_Mode", 0.0f);
    frame();
    const std::vector<float> out = host.Read();
    EXPECT_EQ(MinOf(out, 0), 1.0f); // the kept reveal trail
    EXPECT_EQ(MinOf(out, 1), 1.0f); // raw motion of this frame
    EXPECT_EQ(MaxOf(out, 2), 0.0f); // a uniform picture has no flow
    host.DeInit(fx);
}
