#include "RenderTargets.h"

namespace qel::engine {

void ClearTarget(const ffglex::RenderTarget& target) {
    if (!target.Exists())
        return;
    GLint viewport[4];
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
