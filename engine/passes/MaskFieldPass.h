// Mask field.
//
// Reads the frame input. Writes the mask field pair at the field size: a soft
// mask of the person, a small and a large blur of it and the picture's luma
// (mask pass, then a horizontal and a vertical blur in the work targets),
// blended with the previous frame's field by the mask smoothing pass so a
// flickering key does not shake everything that follows the body.
#pragma once

#include "PassTargets.h"

namespace qel::engine {

struct MaskFieldInput {
    GLuint frameInput = 0;
    float maxUV[2] = {1.0f, 1.0f};
    Size field{1, 1};
    float maskMode = 0.0f; // 0 alpha, 1 luma key, 2 the whole frame
    float lumaKey = 0.12f;
    float amount = 1.0f; // amin of the smoothing
};

class MaskFieldPass {
  public:
    ffglex::Shader maskProgram, blurProgram, smoothProgram;

    bool Ensure(TargetFactory& factory, Size field);
    bool Exists() const { return workA_.Exists() && workB_.Exists() && mask_.Exists(); }
    // Returns the mask field of this frame.
    GLuint Draw(const ffglex::ScreenQuad& quad, const MaskFieldInput& in);
    GLuint Field() const { return mask_.Read().GetTexture(); }
    void ReleaseTargets();
    void Release();
    void Describe(TargetViews& views) const;

    int WarmUp() const { return warm_; }

  private:
    ffglex::RenderTarget workA_, workB_;
    PingPong mask_;
    int warm_ = kWarmUpFrames;
};

} // namespace qel::engine
