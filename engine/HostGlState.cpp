/*
 * Saves, prepares and hands back the host's GL state around one host call. HostGlState records the
 * host's state (Capture), switches off whatever the passes must not see (PrepareForPasses) and
 * puts everything back (Restore). GlErrorKeeper holds the host's pending errors aside.
 * HostCallScope picks a mode: exact scopes capture, prepare and restore, with a keeper for the
 * whole call. Default process calls read only the viewport, set the pass state blindly and finish
 * with SetHostDefault.
 */
#include "HostGlState.h"

#include <FFGLEx.h>
#include <Platform.h>

#include <string>

namespace qel::engine {

namespace {
void SetEnabled(GLenum cap, GLboolean on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// Library load: the switch is read once, here.
const bool g_exactHostState = [] {
    // Only whether the variable is set matters; its value is discarded.
    std::string ignored;
    return platform::GetEnv("FX_EXACT_HOST_STATE", ignored);
}();
} // namespace

bool ExactHostStateMode() {
    return g_exactHostState;
}

void HostGlState::Capture() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer_);
    glGetIntegerv(GL_VIEWPORT, viewport_.data());
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    // The active unit is read first because the loop below switches units to read each unit's
    // bindings. It is put back right after the loop.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
    for (int unit = 0; unit < kUnits; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures2D_[unit]);
        glGetIntegerv(GL_SAMPLER_BINDING, &samplers_[unit]);
    }
    glActiveTexture(GLenum(activeTexture_));
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer_);
    blend_ = glIsEnabled(GL_BLEND);
    depthTest_ = glIsEnabled(GL_DEPTH_TEST);
    stencilTest_ = glIsEnabled(GL_STENCIL_TEST);
    scissorTest_ = glIsEnabled(GL_SCISSOR_TEST);
    cullFace_ = glIsEnabled(GL_CULL_FACE);
    logicOp_ = glIsEnabled(GL_COLOR_LOGIC_OP);
    rasterizerDiscard_ = glIsEnabled(GL_RASTERIZER_DISCARD);
    glGetIntegerv(GL_POLYGON_MODE, polygonMode_.data());
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask_.data());
}

void HostGlState::PrepareForPasses() const {
    // Only what differs is touched: most hosts call with the default state.
    if (blend_) glDisable(GL_BLEND);
    if (depthTest_) glDisable(GL_DEPTH_TEST);
    if (stencilTest_) glDisable(GL_STENCIL_TEST);
    if (scissorTest_) glDisable(GL_SCISSOR_TEST);
    if (cullFace_) glDisable(GL_CULL_FACE);
    if (logicOp_) glDisable(GL_COLOR_LOGIC_OP);
    if (rasterizerDiscard_) glDisable(GL_RASTERIZER_DISCARD);
    // Polygon mode is read as a front and a back value; if either is not fill, both faces are
    // reset.
    if (polygonMode_[0] != GL_FILL || polygonMode_[1] != GL_FILL) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (!colorMask_[0] || !colorMask_[1] || !colorMask_[2] || !colorMask_[3])
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // A bound sampler object overrides a texture's own filtering and wrapping. Only units that had
    // one are unbound.
    for (int unit = 0; unit < kUnits; ++unit)
        if (samplers_[unit] != 0) glBindSampler(GLuint(unit), 0);
    // Target creation passes no pixels; with a buffer bound GL would read
    // the host's buffer instead (or fail when it is too small).
    if (unpackBuffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
}

void HostGlState::Restore() const {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glUseProgram(GLuint(program_));
    // Restore sets every captured value unconditionally, whereas PrepareForPasses touched only
    // what differed.
    for (int unit = 0; unit < kUnits; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, GLuint(textures2D_[unit]));
        // A unit captured with sampler 0 was never changed, so it is skipped.
        if (samplers_[unit] != 0) glBindSampler(GLuint(unit), GLuint(samplers_[unit]));
    }
    glActiveTexture(GLenum(activeTexture_));
    glBindVertexArray(GLuint(vertexArray_));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer_));
    if (unpackBuffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer_));
    SetEnabled(GL_BLEND, blend_);
    SetEnabled(GL_DEPTH_TEST, depthTest_);
    SetEnabled(GL_STENCIL_TEST, stencilTest_);
    SetEnabled(GL_SCISSOR_TEST, scissorTest_);
    SetEnabled(GL_CULL_FACE, cullFace_);
    SetEnabled(GL_COLOR_LOGIC_OP, logicOp_);
    SetEnabled(GL_RASTERIZER_DISCARD, rasterizerDiscard_);
    // Core contexts keep one mode for both faces.
    glPolygonMode(GL_FRONT_AND_BACK, GLenum(polygonMode_[0]));
    glColorMask(colorMask_[0], colorMask_[1], colorMask_[2], colorMask_[3]);
}

void HostGlState::SetForPasses() {
    // This reaches the same state as PrepareForPasses without reading anything first, so every
    // call is made regardless of the host's state.
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE,
                       GL_COLOR_LOGIC_OP, GL_RASTERIZER_DISCARD})
        glDisable(cap);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (int unit = 0; unit < kUnits; ++unit)
        glBindSampler(GLuint(unit), 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
}

void HostGlState::SetHostDefault(const HostFrameTarget& target, bool bindFramebuffer) {
    if (bindFramebuffer) glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(target.viewport[0], target.viewport[1], target.viewport[2], target.viewport[3]);
    glUseProgram(0);
    // Units are unbound from the highest down, so the loop ends with unit 0 active, as the host
    // default expects.
    for (int unit = kUnits - 1; unit >= 0; --unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

GlErrorKeeper::GlErrorKeeper() {
    // Bounded: without a current context some drivers report an error forever.
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
        // At most eight codes are kept, which also ends the loop when a driver repeats an error
        // forever. Any further pending errors are drained on exit along with the call's own.
        if (hostErrorCount_ == int(hostErrors_.size())) break;
        hostErrors_[hostErrorCount_++] = e;
    }
}

GlErrorKeeper::~GlErrorKeeper() {
    // Draining is capped at 32 reads, for the same reason as the cap on taking errors.
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
    for (int i = 0; i < hostErrorCount_; ++i)
        Raise(hostErrors_[i]);
}

bool GlErrorKeeper::Raise(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM:
        glEnable(GL_NONE); // not a capability
        return true;
    case GL_INVALID_VALUE:
        glViewport(0, 0, -1, -1); // negative sizes are refused, the viewport stays
        return true;
    case GL_INVALID_OPERATION: {
        // The instantiation scope builds its keeper before the entry points are loaded, so the
        // function pointers can still be null here.
        if (!glGetQueryObjectuiv) return false; // entry points never loaded
        GLuint result = 0;
        glGetQueryObjectuiv(0, GL_QUERY_RESULT_AVAILABLE, &result); // 0 is never a query
        return true;
    }
    case GL_INVALID_FRAMEBUFFER_OPERATION: {
        // Clearing a framebuffer without attachments is refused.
        if (!glGenFramebuffers) return false; // entry points never loaded
        // The draw binding is saved and restored around a temporary framebuffer with no
        // attachments. Clearing that framebuffer raises the error and leaves the binding
        // unchanged.
        GLint draw = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        GLuint empty = 0;
        glGenFramebuffers(1, &empty);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, empty);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
        glDeleteFramebuffers(1, &empty);
        return true;
    }
    default:
        return false;
    }
}

HostCallScope::HostCallScope() : errors_(std::in_place), ready_(ffglex::EnsureGlEntryPoints()) {
    // When not ready, nothing is captured. The destructor then skips the restore and only the
    // keeper's drain-and-raise runs.
    if (!ready_) return;
    state_.Capture();
    state_.PrepareForPasses();
}

HostCallScope::HostCallScope(ProcessCall) : exact_(ExactHostStateMode()), processCall_(true) {
    // In the default mode errors_ stays empty, so the host's error queue is never read or drained.
    if (exact_) errors_.emplace();
    ready_ = ffglex::EnsureGlEntryPoints();
    if (!ready_) return;
    if (exact_) {
        state_.Capture();
        state_.PrepareForPasses();
        return;
    }
    // The frame's one read (see the file comment).
    glGetIntegerv(GL_VIEWPORT, target_.viewport.data());
    HostGlState::SetForPasses();
}

void HostCallScope::UseHostFramebuffer(GLuint framebuffer) {
    // This takes effect once per scope. In exact mode it does nothing, because Restore rebinds the
    // host's own framebuffers anyway.
    if (!ready_ || exact_ || framebufferInUse_) return;
    target_.framebuffer = framebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
    ffglex::TrackFramebufferBinding(target_.framebuffer);
    framebufferInUse_ = true;
}

HostCallScope::~HostCallScope() {
    if (!ready_) return;
    if (exact_) {
        state_.Restore();
        return;
    }
    if (framebufferInUse_) ffglex::StopTrackingFramebufferBinding();
    // When no framebuffer was taken over, the binding is left as the host had it.
    HostGlState::SetHostDefault(target_, framebufferInUse_);
}

} // namespace qel::engine
