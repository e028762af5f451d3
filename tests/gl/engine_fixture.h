// Engine test fixture: a small effect on FXBase whose programs write the
// values a test wants to see, and a "host" that drives it like an FFGL host
// does (time, beat, viewport, one input texture, its own framebuffer) and
// checks that every call leaves the host's GL state as it was.
#pragma once

#include "FXBase.h"
#include "GlStateCheck.h"
#include "GlTest.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace enginetest {

// Sets a parameter by name as the host would (clamped into its range); a
// name the effect does not have fails the test.
inline void SetParam(ffglqs::Plugin& fx, const std::string& name, float value) {
    if (const auto param = fx.GetParam(name))
        param->SetValue(value);
    else
        ADD_FAILURE() << "no parameter " << name;
}

// The target of that name in an instance's inspection view; a name the
// engine does not have fails the test.
template <class Effect> qel::engine::TargetView Target(const Effect& fx, const std::string& name) {
    const qel::engine::EngineView view = fx.Inspect();
    if (const qel::engine::TargetView* target = view.Find(name)) return *target;
    ADD_FAILURE() << "no engine target " << name;
    return {};
}

// Main program: beat clock, resolution and frame input in one pixel.
constexpr const char* kDefaultCode = R"(
// (no inertia handling of its own)
void main() {
    fragColor = vec4(beatClock, resolution.x / 1000.0, resolution.y / 1000.0, 1.0);
}
vec4 fxPre(vec2 uv) { return vec4(beatClock, preTexel.x, preTexel.y, 1.0); }
vec4 fxState(vec2 uv) { return vec4(beatClock, stateDt, float(stateIter), 1.0); }
)";

struct Config {
    std::string code = kDefaultCode;
    bool make3D = false;
    int autoMaterial = 0;
    int inputMode = 0;
    bool ownMotionSens = false;
    bool pre = false;
    float preScale = 0.5f;
    double preBudget = 1036800.0;
    int preFixedWidth = 0, preFixedHeight = 0;
    bool state = false;
    float stateScale = 1.0f;
    int stateIterations = 1;
    bool outline = false;
    float outlineScale = 0.5f;
    int history = 0;
    float historyScale = 0.5f;
    float historyInterval = 0.1f;
    bool delayParam = false;
    float delay = 0.1f;
};

class ProbeEffect : public FXBase {
public:
    explicit ProbeEffect(const Config& c) {
        if (c.ownMotionSens)
            AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.5f, {0.0f, 1.0f}));
        if (c.delayParam)
            AddParam(ffglqs::ParamRange::Create("Delay", c.delay, {0.0f, 2.0f}));
        if (c.pre)
            EnablePre(c.preScale, c.preBudget, c.preFixedWidth, c.preFixedHeight);
        if (c.state)
            EnableState(c.stateScale, c.stateIterations);
        if (c.outline)
            EnableOutlineDistance(c.outlineScale);
        if (c.history > 0)
            EnableHistory(c.history, c.historyScale, c.historyInterval);
        SetupEffect(c.code.c_str(), c.make3D, c.autoMaterial, c.inputMode);
    }

    using FXBase::AutoMaterial;
    using FXBase::EngineMotion;
    using FXBase::Inspect;
    using FXBase::PreProgram;
    using FXBase::PreSource;
    using FXBase::StateProgram;
    using FXBase::StateSource;

    void SetParam(const std::string& name, float value) { enginetest::SetParam(*this, name, value); }

    // Hook calls in order, one letter each: A AfterAnalysis, B BeforeMainPass,
    // M AfterMainPass, S SetBrandUniforms, E EndBrand.
    std::string hooks;

protected:
    void AfterAnalysis() override { hooks += 'A'; }
    void BeforeMainPass() override { hooks += 'B'; }
    void AfterMainPass() override { hooks += 'M'; }
    void SetBrandUniforms(GLuint) override { hooks += 'S'; }
    void EndBrand() override { hooks += 'E'; }
};

// Runs one plugin call and checks it like a host does: every piece of GL
// state the host owns comes back unchanged (the host's own capture: bindings,
// samplers, enables, colour mask, unpack buffer) and no GL error is left.
template <class F> FFResult CheckedCall(F&& call) {
    const ffglhost::GlStateSnapshot before = ffglhost::CaptureGlState();
    const FFResult result = call();
    const ffglhost::GlStateSnapshot after = ffglhost::CaptureGlState();
    std::string changed;
    for (const std::string& line : ffglhost::CompareGlState(before, after))
        changed += "\n  " + line;
    EXPECT_EQ(changed, "") << "GL state changed by the call";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "GL error left for the host";
    return result;
}

// The host: its framebuffer (RGBA32F so that probe values come back exactly),
// its viewport, one input texture.
class Host {
public:
    Host(int width, int height, GLenum format = GL_RGBA32F) {
        out = gltest::CreateTarget(width, height, format);
        viewport = {0, 0, uint32_t(width), uint32_t(height)};
    }
    ~Host() {
        gltest::DeleteTarget(out);
        if (input.Handle)
            glDeleteTextures(1, &input.Handle);
    }

    // Input of `width` x `height` texels used inside an allocation of
    // `allocWidth` x `allocHeight` (rows 0 at the bottom).
    void SetInput(int width, int height, const std::vector<float>& rgba, int allocWidth = 0, int allocHeight = 0) {
        if (input.Handle)
            glDeleteTextures(1, &input.Handle);
        allocWidth = allocWidth ? allocWidth : width;
        allocHeight = allocHeight ? allocHeight : height;
        input.Width = uint32_t(width);
        input.Height = uint32_t(height);
        input.HardwareWidth = uint32_t(allocWidth);
        input.HardwareHeight = uint32_t(allocHeight);
        input.Handle = gltest::CreateTexture(allocWidth, allocHeight, GL_RGBA8, rgba.data());
    }
    void SetUniformInput(int width, int height, float r, float g, float b, float a) {
        std::vector<float> px(size_t(width) * height * 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = r;
            px[i + 1] = g;
            px[i + 2] = b;
            px[i + 3] = a;
        }
        SetInput(width, height, px);
    }

    FFResult Init(ProbeEffect& fx) { return Call([&] { return fx.InitGL(&viewport); }); }
    FFResult DeInit(ProbeEffect& fx) { return Call([&] { return fx.DeInitGL(); }); }

    // One frame at host time `time` with bar phase `phase`; `withInput` false
    // sends no input texture.
    FFResult Frame(ProbeEffect& fx, double time, float phase = 0.0f, bool withInput = true) {
        fx.SetTime(time);
        fx.SetBeatInfo(120.0f, phase);
        FFGLTextureStruct* inputs[1] = {&input};
        ProcessOpenGLStruct frame{withInput ? 1u : 0u, withInput ? inputs : nullptr, GLuint(out.fbo)};
        return Call([&] { return fx.ProcessOpenGL(&frame); });
    }

    std::vector<float> Read() { return gltest::ReadTarget(out); }
    std::array<float, 4> Pixel(int x, int y) {
        const std::vector<float> p = gltest::ReadFramebuffer(out.fbo, x, y, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }
    void Clear(float r, float g, float b, float a) {
        glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
        const GLfloat c[4] = {r, g, b, a};
        glClearBufferfv(GL_COLOR, 0, c);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    gltest::Target out;
    FFGLViewportStruct viewport{};
    FFGLTextureStruct input{0, 0, 0, 0, 0};

private:
    // Binds the host framebuffer and viewport like a host does before a call,
    // and checks that the call gave every binding back.
    template <class F>
    FFResult Call(F&& call) {
        glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
        glViewport(GLint(viewport.x), GLint(viewport.y), GLsizei(viewport.width), GLsizei(viewport.height));
        const FFResult result = CheckedCall(call);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return result;
    }
};

} // namespace enginetest
