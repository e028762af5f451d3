// The engine's frame loop on a real GL context: failures, clocks, render
// scale and blit, target lifetimes and hooks. Every call is checked to leave
// the host's GL bindings as they were (enginetest::Host).
#include "engine_fixture.h"

#include <FFGLEx.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using enginetest::Config;
using enginetest::Host;
using enginetest::ProbeEffect;
using qel::engine::Size;

namespace {

class EngineFrameLoop : public GlTest {};

// Instance and GL viewport of the small fixtures.
constexpr int kW = 64, kH = 36;

Config FullConfig() {
    Config c;
    c.pre = true;
    c.state = true;
    c.stateScale = 0.5f;
    c.outline = true;
    c.outlineScale = 0.75f;
    c.history = 2;
    return c;
}

} // namespace

TEST_F(EngineFrameLoop, NoInputTextureFailsAndDrawsNothing) {
    Host host(kW, kH);
    host.SetUniformInput(kW, kH, 1, 1, 1, 1);
    ProbeEffect fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    host.Clear(0.25f, 0.5f, 0.75f, 1.0f);

    EXPECT_EQ(host.Frame(fx, 1.0, 0.0f, false), FF_FAIL);
    host.input.Handle = 0; // an entry that names no texture
    EXPECT_EQ(host.Frame(fx, 1.1), FF_FAIL);
    EXPECT_EQ(fx.Inspect().targetCreations, 0);
    EXPECT_EQ(fx.hooks, "");
    const auto px = host.Pixel(kW / 2, kH / 2);
    EXPECT_FLOAT_EQ(px[0], 0.25f);
    EXPECT_FLOAT_EQ(px[2], 0.75f);
    host.DeInit(fx);
}

TEST_F(EngineFrameLoop, BrokenPassProgramFailsInitialisation) {
    Host host(kW, kH);
    Config c;
    c.state = true;
    c.code = "void main() { fragColor = vec4(1.0); }\n"; // no fxState
    ProbeEffect fx(c);
    EXPECT_EQ(host.Init(fx), FF_FAIL);
}

TEST_F(EngineFrameLoop, FrameTimeStepFollowsHostTime) {
    Host host(kW, kH);
    host.SetUniformInput(kW, kH, 1, 1, 1, 1);
    ProbeEffect fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    struct Step { double time; float dt; };
    const Step steps[] = {
        {10.0, 1.0f / 60}, {10.0, 1.0f / 60},     // first frame, then frozen host time
        {12.0, 1.0f / 15}, {12.001, 1.0f / 240}, // a 2 s jump, a 1 ms step
        {12.021, 0.02f},   {11.0, 1.0f / 60},    // a plain step, time running backwards
    };
    for (const Step& s : steps) {
        ASSERT_EQ(host.Frame(fx, s.time), FF_SUCCESS);
        EXPECT_NEAR(fx.Inspect().frameTimeStep, s.dt, 1e-5f) << "host time " << s.time;
    }
    host.DeInit(fx);
}

TEST_F(EngineFrameLoop, BeatClockCountsBarsInMainButNotYetInPreAndState) {
    Host host(kW, kH);
    host.SetUniformInput(kW, kH, 1, 1, 1, 1);
    Config c = FullConfig();
    c.history = 0;
    ProbeEffect fx(c);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    const float phases[] = {0.9f, 0.95f, 0.02f};
    const float mainClock[] = {0.9f, 0.95f, 1.02f};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(host.Frame(fx, 1.0 + 0.02 * i, phases[i]), FF_SUCCESS);
        EXPECT_NEAR(host.Pixel(3, 3)[0], mainClock[i], 1e-6f) << "frame " << i;
        const Size pre = enginetest::Target(fx, "pre").size, state = enginetest::Target(fx, "state").size;
        const auto preTex = gltest::ReadTexture(enginetest::Target(fx, "pre").texture, pre.width, pre.height);
        const auto stateTex =
            gltest::ReadTexture(enginetest::Target(fx, "state").texture, state.width, state.height);
        EXPECT_NEAR(preTex[0], phases[i], 1e-3f) << "frame " << i;   // half floats
        EXPECT_NEAR(stateTex[0], phases[i], 1e-3f) << "frame " << i;
    }
    EXPECT_FLOAT_EQ(fx.Inspect().barCounter, 1.0f);
    host.DeInit(fx);
}

TEST_F(EngineFrameLoop, HooksRunOncePerFrameAndBrandHooksNever) {
    Host host(kW, kH);
    host.SetUniformInput(kW, kH, 1, 1, 1, 1);
    ProbeEffect fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    ASSERT_EQ(host.Frame(fx, 1.0), FF_SUCCESS);
    ASSERT_EQ(host.Frame(fx, 1.1), FF_SUCCESS);
    EXPECT_EQ(fx.hooks, "ABMABM");
    host.DeInit(fx);
}

namespace {

// Records the GL viewport each hook sees.
class ViewportProbe : public ProbeEffect {
  public:
    using ProbeEffect::ProbeEffect;
    std::vector<std::pair<char, std::array<GLint, 4>>> seen;

  protected:
    void record(char hook) {
        std::array<GLint, 4> v{};
        glGetIntegerv(GL_VIEWPORT, v.data());
        seen.push_back({hook, v});
    }
    void AfterAnalysis() override { record('A'); }
    void BeforeMainPass() override { record('B'); }
    void AfterMainPass() override { record('M'); }
};

} // namespace

// The effect's hooks run with the host's viewport, whatever its origin and
// whatever the engine passes before them drew at their own sizes (fields,
// stabilisation, reveal, history, pre, state).
TEST_F(EngineFrameLoop, HooksRunWithTheHostViewport) {
    struct Case {
        const char* name;
        GLint x, y, w, h;
        bool motionMode;
    };
    const Case cases[] = {{"origin at zero", 0, 0, kW, kH, false},
                          {"offset origin", 8, 4, kW - 16, kH - 8, false},
                          {"offset origin, reveal on", 5, 3, kW - 10, kH - 6, true}};
    for (const Case& k : cases) {
        Host host(kW, kH);
        host.viewport = {uint32_t(k.x), uint32_t(k.y), uint32_t(k.w), uint32_t(k.h)};
        host.SetUniformInput(kW, kH, 1, 1, 1, 1);
        ViewportProbe fx(FullConfig());
        ASSERT_EQ(host.Init(fx), FF_SUCCESS);
        fx.SetParam("Motion_Mode", k.motionMode ? 1.0f : 0.0f);
        ASSERT_EQ(host.Frame(fx, 1.0), FF_SUCCESS);
        ASSERT_EQ(host.Frame(fx, 1.2), FF_SUCCESS);
        ASSERT_EQ(fx.seen.size(), 6u) << k.name;
        for (const auto& [hook, v] : fx.seen)
            EXPECT_EQ(v, (std::array<GLint, 4>{k.x, k.y, k.w, k.h})) << k.name << ", hook " << hook;
        host.DeInit(fx);
    }
}

TEST_F(EngineFrameLoop, HalfScaleDrawsScaledTargetAndBlitsIt) {
    Host host(1920, 1080);
    host.SetUniformInput(64, 36, 1, 1, 1, 1);
    Config c;
    // Resolution and a horizontal gradient of the target drawn into.
    c.code = "void main() { fragColor = vec4(resolution.x / 1920.0, resolution.y / 1080.0,"
             " gl_FragCoord.x / resolution.x, 1.0); }\n";
    ProbeEffect fx(c);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Render_Scale", 3.0f); // "50%"
    ASSERT_EQ(host.Frame(fx, 1.0), FF_SUCCESS);
    EXPECT_EQ(enginetest::Target(fx, "scaled output").size, (Size{960, 540}));

    const auto scaled = gltest::ReadTexture(enginetest::Target(fx, "scaled output").texture, 960, 540);
    EXPECT_NEAR(scaled[0], 0.5f, 1.0f / 255); // resolution = 960 x 540
    EXPECT_NEAR(scaled[1], 0.5f, 1.0f / 255);
    // The blit stretches the 960-wide gradient over 1920 pixels.
    for (int x : {0, 480, 960, 1500, 1919}) {
        const auto px = host.Pixel(x, 540);
        EXPECT_NEAR(px[0], 0.5f, 1.0f / 255) << x;
        EXPECT_NEAR(px[2], (x + 0.5f) / 1920.0f, 2.0f / 255 + 1.0f / 960) << x;
    }

    // "Full" draws straight into the host framebuffer with the SDK's resolution.
    fx.SetParam("Render_Scale", 1.0f);
    host.Clear(0, 0, 0, 0);
    const int created = fx.Inspect().targetCreations;
    ASSERT_EQ(host.Frame(fx, 1.1), FF_SUCCESS);
    EXPECT_EQ(fx.Inspect().targetCreations, created);
    const auto px = host.Pixel(1000, 10);
    EXPECT_FLOAT_EQ(px[0], 1.0f);
    EXPECT_FLOAT_EQ(px[1], 1.0f);
    EXPECT_NEAR(px[2], 1000.5f / 1920.0f, 1e-5f); // exact, no 8-bit copy in between
    host.DeInit(fx);
}

TEST_F(EngineFrameLoop, SteadyFramesCreateNoTargetAndAspectChangeRebuildsMaskGroupOnly) {
    Host host(kW, kH);
    host.SetUniformInput(kW, kH, 1, 1, 1, 1);
    ProbeEffect fx(FullConfig());
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Render_Scale", 3.0f);
    ASSERT_EQ(host.Frame(fx, 1.0), FF_SUCCESS);
    const int first = fx.Inspect().targetCreations;
    // mask group 11 (two work, mask pair, motion pair, physics and spring
    // pairs, flow signal), stabilised input pair 2, scaled 1, pre 1, state 2,
    // outline seeds, block pair and distance 4, history 2; no reveal pair
    // while Motion Mode is off
    EXPECT_EQ(first, 23);
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(host.Frame(fx, 1.0 + 0.05 * i), FF_SUCCESS);
    EXPECT_EQ(fx.Inspect().targetCreations, first);
    EXPECT_NEAR(fx.Inspect().frameTimeStep, 0.05f, 1e-5f);

    // The host reports a new aspect for the instance; its GL viewport stays.
    FFGLViewportStruct tall{0, 0, kH, kW};
    fx.Resize(&tall);
    ASSERT_EQ(host.Frame(fx, 1.2), FF_SUCCESS);
    EXPECT_EQ(fx.Inspect().targetCreations, first + 11);
    EXPECT_EQ(fx.Inspect().fieldSize, (Size{480, 853}));
    EXPECT_FLOAT_EQ(fx.Inspect().frameTimeStep, 1.0f / 60); // the new field restarts the time step
    // Re-created at 2 and counted down once by this frame's draw.
    EXPECT_EQ(fx.Inspect().maskWarmUp, 1);
    EXPECT_EQ(fx.Inspect().physicsWarmUp, 1);
    host.DeInit(fx);
}

TEST_F(EngineFrameLoop, NewFieldsAndStateStartCleared) {
    Host host(kW, kH);
    host.SetUniformInput(kW, kH, 1, 1, 1, 1);
    Config c = FullConfig();
    c.code = "void main() { fragColor = vec4(1.0); }\n"
             "vec4 fxPre(vec2 uv) { return vec4(1.0); }\n"
             // counts frames since the state was last cleared
             "vec4 fxState(vec2 uv) { return texture(stateTex, uv) + vec4(1.0); }\n";
    ProbeEffect fx(c);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(host.Frame(fx, 1.0), FF_SUCCESS);
        ASSERT_EQ(host.Frame(fx, 1.1), FF_SUCCESS);
        const Size s = enginetest::Target(fx, "state").size;
        EXPECT_FLOAT_EQ(gltest::ReadTexture(enginetest::Target(fx, "state").texture, s.width, s.height)[0],
                        2.0f)
            << "round " << round;
        const Size f = fx.Inspect().fieldSize;
        // Both frames are warm-up frames: no velocity, displacement or motion
        // yet (the motion field's b and a hold the luma reference and 1).
        for (float v :
             gltest::ReadTexture(enginetest::Target(fx, "physics field").texture, f.width, f.height))
            ASSERT_EQ(v, 0.0f);
        const std::vector<float> motion =
            gltest::ReadTexture(enginetest::Target(fx, "motion field").texture, f.width, f.height);
        for (size_t i = 0; i < motion.size(); i += 4) {
            ASSERT_EQ(motion[i], 0.0f);
            ASSERT_EQ(motion[i + 1], 0.0f);
        }
        // Dirty the fields, then clean up and initialise again: the next
        // frame must behave like the first one.
        if (round == 0) {
            const int created = fx.Inspect().targetCreations;
            ASSERT_EQ(host.DeInit(fx), FF_SUCCESS);
            EXPECT_EQ(enginetest::Target(fx, "state").size, (Size{0, 0}));
            EXPECT_EQ(fx.Inspect().fieldSize, (Size{0, 0}));
            ASSERT_EQ(host.Init(fx), FF_SUCCESS);
            ASSERT_EQ(host.Frame(fx, 5.0, 0.0f), FF_SUCCESS);
            EXPECT_EQ(fx.Inspect().targetCreations, 2 * created);
            ASSERT_EQ(host.DeInit(fx), FF_SUCCESS);
            ASSERT_EQ(host.Init(fx), FF_SUCCESS);
        }
    }
    host.DeInit(fx);
}

TEST_F(EngineFrameLoop, BarCounterSurvivesCleanUp) {
    Host host(kW, kH);
    host.SetUniformInput(kW, kH, 1, 1, 1, 1);
    ProbeEffect fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    ASSERT_EQ(host.Frame(fx, 1.0, 0.9f), FF_SUCCESS);
    ASSERT_EQ(host.Frame(fx, 1.1, 0.1f), FF_SUCCESS);
    ASSERT_EQ(host.DeInit(fx), FF_SUCCESS);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    ASSERT_EQ(host.Frame(fx, 1.2, 0.3f), FF_SUCCESS);
    EXPECT_NEAR(host.Pixel(1, 1)[0], 1.3f, 1e-6f);
    host.DeInit(fx);
}

// What a clean-up keeps and what it resets: the clocks, the debris pieces'
// count, clock and read index, the read indices and the warm-ups carry on
// into the next initialisation; every target is released and its
// bookkeeping starts again.
TEST_F(EngineFrameLoop, CleanKeepsClocksCountersAndWarmUpsAndReleasesEveryTarget) {
    Host host(kW, kH);
    host.SetUniformInput(kW, kH, 1, 1, 1, 1);
    ProbeEffect fx(FullConfig());
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Motion_Mode", 1.0f);  // the reveal pair
    fx.SetParam("Render_Scale", 3.0f); // the scaled target
    double t = 1.0;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(host.Frame(fx, t += 0.05, 0.25f * float(i)), FF_SUCCESS);
    fx.SetParam("Material", 3.0f); // debris frames: effect result, state and atlas
    fx.SetParam("Debris", 1.0f);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(host.Frame(fx, t += 0.05), FF_SUCCESS);
    const qel::engine::EngineView before = fx.Inspect();
    ASSERT_EQ(host.DeInit(fx), FF_SUCCESS);
    const qel::engine::EngineView after = fx.Inspect();

    struct Kept {
        const char* what;
        double before, after;
    };
    const Kept kept[] = {
        {"bar counter", before.barCounter, after.barCounter},
        {"frame time step", before.frameTimeStep, after.frameTimeStep},
        {"previous host time", before.previousHostTime, after.previousHostTime},
        {"debris frames", double(before.debrisFrames), double(after.debrisFrames)},
        {"debris clock", before.debrisClock, after.debrisClock},
        {"debris read index", double(before.debrisRead), double(after.debrisRead)},
        {"physics read index", double(before.physicsRead), double(after.physicsRead)},
        {"mask smoothing warm-up", double(before.maskWarmUp), double(after.maskWarmUp)},
        {"motion warm-up", double(before.motionWarmUp), double(after.motionWarmUp)},
        {"physics warm-up", double(before.physicsWarmUp), double(after.physicsWarmUp)},
        {"stabilisation warm-up", double(before.stabilisationWarmUp), double(after.stabilisationWarmUp)},
        {"reveal warm-up", double(before.revealWarmUp), double(after.revealWarmUp)},
    };
    for (const Kept& k : kept)
        EXPECT_EQ(k.after, k.before) << k.what << " is kept";
    // The kept values are ones a reset would change.
    EXPECT_EQ(before.debrisFrames, 3);
    EXPECT_EQ(before.maskWarmUp, 0);
    EXPECT_EQ(before.revealWarmUp, 0);
    EXPECT_GT(before.barCounter, 0.0f);

    struct Reset {
        const char* what;
        double before, after, reset;
    };
    const Reset reset[] = {
        {"history write index", double(before.historyWriteIndex), double(after.historyWriteIndex), 0.0},
        {"last history capture", before.lastHistoryCapture, after.lastHistoryCapture, -1.0},
        {"last state time", before.lastStateTime, after.lastStateTime, -1.0},
        {"field size", double(before.fieldSize.width), double(after.fieldSize.width), 0.0},
    };
    for (const Reset& k : reset) {
        EXPECT_NE(k.before, k.reset) << k.what << " was in use";
        EXPECT_EQ(k.after, k.reset) << k.what << " is reset";
    }
    ASSERT_EQ(before.targets.size(), after.targets.size());
    for (size_t i = 0; i < before.targets.size(); ++i) {
        const qel::engine::TargetView& was = before.targets[i];
        const qel::engine::TargetView& now = after.targets[i];
        // Not made here: slots beyond the history count, the inertia field
        // (only with generic inertia).
        const std::vector<std::string> unused = {"history 2", "history 3", "inertia work", "inertia field"};
        if (std::find(unused.begin(), unused.end(), was.name) == unused.end()) {
            EXPECT_NE(was.texture, 0u) << was.name << " existed";
        }
        EXPECT_EQ(now.texture, 0u) << now.name << " is released";
        EXPECT_EQ(now.size, (Size{0, 0})) << now.name;
    }

    // The next frame carries on the bar counter and the debris count.
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    ASSERT_EQ(host.Frame(fx, t += 0.05), FF_SUCCESS);
    EXPECT_EQ(fx.Inspect().debrisFrames, 4);
    EXPECT_GE(fx.Inspect().barCounter, before.barCounter);
    host.DeInit(fx);
}

TEST_F(EngineFrameLoop, TargetCreationFailureSkipsOnlyItsStage) {
    Host host(kW, kH);
    host.SetUniformInput(kW, kH, 1, 1, 1, 1);
    Config c = FullConfig();
    c.historyScale = 0.25f; // sizes: field 480x270, pre 64x36, state 32x18, outline 48x27, history 16x9
    ProbeEffect fx(c);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);

    // The mask field group is mandatory: the frame fails and draws nothing.
    host.Clear(0.5f, 0.5f, 0.5f, 0.5f);
    ffglex::SetRenderTargetFailureForTesting(480, 270, true);
    EXPECT_EQ(host.Frame(fx, 1.0), FF_FAIL);
    ffglex::SetRenderTargetFailureForTesting(480, 270, false);
    EXPECT_FLOAT_EQ(host.Pixel(1, 1)[0], 0.5f);
    EXPECT_EQ(fx.Inspect().fieldSize, (Size{0, 0}));

    struct Case {
        int w, h;
        const char* target;
    };
    const Case cases[] = {
        {64, 36, "pre"}, {32, 18, "state"}, {48, 27, "outline distance"}, {16, 9, "history 0"}};
    double t = 1.0;
    for (const Case& k : cases) {
        // A fresh instance, so that the failing target is created on this frame.
        ProbeEffect other(c);
        ASSERT_EQ(host.Init(other), FF_SUCCESS);
        ffglex::SetRenderTargetFailureForTesting(k.w, k.h, true);
        host.Clear(0, 0, 0, 0);
        EXPECT_EQ(host.Frame(other, t += 0.05), FF_SUCCESS);
        EXPECT_EQ(enginetest::Target(other, k.target).size, (Size{0, 0})) << k.w << "x" << k.h;
        EXPECT_EQ(other.Inspect().fieldSize, (Size{480, 270}));
        EXPECT_FLOAT_EQ(host.Pixel(1, 1)[3], 1.0f) << "the main pass still drew";
        ffglex::SetRenderTargetFailureForTesting(k.w, k.h, false);
        EXPECT_EQ(host.Frame(other, t += 0.05), FF_SUCCESS);
        EXPECT_EQ(enginetest::Target(other, k.target).size, (Size{k.w, k.h})) << "retried on the next frame";
        host.DeInit(other);
    }

    // A scaled target that cannot be created: the main pass draws at full size.
    fx.SetParam("Render_Scale", 3.0f);
    ffglex::SetRenderTargetFailureForTesting(32, 18, true); // 64x36 at 50%
    host.Clear(0, 0, 0, 0);
    EXPECT_EQ(host.Frame(fx, t += 0.05), FF_SUCCESS);
    ffglex::SetRenderTargetFailureForTesting(32, 18, false);
    EXPECT_EQ(enginetest::Target(fx, "scaled output").size, (Size{0, 0}));
    EXPECT_NEAR(host.Pixel(1, 1)[1], kW / 1000.0f, 1e-6f); // the SDK's resolution: drawn straight
    EXPECT_EQ(host.Frame(fx, t += 0.05), FF_SUCCESS);
    EXPECT_EQ(enginetest::Target(fx, "scaled output").size, (Size{32, 18}));
    host.DeInit(fx);
}

namespace {

// The GL names alive in the context, by kind, among the first `range` names
// (the context hands out small names first).
std::vector<std::pair<std::string, GLuint>> LiveGlNames(GLuint range = 8192) {
    std::vector<std::pair<std::string, GLuint>> live;
    for (GLuint n = 1; n <= range; ++n) {
        if (glIsTexture(n)) live.push_back({"texture", n});
        if (glIsFramebuffer(n)) live.push_back({"framebuffer", n});
        if (glIsRenderbuffer(n)) live.push_back({"renderbuffer", n});
        if (glIsProgram(n)) live.push_back({"program", n});
        if (glIsShader(n)) live.push_back({"shader", n});
        if (glIsBuffer(n)) live.push_back({"buffer", n});
        if (glIsVertexArray(n)) live.push_back({"vertex array", n});
        if (glIsQuery(n)) live.push_back({"query", n});
    }
    return live;
}

} // namespace

// After clean-up no GL object the instance made is left: programs, every
// target group (fields, stabilised input and reveal, pre, state, outline, history,
// scaled, effect result, debris state and atlas), the quad.
TEST_F(EngineFrameLoop, CleanUpLeavesNoGlObjectBehind) {
    Host host(kW, kH);
    host.SetUniformInput(kW, kH, 1, 1, 1, 1);
    Config c = FullConfig();
    c.make3D = true;
    ProbeEffect fx(c);
    const auto before = LiveGlNames();
    for (int round = 0; round < 2; ++round) { // and again after a re-initialisation
        ASSERT_EQ(host.Init(fx), FF_SUCCESS);
        fx.SetParam("Motion_Mode", 1.0f);  // the reveal pair
        fx.SetParam("Render_Scale", 3.0f); // the scaled target
        ASSERT_EQ(host.Frame(fx, 1.0 + round), FF_SUCCESS);
        fx.SetParam("Material", 3.0f); // a debris frame: effect result, state and atlas
        fx.SetParam("Debris", 1.0f);
        ASSERT_EQ(host.Frame(fx, 1.1 + round), FF_SUCCESS);
        fx.SetParam("Material", 0.0f);
        ASSERT_GT(LiveGlNames().size(), before.size() + 30);
        ASSERT_EQ(host.DeInit(fx), FF_SUCCESS);
        const auto after = LiveGlNames();
        std::string left;
        for (const auto& name : after)
            if (std::find(before.begin(), before.end(), name) == before.end())
                left += " " + name.first + " " + std::to_string(name.second);
        EXPECT_EQ(left, "") << "round " << round;
    }
}
