// Scaled output.
//
// Below full render scale the main pass draws into the scaled target (the
// output size times the render scale); the final blit then reads it and
// writes the host's framebuffer over the host viewport, filtered linearly.
#pragma once

#include "DrawPass.h"
#include "PassTargets.h"

namespace qel::engine {

class ScaledOutputPass {
  public:
    ffglex::Shader blitProgram;

    // False when the target cannot be created (the main pass then draws
    // straight into the host's framebuffer).
    bool Ensure(TargetFactory& factory, Size size);
    const ffglex::RenderTarget& Target() const { return target_; }
    // Draws into the framebuffer bound now (the host's) over `host`.
    void Blit(const ffglex::ScreenQuad& quad, const Viewport& host) const;
    void ReleaseTargets();
    void Release();
    void Describe(TargetViews& views) const { AddTarget(views, "scaled output", target_); }

    Size Stored() const { return stored_; }

  private:
    ffglex::RenderTarget target_;
    Size stored_;
};

} // namespace qel::engine
