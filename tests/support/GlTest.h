// Shared GL test fixture and small GL helpers.
//
// Usage:
//   class MaskFieldTest : public GlTest {};          // or TEST_F(GlTest, ...)
//   TEST_F(MaskFieldTest, OpaqueInputGivesFullMask) {
//       GLuint in = gltest::CreateTexture(64, 36, GL_RGBA8, pixels);      // 64*36*4 floats
//       gltest::Target out = gltest::CreateTarget(64, 36, GL_RGBA16F);
//       GLuint prog = gltest::CompileProgram(gltest::kQuadVertexShader, fragmentText);
//       ASSERT_NE(prog, 0u);
//       glActiveTexture(GL_TEXTURE0); glBindTexture(GL_TEXTURE_2D, in);
//       gltest::DrawQuad(prog, out);
//       std::vector<float> rgba = gltest::ReadTarget(out);               // row 0 = bottom
//       ...
//   }
//
// The context is one EGL surfaceless GL 4.1 core context per process (Mesa
// llvmpipe), created at the first SetUp and made current on every SetUp. When
// no context can be made the test is skipped, or FAILS when QEL_REQUIRE_GL=1.
// Helpers leave program 0, unit 0 active, texture/VAO/buffer/framebuffer 0
// bound after they return, except where stated.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class GlTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

namespace gltest {

// Makes the shared context current (creating it at the first call).
// False with a reason when no context can be made.
bool EnsureContext(std::string* error = nullptr);

// True when the env QEL_REQUIRE_GL=1 is set (a missing context is a failure).
bool GlRequired();

// Vertex stage matching the plugin quad: attribute 0 vPosition (-1..1),
// 1 vUV (0..1), uniform vec2 maxUV (DrawQuad sets it to 1,1 unless told not
// to); outputs `i_uv` = vUV * maxUV and `uv` = vUV.
extern const char* const kQuadVertexShader;

// A 2D texture with nearest (or the given) filtering, clamp to edge.
// `rgba` holds width*height*4 values, row 0 at the bottom; null leaves it
// uninitialised. Internal formats: GL_RGBA8, GL_RGBA16F, GL_RGBA32F, ...
GLuint CreateTexture(int width, int height, GLenum internalFormat, const float* rgba,
                     GLenum filter = GL_NEAREST);
GLuint CreateTexture8(int width, int height, const uint8_t* rgba, GLenum filter = GL_NEAREST);

// A framebuffer with one colour texture attached (nearest filtering).
struct Target {
    GLuint fbo = 0;
    GLuint texture = 0;
    int width = 0;
    int height = 0;
};
// Adds a non-fatal failure and returns an empty Target when incomplete.
Target CreateTarget(int width, int height, GLenum internalFormat);
void DeleteTarget(Target& target);

// Reads a rectangle of a framebuffer (colour attachment 0) as RGBA floats,
// row 0 at the bottom. 8-bit targets read back as value/255.
std::vector<float> ReadFramebuffer(GLuint fbo, int x, int y, int width, int height);
std::vector<float> ReadTarget(const Target& target);
// Reads level 0 of a 2D texture by attaching it to a temporary framebuffer.
std::vector<float> ReadTexture(GLuint texture, int width, int height);

// Compiles and links a program. On failure returns 0, adds a non-fatal gtest
// failure with the info log and, when given, stores the log in *log.
GLuint CompileProgram(const std::string& vertexSource, const std::string& fragmentSource,
                      std::string* log = nullptr);

// Draws two triangles covering the viewport (0, 0, width, height) of the
// target with `program` (uniform maxUV, when present, set to 1,1 unless
// setMaxUV is false). Textures and other uniforms are the caller's: bind them
// before the call. Binds framebuffer 0 and program 0 afterwards.
void DrawQuad(GLuint program, GLuint fbo, int width, int height, bool setMaxUV = true);
inline void DrawQuad(GLuint program, const Target& target, bool setMaxUV = true) {
    DrawQuad(program, target.fbo, target.width, target.height, setMaxUV);
}

} // namespace gltest
