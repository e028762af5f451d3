// What every pass shares: the named view of its targets for inspection.
#pragma once

#include "RenderTargets.h"

#include <FFGLEx.h>

#include <string>
#include <vector>

namespace qel::engine {

// One target as tests and diagnostics see it; a missing target has texture 0.
struct TargetView {
    std::string name;
    GLuint texture = 0;
    Size size;
    GLenum format = 0;
};
using TargetViews = std::vector<TargetView>;

inline void AddTarget(TargetViews& views, std::string name, const ffglex::RenderTarget& target) {
    views.push_back({std::move(name),
                     target.GetTexture(),
                     {target.GetWidth(), target.GetHeight()},
                     target.GetInternalFormat()});
}

// A fragment program on the engine's vertex program.
bool CompileEngineProgram(ffglex::Shader& program, const char* fragmentSource);

// A program text with `line` (a #define) inserted after its first line, the
// #version line: the same program specialised for one of its uses.
std::string WithLineAfterVersion(const char* text, const std::string& line);

} // namespace qel::engine
