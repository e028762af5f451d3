// Helpers for the shader GL tests: completes assembled program texts with the
// SDK's header and the framework parameter uniforms the library reads, and
// sets uniforms and textures by name and unit as the engine does.
#pragma once

#include "FFGLQuickstart.h"
#include "GlTest.h"
#include "ProgramAssembler.h"

#include <memory>
#include <string>
#include <vector>

namespace shaderstest {

// The framework parameters whose uniforms the library and the main wrapper
// read (options are floats like ranges in the programs).
inline std::vector<std::shared_ptr<ffglqs::Param>> FrameworkParams() {
    std::vector<std::shared_ptr<ffglqs::Param>> params;
    params.push_back(ffglqs::ParamOption::Create("Motion_Mode", {"No Motion", "Motion"}, 0));
    params.push_back(ffglqs::ParamRange::Create("Motion", 1.0f, {0.0f, 1.0f}));
    params.push_back(ffglqs::ParamRange::Create("Studio_3D", 0.0f, {0.0f, 1.0f}));
    params.push_back(ffglqs::ParamRange::Create("Inertia", 1.0f, {0.0f, 2.0f}));
    params.push_back(ffglqs::ParamOption::Create("Scope", {"Full Frame", "Person"}, 1));
    params.push_back(ffglqs::ParamOption::Create("Mask_Source", {"Alpha (QelAlpha)", "Luma Key"}, 0));
    params.push_back(ffglqs::ParamRange::Create("Luma_Key", 0.12f, {0.0f, 1.0f}));
    return params;
}

// SDK header + parameter uniforms + the assembled text, compiled with the
// SDK's vertex stage. 0 (and a test failure) when it does not build.
inline GLuint CompileAssembled(const std::string& assembled, std::string* log = nullptr) {
    const std::string fragment = ffglqs::BuildFragmentHeader(FrameworkParams()) + assembled;
    return gltest::CompileProgram(ffglqs::Plugin::VertexShaderCode(), fragment, log);
}

inline void Uniform(GLuint program, const char* name, float x) {
    glUseProgram(program);
    glUniform1f(glGetUniformLocation(program, name), x);
}
inline void Uniform(GLuint program, const char* name, float x, float y) {
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, name), x, y);
}
inline void Uniform(GLuint program, const char* name, float x, float y, float z, float w) {
    glUseProgram(program);
    glUniform4f(glGetUniformLocation(program, name), x, y, z, w);
}
inline void UniformInt(GLuint program, const char* name, int x) {
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, name), x);
}

// Binds a texture to a unit and points the sampler uniform at it.
inline void BindSampler(GLuint program, const char* name, int unit, GLuint texture) {
    UniformInt(program, name, unit);
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    glActiveTexture(GL_TEXTURE0);
}

// A float texture of one colour.
inline GLuint SolidTexture(float r, float g, float b, float a, int width = 4, int height = 4) {
    std::vector<float> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {r, g, b, a});
    return gltest::CreateTexture(width, height, GL_RGBA32F, pixels.data());
}

} // namespace shaderstest
