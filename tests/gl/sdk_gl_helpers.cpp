// The layer's GL helpers on a real context: render targets (formats,
// sampling, completeness, failure), scoped bindings, uniform setters by name,
// and the screen quad with the plugin vertex stage.
#include "GlTest.h"

#include "FFGLEx.h"
#include "FFGLQuickstart.h"

namespace {

// Starts at -1 so that a query which writes nothing cannot pass for a zero binding.
GLint Get(GLenum what) {
    GLint v = -1;
    glGetIntegerv(what, &v);
    return v;
}

// Binds the texture on the active unit and then binds 0, so the caller's 2D binding is lost; the
// test rebinds its own texture afterwards for that reason.
GLint TexParam(GLuint texture, GLenum what) {
    GLint v = -1;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, what, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

// For each format, Create must build a complete framebuffer with its texture at colour attachment
// 0, linear filtering and edge clamping, and must leave the host's draw, read and texture bindings
// as they were.
TEST_F(GlTest, RenderTargetsAreCompleteLinearClampedAndLeaveBindingsAlone) {
    // Distinct host bindings that creation must not disturb.
    gltest::Target draw = gltest::CreateTarget(8, 8, GL_RGBA8);
    // Draw and read get different framebuffers, so a Create that restored both through one
    // GL_FRAMEBUFFER bind would fail the read check.
    gltest::Target read = gltest::CreateTarget(8, 8, GL_RGBA8);
    GLuint hostTexture = 0;
    glGenTextures(1, &hostTexture);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw.fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read.fbo);
    glBindTexture(GL_TEXTURE_2D, hostTexture);

    // An 8-bit, a half-float and a float format.
    for (GLenum format : {GL_RGBA8, GL_RGBA16F, GL_RGBA32F}) {
        SCOPED_TRACE(format);
        ffglex::RenderTarget target;
        ASSERT_TRUE(target.Create(64, 36, format));
        EXPECT_EQ(Get(GL_DRAW_FRAMEBUFFER_BINDING), GLint(draw.fbo));
        EXPECT_EQ(Get(GL_READ_FRAMEBUFFER_BINDING), GLint(read.fbo));
        EXPECT_EQ(Get(GL_TEXTURE_BINDING_2D), GLint(hostTexture));
        EXPECT_EQ(target.GetWidth(), 64);
        EXPECT_EQ(target.GetHeight(), 36);
        EXPECT_EQ(target.GetInternalFormat(), format);

        // Binding GL_FRAMEBUFFER moves both the draw and the read binding, hence the two rebinds
        // below before the next format's checks.
        glBindFramebuffer(GL_FRAMEBUFFER, target.GetFBO());
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        GLint attached = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
        EXPECT_EQ(GLuint(attached), target.GetTexture());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw.fbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, read.fbo);

        EXPECT_EQ(TexParam(target.GetTexture(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(TexParam(target.GetTexture(), GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(TexParam(target.GetTexture(), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(TexParam(target.GetTexture(), GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
        // TexParam left 0 bound, and the next iteration expects the host texture.
        glBindTexture(GL_TEXTURE_2D, hostTexture);

        // The names are kept before Release so the checks show that the GL objects were deleted,
        // not only that the handles were cleared.
        const GLuint fbo = target.GetFBO(), texture = target.GetTexture();
        target.Release();
        EXPECT_FALSE(target.Exists());
        EXPECT_FALSE(glIsFramebuffer(fbo));
        EXPECT_FALSE(glIsTexture(texture));
    }

    // Refused sizes and a forced creation failure leave no object and no target.
    ffglex::RenderTarget target;
    // A zero width is refused.
    EXPECT_FALSE(target.Create(0, 36, GL_RGBA8));
    // Forces the next 64 x 36 creation to fail; the call after it turns this off so later targets
    // in the process are not affected.
    ffglex::SetRenderTargetFailureForTesting(64, 36, true);
    EXPECT_FALSE(target.Create(64, 36, GL_RGBA8));
    ffglex::SetRenderTargetFailureForTesting(0, 0, false);
    EXPECT_FALSE(target.Exists());
    EXPECT_EQ(target.GetTexture(), 0u);
    // Neither refused creation may leave a GL error behind.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &hostTexture);
    gltest::DeleteTarget(draw);
    gltest::DeleteTarget(read);
}

// Each scope must put back what was bound before it, and the framebuffer scope must restore draw
// and read separately.
TEST_F(GlTest, ScopedBindingsPutStateBack) {
    gltest::Target draw = gltest::CreateTarget(8, 8, GL_RGBA8);
    gltest::Target read = gltest::CreateTarget(8, 8, GL_RGBA8);
    ffglex::RenderTarget target;
    ASSERT_TRUE(target.Create(16, 16, GL_RGBA8));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw.fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read.fbo);
    {
        ffglex::ScopedFBOBinding bind(target.GetFBO());
        EXPECT_EQ(Get(GL_DRAW_FRAMEBUFFER_BINDING), GLint(target.GetFBO()));
        EXPECT_EQ(Get(GL_READ_FRAMEBUFFER_BINDING), GLint(target.GetFBO()));
    }
    EXPECT_EQ(Get(GL_DRAW_FRAMEBUFFER_BINDING), GLint(draw.fbo));
    EXPECT_EQ(Get(GL_READ_FRAMEBUFFER_BINDING), GLint(read.fbo));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    const GLuint program = gltest::CompileProgram(gltest::kQuadVertexShader,
                                                  "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    ASSERT_NE(program, 0u);
    {
        // Scopes end in reverse order: the texture binding is undone while unit 5 is still active,
        // then the unit, then the program.
        ffglex::ScopedShaderBinding useProgram(program);
        ffglex::ScopedActiveTextureUnit unit(5);
        ffglex::Scoped2DTextureBinding texture(target.GetTexture());
        EXPECT_EQ(Get(GL_CURRENT_PROGRAM), GLint(program));
        EXPECT_EQ(Get(GL_ACTIVE_TEXTURE), GL_TEXTURE5);
        EXPECT_EQ(Get(GL_TEXTURE_BINDING_2D), GLint(target.GetTexture()));
    }
    EXPECT_EQ(Get(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(Get(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    // The unit the texture scope used is checked directly, since unit 0 alone would not show a
    // texture left bound on unit 5.
    glActiveTexture(GL_TEXTURE5);
    EXPECT_EQ(Get(GL_TEXTURE_BINDING_2D), 0) << "texture left bound on the unit it used";
    glActiveTexture(GL_TEXTURE0);

    glDeleteProgram(program);
    target.Release();
    gltest::DeleteTarget(draw);
    gltest::DeleteTarget(read);
}

TEST_F(GlTest, UniformSettersByName) {
    // The output uses every uniform, so none is dropped at link time and each has a location to
    // read back.
    const GLuint program = gltest::CompileProgram(gltest::kQuadVertexShader, R"(#version 410 core
uniform float f;
uniform vec2 v2;
uniform vec4 v4;
uniform int n;
out vec4 c;
void main() { c = vec4(f + v2.x + v2.y + float(n), v4.yzw); }
)");
    ASSERT_NE(program, 0u);
    glUseProgram(program);
    ffglex::SetUniform(program, "f", 0.25f);
    ffglex::SetUniform(program, "v2", -1.5f, 2.0f);
    ffglex::SetUniform(program, "v4", 1.0f, 2.0f, 3.0f, 4.0f);
    ffglex::SetUniformInt(program, "n", -7);
    // An unknown name must be ignored without a GL error, which the check below covers.
    ffglex::SetUniform(program, "notThere", 1.0f);
    ffglex::SetUniformInt(program, "notThere", 1);
    glUseProgram(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // glGetUniform takes the program explicitly, so the values can be read after it is no longer
    // current.
    float f[4] = {};
    glGetUniformfv(program, glGetUniformLocation(program, "f"), f);
    EXPECT_EQ(f[0], 0.25f);
    glGetUniformfv(program, glGetUniformLocation(program, "v2"), f);
    EXPECT_EQ(f[0], -1.5f);
    EXPECT_EQ(f[1], 2.0f);
    glGetUniformfv(program, glGetUniformLocation(program, "v4"), f);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[3], 4.0f);
    GLint n = 0;
    glGetUniformiv(program, glGetUniformLocation(program, "n"), &n);
    EXPECT_EQ(n, -7);
    glDeleteProgram(program);
}

TEST_F(GlTest, ScreenQuadWithThePluginVertexStageCoversTheViewportWithScaledUv) {
    // i_uv = vUV * maxUV; the quad's uv runs 0..1 over the viewport, so each
    // pixel centre reads ((x + 0.5) / W * maxUV.x, (y + 0.5) / H * maxUV.y).
    ffglex::Shader shader;
    // The fragment stage writes the interpolated i_uv into red and green and 1 into alpha, so a
    // covered pixel always has alpha 1.
    ASSERT_TRUE(shader.Compile(ffglqs::Plugin::VertexShaderCode(),
                               ffglqs::BuildFragmentHeader({}) + "void main() { fragColor = vec4(i_uv, 1.0, 1.0); }\n"));
    ffglex::ScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    // Initialise must leave the vertex array and array buffer bindings at 0.
    EXPECT_EQ(Get(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(Get(GL_ARRAY_BUFFER_BINDING), 0);
    constexpr int W = 33, H = 17;
    const float maxU = 0.75f, maxV = 0.5f;
    // A float target keeps the uv values unquantised so the 1e-5 tolerance holds; for example,
    // pixel x = 32 of 33 must read 32.5 / 33 * 0.75, about 0.7386.
    gltest::Target target = gltest::CreateTarget(W, H, GL_RGBA32F);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, W, H);
    // Clearing to -1 leaves alpha at -1 on any pixel the quad misses, which the alpha check
    // reports.
    glClearColor(-1, -1, -1, -1);
    glClear(GL_COLOR_BUFFER_BIT);
    {
        ffglex::ScopedShaderBinding use(shader.GetGLID());
        shader.Set("maxUV", maxU, maxV);
        quad.Draw();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Draw must not leave its vertex array bound.
    EXPECT_EQ(Get(GL_VERTEX_ARRAY_BINDING), 0);
    const std::vector<float> rgba = gltest::ReadTarget(target);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float* p = &rgba[4 * (y * W + x)];
            ASSERT_EQ(p[3], 1.0f) << "pixel " << x << "," << y << " not covered";
            // Interpolation at pixel centres: float rounding only.
            ASSERT_NEAR(p[0], (x + 0.5f) / W * maxU, 1e-5f) << x << "," << y;
            ASSERT_NEAR(p[1], (y + 0.5f) / H * maxV, 1e-5f) << x << "," << y;
        }
    quad.Release();
    shader.Release();
    // After Release neither the quad nor the shader reports that it still exists or is ready.
    EXPECT_FALSE(quad.Exists());
    EXPECT_FALSE(shader.IsReady());
    gltest::DeleteTarget(target);
}

} // namespace
