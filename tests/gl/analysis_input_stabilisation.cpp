// Input stabilisation and mask smoothing through the engine: how much an
// alpha or field change moves per frame, the warm-up after the stage starts,
// when the stage runs and at what size.
#include "analysis_fixture.h"


using analysistest::AnalysisProbe;
using analysistest::At;
using analysistest::Byte;
using enginetest::Config;
using enginetest::Host;
using qel::engine::Size;

namespace {

class InputStabilisation : public GlTest {};
class MaskSmoothing : public GlTest {};

constexpr int kW = 64, kH = 36;
constexpr int kCx = 32, kCy = 18; // a texel well inside the picture

// An opaque-white picture of uniform alpha, premultiplied.
void SetAlpha(Host& host, float a) { host.SetUniformInput(kW, kH, a, a, a, a); }

// Stabilised alpha after one frame that moves the input from `from` to `to`
// (both as 8-bit values), with amount `amin`.
double StabilisedStep(double from, double to, double amin) {
    const double p = Byte(from), c = Byte(to);
    const double k = std::clamp(amin + analysistest::Smoothstep(0.1, 0.45, std::abs(c - p)), 0.0, 1.0);
    return Byte(p + (c - p) * k);
}

} // namespace

TEST_F(InputStabilisation, SmallAlphaStepsAreSmoothedLargeOnesTakenAtOnce) {
    // Edge_Smooth 0.8: q = 0.72 per 1/60 s, raised to 60 x dt.
    struct Case {
        double fps;
        double amount;
    };
    for (const Case c : {Case{60.0, 1.0 - 0.72}, Case{30.0, 1.0 - 0.72 * 0.72}}) {
        SCOPED_TRACE(c.fps);
        Host host(kW, kH);
        AnalysisProbe fx(Config{});
        ASSERT_EQ(host.Init(fx), FF_SUCCESS);
        fx.SetParam("Edge_Smooth", 0.8f);
        double t = 1.0;
        auto frame = [&](float alpha) {
            SetAlpha(host, alpha);
            ASSERT_EQ(host.Frame(fx, t), FF_SUCCESS);
            t += 1.0 / c.fps;
        };
        for (int i = 0; i < 4; ++i)
            frame(0.5f);
        ASSERT_EQ(enginetest::Target(fx, "stabilised input").size, (Size{kW, kH}));

        frame(0.55f);
        std::vector<float> s = fx.StabilisedInput();
        const double expected = StabilisedStep(0.5, 0.55, c.amount);
        EXPECT_NEAR(At(s, kW, kCx, kCy, 3), expected, 0.6 / 255);
        if (c.fps == 60.0) {
            EXPECT_NEAR(At(s, kW, kCx, kCy, 3), 0.514, 0.003);
        }
        // The colour is white again at the steady alpha.
        EXPECT_NEAR(At(s, kW, kCx, kCy, 0), At(s, kW, kCx, kCy, 3), 1.0 / 255);

        // A drop to 0 and a jump to 0.6 pass at once.
        frame(0.0f);
        EXPECT_EQ(At(fx.StabilisedInput(), kW, kCx, kCy, 3), 0.0f);
        frame(0.6f);
        EXPECT_NEAR(At(fx.StabilisedInput(), kW, kCx, kCy, 3), Byte(0.6), 0.5 / 255);
        host.DeInit(fx);
    }
}

TEST_F(InputStabilisation, FirstTwoFramesAfterTheStageStartsPassTheCurrentAlpha) {
    Host host(kW, kH);
    AnalysisProbe fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    double t = 1.0;
    auto frame = [&](float alpha) {
        SetAlpha(host, alpha);
        ASSERT_EQ(host.Frame(fx, t), FF_SUCCESS);
        t += 1.0 / 60;
    };
    // No smoothing, no reveal: the stage does not run.
    fx.SetParam("Edge_Smooth", 0.0f);
    frame(0.3f);
    frame(0.3f);
    EXPECT_EQ(fx.Inspect().frameInput, host.input.Handle);

    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart);
        fx.SetParam("Edge_Smooth", 0.8f);
        frame(0.5f);
        EXPECT_NE(fx.Inspect().frameInput, host.input.Handle);
        EXPECT_NEAR(At(fx.StabilisedInput(), kW, kCx, kCy, 3), Byte(0.5), 0.5 / 255);
        frame(0.55f);
        EXPECT_NEAR(At(fx.StabilisedInput(), kW, kCx, kCy, 3), Byte(0.55), 0.5 / 255);
        // The third frame blends with the previous one.
        frame(0.5f);
        EXPECT_NEAR(At(fx.StabilisedInput(), kW, kCx, kCy, 3), StabilisedStep(0.55, 0.5, 0.28), 0.6 / 255);
        // A frame without the stage makes the next start warm up again.
        fx.SetParam("Edge_Smooth", 0.0f);
        frame(0.3f);
        EXPECT_EQ(fx.Inspect().frameInput, host.input.Handle);
    }
    host.DeInit(fx);
}

TEST_F(InputStabilisation, FullFrameWithoutRevealRunsNoStabilisation) {
    Host host(kW, kH);
    AnalysisProbe fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Scope", 0.0f);
    fx.SetParam("Edge_Smooth", 0.8f);
    SetAlpha(host, 0.5f);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(host.Frame(fx, 1.0 + i / 60.0), FF_SUCCESS);
        EXPECT_EQ(fx.Inspect().frameInput, host.input.Handle);
    }
    EXPECT_EQ(enginetest::Target(fx, "stabilised input").size, (Size{0, 0}));
    host.DeInit(fx);
}

TEST_F(InputStabilisation, RevealWithoutSmoothingTakesAlphaAsIsAndKeepsColourOfTransparentPixels) {
    Host host(kW, kH);
    AnalysisProbe fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Edge_Smooth", 0.0f);
    fx.SetParam("Motion_Mode", 1.0f);
    fx.SetParam("Motion", 1.0f);
    double t = 1.0;
    auto frame = [&](float r, float g, float b, float a) {
        host.SetUniformInput(kW, kH, r, g, b, a);
        ASSERT_EQ(host.Frame(fx, t), FF_SUCCESS);
        t += 1.0 / 60;
    };
    for (int i = 0; i < 3; ++i)
        frame(0.5f, 0.5f, 0.5f, 0.5f);
    ASSERT_EQ(enginetest::Target(fx, "stabilised input").size, (Size{kW, kH}));
    // amin = 1: a small step is taken as is.
    frame(0.55f, 0.55f, 0.55f, 0.55f);
    EXPECT_NEAR(At(fx.StabilisedInput(), kW, kCx, kCy, 3), Byte(0.55), 0.5 / 255);

    // Opaque red, then a nearly transparent green: the green pixel keeps the
    // previous red scaled by its own alpha.
    frame(1.0f, 0.0f, 0.0f, 1.0f);
    frame(0.0f, 0.01f, 0.0f, 0.01f);
    const std::vector<float> s = fx.StabilisedInput();
    const double a = Byte(0.01);
    EXPECT_NEAR(At(s, kW, kCx, kCy, 3), a, 0.5 / 255);
    EXPECT_NEAR(At(s, kW, kCx, kCy, 0), a, 0.5 / 255);
    EXPECT_EQ(At(s, kW, kCx, kCy, 1), 0.0f);
    host.DeInit(fx);
}

TEST_F(InputStabilisation, SizeIsTheInputCappedAtTheScaledOutput) {
    // Render_Scale options: 1 "Full", 3 "50%".
    struct Case {
        float renderScale;
        Size expected;
    };
    constexpr int kBigW = 1920, kBigH = 1080;
    Host host(kBigW, kBigH, GL_RGBA8);
    host.SetUniformInput(kBigW, kBigH, 1, 1, 1, 1);
    AnalysisProbe fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    double t = 1.0;
    for (const Case c : {Case{3.0f, {960, 540}}, Case{1.0f, {1920, 1080}}}) {
        fx.SetParam("Render_Scale", c.renderScale);
        ASSERT_EQ(host.Frame(fx, t += 0.02), FF_SUCCESS);
        EXPECT_EQ(enginetest::Target(fx, "stabilised input").size, c.expected) << c.renderScale;
    }
    host.DeInit(fx);
}

TEST_F(InputStabilisation, GroupThatCannotBeCreatedFallsBackToTheHostInput) {
    Host host(kW, kH);
    // An input whose allocated size no other target of this frame shares.
    constexpr int kInW = 50, kInH = 30;
    host.SetUniformInput(kInW, kInH, 1, 1, 1, 1);
    Config config;
    AnalysisProbe fx(config);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Motion_Mode", 1.0f);
    ffglex::SetRenderTargetFailureForTesting(kInW, kInH, true);
    EXPECT_EQ(host.Frame(fx, 1.0), FF_SUCCESS);
    ffglex::SetRenderTargetFailureForTesting(kInW, kInH, false);
    EXPECT_EQ(fx.Inspect().frameInput, host.input.Handle);
    EXPECT_EQ(enginetest::Target(fx, "stabilised input").size, (Size{0, 0}));

    // Tried again on the next frame.
    EXPECT_EQ(host.Frame(fx, 1.02), FF_SUCCESS);
    EXPECT_EQ(enginetest::Target(fx, "stabilised input").size, (Size{kInW, kInH}));
    EXPECT_NE(fx.Inspect().frameInput, host.input.Handle);
    host.DeInit(fx);
}

TEST_F(MaskSmoothing, SmallFieldChangesMoveByTheSmoothingAmount) {
    // Full Frame: the mask is 1 everywhere and the field's a is the luma, so
    // a grey step shows the mask smoothing alone (no input stabilisation).
    struct Case {
        float edgeSmooth;
        double amount;
    };
    for (const Case c : {Case{0.8f, 0.28}, Case{0.0f, 1.0}}) {
        SCOPED_TRACE(c.edgeSmooth);
        Host host(kW, kH);
        AnalysisProbe fx(Config{});
        ASSERT_EQ(host.Init(fx), FF_SUCCESS);
        fx.SetParam("Scope", 0.0f);
        fx.SetParam("Edge_Smooth", c.edgeSmooth);
        double t = 1.0;
        for (int i = 0; i < 4; ++i) {
            host.SetUniformInput(kW, kH, 0.5f, 0.5f, 0.5f, 1.0f);
            ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
        }
        host.SetUniformInput(kW, kH, 0.55f, 0.55f, 0.55f, 1.0f);
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
        const std::vector<float> m = fx.MaskField();
        const int w = fx.Inspect().fieldSize.width, h = fx.Inspect().fieldSize.height;
        const double p = Byte(0.5), n = Byte(0.55);
        EXPECT_NEAR(At(m, w, w / 2, h / 2, 3), p + (n - p) * c.amount, 2e-3);
        EXPECT_NEAR(At(m, w, w / 2, h / 2, 0), 1.0, 1e-3);
        host.DeInit(fx);
    }
}

// Per channel, a change of 0.35 or more is taken at once even while small
// changes are smoothed; and the first two frames of a new field pass this
// frame's blurred field through, whatever the field before held.
TEST_F(MaskSmoothing, LargeStepsAndTheFirstTwoFramesPassAtOnce) {
    Host host(kW, kH);
    AnalysisProbe fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Scope", 0.0f); // the field's a is the picture's luma
    fx.SetParam("Edge_Smooth", 0.8f); // amount 0.28 at 60 frames per second
    struct Step {
        float grey;
        double amount; // share of the change taken on this frame
    };
    // Warm-up: two frames straight through (the small change of the second
    // would otherwise be smoothed); then a small change is smoothed, a large
    // one is not.
    const Step steps[] = {{0.1f, 1.0}, {0.15f, 1.0}, {0.15f, 1.0}, {0.2f, 0.28}, {0.8f, 1.0}};
    double t = 1.0, previous = 0.0;
    for (const Step& s : steps) {
        host.SetUniformInput(kW, kH, s.grey, s.grey, s.grey, 1.0f);
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
        const int w = fx.Inspect().fieldSize.width, h = fx.Inspect().fieldSize.height;
        const double now = Byte(s.grey);
        const double p = s.amount < 1.0 ? previous : now;
        const double k = std::clamp(s.amount + analysistest::Smoothstep(0.06, 0.35, std::abs(now - previous)), 0.0, 1.0);
        const double expected = s.amount < 1.0 ? p + (now - p) * k : now;
        EXPECT_NEAR(At(fx.MaskField(), w, w / 2, h / 2, 3), expected, 2e-3) << "grey " << s.grey;
        previous = At(fx.MaskField(), w, w / 2, h / 2, 3);
    }
    host.DeInit(fx);
}

TEST_F(InputStabilisation, CleanUpForgetsTheStageAndTheNextFrameWarmsUpAgain) {
    Host host(kW, kH);
    AnalysisProbe fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Motion_Mode", 1.0f);
    double t = 1.0;
    for (int i = 0; i < 4; ++i) {
        SetAlpha(host, 0.5f);
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
    }
    ASSERT_EQ(fx.Inspect().stabilisationWarmUp, 0);
    ASSERT_EQ(fx.Inspect().revealWarmUp, 0);
    ASSERT_EQ(host.DeInit(fx), FF_SUCCESS);
    EXPECT_EQ(enginetest::Target(fx, "stabilised input").size, (Size{0, 0}));

    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    const int created = fx.Inspect().targetCreations;
    SetAlpha(host, 0.55f);
    ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
    EXPECT_EQ(enginetest::Target(fx, "stabilised input").size, (Size{kW, kH}));
    EXPECT_GE(fx.Inspect().targetCreations - created, 4); // stabilised input and reveal pairs among them
    EXPECT_NEAR(At(fx.StabilisedInput(), kW, kCx, kCy, 3), Byte(0.55), 0.5 / 255);
    EXPECT_EQ(fx.Inspect().stabilisationWarmUp, 1);
    EXPECT_EQ(fx.Inspect().revealWarmUp, 1);
    // Fresh pairs start cleared: no reveal trail from before.
    EXPECT_EQ(analysistest::MaxOf(fx.RevealField(), 0), 0.0f);
    host.DeInit(fx);
}
