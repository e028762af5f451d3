// Steady frames cost only draws, binds and uniform sets: a linked program
// keeps the locations of its uniforms, so no frame asks GL for one; no frame
// after the first creates a target or a program; the reveal targets exist
// only once Motion Mode has asked for them.
//
// GL calls are counted by swapping GLEW's function pointers (shared by the
// test and the engine) for counting wrappers while the frames run.
#include "GlTest.h"
#include "engine_fixture.h"

#include <VYRA_Halostrands.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Counts {
    int lookups = 0;      // glGetUniformLocation, glGetActiveUniform
    int compiles = 0;     // glCreateShader, glLinkProgram
    int framebuffers = 0; // glGenFramebuffers: one per render target made
};
Counts g_counts;

PFNGLGETUNIFORMLOCATIONPROC g_realGetUniformLocation;
PFNGLGETACTIVEUNIFORMPROC g_realGetActiveUniform;
PFNGLCREATESHADERPROC g_realCreateShader;
PFNGLLINKPROGRAMPROC g_realLinkProgram;
PFNGLGENFRAMEBUFFERSPROC g_realGenFramebuffers;

GLint GLAPIENTRY CountGetUniformLocation(GLuint p, const GLchar* n) {
    ++g_counts.lookups;
    return g_realGetUniformLocation(p, n);
}
void GLAPIENTRY CountGetActiveUniform(GLuint p, GLuint i, GLsizei b, GLsizei* l, GLint* s, GLenum* t, GLchar* n) {
    ++g_counts.lookups;
    g_realGetActiveUniform(p, i, b, l, s, t, n);
}
GLuint GLAPIENTRY CountCreateShader(GLenum type) {
    ++g_counts.compiles;
    return g_realCreateShader(type);
}
void GLAPIENTRY CountLinkProgram(GLuint p) {
    ++g_counts.compiles;
    g_realLinkProgram(p);
}
void GLAPIENTRY CountGenFramebuffers(GLsizei n, GLuint* f) {
    g_counts.framebuffers += n;
    g_realGenFramebuffers(n, f);
}

// Counts the calls made while it lives.
class CountedCalls {
public:
    CountedCalls() {
        g_counts = Counts();
        g_realGetUniformLocation = std::exchange(__glewGetUniformLocation, CountGetUniformLocation);
        g_realGetActiveUniform = std::exchange(__glewGetActiveUniform, CountGetActiveUniform);
        g_realCreateShader = std::exchange(__glewCreateShader, CountCreateShader);
        g_realLinkProgram = std::exchange(__glewLinkProgram, CountLinkProgram);
        g_realGenFramebuffers = std::exchange(__glewGenFramebuffers, CountGenFramebuffers);
    }
    ~CountedCalls() {
        __glewGetUniformLocation = g_realGetUniformLocation;
        __glewGetActiveUniform = g_realGetActiveUniform;
        __glewCreateShader = g_realCreateShader;
        __glewLinkProgram = g_realLinkProgram;
        __glewGenFramebuffers = g_realGenFramebuffers;
    }
    Counts Now() const { return g_counts; }
};

class SteadyFrames : public GlTest {};

TEST_F(SteadyFrames, ShaderKeepsTheLocationsOfItsUniformsFromTheLink) {
    ffglex::Shader shader;
    ASSERT_TRUE(shader.Compile(gltest::kQuadVertexShader, R"(#version 410 core
uniform float f;
uniform vec2 v2;
uniform vec4 v4;
uniform int n;
uniform float arr[3];
uniform float unused;
in vec2 i_uv; // the vertex stage's maxUV is live through it
out vec4 c;
void main() { c = vec4(f + v2.x + v2.y + float(n) + arr[0] + arr[2] + i_uv.x, v4.yzw); }
)"));
    const GLuint program = shader.GetGLID();
    for (const char* name : {"f", "v2", "v4", "n", "arr", "arr[0]", "maxUV"}) {
        EXPECT_GE(shader.Location(name), 0) << name;
        EXPECT_EQ(shader.Location(name), glGetUniformLocation(program, name)) << name;
    }
    // Names the program does not have: never declared, optimised away, or
    // not a name at all.
    for (const char* name : {"notThere", "unused", "", "arr[1]x"})
        EXPECT_EQ(shader.Location(name), -1) << name;
    EXPECT_EQ(shader.Location(nullptr), -1);

    {
        CountedCalls counted;
        glUseProgram(program);
        ffglex::SetUniform(shader, "f", 0.25f);
        ffglex::SetUniform(shader, "v2", -1.5f, 2.0f);
        ffglex::SetUniform(shader, "v4", 1.0f, 2.0f, 3.0f, 4.0f);
        ffglex::SetUniformInt(shader, "n", -7);
        shader.Set("arr", 0.5f);
        ffglex::SetUniform(shader, "notThere", 1.0f);
        glUseProgram(0);
        EXPECT_EQ(counted.Now().lookups, 0) << "setting by name must not ask GL for locations";
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    float v[4] = {};
    glGetUniformfv(program, glGetUniformLocation(program, "f"), v);
    EXPECT_EQ(v[0], 0.25f);
    glGetUniformfv(program, glGetUniformLocation(program, "v2"), v);
    EXPECT_EQ(v[0], -1.5f);
    EXPECT_EQ(v[1], 2.0f);
    glGetUniformfv(program, glGetUniformLocation(program, "v4"), v);
    EXPECT_EQ(v[3], 4.0f);
    glGetUniformfv(program, glGetUniformLocation(program, "arr[0]"), v);
    EXPECT_EQ(v[0], 0.5f);
    GLint n = 0;
    glGetUniformiv(program, glGetUniformLocation(program, "n"), &n);
    EXPECT_EQ(n, -7);

    // A new link replaces the table; a release empties it.
    ASSERT_TRUE(shader.Compile(gltest::kQuadVertexShader, R"(#version 410 core
uniform vec2 other;
out vec4 c;
void main() { c = vec4(other, 0.0, 1.0); }
)"));
    EXPECT_EQ(shader.Location("f"), -1);
    EXPECT_EQ(shader.Location("other"), glGetUniformLocation(shader.GetGLID(), "other"));
    shader.Release();
    EXPECT_EQ(shader.Location("other"), -1);
}

class Halostrands : public VYRA_Halostrands {
public:
  using FXBase::Inspect;
  void SetParam(const std::string& name, float value) { enginetest::SetParam(*this, name, value); }
};

TEST_F(SteadyFrames, HalostrandsFramesMakeNoLookupTargetOrProgramAndRevealTargetsComeWithMotionMode) {
    const int w = 160, h = 90;
    // A person: an opaque disc that moves a little every frame.
    auto picture = [&](int frame) {
        std::vector<float> rgba(size_t(w) * h * 4, 0.0f);
        const int cx = 70 + frame % 7;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x - cx) * (x - cx) + (y - 45) * (y - 45) <= 22 * 22) {
                    float* p = &rgba[(size_t(y) * w + x) * 4];
                    p[0] = 0.8f, p[1] = 0.5f, p[2] = 0.4f, p[3] = 1.0f;
                }
        return rgba;
    };
    FFGLTextureStruct input{uint32_t(w), uint32_t(h), uint32_t(w), uint32_t(h), 0};
    gltest::Target out = gltest::CreateTarget(w, h, GL_RGBA8);
    FFGLViewportStruct viewport{0, 0, uint32_t(w), uint32_t(h)};
    auto asHost = [&](auto&& call) {
        glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
        glViewport(0, 0, w, h);
        const FFResult r = call();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return r;
    };

    Halostrands fx;
    ASSERT_EQ(asHost([&] { return fx.InitGL(&viewport); }), FF_SUCCESS);
    int frameNumber = 0;
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i, ++frameNumber) {
            if (input.Handle)
                glDeleteTextures(1, &input.Handle);
            const std::vector<float> rgba = picture(frameNumber);
            input.Handle = gltest::CreateTexture(w, h, GL_RGBA8, rgba.data());
            FFGLTextureStruct* inputs[1] = {&input};
            ProcessOpenGLStruct frame{1, inputs, out.fbo};
            fx.SetTime(1.0 + frameNumber / 30.0);
            fx.SetBeatInfo(120.0f, std::fmod(frameNumber / 60.0f, 1.0f));
            ASSERT_EQ(asHost([&] { return fx.ProcessOpenGL(&frame); }), FF_SUCCESS);
        }
    };

    // Default parameters: Motion Mode off. Warm up, then count.
    frames(3);
    ASSERT_GT(enginetest::Target(fx, "stabilised input").size.width, 0)
        << "the stabilisation stage runs by default";
    EXPECT_EQ(enginetest::Target(fx, "reveal field").texture, 0u)
        << "no reveal targets while Motion Mode is off";
    {
        CountedCalls counted;
        frames(4);
        const Counts c = counted.Now();
        EXPECT_EQ(c.lookups, 0);
        EXPECT_EQ(c.compiles, 0);
        EXPECT_EQ(c.framebuffers, 0);
    }

    // Motion Mode on: the next frame makes exactly the reveal pair, then the
    // frames are steady again; off again, the pair stays and nothing is made.
    fx.SetParam("Motion_Mode", 1.0f);
    {
        CountedCalls counted;
        frames(1);
        EXPECT_EQ(counted.Now().framebuffers, 2);
        EXPECT_NE(enginetest::Target(fx, "reveal field").texture, 0u);
    }
    for (float mode : {1.0f, 0.0f}) {
        fx.SetParam("Motion_Mode", mode);
        frames(1);
        CountedCalls counted;
        frames(3);
        const Counts c = counted.Now();
        EXPECT_EQ(c.lookups, 0) << "Motion_Mode " << mode;
        EXPECT_EQ(c.compiles, 0) << "Motion_Mode " << mode;
        EXPECT_EQ(c.framebuffers, 0) << "Motion_Mode " << mode;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    asHost([&] { return fx.DeInitGL(); });
    glDeleteTextures(1, &input.Handle);
    gltest::DeleteTarget(out);
}

} // namespace
