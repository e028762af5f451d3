// Body physics.
//
// Reads this frame's mask field and the previous frame's physics and spring
// fields. Writes the physics field (body velocity from the mask's flow) and
// the spring field (a damped spring driven by the body's acceleration), both
// at the field size. The flow signal is computed once per texel into the
// signal target (stage 0); then one draw solves the flow and writes both
// fields (stage 1): each spring target's framebuffer also writes the physics
// target of the same index as its second output.
#pragma once

#include "PassTargets.h"

namespace qel::engine {

struct BodyPhysicsInput {
    GLuint maskField = 0;
    Size field{1, 1};
    float step = 0.0f; // this frame's time step
    float inertia = 1.0f;
};

class BodyPhysicsPass {
  public:
    // Stage 0 and stage 1, each built from the program text for its stage
    // alone (StageProgramText).
    ffglex::Shader signalProgram, program;
    static const char* StageProgramText(int stage);

    // The signal target gets a margin of up to kSignalPad texels around the
    // field, for the window's reach, within `maxSide`.
    static constexpr int kSignalPad = 4;
    bool Ensure(TargetFactory& factory, Size field, int maxSide);
    bool Exists() const;
    // Returns the physics field of this frame.
    GLuint Draw(const ffglex::ScreenQuad& quad, const BodyPhysicsInput& in);
    GLuint PhysicsField() const { return phys_[read_].GetTexture(); }
    GLuint SpringField() const { return spring_[read_].GetTexture(); }
    void ReleaseTargets();
    void Release();
    void Describe(TargetViews& views) const;

    int WarmUp() const { return warm_; }
    int ReadIndex() const { return read_; }

  private:
    // The physics and spring pairs share one read index and one counter.
    ffglex::RenderTarget phys_[2], spring_[2];
    ffglex::RenderTarget signal_;
    Size signalPad_; // the margin made, per axis
    int read_ = 0;
    int warm_ = kWarmUpFrames;
};

} // namespace qel::engine
