// Every program the plugin builds also passes a second GLSL front end:
// glslangValidator (Debian's glslang-tools), strict GLSL 4.10 core. Windows
// drivers compile our GLSL with their own compilers, which accept less than
// Mesa does in places; glslang follows the language rules closely.
//
// The texts are the ones the plugin really compiles: the test records every
// glShaderSource call while a Halostrands instance sets up its engine (every
// engine program, the pre and state programs with the plugin's own settings,
// their vertex stages) and adds the effect program as the SDK builds it, and
// its brand overlay variant (the same text with FX_BRAND switched on).
#include "GlTest.h"
#include "ProcessRun.h"

#include <VYRA_Halostrands.h>

#include <FFGLQuickstart.h>
#include <ProgramAssembler.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Recorded {
    GLenum stage = 0;
    std::string text;
};

std::vector<Recorded>* g_recorded = nullptr;
PFNGLSHADERSOURCEPROC g_realShaderSource = nullptr;

void GLAPIENTRY RecordShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    if (g_recorded) {
        Recorded r;
        GLint stage = 0;
        glGetShaderiv(shader, GL_SHADER_TYPE, &stage);
        r.stage = GLenum(stage);
        for (GLsizei i = 0; i < count; ++i)
            r.text += lengths && lengths[i] >= 0 ? std::string(strings[i], size_t(lengths[i])) : std::string(strings[i]);
        g_recorded->push_back(std::move(r));
    }
    g_realShaderSource(shader, count, strings, lengths);
}

// A Halostrands instance with the engine's program set-up and its assembled
// pre and state texts in reach.
class RecordedHalostrands : public VYRA_Halostrands {
public:
    using FXBase::Init;
    using FXBase::PreSource;
    using FXBase::StateSource;
};

// Records the texts FXBase::Init compiles (engine programs, pre and state).
// Init runs a second time after InitGL: InitGL reloads GLEW's entry points,
// which would drop the recording hook.
std::vector<Recorded> RecordEnginePrograms(RecordedHalostrands& fx) {
    std::vector<Recorded> recorded;
    gltest::Target out = gltest::CreateTarget(64, 36, GL_RGBA8);
    FFGLViewportStruct viewport{0, 0, 64, 36};
    glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
    EXPECT_EQ(fx.InitGL(&viewport), FF_SUCCESS);
    g_realShaderSource = glShaderSource;
    g_recorded = &recorded;
    glShaderSource = RecordShaderSource;
    const FFResult init = fx.Init();
    glShaderSource = g_realShaderSource;
    g_recorded = nullptr;
    EXPECT_EQ(init, FF_SUCCESS);
    fx.DeInitGL();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gltest::DeleteTarget(out);
    return recorded;
}

// Runs glslangValidator on one text; empty when it passes, else its output.
std::string Validate(const std::string& dir, const std::string& name, GLenum stage, const std::string& text) {
    const std::string path = dir + "/" + name + (stage == GL_VERTEX_SHADER ? ".vert" : ".frag");
    std::ofstream(path, std::ios::binary) << text;
    const testrun::Result r = testrun::Run({"glslangValidator", path});
    if (r.exitCode == 0) return std::string();
    return name + ": exit " + std::to_string(r.exitCode) + "\n" + r.out + r.err;
}

// The plugin's own assembled texts, to tell the effect, pre and state programs apart.
class AssembledHalostrands : public VYRA_Halostrands {
public:
    using FXBase::PreSource;
    using FXBase::StateSource;
};

class GlslangValidation : public GlTest {};

TEST_F(GlslangValidation, EveryPluginProgramPassesGlslang) {
    const testrun::Result version = testrun::Run({"glslangValidator", "--version"});
    ASSERT_EQ(version.exitCode, 0) << "glslangValidator is missing (Debian package glslang-tools): " << version.err;

    RecordedHalostrands fx;
    std::vector<Recorded> recorded = RecordEnginePrograms(fx);
    recorded.push_back({GL_VERTEX_SHADER, ffglqs::Plugin::VertexShaderCode()});
    recorded.push_back({GL_FRAGMENT_SHADER, fx.BuildFragmentProgram(fx.GetFragmentShader())});

    // Name the texts so that a failure says which program it was.
    struct Named {
        std::string name;
        GLenum stage;
        std::string text;
    };
    std::vector<Named> programs;
    int engineCount = 0, vertexCount = 0;
    bool effect = false, lean = false, pre = false, state = false;
    for (const Recorded& r : recorded) {
        std::string name;
        if (r.stage == GL_VERTEX_SHADER) {
            name = "vertex_" + std::to_string(vertexCount++);
        } else if (r.text.find("#define FX_LEAN\n" + fx.GetFragmentShader()) != std::string::npos) {
            name = "effect_lean"; // the effect program without its optional looks
            lean = true;
        } else if (r.text.find(fx.GetFragmentShader()) != std::string::npos) {
            name = "effect";
            effect = true;
        } else if (!fx.PreSource().empty() && r.text.find(fx.PreSource()) != std::string::npos) {
            name = "pre";
            pre = true;
        } else if (!fx.StateSource().empty() && r.text.find(fx.StateSource()) != std::string::npos) {
            name = "state";
            state = true;
        } else {
            name = "engine_" + std::to_string(engineCount++);
        }
        ASSERT_EQ(r.text.rfind("#version 410", 0), 0u) << name << " does not start with #version 410";
        programs.push_back({name, r.stage, r.text});
    }
    EXPECT_TRUE(effect && lean && pre) << "effect, lean effect and pre programs were not all found";
    EXPECT_FALSE(state) << "the effect has no state program";
    EXPECT_GT(engineCount, 0);

    // The brand overlay variant: the effect program with FX_BRAND on.
    for (const Named& p : std::vector<Named>(programs)) {
        if (p.name != "effect") continue;
        const std::string off = "#define FX_BRAND 0\n";
        ASSERT_NE(p.text.find(off), std::string::npos);
        programs.push_back({"effect_brand", p.stage, qel::ReplaceFirst(p.text, off, "#define FX_BRAND 1\n")});
    }

    const std::string dir = testrun::MakeTempDir("glslang");
    std::string failures;
    for (const Named& p : programs)
        failures += Validate(dir, p.name, p.stage, p.text);
    EXPECT_TRUE(failures.empty()) << failures;
}

// The check itself fails on a faulty program (a float assigned to an int,
// which GLSL never converts implicitly) and passes a sound one.
TEST_F(GlslangValidation, GlslangRejectsAFaultyProgram) {
    const std::string dir = testrun::MakeTempDir("glslang_bad");
    const std::string bad = "#version 410 core\nout vec4 c;\nvoid main() { int i = 1.5; c = vec4(i); }\n";
    EXPECT_FALSE(Validate(dir, "bad", GL_FRAGMENT_SHADER, bad).empty());
    const std::string good = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    EXPECT_TRUE(Validate(dir, "good", GL_FRAGMENT_SHADER, good).empty());
}

} // namespace
