// Pre, state and history passes through the engine: sizes, clocks,
// iteration order and the textures and ages the main program receives.
#include "engine_fixture.h"

#include <cmath>

using enginetest::Config;
using enginetest::Host;
using enginetest::ProbeEffect;
using qel::engine::Size;

namespace {

class EngineEffectMemory : public GlTest {};

constexpr int kW = 64, kH = 36;

// State: r counts iterations that arrived in order (g holds the index
// expected next, wrapping at 10), b the last index seen, a the step.
constexpr const char* kIterationCode = R"(
void main() { fragColor = vec4(1.0); }
vec4 fxPre(vec2 uv) { return vec4(1.0); }
vec4 fxState(vec2 uv) {
    vec4 p = texture(stateTex, uv);
    float inOrder = abs(float(stateIter) - p.g) < 0.5 ? 1.0 : 0.0;
    return vec4(p.r + inOrder, mod(float(stateIter) + 1.0, 10.0), float(stateIter), stateDt);
}
)";

std::vector<float> ReadState(ProbeEffect& fx) {
    const Size s = enginetest::Target(fx, "state").size;
    return gltest::ReadTexture(enginetest::Target(fx, "state").texture, s.width, s.height);
}

} // namespace

TEST_F(EngineEffectMemory, StateIteratesInOrderAndRestartsAfterAPause) {
    Host host(kW, kH);
    host.SetUniformInput(kW, kH, 1, 1, 1, 1);
    Config c;
    c.code = kIterationCode;
    c.pre = true;
    c.state = true;
    c.stateIterations = 10;
    c.stateScale = 0.5f;
    ProbeEffect fx(c);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);

    struct Step { double time; float count; float step; };
    const Step steps[] = {
        {1.0, 10, 1.0f / 60},   // first frame: cleared, 1/60
        {1.05, 20, 0.05f},      // carries over
        {1.05, 30, 1.0f / 240}, // frozen host time: no restart, smallest step
        {2.0, 40, 1.0f / 15},   // 0.95 s: still no restart
        {3.1, 10, 1.0f / 60},   // a pause over 1 s restarts from zero
        {2.5, 10, 1.0f / 60},   // time running backwards restarts too
    };
    for (const Step& s : steps) {
        ASSERT_EQ(host.Frame(fx, s.time), FF_SUCCESS);
        const std::vector<float> state = ReadState(fx);
        EXPECT_FLOAT_EQ(state[0], s.count) << "host time " << s.time;
        EXPECT_FLOAT_EQ(state[2], 9.0f);
        EXPECT_NEAR(state[3], s.step, 1e-4f) << "host time " << s.time; // stored as a half float
        EXPECT_NEAR(fx.Inspect().stateTimeStep, s.step, 1e-6f) << "host time " << s.time;
    }
    EXPECT_EQ(enginetest::Target(fx, "state").size, (Size{32, 18}));
    host.DeInit(fx);
}

TEST_F(EngineEffectMemory, PreAndStateUniformsAndSizes) {
    Host host(kW, kH);
    host.SetUniformInput(kW, kH, 1, 1, 1, 1);
    Config c;
    c.pre = true;
    c.state = true;
    c.code = R"(
void main() { fragColor = vec4(texture(preTex, vec2(0.5)).r, texture(stateTex, vec2(0.5)).r, stateTexel.x * 100.0, preTexel.x * 100.0); }
vec4 fxPre(vec2 uv) { return vec4(resolution.x, preTexel.x * 100.0, preTexel.y * 100.0, 1.0); }
vec4 fxState(vec2 uv) { return vec4(resolution.x, texture(preTex, vec2(0.5)).r, stateTexel.x * 100.0, 1.0); }
)";
    ProbeEffect fx(c);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Render_Scale", 3.0f); // 50%: scaled 32 x 18, pre 32 x 18
    ASSERT_EQ(host.Frame(fx, 1.0), FF_SUCCESS);
    EXPECT_EQ(enginetest::Target(fx, "pre").size, (Size{32, 18}));
    EXPECT_EQ(enginetest::Target(fx, "state").size, (Size{64, 36}));

    const Size p = enginetest::Target(fx, "pre").size;
    const auto pre = gltest::ReadTexture(enginetest::Target(fx, "pre").texture, p.width, p.height);
    EXPECT_FLOAT_EQ(pre[0], 32.0f); // resolution = the scaled size
    EXPECT_NEAR(pre[1], 100.0f / 32, 2e-3f);
    EXPECT_NEAR(pre[2], 100.0f / 18, 3e-3f);
    const auto state = ReadState(fx);
    EXPECT_FLOAT_EQ(state[0], 64.0f);  // resolution = the host viewport
    EXPECT_FLOAT_EQ(state[1], 32.0f);  // the state pass reads the pre target
    EXPECT_NEAR(state[2], 100.0f / 64, 1e-3f);
    // The main pass sees both (through the 8-bit scaled target: small values).
    const auto scaled = gltest::ReadTexture(enginetest::Target(fx, "scaled output").texture, 32, 18);
    EXPECT_FLOAT_EQ(scaled[0], 1.0f); // 32 saturates
    EXPECT_FLOAT_EQ(scaled[1], 1.0f);
    host.DeInit(fx);
}

TEST_F(EngineEffectMemory, FixedPreSizeHoldsFullFloats) {
    Host host(kW, kH);
    host.SetUniformInput(kW, kH, 1, 1, 1, 1);
    Config c;
    c.pre = true;
    c.preFixedWidth = 12;
    c.preFixedHeight = 8;
    c.code = "void main() { fragColor = vec4(1.0); }\n"
             "vec4 fxPre(vec2 uv) { return vec4(1.0 + 1.0 / 4096.0); }\n";
    ProbeEffect fx(c);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    ASSERT_EQ(host.Frame(fx, 1.0), FF_SUCCESS);
    EXPECT_EQ(enginetest::Target(fx, "pre").size, (Size{12, 8}));
    // A half float cannot hold 1 + 1/4096; a 32-bit float can.
    EXPECT_FLOAT_EQ(gltest::ReadTexture(enginetest::Target(fx, "pre").texture, 12, 8)[0], 1.0f + 1.0f / 4096);
    host.DeInit(fx);
}

TEST_F(EngineEffectMemory, HistoryCapturesAtItsIntervalNewestFirst) {
    Host host(kW, kH);
    Config c;
    c.history = 2;
    c.historyInterval = 0.1f;
    // Left half: the four echoes' red; right half: their ages.
    c.code = R"(
void main() {
    vec2 p = i_uv / maxUV;
    if (p.x < 0.5)
        fragColor = vec4(texture(echoTex0, p).r, texture(echoTex1, p).r, texture(echoTex2, p).r, texture(echoTex3, p).r);
    else
        fragColor = echoAge + vec4(float(echoCount) * 0.0);
}
)";
    ProbeEffect fx(c);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    const double times[] = {1.0, 1.2, 1.4, 1.45};
    const float red[] = {0.2f, 0.4f, 0.6f, 0.8f};
    for (int i = 0; i < 4; ++i) {
        host.SetUniformInput(kW, kH, red[i], 0, 0, 1);
        ASSERT_EQ(host.Frame(fx, times[i]), FF_SUCCESS);
    }
    EXPECT_EQ(enginetest::Target(fx, "history 0").size, (Size{32, 18}));
    const auto echoes = host.Pixel(5, 5);
    const float expectedRed[] = {0.6f, 0.4f, 0.4f, 0.4f}; // the 1.4 frame, then the 1.2 frame repeated
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(echoes[i], expectedRed[i], 1.0f / 255) << "echoTex" << i;
    const auto ages = host.Pixel(kW - 5, 5);
    const float expectedAge[] = {0.05f, 0.25f, 0.25f, 0.25f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(ages[i], expectedAge[i], 1e-5f) << "echoAge." << i;

    // A pause over 1.5 s refills every slot with the new frame.
    host.SetUniformInput(kW, kH, 1.0f, 0, 0, 1);
    ASSERT_EQ(host.Frame(fx, 3.0), FF_SUCCESS);
    const auto refilled = host.Pixel(5, 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(refilled[i], 1.0f, 1.0f / 255);
    EXPECT_NEAR(host.Pixel(kW - 5, 5)[1], 0.0f, 1e-6f);
    host.DeInit(fx);
}

TEST_F(EngineEffectMemory, HistoryCapturesOnFramesExactlyOneIntervalApart) {
    // At 60 frames per second a 0.1 s interval is every sixth frame; host times
    // and the interval are not exact in binary, which must not delay a capture.
    Host host(kW, kH);
    host.SetUniformInput(kW, kH, 1, 1, 1, 1);
    Config c;
    c.history = 1;
    c.historyInterval = 0.1f;
    c.code = "void main() { fragColor = vec4(echoAge.x, 0.0, 0.0, 1.0); }\n";
    ProbeEffect fx(c);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    for (int k = 0; k <= 18; ++k) {
        ASSERT_EQ(host.Frame(fx, 1.0 + k / 60.0), FF_SUCCESS);
        EXPECT_NEAR(host.Pixel(3, 3)[0], (k % 6) / 60.0f, 1e-5f) << "frame " << k;
    }
    host.DeInit(fx);
}

TEST_F(EngineEffectMemory, DelayParameterSetsTheCaptureInterval) {
    Host host(kW, kH);
    Config c;
    c.history = 1;
    c.historyInterval = 10.0f; // replaced by Delay
    c.delayParam = true;
    c.delay = 0.0f; // raised to 0.02 s
    c.code = "void main() { fragColor = vec4(texture(echoTex0, i_uv / maxUV).r, echoAge.x, 0.0, 1.0); }\n";
    ProbeEffect fx(c);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    struct Step { double time; float red; float captured; };
    const Step steps[] = {{1.0, 0.2f, 0.2f}, {1.01, 0.4f, 0.2f}, {1.025, 0.6f, 0.6f}, {1.03, 0.8f, 0.6f}};
    for (const Step& s : steps) {
        host.SetUniformInput(kW, kH, s.red, 0, 0, 1);
        ASSERT_EQ(host.Frame(fx, s.time), FF_SUCCESS);
        EXPECT_NEAR(host.Pixel(3, 3)[0], s.captured, 1.0f / 255) << "host time " << s.time;
    }
    host.DeInit(fx);
}

// The main pass binds the pre and state targets to their own units: the
// values below can come from nowhere else (the input is opaque white, an
// unbound sampler would read unit 0 or nothing).
TEST_F(EngineEffectMemory, MainPassReadsThePreAndStateTargets) {
    Host host(kW, kH);
    host.SetUniformInput(kW, kH, 1, 1, 1, 1);
    Config c;
    c.pre = true;
    c.state = true;
    c.code = R"(
void main() { fragColor = vec4(texture(preTex, vec2(0.5)).rg, texture(stateTex, vec2(0.5)).rg); }
vec4 fxPre(vec2 uv) { return vec4(0.25, 0.375, 0.0, 1.0); }
vec4 fxState(vec2 uv) { return vec4(0.625, 0.125, 0.0, 1.0); }
)";
    ProbeEffect fx(c);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    for (int f = 0; f < 2; ++f) {
        ASSERT_EQ(host.Frame(fx, 1.0 + 0.02 * f), FF_SUCCESS);
        const auto px = host.Pixel(kW / 2, kH / 2); // full scale: straight into the float framebuffer
        EXPECT_EQ(px[0], 0.25f) << "frame " << f;
        EXPECT_EQ(px[1], 0.375f) << "frame " << f;
        EXPECT_EQ(px[2], 0.625f) << "frame " << f;
        EXPECT_EQ(px[3], 0.125f) << "frame " << f;
    }
    host.DeInit(fx);
}
