/*
 * Implements the GL test fixture and helpers on one shared headless context. SetUp makes sure the
 * context exists before each test body runs. Tests then build textures and targets, compile a
 * program against kQuadVertexShader, draw the shared screen quad into a target with DrawQuad and
 * read the pixels back as floats. Each helper binds what it needs and rebinds 0 before returning,
 * so once SetUp has passed the helpers can be called in any order.
 */
#include "GlTest.h"

#include "HeadlessGlContext.h"

#include <FFGLEx.h>

#include <cstdlib>
#include <cstring>

// With a context the test goes ahead. Otherwise FAIL() ends SetUp with a fatal failure when GL is
// required, or GTEST_SKIP() marks the test skipped; either way the test body never runs.
void GlTest::SetUp() {
    std::string error;
    if (gltest::EnsureContext(&error)) return;
    if (gltest::GlRequired()) FAIL() << "no GL 4.1 core context (QEL_REQUIRE_GL=1): " << error;
    GTEST_SKIP() << "no GL 4.1 core context: " << error;
}

namespace gltest {

// The result only says whether the shared headless context could be obtained. error may be null,
// and it is passed through for the reason.
bool EnsureContext(std::string* error) {
    return ffglhost::HeadlessGlContext::Shared(error) != nullptr;
}

// Only the exact value "1" counts, so "true" or "01" leave GL optional.
bool GlRequired() {
    const char* v = std::getenv("QEL_REQUIRE_GL");
    return v && std::strcmp(v, "1") == 0;
}

// maxUV scales texture coordinates so that a texture larger than its used area is sampled only in
// that area: maxUV (0.5, 1) maps vUV x = 1 to i_uv x = 0.5, while uv stays 0..1.
const char* const kQuadVertexShader = R"(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
uniform vec2 maxUV;
out vec2 i_uv;
out vec2 uv;
void main() {
    gl_Position = vPosition;
    i_uv = vUV * maxUV;
    uv = vUV;
}
)";

namespace {

// Acts on the texture bound to GL_TEXTURE_2D on the active unit, so callers bind first. Clamping
// keeps linear filtering at uv 0 or 1 from blending in texels from the opposite edge.
void SetSampling(GLenum filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Uploads through unit 0 and then binds 0 there, so the active unit ends at 0 and anything the
// caller had bound on unit 0 is unbound. A null data pointer only allocates storage.
GLuint MakeTexture(int width, int height, GLenum internalFormat, GLenum type, const void* data,
                   GLenum filter) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are read tightly packed. This setting is not restored, so later uploads also use
    // alignment 1.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, GL_RGBA, type, data);
    SetSampling(filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// One screen quad for every test draw, made on first use in the shared context.
const ffglex::ScreenQuad& SharedQuad() {
    // Built in whichever context is current at the first call. Every test shares that one context,
    // so the quad stays valid for the whole process.
    static ffglex::ScreenQuad quad;
    quad.Initialise();
    return quad;
}

std::string ShaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating null, so the text ends in one '\0'. A length of 0
    // gives an empty string.
    std::string log(size_t(length > 0 ? length : 0), '\0');
    if (length > 0) glGetShaderInfoLog(shader, length, nullptr, &log[0]);
    return log;
}

std::string ProgramLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(size_t(length > 0 ? length : 0), '\0');
    if (length > 0) glGetProgramInfoLog(program, length, nullptr, &log[0]);
    return log;
}

// On a failed compile the shader is deleted, 0 is returned and log gets the info log prefixed with
// the stage. On success log is left untouched.
GLuint CompileStage(GLenum stage, const std::string& source, std::string& log) {
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        log = (stage == GL_VERTEX_SHADER ? "vertex stage: " : "fragment stage: ") + ShaderLog(shader);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

// GL converts the floats to internalFormat, so with GL_RGBA8 a value of 1.0 is stored as 255.
GLuint CreateTexture(int width, int height, GLenum internalFormat, const float* rgba, GLenum filter) {
    return MakeTexture(width, height, internalFormat, GL_FLOAT, rgba, filter);
}

GLuint CreateTexture8(int width, int height, const uint8_t* rgba, GLenum filter) {
    return MakeTexture(width, height, GL_RGBA8, GL_UNSIGNED_BYTE, rgba, filter);
}

Target CreateTarget(int width, int height, GLenum internalFormat) {
    Target target;
    target.texture = MakeTexture(width, height, internalFormat, GL_FLOAT, nullptr, GL_NEAREST);
    glGenFramebuffers(1, &target.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Framebuffer 0 is rebound before any failure is reported, so the unbinding rule holds on that
    // path too.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    target.width = width;
    target.height = height;
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        ADD_FAILURE() << "framebuffer " << width << "x" << height << " format 0x" << std::hex
                      << internalFormat << " incomplete: 0x" << status;
        // DeleteTarget resets the whole Target, including the size set just above, so the caller
        // gets fbo 0 with a 0x0 size.
        DeleteTarget(target);
    }
    return target;
}

// Zero handles are skipped and the Target is reset, so a second call, or a call on a failed
// CreateTarget, does nothing.
void DeleteTarget(Target& target) {
    if (target.fbo) glDeleteFramebuffers(1, &target.fbo);
    if (target.texture) glDeleteTextures(1, &target.texture);
    target = Target();
}

// Pixel (px, py) of the rectangle starts at index (py * width + px) * 4, with py = 0 as the bottom
// row. Only the read binding is changed; pack alignment stays at 1 afterwards.
std::vector<float> ReadFramebuffer(GLuint fbo, int x, int y, int width, int height) {
    std::vector<float> pixels(size_t(width) * size_t(height) * 4, 0.0f);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_FLOAT, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

std::vector<float> ReadTarget(const Target& target) {
    return ReadFramebuffer(target.fbo, 0, 0, target.width, target.height);
}

std::vector<float> ReadTexture(GLuint texture, int width, int height) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    std::vector<float> pixels = ReadFramebuffer(fbo, 0, 0, width, height);
    glDeleteFramebuffers(1, &fbo);
    return pixels;
}

GLuint CompileProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string* log) {
    std::string error;
    GLuint vertex = CompileStage(GL_VERTEX_SHADER, vertexSource, error);
    // The fragment stage is compiled only if the vertex stage succeeded, so error holds the first
    // failure, and linking is tried only when both stages compiled.
    GLuint fragment = vertex ? CompileStage(GL_FRAGMENT_SHADER, fragmentSource, error) : 0;
    GLuint program = 0;
    if (vertex && fragment) {
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            error = "link: " + ProgramLog(program);
            glDeleteProgram(program);
            program = 0;
        }
    }
    // An attached shader lives until its program is deleted, so deleting both here leaves the
    // linked program usable.
    if (vertex) glDeleteShader(vertex);
    if (fragment) glDeleteShader(fragment);
    if (log) *log = error;
    // The failure is non-fatal and the test keeps running, so callers must check for 0. *log was
    // written above even on success, where it is empty.
    if (!program) ADD_FAILURE() << "program failed to build: " << error;
    return program;
}

void DrawQuad(GLuint program, GLuint fbo, int width, int height, bool setMaxUV) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, width, height);
    glUseProgram(program);
    if (setMaxUV) {
        // Location -1 means the program has no active maxUV, and the call is skipped. With 1,1,
        // i_uv equals uv.
        GLint location = glGetUniformLocation(program, "maxUV");
        if (location >= 0) glUniform2f(location, 1.0f, 1.0f);
    }
    SharedQuad().Draw();
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace gltest
