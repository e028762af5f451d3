// The Halostrands main pass draws with the lean program (the optional looks
// compiled out) on frames where those looks are off, and with the full
// program as soon as one of them is on: the studio 3D look, the relief
// (Volume_3D), the motion reveal, or the last seconds of the hour where the
// drifting noise cross-fades. The pre pass does the same with its own lean
// program for the cross-fade of its two noises. Whichever program draws, the picture is the
// one the full program alone gives: a second instance whose lean program is
// never usable (its optional look names no parameter) renders the same
// frames for comparison; every frame is compared, so the first lean frame's
// one-pixel draw of the full program (done once to have it translated
// before a look needs it) is checked too.
#include "GlTest.h"
#include "engine_fixture.h"

#include <HostOs.h>
#include <VYRA_Halostrands.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kW = 160, kH = 90;

class LeanHalostrands : public VYRA_Halostrands {
  public:
    explicit LeanHalostrands(bool fullOnly) {
        if (fullOnly) AddOptionalLook("No_Such_Parameter", 0.0f);
    }
    using FXBase::LastMainProgram;
    using FXBase::LeanProgram;
    GLuint FullProgram() const { return GetShader().GetGLID(); }
};

// A person: an opaque disc that moves right by `shift` texels, soft-edged
// alpha around it, on a transparent picture.
std::vector<float> Person(int shift) {
    std::vector<float> px(size_t(kW) * kH * 4, 0.0f);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float d = std::hypot(float(x - kW / 2 - shift), float(y - kH / 2)) - 20.0f;
            const float a = std::clamp(1.0f - d / 3.0f, 0.0f, 1.0f);
            float* p = &px[(size_t(y) * kW + x) * 4];
            p[0] = 0.8f * a;
            p[1] = (0.2f + 0.6f * float(y) / kH) * a;
            p[2] = 0.4f * a;
            p[3] = a;
        }
    return px;
}

class PluginLeanProgram : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        out_ = gltest::CreateTarget(kW, kH, GL_RGBA8);
        input_ = {uint32_t(kW), uint32_t(kH), uint32_t(kW), uint32_t(kH),
                  gltest::CreateTexture(kW, kH, GL_RGBA8, Person(0).data())};
    }
    void TearDown() override {
        if (input_.Handle) glDeleteTextures(1, &input_.Handle);
        if (out_.fbo) gltest::DeleteTarget(out_);
        GlTest::TearDown();
    }

    template <class F> FFResult AsHost(F&& call) {
        glBindFramebuffer(GL_FRAMEBUFFER, out_.fbo);
        glViewport(0, 0, kW, kH);
        const FFResult r = enginetest::CheckedCall(call);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return r;
    }

    // Four frames 1/30 s apart from `start` with the person moving, the
    // parameters set first; returns every frame, one after the other, and
    // the program that drew the last.
    std::vector<float> Render(LeanHalostrands& fx, const std::map<std::string, float>& params, double start,
                              GLuint& program) {
        std::vector<float> frames;
        for (const auto& p : fx.GetParams())
            p->SetValue(p->GetDefault());
        for (const auto& [name, value] : params)
            enginetest::SetParam(fx, name, value);
        for (int i = 0; i < 4; ++i) {
            glBindTexture(GL_TEXTURE_2D, input_.Handle);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_FLOAT, Person(3 * i).data());
            glBindTexture(GL_TEXTURE_2D, 0);
            fx.SetTime(start + i / 30.0);
            fx.SetBeatInfo(120.0f, float(std::fmod(0.2 + 0.0625 * i, 1.0)));
            FFGLTextureStruct* inputs[1] = {&input_};
            ProcessOpenGLStruct frame{1u, inputs, GLuint(out_.fbo)};
            EXPECT_EQ(AsHost([&] { return fx.ProcessOpenGL(&frame); }), FF_SUCCESS);
            const std::vector<float> f = gltest::ReadTarget(out_);
            frames.insert(frames.end(), f.begin(), f.end());
        }
        program = fx.LastMainProgram();
        return frames;
    }

    gltest::Target out_;
    FFGLTextureStruct input_{0, 0, 0, 0, 0};
};

TEST_F(PluginLeanProgram, LeanProgramDrawsOnlyWhileTheOptionalLooksAreOffAndChangesNothing) {
    // Host-driven time, so that both instances see the same clocks.
    ffglhost::SetEnvironment("FX_CLOCK", "host");
    LeanHalostrands fx(false), fullOnly(true);
    ffglhost::SetEnvironment("FX_CLOCK", "");
    const FFGLViewportStruct viewport{0, 0, uint32_t(kW), uint32_t(kH)};
    ASSERT_EQ(AsHost([&] { return fx.InitGL(&viewport); }), FF_SUCCESS);
    ASSERT_EQ(AsHost([&] { return fullOnly.InitGL(&viewport); }), FF_SUCCESS);
    ASSERT_NE(fx.LeanProgram(), 0u);
    ASSERT_NE(fx.LeanProgram(), fx.FullProgram());
    EXPECT_EQ(fullOnly.LeanProgram(), 0u) << "a look without a parameter needs no lean program";

    struct Case {
        const char* what;
        std::map<std::string, float> params;
        double start; // host seconds
        bool lean;
    };
    const Case cases[] = {
        {"defaults", {}, 2.0, true},
        {"other palette, background and flash knobs",
         {{"Palette", 1.0f}, {"Background", 2.0f}, {"Flash", 1.0f}, {"Mix", 0.6f}, {"Wobble", 2.5f}},
         5.0,
         true},
        {"relief just at its threshold", {{"Volume_3D", 0.001f}}, 2.0, true},
        {"relief on", {{"Volume_3D", 0.7f}}, 2.0, false},
        {"studio 3D on", {{"Studio_3D", 0.6f}}, 2.0, false},
        {"motion reveal on", {{"Motion_Mode", 1.0f}, {"Motion", 0.8f}}, 2.0, false},
        {"motion mode without strength", {{"Motion_Mode", 1.0f}, {"Motion", 0.0f}}, 2.0, true},
        {"hourly cross-fade of the noise", {}, 3595.0, false},
        {"second hour, before the cross-fade", {}, 3600.0 + 30.0, true},
        {"across the hourly wrap", {{"Palette", 4.0f}}, 3600.0 - 2.0 / 30.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GLuint used = 0, usedFull = 0;
        const std::vector<float> a = Render(fx, c.params, c.start, used);
        const std::vector<float> b = Render(fullOnly, c.params, c.start, usedFull);
        EXPECT_EQ(used, c.lean ? fx.LeanProgram() : fx.FullProgram());
        EXPECT_EQ(usedFull, fullOnly.FullProgram());
        ASSERT_EQ(a.size(), b.size());
        float worst = 0.0f, alpha = 0.0f;
        size_t worstAt = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            if (std::fabs(a[i] - b[i]) > worst) worstAt = i;
            worst = std::max(worst, std::fabs(a[i] - b[i]));
            if (i % 4 == 3) alpha += a[i];
        }
        EXPECT_GT(alpha, 400.0f) << "the frames should show lines and the person";
        EXPECT_LE(worst, 1.0f / 255.0f) << "the two programs should draw the same picture; worst in frame "
                                        << worstAt / (size_t(kW) * kH * 4);
    }
    AsHost([&] { return fx.DeInitGL(); });
    AsHost([&] { return fullOnly.DeInitGL(); });
}

} // namespace
