/*
 * Carries out a Pass: with a target it binds the target's framebuffer and sets a viewport covering
 * it, otherwise it applies the host viewport; it then uses the program, binds each input on its
 * unit, runs the uniform callback, draws the quad and unbinds textures and program. The viewport
 * is left as set, so callers reapply the host's afterwards.
 */
#include "DrawPass.h"

#include <optional>

namespace qel::engine {

Viewport ReadViewport() {
    GLint v[4];
    glGetIntegerv(GL_VIEWPORT, v);
    return {v[0], v[1], v[2], v[3]};
}

void ApplyViewport(const Viewport& viewport) {
    glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
}

void DrawPass(const Pass& pass, const ffglex::ScreenQuad& quad) {
    // The scoped binding remembers the draw and read framebuffers bound now
    // and binds them again when the pass is done.
    std::optional<ffglex::ScopedFBOBinding> fbo;
    if (pass.target) {
        fbo.emplace(pass.target->GetFBO());
        glViewport(0, 0, pass.target->GetWidth(), pass.target->GetHeight());
        if (pass.clear) {
            const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            glClearBufferfv(GL_COLOR, 0, zero);
        }
    } else {
        ApplyViewport(pass.hostViewport);
    }

    // Without a program the pass only binds, sets the viewport and clears, so a target pass with
    // clear set just fills the target with zeros.
    if (!pass.program)
        return;
    const ffglex::Shader& program = *pass.program;
    glUseProgram(program.GetGLID());
    for (const PassTexture& t : pass.textures) {
        glActiveTexture(GL_TEXTURE0 + t.unit);
        glBindTexture(GL_TEXTURE_2D, t.texture);
        ffglex::SetUniformInt(program, t.sampler, int(t.unit));
    }
    glActiveTexture(GL_TEXTURE0);
    if (pass.uniforms)
        pass.uniforms(program);

    quad.Draw();
    if (pass.afterDraw)
        pass.afterDraw();

    for (const PassTexture& t : pass.textures) {
        glActiveTexture(GL_TEXTURE0 + t.unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
}

void DrawPassOnePixel(const Pass& pass, const ffglex::ScreenQuad& quad, GLint x, GLint y) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, 1, 1);
    DrawPass(pass, quad);
    glDisable(GL_SCISSOR_TEST);
}

} // namespace qel::engine
