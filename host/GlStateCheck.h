// The GL state a host owns and expects back unchanged after every plugMain
// call: framebuffer bindings, viewport, program, active unit, 2D texture and
// sampler object bindings on units 0-15, VAO, array and pixel unpack buffers,
// blend/depth/stencil/scissor/cull-face/logic-op/rasterizer-discard enables,
// the polygon mode and the colour mask. Also any GL error raised during the
// call.
#pragma once

#include <GL/glew.h>

#include <array>
#include <string>
#include <vector>

namespace ffglhost {

struct GlStateSnapshot {
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    std::array<GLint, 4> viewport{};
    GLint program = 0;
    GLint activeTexture = GL_TEXTURE0;
    std::array<GLint, 16> textures2D{};
    std::array<GLint, 16> samplers{};
    GLint vertexArray = 0;
    GLint arrayBuffer = 0;
    GLint pixelUnpackBuffer = 0;
    GLboolean blend = GL_FALSE;
    GLboolean depthTest = GL_FALSE;
    GLboolean stencilTest = GL_FALSE;
    GLboolean scissorTest = GL_FALSE;
    GLboolean cullFace = GL_FALSE;
    GLboolean colorLogicOp = GL_FALSE;
    GLboolean rasterizerDiscard = GL_FALSE;
    GLint polygonMode = GL_FILL; // core contexts keep one mode for both faces
    std::array<GLboolean, 4> colorMask{};
};

// Reads the state of the current context (leaves it unchanged).
GlStateSnapshot CaptureGlState();

// The state a process call hands back when it keeps to the contract that
// hosts call with the default state and get it back: the host's framebuffer
// (`hostFramebuffer`) for draw and read, the viewport the host had,
// program 0, unit 0, no 2D texture, sampler, VAO, array or unpack buffer,
// every watched test, blending, logic op and discard off, fill, full mask.
GlStateSnapshot HostDefaultState(const GlStateSnapshot& before, GLuint hostFramebuffer);

// Restores a captured state (used after a violation so one faulty call is
// reported once instead of poisoning every later comparison).
void RestoreGlState(const GlStateSnapshot& state);

// One line per differing field, e.g. "draw framebuffer 7 (expected 3)".
std::vector<std::string> CompareGlState(const GlStateSnapshot& expected, const GlStateSnapshot& actual);

// Live GL objects by kind, counted by asking glIs* of every name from 1 up to
// beyond the newest name of each kind (found by making and deleting one) and
// at least 4096. Objects whose name was made but never bound are not counted.
struct GlObjectCount {
    int textures = 0, framebuffers = 0, renderbuffers = 0, buffers = 0, vertexArrays = 0;
    int programs = 0, shaders = 0, queries = 0, samplers = 0;
    int Total() const {
        return textures + framebuffers + renderbuffers + buffers + vertexArrays + programs + shaders +
               queries + samplers;
    }
    bool operator==(const GlObjectCount& o) const;
    bool operator!=(const GlObjectCount& o) const { return !(*this == o); }
};
GlObjectCount CountGlObjects();
// "textures 12, framebuffers 10, ..." (kinds with a count only).
std::string ToString(const GlObjectCount& count);

// Drains the GL error queue; returns the errors as text ("GL_INVALID_ENUM").
std::vector<std::string> DrainGlErrors();

} // namespace ffglhost
