// Inertia smoothing.
//
// Reads the physics field of this frame. Writes the inertia field: the spring
// displacement low-passed over the body at a quarter of the field size (a
// horizontal blur into the work target, then a vertical one), which the main
// wrapper samples once per pixel to make the effect ride the body. Only for
// effects with generic inertia.
#pragma once

#include "PassTargets.h"

namespace qel::engine {

class InertiaPass {
  public:
    // The horizontal and the vertical pass (InertiaProgramText).
    ffglex::Shader program, verticalProgram;

    bool Ensure(TargetFactory& factory, Size field);
    bool Exists() const { return work_.Exists() && out_.Exists(); }
    // Returns the inertia field of this frame; `widening` as InertiaWidening.
    GLuint Draw(const ffglex::ScreenQuad& quad, GLuint physicsField, Size field, float widening);
    GLuint Field() const { return out_.GetTexture(); }
    Size FieldSize() const { return out_.Exists() ? Size{out_.GetWidth(), out_.GetHeight()} : Size{}; }
    void ReleaseTargets();
    void Release();
    void Describe(TargetViews& views) const;

  private:
    ffglex::RenderTarget work_, out_;
};

} // namespace qel::engine
