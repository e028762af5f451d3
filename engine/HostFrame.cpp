// The host calls that do GL work, and the checks that refuse a frame the
// engine cannot draw: they would otherwise run every pass against a missing
// input or framebuffer and leave GL errors for the host.
#include "FXBase.h"
#include "HostGlState.h"

#include <optional>

// A scope that is not ready found no GL entry points and no context to load
// them for: the call fails before any GL call.
FFResult FXBase::InitGL(const FFGLViewportStruct* viewport) {
    usableFrame_ = {};
    qel::engine::HostCallScope scope;
    if (!scope.Ready()) return FF_FAIL;
    return ffglqs::Effect::InitGL(viewport);
}

FFResult FXBase::DeInitGL() {
    usableFrame_ = {};
    qel::engine::HostCallScope scope;
    if (!scope.Ready()) return FF_FAIL;
    return ffglqs::Effect::DeInitGL();
}

FFResult FXBase::ProcessOpenGL(ProcessOpenGLStruct* frame) {
    if (!frame) return FF_FAIL;
    qel::engine::HostCallScope scope(qel::engine::HostCallScope::ProcessCall{});
    if (!scope.Ready()) return FF_FAIL;
    const std::array<GLint, 4>& v = scope.HostViewport();
    hostViewport_ = {v[0], v[1], v[2], v[3]};
    if (!hostFrameUsable(frame, scope)) return FF_FAIL;
    return ffglqs::Effect::ProcessOpenGL(frame);
}

bool FXBase::hostFrameUsable(const ProcessOpenGLStruct* frame, qel::engine::HostCallScope& scope) {
    const bool exact = scope.Exact();
    if (frame->numInputTextures == 0 || !frame->inputTextures || !frame->inputTextures[0]) return false;
    const FFGLTextureStruct& texture = *frame->inputTextures[0];
    const UsableFrame key{true,           texture.Handle,        texture.Width,
                          texture.Height, texture.HardwareWidth, texture.HardwareHeight,
                          frame->HostFBO};
    // The checks read GL state, and each read makes a threaded driver finish
    // all queued work first. The default mode runs them only when the input
    // or host framebuffer differs from the last frame that passed them; the
    // exact mode, which reads the host's state anyway, on every frame.
    if (!exact && key == usableFrame_) {
        scope.UseHostFramebuffer(usableFramebuffer_);
        return true;
    }
    usableFrame_ = {};
    bool usable;
    {
        // The checks can raise errors (a texture of another target); these
        // are drained and the host's own kept, as in the exact mode.
        std::optional<qel::engine::GlErrorKeeper> errors;
        if (!exact) errors.emplace();
        usable = inputAndFramebufferUsable(texture.Handle);
    }
    if (usable && !exact) {
        // The framebuffer the host bound is the one drawn into and handed
        // back: hosts bind the one their struct names, and a struct naming
        // another (or no) framebuffer does not move the picture elsewhere.
        GLint bound = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        usableFrame_ = key;
        usableFramebuffer_ = GLuint(bound);
        scope.UseHostFramebuffer(usableFramebuffer_);
    }
    return usable;
}

bool FXBase::inputAndFramebufferUsable(GLuint input) {
    // A deleted name, or one never bound to a target, is no texture.
    if (input == 0 || !glIsTexture(input)) return false;
    // Inputs are 2D textures. Binding a texture of another target (a
    // rectangle texture, say) to GL_TEXTURE_2D fails and keeps the old
    // binding, which shows without a glGetError round trip; the error it
    // raises is drained with the call's other errors.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, input);
    GLint bound = 0, width = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // A name bound once but never given storage samples as opaque black: it
    // is refused like a missing input rather than drawn over the host's
    // lower layers.
    if (GLuint(bound) == input) glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (GLuint(bound) != input || width <= 0) return false;
    // The passes that reach the host draw into the framebuffer bound now.
    return glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}
