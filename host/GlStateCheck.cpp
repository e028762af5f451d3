/*
 * Captures, restores and compares the GL state a host expects a plugin call to leave alone, counts
 * live GL objects and drains the error queue. Snapshots from CaptureGlState are compared with
 * CompareGlState, against either another capture or HostDefaultState's expectation, and
 * RestoreGlState puts a snapshot back. Capturing and restoring both have to switch the active
 * texture unit to reach per-unit bindings, so each ends by selecting the snapshot's unit again.
 * CountGlObjects probes names with the glIs* queries; its results compare with operator== and
 * print with ToString.
 */
#include "GlStateCheck.h"

#include <cstdio>

namespace ffglhost {

// Texture and sampler bindings can only be read for the active unit, so the loop selects units 0
// to 15 in turn; afterwards the unit found on entry is selected again, leaving the context as it
// was.
GlStateSnapshot CaptureGlState() {
    GlStateSnapshot s;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, s.viewport.data());
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    for (size_t unit = 0; unit < s.textures2D.size(); ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.textures2D[unit]);
        glGetIntegerv(GL_SAMPLER_BINDING, &s.samplers[unit]);
    }
    glActiveTexture(GLenum(s.activeTexture));
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s.pixelUnpackBuffer);
    s.blend = glIsEnabled(GL_BLEND);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.stencilTest = glIsEnabled(GL_STENCIL_TEST);
    s.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    s.colorLogicOp = glIsEnabled(GL_COLOR_LOGIC_OP);
    s.rasterizerDiscard = glIsEnabled(GL_RASTERIZER_DISCARD);
    // Starts at GL_FILL because GL_POLYGON_MODE may write two values; only the first is kept.
    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    s.polygonMode = polygonMode[0];
    // Fills four GLbooleans, in red, green, blue, alpha order.
    glGetBooleanv(GL_COLOR_WRITEMASK, s.colorMask.data());
    return s;
}

// A default-constructed snapshot already holds program 0, GL_TEXTURE0, zero bindings, every test
// disabled and GL_FILL. Only the framebuffers, the viewport copied from `before` and a full colour
// mask are set here.
GlStateSnapshot HostDefaultState(const GlStateSnapshot& before, GLuint hostFramebuffer) {
    GlStateSnapshot s;
    s.drawFramebuffer = s.readFramebuffer = GLint(hostFramebuffer);
    s.viewport = before.viewport;
    s.colorMask = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    return s;
}

namespace {
// Turns a captured GLboolean back into glEnable or glDisable.
void SetEnabled(GLenum cap, GLboolean on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// Formats two long values into 128 bytes; snprintf truncates longer text instead of overflowing
// the buffer.
std::string Text(const char* format, long a, long b) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}
} // namespace

// Applies the fields in capture order. The texture loop leaves unit 15 selected, so the active
// unit has to be set after it, or every restore would end on GL_TEXTURE15.
void RestoreGlState(const GlStateSnapshot& s) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(s.drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(s.readFramebuffer));
    glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    glUseProgram(GLuint(s.program));
    for (size_t unit = 0; unit < s.textures2D.size(); ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, GLuint(s.textures2D[unit]));
        // glBindSampler takes a plain unit index rather than a GL_TEXTUREi enum, so `unit` is
        // passed as is.
        glBindSampler(GLuint(unit), GLuint(s.samplers[unit]));
    }
    glActiveTexture(GLenum(s.activeTexture));
    glBindVertexArray(GLuint(s.vertexArray));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(s.arrayBuffer));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(s.pixelUnpackBuffer));
    SetEnabled(GL_BLEND, s.blend);
    SetEnabled(GL_DEPTH_TEST, s.depthTest);
    SetEnabled(GL_STENCIL_TEST, s.stencilTest);
    SetEnabled(GL_SCISSOR_TEST, s.scissorTest);
    SetEnabled(GL_CULL_FACE, s.cullFace);
    SetEnabled(GL_COLOR_LOGIC_OP, s.colorLogicOp);
    SetEnabled(GL_RASTERIZER_DISCARD, s.rasterizerDiscard);
    // One mode is set for both faces, taken from the first captured value.
    glPolygonMode(GL_FRONT_AND_BACK, GLenum(s.polygonMode));
    glColorMask(s.colorMask[0], s.colorMask[1], s.colorMask[2], s.colorMask[3]);
}

// Appends one message per differing field, actual value first and expected in brackets; an empty
// result means the two snapshots agree on all the fields the struct holds.
std::vector<std::string> CompareGlState(const GlStateSnapshot& e, const GlStateSnapshot& a) {
    std::vector<std::string> out;
    if (a.drawFramebuffer != e.drawFramebuffer)
        out.push_back(Text("draw framebuffer %ld (expected %ld)", a.drawFramebuffer, e.drawFramebuffer));
    if (a.readFramebuffer != e.readFramebuffer)
        out.push_back(Text("read framebuffer %ld (expected %ld)", a.readFramebuffer, e.readFramebuffer));
    if (a.viewport != e.viewport) {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, "viewport %d,%d %dx%d (expected %d,%d %dx%d)", a.viewport[0],
                      a.viewport[1], a.viewport[2], a.viewport[3], e.viewport[0], e.viewport[1],
                      e.viewport[2], e.viewport[3]);
        out.push_back(buffer);
    }
    if (a.program != e.program) out.push_back(Text("program %ld (expected %ld)", a.program, e.program));
    // Shown as unit numbers, so GL_TEXTURE3 where GL_TEXTURE0 was expected reads "active texture
    // unit 3 (expected 0)".
    if (a.activeTexture != e.activeTexture)
        out.push_back(Text("active texture unit %ld (expected %ld)", a.activeTexture - GL_TEXTURE0,
                           e.activeTexture - GL_TEXTURE0));
    for (size_t unit = 0; unit < a.textures2D.size(); ++unit) {
        if (a.textures2D[unit] != e.textures2D[unit]) {
            char buffer[128];
            std::snprintf(buffer, sizeof buffer, "texture 2D on unit %zu: %d (expected %d)", unit,
                          a.textures2D[unit], e.textures2D[unit]);
            out.push_back(buffer);
        }
        if (a.samplers[unit] != e.samplers[unit]) {
            char buffer[128];
            std::snprintf(buffer, sizeof buffer, "sampler on unit %zu: %d (expected %d)", unit,
                          a.samplers[unit], e.samplers[unit]);
            out.push_back(buffer);
        }
    }
    if (a.vertexArray != e.vertexArray)
        out.push_back(Text("vertex array %ld (expected %ld)", a.vertexArray, e.vertexArray));
    if (a.arrayBuffer != e.arrayBuffer)
        out.push_back(Text("array buffer %ld (expected %ld)", a.arrayBuffer, e.arrayBuffer));
    if (a.pixelUnpackBuffer != e.pixelUnpackBuffer)
        out.push_back(
            Text("pixel unpack buffer %ld (expected %ld)", a.pixelUnpackBuffer, e.pixelUnpackBuffer));
    if (a.blend != e.blend) out.push_back(Text("blend %ld (expected %ld)", a.blend, e.blend));
    if (a.depthTest != e.depthTest)
        out.push_back(Text("depth test %ld (expected %ld)", a.depthTest, e.depthTest));
    if (a.stencilTest != e.stencilTest)
        out.push_back(Text("stencil test %ld (expected %ld)", a.stencilTest, e.stencilTest));
    if (a.cullFace != e.cullFace) out.push_back(Text("cull face %ld (expected %ld)", a.cullFace, e.cullFace));
    if (a.scissorTest != e.scissorTest)
        out.push_back(Text("scissor test %ld (expected %ld)", a.scissorTest, e.scissorTest));
    if (a.colorLogicOp != e.colorLogicOp)
        out.push_back(Text("colour logic op %ld (expected %ld)", a.colorLogicOp, e.colorLogicOp));
    if (a.rasterizerDiscard != e.rasterizerDiscard)
        out.push_back(
            Text("rasterizer discard %ld (expected %ld)", a.rasterizerDiscard, e.rasterizerDiscard));
    if (a.polygonMode != e.polygonMode)
        out.push_back(Text("polygon mode 0x%lX (expected 0x%lX)", a.polygonMode, e.polygonMode));
    // Only the fact that the mask changed is reported, not the four values.
    if (a.colorMask != e.colorMask) out.push_back("colour mask changed");
    return out;
}

// Equal only when all nine per-kind counts match; equal totals spread over different kinds compare
// unequal.
bool GlObjectCount::operator==(const GlObjectCount& o) const {
    return textures == o.textures && framebuffers == o.framebuffers && renderbuffers == o.renderbuffers &&
           buffers == o.buffers && vertexArrays == o.vertexArrays && programs == o.programs &&
           shaders == o.shaders && queries == o.queries && samplers == o.samplers;
}

namespace {
// Creates and deletes one texture, buffer, framebuffer, renderbuffer, vertex array, query, sampler
// and program, and returns the largest name handed out. This gives CountGlObjects a bound on how
// far names currently reach.
GLuint NewestName() {
    GLuint top = 0, n = 0;
    auto keep = [&](GLuint name) { top = name > top ? name : top; };
    glGenTextures(1, &n), keep(n), glDeleteTextures(1, &n);
    glGenBuffers(1, &n), keep(n), glDeleteBuffers(1, &n);
    glGenFramebuffers(1, &n), keep(n), glDeleteFramebuffers(1, &n);
    glGenRenderbuffers(1, &n), keep(n), glDeleteRenderbuffers(1, &n);
    glGenVertexArrays(1, &n), keep(n), glDeleteVertexArrays(1, &n);
    glGenQueries(1, &n), keep(n), glDeleteQueries(1, &n);
    glGenSamplers(1, &n), keep(n), glDeleteSamplers(1, &n);
    n = glCreateProgram(), keep(n), glDeleteProgram(n);
    return top;
}
} // namespace

GlObjectCount CountGlObjects() {
    GlObjectCount c;
    const GLuint newest = NewestName();
    // Scans to 64 past the newest name or to 4096, whichever is larger; newest 5000 gives 5064,
    // and newest 100 gives 4096.
    const GLuint maxName = newest + 64 > 4096 ? newest + 64 : 4096;
    // Each name is put to all nine glIs* queries, so a scan to 4096 makes about 37 000 GL calls.
    for (GLuint name = 1; name <= maxName; ++name) {
        c.textures += glIsTexture(name) ? 1 : 0;
        c.framebuffers += glIsFramebuffer(name) ? 1 : 0;
        c.renderbuffers += glIsRenderbuffer(name) ? 1 : 0;
        c.buffers += glIsBuffer(name) ? 1 : 0;
        c.vertexArrays += glIsVertexArray(name) ? 1 : 0;
        c.programs += glIsProgram(name) ? 1 : 0;
        c.shaders += glIsShader(name) ? 1 : 0;
        c.queries += glIsQuery(name) ? 1 : 0;
        c.samplers += glIsSampler(name) ? 1 : 0;
    }
    return c;
}

// Skips kinds with a zero count and joins the rest with commas, for example "textures 2, buffers
// 1". When every count is zero it returns "none".
std::string ToString(const GlObjectCount& c) {
    std::string out;
    auto add = [&](const char* kind, int n) {
        if (n == 0) return;
        if (!out.empty()) out += ", ";
        out += kind;
        out += ' ';
        out += std::to_string(n);
    };
    add("textures", c.textures);
    add("framebuffers", c.framebuffers);
    add("renderbuffers", c.renderbuffers);
    add("buffers", c.buffers);
    add("vertex arrays", c.vertexArrays);
    add("programs", c.programs);
    add("shaders", c.shaders);
    add("queries", c.queries);
    add("samplers", c.samplers);
    return out.empty() ? "none" : out;
}

// Reads at most 32 errors and stops at GL_NO_ERROR. Known codes get their enum name; any other
// code gets "GL error 0x" followed by four hex digits.
std::vector<std::string> DrainGlErrors() {
    std::vector<std::string> out;
    for (int i = 0; i < 32; ++i) { // a lost context can report errors forever
        GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        const char* name = nullptr;
        switch (error) {
        case GL_INVALID_ENUM:
            name = "GL_INVALID_ENUM";
            break;
        case GL_INVALID_VALUE:
            name = "GL_INVALID_VALUE";
            break;
        case GL_INVALID_OPERATION:
            name = "GL_INVALID_OPERATION";
            break;
        case GL_INVALID_FRAMEBUFFER_OPERATION:
            name = "GL_INVALID_FRAMEBUFFER_OPERATION";
            break;
        case GL_OUT_OF_MEMORY:
            name = "GL_OUT_OF_MEMORY";
            break;
        default:
            break;
        }
        char buffer[48];
        // `buffer` is filled only for unnamed codes; push_back copies it into a std::string before
        // the next round reuses it.
        if (!name) std::snprintf(buffer, sizeof buffer, "GL error 0x%04X", unsigned(error));
        out.push_back(name ? name : buffer);
    }
    return out;
}

} // namespace ffglhost
