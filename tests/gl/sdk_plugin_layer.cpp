// The sdk layer driven in-process through its own plugMain: a probe effect
// whose program writes the standard uniforms and its parameter uniforms into
// one float pixel each, a factory and hooks that fail or throw on request,
// compile error reports, GLEW initialisation with and without a context.
#include "GlTest.h"

#include "FFGLEx.h"
#include "FFGLPluginInfo.h"
#include "FFGLQuickstart.h"
#include "HeadlessGlContext.h"
#include "HostOs.h"

// The dispatcher itself, compiled into this test so it answers from the probe
// registered below (a plugin module links the same file).
#include "FFGLPlugMain.cpp"

#include <EGL/egl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sdktest {

// What the next instances do; each test sets what it needs and restores it.
struct ProbeSwitches {
    enum Factory { kOk, kThrows, kReturnsFail, kReturnsNull } factory = kOk;
    bool initFails = false, initThrows = false, renderThrows = false, cleanThrows = false;
    bool badProgram = false;
    int inits = 0, cleans = 0;
    GLuint lastProgram = 0; // the layer's program of the last instance that reached Init
};
ProbeSwitches g_probe;

// One value per pixel column of a 10 x 1 float target.
enum Column { kTime, kDelta, kFrame, kResX, kResY, kBpm, kPhase, kGain, kMode, kFlag, kColumns };

const char* const kProbeCode = R"(
void main() {
    int c = int(gl_FragCoord.x);
    float v = c == 0 ? time : c == 1 ? deltaTime : c == 2 ? float(frame) : c == 3 ? resolution.x
            : c == 4 ? resolution.y : c == 5 ? bpm : c == 6 ? phase : c == 7 ? Gain : c == 8 ? Mode
            : (Flag ? 1.0 : 0.0);
    fragColor = vec4(v, 0.0, 0.0, 1.0);
}
)";

class ProbeEffect : public ffglqs::Effect {
  public:
    ProbeEffect() {
        AddParam(ffglqs::ParamRange::Create("Gain", 0.5f, {-2.0f, 2.0f}));
        AddParam(ffglqs::ParamOption::Create("Mode", {"First", "A label longer than fifteen", "Third"}, 1));
        AddParam(ffglqs::ParamBool::Create("Flag", true));
        SetParamDisplayName(0, "Input Gain");
        SetFragmentShader(g_probe.badProgram ? "void main() { fragColor = undeclared; }\n" : kProbeCode);
    }

  protected:
    FFResult Init() override {
        ++g_probe.inits;
        g_probe.lastProgram = GetShader().GetGLID();
        glGenVertexArrays(1, &vao_);
        if (g_probe.initThrows) throw std::runtime_error("init");
        return g_probe.initFails ? FF_FAIL : FF_SUCCESS;
    }
    FFResult Render(ProcessOpenGLStruct*) override {
        if (g_probe.renderThrows) {
            // Leave bindings behind as a pass that stops half-way would.
            glBindVertexArray(vao_);
            glActiveTexture(GL_TEXTURE3);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            throw std::runtime_error("render");
        }
        GetQuad().Draw();
        return FF_SUCCESS;
    }
    void Clean() override {
        ++g_probe.cleans;
        glDeleteVertexArrays(1, &vao_);
        vao_ = 0;
        if (g_probe.cleanThrows) throw std::runtime_error("clean");
    }

  private:
    GLuint vao_ = 0; // left bound by a throwing render hook
};

FFResult CreateProbe(CFFGLPlugin** out) {
    switch (g_probe.factory) {
    case ProbeSwitches::kThrows: throw std::runtime_error("factory");
    case ProbeSwitches::kReturnsFail: return FF_FAIL;
    case ProbeSwitches::kReturnsNull: *out = nullptr; return FF_SUCCESS;
    case ProbeSwitches::kOk: break;
    }
    *out = new ProbeEffect();
    return FF_SUCCESS;
}

CFFGLPluginInfo gProbeInfo(CreateProbe, "QSP1", "SDK Probe", 2, 1, 1, 0, FF_EFFECT, "", "");

FFMixed U(uint32_t v) {
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = v;
    return m;
}
FFMixed P(const void* p) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(p);
    return m;
}
bool IsFail(FFMixed r) { return reinterpret_cast<uintptr_t>(r.PointerValue) == uintptr_t(FF_FAIL); }
uint32_t Call(uint32_t code, FFMixed in, void* inst = nullptr) { return plugMain(code, in, inst).UIntValue; }

class SdkLayer : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        g_probe = ProbeSwitches();
        ffglhost::SetEnvironment("FX_CLOCK", "host");
        ASSERT_TRUE(target_.Create(kColumns, 1, GL_RGBA32F));
        const float texel[4] = {1, 1, 1, 1};
        input_ = gltest::CreateTexture(1, 1, GL_RGBA32F, texel);
    }
    void TearDown() override {
        if (IsSkipped()) return;
        for (void* inst : live_) Call(FF_DEINSTANTIATE_GL, U(0), inst);
        Call(FF_DEINITIALISE, U(0));
        target_.Release();
        glDeleteTextures(1, &input_);
        g_probe = ProbeSwitches();
    }

    void* Instantiate(FFGLViewportStruct viewport = {0, 0, 64, 36}) {
        const FFMixed r = plugMain(FF_INSTANTIATE_GL, P(&viewport), nullptr);
        if (IsFail(r)) return nullptr;
        live_.push_back(r.PointerValue);
        return r.PointerValue;
    }
    void Deinstantiate(void* inst) {
        live_.erase(std::find(live_.begin(), live_.end(), inst));
        Call(FF_DEINSTANTIATE_GL, U(0), inst);
    }

    // One PROCESS_OPENGL into the float target; the values of the columns.
    std::vector<float> Frame(void* inst, uint32_t* result = nullptr) {
        FFGLTextureStruct texture{1, 1, 1, 1, input_};
        FFGLTextureStruct* inputs[1] = {&texture};
        ProcessOpenGLStruct frame{1, inputs, target_.GetFBO()};
        glBindFramebuffer(GL_FRAMEBUFFER, target_.GetFBO());
        glViewport(0, 0, kColumns, 1);
        glClearColor(-1, -1, -1, -1);
        glClear(GL_COLOR_BUFFER_BIT);
        const uint32_t r = Call(FF_PROCESS_OPENGL, P(&frame), inst);
        if (result) *result = r;
        std::vector<float> rgba(4 * kColumns);
        glReadPixels(0, 0, kColumns, 1, GL_RGBA, GL_FLOAT, rgba.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        std::vector<float> values(kColumns);
        for (int c = 0; c < kColumns; ++c) values[c] = rgba[4 * c];
        return values;
    }

    ffglex::RenderTarget target_;
    GLuint input_ = 0;
    std::vector<void*> live_;
};

uint32_t SetTime(void* inst, double t) { return Call(FF_SET_TIME, P(&t), inst); }
uint32_t SetParam(void* inst, uint32_t index, float v) {
    SetParameterStruct s{index, {}};
    s.NewParameterValue.UIntValue = ffFloatBits(v);
    return Call(FF_SET_PARAMETER, P(&s), inst);
}

TEST_F(SdkLayer, StandardAndParameterUniformsFollowTheHostClock) {
    void* inst = Instantiate({0, 0, 64, 36});
    ASSERT_NE(inst, nullptr);
    auto* plugin = static_cast<ffglqs::Plugin*>(static_cast<CFFGLPlugin*>(inst));
    EXPECT_EQ(plugin->GetHostTime(), 0.0); // defined before any SET_TIME

    // Each step: what the host sends, then the values the program saw.
    struct Step {
        const char* what;
        double time; // < 0: no SET_TIME this frame
        float bpm;   // < 0: no SET_BEATINFO
        float phase;
        float gain, mode, flag; // NaN: not sent
        FFGLViewportStruct resize; // width 0: no RESIZE
        float expected[kColumns];
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Step steps[] = {
        {"first frame, nothing sent", -1, -1, 0, none, none, none, {}, {0, 0, 1, 64, 36, 120, 0, 0.5f, 1, 1}},
        {"time, beat, clamped values", 2.5, 128, 0.25f, 7.0f, 1.6f, 0.2f, {}, {2.5f, 2.5f, 2, 64, 36, 128, 0.25f, 2, 2, 0}},
        {"time stands, resize", 2.5, -1, 0, -9.0f, none, 0.7f, {3, 2, 32, 18}, {2.5f, 0, 3, 32, 18, 128, 0.25f, -2, 2, 1}},
        {"time runs on", 3.0, 90, 0.75f, 0.125f, 0.0f, none, {}, {3.0f, 0.5f, 4, 32, 18, 90, 0.75f, 0.125f, 0, 1}},
        {"time jumps back", 1.0, -1, 0, none, none, none, {}, {1.0f, -2.0f, 5, 32, 18, 90, 0.75f, 0.125f, 0, 1}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.time >= 0) {
            ASSERT_EQ(SetTime(inst, s.time), FF_SUCCESS);
        }
        if (s.bpm >= 0) {
            SetBeatinfoStruct beat{s.bpm, s.phase};
            ASSERT_EQ(Call(FF_SET_BEATINFO, P(&beat), inst), FF_SUCCESS);
        }
        const float values[3] = {s.gain, s.mode, s.flag};
        for (uint32_t i = 0; i < 3; ++i)
            if (!std::isnan(values[i])) {
                ASSERT_EQ(SetParam(inst, i, values[i]), FF_SUCCESS);
            }
        if (s.resize.width) {
            ASSERT_EQ(Call(FF_RESIZE, P(&s.resize), inst), FF_SUCCESS);
        }
        // Refused values change nothing.
        EXPECT_EQ(SetTime(inst, std::numeric_limits<double>::infinity()), FF_FAIL);
        EXPECT_EQ(SetParam(inst, 0, none), FF_FAIL);

        const std::vector<float> v = Frame(inst);
        for (int c = 0; c < kColumns; ++c)
            EXPECT_EQ(v[c], s.expected[c]) << "column " << c;
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(ffBitsFloat(Call(FF_GET_PARAMETER, U(i), inst)), s.expected[kGain + i]) << "parameter " << i;
    }
    // The host time is kept as a double: a value a float cannot hold survives.
    ASSERT_EQ(SetTime(inst, 1e9 + 0.125), FF_SUCCESS);
    EXPECT_EQ(plugin->GetHostTime(), 1e9 + 0.125);
}

TEST_F(SdkLayer, WallClockTimeCountsFromConstruction) {
    ffglhost::SetEnvironment("FX_CLOCK", "");
    void* inst = Instantiate();
    ffglhost::SetEnvironment("FX_CLOCK", "host");
    ASSERT_NE(inst, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(SetTime(inst, 1000.0), FF_SUCCESS); // kept for the engine, not the clock
    const std::vector<float> first = Frame(inst);
    EXPECT_GE(first[kTime], 0.03f);
    EXPECT_LT(first[kTime], 1000.0f);
    EXPECT_EQ(first[kDelta], first[kTime]); // from 0 at construction
    EXPECT_EQ(first[kFrame], 1.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<float> second = Frame(inst);
    EXPECT_GE(second[kTime], first[kTime] + 0.02f);
    EXPECT_FLOAT_EQ(second[kDelta], second[kTime] - first[kTime]);
    EXPECT_EQ(second[kFrame], 2.0f);
    EXPECT_EQ(static_cast<ffglqs::Plugin*>(static_cast<CFFGLPlugin*>(inst))->GetHostTime(), 1000.0);
}

TEST_F(SdkLayer, FactoryFailuresAreRefused) {
    const struct {
        const char* what;
        ProbeSwitches::Factory factory;
    } cases[] = {{"throws", ProbeSwitches::kThrows},
                 {"returns FAIL", ProbeSwitches::kReturnsFail},
                 {"returns no instance", ProbeSwitches::kReturnsNull}};
    GetRangeStruct range{0, {}};
    FFGLViewportStruct viewport{0, 0, 64, 36};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_probe.factory = c.factory;
        EXPECT_EQ(Call(FF_INITIALISE_V2, U(0)), FF_FAIL);
        EXPECT_EQ(Call(FF_GET_NUM_PARAMETERS, U(0)), FF_FAIL);
        EXPECT_TRUE(IsFail(plugMain(FF_GET_PARAMETER_NAME, U(0), nullptr)));
        EXPECT_EQ(Call(FF_GET_RANGE, P(&range)), FF_FAIL);
        EXPECT_EQ(Call(FF_GET_PLUGIN_CAPS, U(FF_CAP_MAXIMUM_INPUT_FRAMES)), FF_FAIL);
        EXPECT_TRUE(IsFail(plugMain(FF_INSTANTIATE_GL, P(&viewport), nullptr)));
        // The fixed records do not need an instance.
        EXPECT_FALSE(IsFail(plugMain(FF_GET_INFO, U(0), nullptr)));
    }
    // A factory that works again is used: the failures were not remembered.
    g_probe.factory = ProbeSwitches::kOk;
    EXPECT_EQ(Call(FF_INITIALISE_V2, U(0)), FF_SUCCESS);
    EXPECT_EQ(Call(FF_GET_NUM_PARAMETERS, U(0)), 3u);
    EXPECT_NE(Instantiate(), nullptr);
}

TEST_F(SdkLayer, FailedGlInitialisationReleasesEverything) {
    const struct {
        const char* what;
        bool initFails, initThrows, badProgram;
        int inits, cleans;
    } cases[] = {
        {"init hook fails", true, false, false, 1, 1},
        {"init hook throws", false, true, false, 1, 1},
        {"program does not compile", false, false, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_probe = ProbeSwitches();
        g_probe.initFails = c.initFails;
        g_probe.initThrows = c.initThrows;
        g_probe.badProgram = c.badProgram;
        testing::internal::CaptureStdout();
        EXPECT_EQ(Instantiate(), nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_probe.inits, c.inits);
        EXPECT_EQ(g_probe.cleans, c.cleans); // the clean-up hook ran for an initialised instance
        if (c.inits) {
            ASSERT_NE(g_probe.lastProgram, 0u);
            EXPECT_FALSE(glIsProgram(g_probe.lastProgram)) << "the layer's program was not deleted";
        }
        GLint program = -1, vao = -1, buffer = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
        EXPECT_EQ(program, 0);
        EXPECT_EQ(vao, 0);
        EXPECT_EQ(buffer, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        if (c.badProgram) {
            EXPECT_NE(out.find("Fragment Shader error: "), std::string::npos) << out;
        }
    }
}

TEST_F(SdkLayer, ThrowingHooksFailTheCallAndPutTheHostStateBack) {
    void* inst = Instantiate();
    ASSERT_NE(inst, nullptr);
    g_probe.renderThrows = true;
    uint32_t result = 0;
    Frame(inst, &result);
    EXPECT_EQ(result, FF_FAIL);
    // Frame() leaves the target bound until it reads back; the call itself
    // must have rebound HostFBO (the target) after the hook bound 0.
    GLint program = -1, vao = -1, unit = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(vao, 0);
    EXPECT_EQ(unit, GL_TEXTURE0);
    {
        FFGLTextureStruct texture{1, 1, 1, 1, input_};
        FFGLTextureStruct* inputs[1] = {&texture};
        ProcessOpenGLStruct frame{1, inputs, target_.GetFBO()};
        glBindFramebuffer(GL_FRAMEBUFFER, target_.GetFBO());
        EXPECT_EQ(Call(FF_PROCESS_OPENGL, P(&frame), inst), FF_FAIL);
        GLint draw = -1, read = -1;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        EXPECT_EQ(GLuint(draw), target_.GetFBO());
        EXPECT_EQ(GLuint(read), target_.GetFBO());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // The instance keeps working once the hook behaves.
    g_probe.renderThrows = false;
    const std::vector<float> v = Frame(inst, &result);
    EXPECT_EQ(result, FF_SUCCESS);
    EXPECT_EQ(v[kFrame], 3.0f);

    // A throwing clean-up hook: the call fails, the layer's program is gone
    // and the handle is no longer an instance.
    g_probe.cleanThrows = true;
    const GLuint layerProgram = g_probe.lastProgram;
    live_.clear();
    EXPECT_EQ(Call(FF_DEINSTANTIATE_GL, U(0), inst), FF_FAIL);
    EXPECT_FALSE(glIsProgram(layerProgram));
    EXPECT_EQ(Call(FF_GET_PARAMETER, U(0), inst), FF_FAIL);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(SdkLayer, TextsForTheHost) {
    void* inst = Instantiate();
    ASSERT_NE(inst, nullptr);
    // No short name: null, which a host can test, not the failure pointer.
    EXPECT_EQ(plugMain(FF_GET_PLUGIN_SHORT_NAME, U(0), nullptr).PointerValue, nullptr);

    // Value texts: at most 15 characters and a terminator.
    const struct {
        uint32_t index;
        float value;
        const char* text;
    } displays[] = {
        {0, -1.23456f, "-1.235"},
        {1, 1.0f, "A label longer "},
        {1, 2.0f, "Third"},
        {2, 0.0f, "Off"},
    };
    for (const auto& d : displays) {
        SCOPED_TRACE(d.text);
        ASSERT_EQ(SetParam(inst, d.index, d.value), FF_SUCCESS);
        const FFMixed r = plugMain(FF_GET_PARAMETER_DISPLAY, U(d.index), inst);
        ASSERT_FALSE(IsFail(r));
        const char* text = static_cast<const char*>(r.PointerValue);
        EXPECT_EQ(std::string(text, strnlen(text, 16)), d.text);
        EXPECT_LE(std::strlen(text), 15u);
    }

    // Display names: at most maxToWrite bytes, no terminator, nothing beyond.
    const struct {
        uint32_t index, maxToWrite;
        const char* buffer; // the 12 bytes after the call
    } names[] = {
        {0, 5, "Input#######"},
        {0, 10, "Input Gain##"},
        {0, 11, "Input Gain##"},
        {1, 12, "Mode########"},
    };
    for (const auto& n : names) {
        char buffer[12];
        std::memset(buffer, '#', sizeof buffer);
        GetStringStruct s{n.index, buffer, n.maxToWrite};
        EXPECT_EQ(Call(FF_GET_PARAM_DISPLAY_NAME, P(&s), inst), FF_SUCCESS);
        EXPECT_EQ(std::string(buffer, sizeof buffer), n.buffer);
    }
}

TEST_F(SdkLayer, GlewInitialisationWithAndWithoutAContext) {
    // With the host's context current: no GL error is left for the host.
    while (glGetError() != GL_NO_ERROR) {
    }
    EXPECT_EQ(Call(FF_INITIALISE_V2, U(0)), FF_SUCCESS);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(ffglex::InitGlew());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    Call(FF_DEINITIALISE, U(0));

    // Without a current context the initialise call still succeeds and
    // leaves the entry points the host shares with the plugin intact.
    EGLDisplay display = eglGetCurrentDisplay();
    ASSERT_NE(display, EGL_NO_DISPLAY);
    ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    const uint32_t initialised = Call(FF_INITIALISE_V2, U(0));
    const uint32_t count = Call(FF_GET_NUM_PARAMETERS, U(0));
    ASSERT_NE(ffglhost::HeadlessGlContext::Shared(), nullptr); // current again
    EXPECT_EQ(initialised, FF_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_NE(glGenFramebuffers, nullptr);
    void* inst = Instantiate();
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(Frame(inst)[kFrame], 1.0f);
}

TEST_F(SdkLayer, CompileErrorsGoToTheDebuggerOutputAndStandardOutput) {
    const struct {
        const char* what;
        std::string vertex, fragment;
        const char* prefix;
    } cases[] = {
        {"vertex", "#version 410 core\nvoid main() { gl_Position = nothing; }\n",
         ffglqs::BuildFragmentHeader({}) + "void main() { fragColor = vec4(1.0); }\n", "Vertex Shader error: "},
        {"fragment", ffglqs::Plugin::VertexShaderCode(),
         ffglqs::BuildFragmentHeader({}) + "void main() { fragColor = nothing; }\n", "Fragment Shader error: "},
        {"link", ffglqs::Plugin::VertexShaderCode(),
         ffglqs::BuildFragmentHeader({}) + "void helper();\nvoid main() { helper(); fragColor = vec4(1.0); }\n",
         "Fragment Shader error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ffglex::Shader shader;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(shader.Compile(c.vertex, c.fragment));
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(shader.IsReady());
        // The message starts the output, the GL log follows on the same line.
        for (const std::string* stream : {&out, &err}) {
            EXPECT_EQ(stream->rfind(c.prefix, 0), 0u) << *stream;
            EXPECT_GT(stream->find('\n'), std::strlen(c.prefix)) << "no log after the prefix: " << *stream;
        }
        EXPECT_EQ(err.back(), '\n');
        GLint program = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ(program, 0);
    }
}

} // namespace sdktest
