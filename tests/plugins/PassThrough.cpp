// PassThrough: draws its input unchanged (the i_uv / maxUV convention), with
// a ranged parameter and an option so every metadata path is exercised.
// Built a second time with QEL_LEAKY_PLUGIN=1 as LeakyPlugin, the host probe:
// on request it leaves a framebuffer or a texture bound (to prove the host's
// GL state check), or draws its clock instead of the input (r = fract(time),
// g = phase, b = bpm / 1000) to prove what time and beat reach the program.
// Built a third time with QEL_FAILING_INIT=1 as FailingInit, whose GL setup
// fails when it is instantiated.
#include "FFGLPluginInfo.h"
#include "FFGLQuickstart.h"

namespace {

const char* const kFragment = R"(
void main() {
    vec4 c = texture(inputTexture, i_uv);
#ifdef SHOW_CLOCK
    if (Show > 0.5) {
        fragColor = vec4(fract(time), phase, bpm / 1000.0, 1.0);
        return;
    }
#endif
    vec3 rgb = Mode > 0.5 ? vec3(c.a) - c.rgb : c.rgb;
    fragColor = vec4(min(rgb * Gain, vec3(c.a)), c.a);
}
)";

class PassThrough : public ffglqs::Effect {
  public:
    PassThrough() {
        AddParam(ffglqs::ParamRange::Create("Gain", 1.0f, {0.0f, 2.0f}));
        AddParam(ffglqs::ParamOption::Create("Mode", {"Normal", "Invert"}, 0));
        SetParamDisplayName(0, "Input Gain");
#if QEL_LEAKY_PLUGIN
        AddParam(ffglqs::ParamOption::Create("Leak", {"None", "Framebuffer", "Texture"}, 0));
        AddParam(ffglqs::ParamOption::Create("Show", {"Input", "Clock"}, 0));
        SetFragmentShader(std::string("#define SHOW_CLOCK 1\n") + kFragment);
#else
        SetFragmentShader(kFragment);
#endif
    }

  protected:
#if QEL_FAILING_INIT
    // FailingInit: a plugin whose GL setup fails, as on a GPU it cannot use.
    FFResult Init() override {
        return FF_FAIL;
    }
#endif
#if QEL_LEAKY_PLUGIN
    FFResult Init() override {
        glGenFramebuffers(1, &leakFbo_);
        return FF_SUCCESS;
    }
    void Clean() override {
        glDeleteFramebuffers(1, &leakFbo_);
        leakFbo_ = 0;
    }
#endif

    FFResult Render(ProcessOpenGLStruct* frame) override {
        if (!frame || frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0])
            return FF_FAIL;
        const FFGLTextureStruct& in = *frame->inputTextures[0];
        if (in.HardwareWidth == 0 || in.HardwareHeight == 0) return FF_FAIL;
        const GLuint program = GetShader().GetGLID();
        ffglex::SetUniform(program, "maxUV", float(in.Width) / float(in.HardwareWidth),
                           float(in.Height) / float(in.HardwareHeight));
        ffglex::SetUniformInt(program, "inputTexture", 0);
        {
            ffglex::ScopedActiveTextureUnit unit(0);
            ffglex::Scoped2DTextureBinding texture(in.Handle);
            GetQuad().Draw();
        }
#if QEL_LEAKY_PLUGIN
        const float leak = GetParam("Leak")->GetValue();
        if (leak == 1.0f) glBindFramebuffer(GL_FRAMEBUFFER, leakFbo_);
        if (leak == 2.0f) glBindTexture(GL_TEXTURE_2D, in.Handle);
#endif
        return FF_SUCCESS;
    }

  private:
#if QEL_LEAKY_PLUGIN
    GLuint leakFbo_ = 0;
#endif
};

FFResult CreateInstance(CFFGLPlugin** out) {
    *out = new PassThrough();
    return FF_SUCCESS;
}

#if QEL_LEAKY_PLUGIN
CFFGLPluginInfo gInfo(CreateInstance, "QLK1", "Leaky Plugin", 2, 1, 1, 0, FF_EFFECT,
                      "Pass-through that can leave GL state behind", "test plugin");
#else
CFFGLPluginInfo gInfo(CreateInstance, "QPT1", "PassThrough", 2, 1, 1, 0, FF_EFFECT,
                      "Draws its input unchanged", "test plugin");
#endif

} // namespace
