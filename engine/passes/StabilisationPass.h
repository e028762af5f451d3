// Input stabilisation and motion reveal.
//
// Reads the host's input texture and, for the reveal, the previous frame's
// stabilised input. Writes the stabilised input pair (the host input blended
// with its own past, so a flickering key edge settles) and, while the reveal
// is on, the reveal field pair (the fading trail of pixels that changed
// between two stabilised frames). The stage runs for a person with edge
// smoothing and always while the reveal is on, since the reveal compares
// consecutive stabilised frames.
#pragma once

#include "PassTargets.h"

namespace qel::engine {

struct StabilisationInput {
    GLuint hostInput = 0;
    float amount = 1.0f; // amin: share of the new frame
    bool reveal = false;
    float revealThreshold = 0.0f;
    float decay = 1.0f; // the trail's persistence this frame
};

class StabilisationPass {
  public:
    ffglex::Shader stabiliseProgram, revealProgram;

    // Whether the stage runs this frame; restarts the warm-ups of a stage or
    // reveal that did not run on the previous frame.
    bool Begin(bool wanted, bool reveal);
    // The pair of `size`, and the reveal pair once the reveal is on (kept
    // while it is off). False when a target cannot be created.
    bool Ensure(TargetFactory& factory, Size size, bool reveal);
    // Returns the stabilised input of this frame.
    GLuint Draw(const ffglex::ScreenQuad& quad, const StabilisationInput& in);
    // The reveal field, 0 while it does not exist.
    GLuint RevealField() const { return reveal_.Exists() ? reveal_.Read().GetTexture() : 0; }
    void ReleaseTargets();
    void Release();
    void Describe(TargetViews& views) const;

    Size Stored() const { return stored_; }
    int InputWarmUp() const { return inputWarm_; }
    int RevealWarmUp() const { return revealWarm_; }

  private:
    Size stored_;
    PingPong input_;
    int inputWarm_ = kWarmUpFrames;
    PingPong reveal_;
    int revealWarm_ = kWarmUpFrames;
    bool ran_ = false;       // the stage ran on the previous frame
    bool revealRan_ = false; // the reveal pass ran on the previous frame
};

} // namespace qel::engine
