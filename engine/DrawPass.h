// The one way every engine pass draws: bind the target, set its viewport, use
// the program, bind the inputs on their units, set the uniforms, draw the
// screen quad, then undo every binding.
#pragma once

#include <FFGLEx.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace qel::engine {

struct Viewport {
    GLint x = 0, y = 0, width = 0, height = 0;
};

Viewport ReadViewport();
void ApplyViewport(const Viewport& viewport);

// One input texture of a pass, bound on `unit` and named by `sampler`.
struct PassTexture {
    GLuint unit;
    const char* sampler;
    GLuint texture;
};

struct Pass {
    // The target drawn into; null draws into whatever framebuffer is bound
    // (the host's) with `hostViewport`.
    const ffglex::RenderTarget* target = nullptr;
    Viewport hostViewport;
    // Fill the target with (0, 0, 0, 0) before drawing.
    bool clear = false;
    // Its uniforms are set through the locations recorded at link time.
    const ffglex::Shader* program = nullptr;
    std::vector<PassTexture> textures;
    // Sets the pass's uniforms; the program is in use.
    std::function<void(const ffglex::Shader& program)> uniforms;
    // Runs right after the draw, with the program and textures still bound.
    std::function<void()> afterDraw;
};

void DrawPass(const Pass& pass, const ffglex::ScreenQuad& quad);
// The same, over the one pixel (x, y) of the pass's viewport alone: a CPU
// rasteriser translates a program at its first draw, and this draw makes it
// do so at a time that suits.
void DrawPassOnePixel(const Pass& pass, const ffglex::ScreenQuad& quad, GLint x, GLint y);

} // namespace qel::engine
