/*
 * Two GL helpers for engine targets: one adds a second colour output to a target's framebuffer,
 * the other zeroes a target's first colour buffer.
 */
#include "RenderTargets.h"

namespace qel::engine {

bool AttachSecondOutput(const ffglex::RenderTarget& target, const ffglex::RenderTarget& second) {
    if (!target.Exists() || !second.Exists())
        return false;
    ffglex::ScopedFBOBinding bind(target.GetFBO());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, second.GetTexture(), 0);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, buffers);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void ClearTarget(const ffglex::RenderTarget& target) {
    if (!target.Exists())
        return;
    GLint viewport[4];
    // The viewport is saved here because the clear sets it to the target's size; it is put back
    // once the scoped binding has ended.
    glGetIntegerv(GL_VIEWPORT, viewport);
    {
        ffglex::ScopedFBOBinding bind(target.GetFBO());
        glViewport(0, 0, target.GetWidth(), target.GetHeight());
        const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, zero);
    }
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

} // namespace qel::engine
