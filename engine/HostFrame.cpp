// The host calls that do GL work, and the checks that refuse a frame the
// engine cannot draw: they would otherwise run every pass against a missing
// input or framebuffer and leave GL errors for the host.
#include "FXBase.h"
#include "HostGlState.h"

// A scope that is not ready found no GL entry points and no context to load
// them for: the call fails before any GL call.
FFResult FXBase::InitGL(const FFGLViewportStruct* viewport) {
    qel::engine::HostCallScope scope;
    if (!scope.Ready()) return FF_FAIL;
    return ffglqs::Effect::InitGL(viewport);
}

FFResult FXBase::DeInitGL() {
    qel::engine::HostCallScope scope;
    if (!scope.Ready()) return FF_FAIL;
    return ffglqs::Effect::DeInitGL();
}

FFResult FXBase::ProcessOpenGL(ProcessOpenGLStruct* frame) {
    qel::engine::HostCallScope scope;
    if (!scope.Ready()) return FF_FAIL;
    if (!hostFrameUsable(frame))
        return FF_FAIL;
    return ffglqs::Effect::ProcessOpenGL(frame);
}

bool FXBase::hostFrameUsable(const ProcessOpenGLStruct* frame) {
    if (!frame || frame->numInputTextures == 0 || !frame->inputTextures || !frame->inputTextures[0])
        return false;
    // A deleted name, or one never bound to a target, is no texture.
    const GLuint input = frame->inputTextures[0]->Handle;
    if (input == 0 || !glIsTexture(input))
        return false;
    // Inputs are 2D textures. Binding a texture of another target (a
    // rectangle texture, say) to GL_TEXTURE_2D fails and keeps the old
    // binding, which shows without a glGetError round trip; the error it
    // raises is drained with the call's other errors.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, input);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (GLuint(bound) != input)
        return false;
    // The passes that reach the host draw into the framebuffer bound now.
    return glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}
