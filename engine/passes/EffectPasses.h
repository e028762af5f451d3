// The effect's own pre and state programs.
//
// Pre: reads the frame input and the analysis fields; writes the pre target,
// a smaller picture the state and main passes sample as preTex (full floats at
// a fixed size, which holds exact values such as lookup tables).
//
// State: reads the same plus the pre target and its own previous result;
// writes the state pair, iterated a number of times per frame and kept from
// frame to frame (full floats: effects keep positions there). A new pair, a
// first frame, time running backwards or a pause of more than a second
// restarts it from zero.
#pragma once

#include "Clocks.h"
#include "PassTargets.h"
#include "ProgramBindings.h"

#include <functional>

namespace qel::engine {

// Sets the SDK's standard and parameter uniforms of an effect program.
using SdkUniforms = std::function<void(const ffglex::Shader& program)>;

class PrePass {
  public:
    // The full pre program, and the lean one (FX_LEAN defined) drawn while
    // the optional looks are off.
    ffglex::Shader program, leanProgram;

    // False when the target cannot be created (no pre pass this frame).
    // `twoChannels`: the program fills only x and y.
    bool Ensure(TargetFactory& factory, Size size, bool fixedSize, bool twoChannels = false);
    // Draws with the shared inputs; `resolution` is the scaled output size.
    // `lean` draws with the lean program when it was compiled.
    void Draw(const ffglex::ScreenQuad& quad, const ProgramInputs& inputs, Size resolution,
              const SdkUniforms& sdkUniforms, bool lean = false);
    bool Exists() const { return target_.Exists(); }
    GLuint Texture() const { return target_.GetTexture(); }
    // The pre texture and preTexel for a later program.
    void Bind(ProgramInputs& inputs) const;
    void ReleaseTargets();
    void Release();
    void Describe(TargetViews& views) const { AddTarget(views, "pre", target_); }

    Size Stored() const { return stored_; }

  private:
    ffglex::RenderTarget target_;
    Size stored_;
    bool fullProgramDrawn_ = false; // since the programs were compiled
};

class StatePass {
  public:
    ffglex::Shader program;

    // Makes the pair of `size` when needed and takes the time step for
    // `now`; true when the state restarts this frame.
    bool Ensure(TargetFactory& factory, Size size, double now);
    bool Exists() const { return stored_.width > 0 && pair_.Exists(); }
    GLuint Texture() const { return pair_.Read().GetTexture(); }
    // Runs `iterations` draws, each reading the previous one's result.
    void Draw(const ffglex::ScreenQuad& quad, const ProgramInputs& shared, int iterations, Size resolution,
              const SdkUniforms& sdkUniforms);
    // The state texture, stateTexel and stateDt for a later program.
    void Bind(ProgramInputs& inputs) const;
    void ReleaseTargets();
    void Release();
    void Describe(TargetViews& views) const { AddTarget(views, "state", pair_.Read()); }

    Size Stored() const { return stored_; }
    double LastTime() const { return lastTime_; }
    float Step() const { return step_; }

  private:
    PingPong pair_;
    Size stored_;
    double lastTime_ = -1.0;
    float step_ = kDefaultStep;
};

} // namespace qel::engine
