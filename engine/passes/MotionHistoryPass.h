// Motion history.
//
// Reads the frame input and the previous frame's motion field. Writes the
// motion field pair at the field size: the fading trail of luma changes,
// which effects with engine motion sample as motionField and the debris
// simulation uses as where the body moves.
#pragma once

#include "PassTargets.h"

namespace qel::engine {

struct MotionHistoryInput {
    GLuint frameInput = 0;
    float maxUV[2] = {1.0f, 1.0f};
    Size field{1, 1};
    float sens = 0.6f;
    float decay = 1.0f; // the trail's persistence this frame
};

class MotionHistoryPass {
  public:
    ffglex::Shader program;

    bool Ensure(TargetFactory& factory, Size field);
    bool Exists() const { return motion_.Exists(); }
    // Returns the motion field of this frame.
    GLuint Draw(const ffglex::ScreenQuad& quad, const MotionHistoryInput& in);
    GLuint Field() const { return motion_.Read().GetTexture(); }
    void ReleaseTargets() { motion_.Release(); }
    void Release();
    void Describe(TargetViews& views) const { AddTarget(views, "motion field", motion_.Read()); }

    int WarmUp() const { return warm_; }

  private:
    PingPong motion_;
    int warm_ = kWarmUpFrames;
};

} // namespace qel::engine
