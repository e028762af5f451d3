// Input stabilisation stage (steadies the host input's alpha over time and
// hosts the motion reveal pass) and the mask smoothing pass.
#include "FXBase.h"

#include "qel_engine_texts.h"

#include <algorithm>
#include <cmath>

using qel::engine::ClearTarget;
using qel::engine::CountDownWarmUp;
using qel::engine::kWarmUpFrames;
using qel::engine::Pass;
using qel::engine::Size;
using qel::engine::WarmUniform;

void FXBase::StabilisationGroup::Release() {
    input.Release();
    reveal.Release();
}

void FXBase::stabiliseInput() {
    frame_.frameInput = frame_.hostInput;

    // Smoothing factor per 1/60 s, raised to the frame step. The stored step
    // is still the previous frame's: this frame's is taken after the fields.
    const float edgeSmooth = paramValue("Edge_Smooth", 0.8f);
    const float base = 0.9f * edgeSmooth;
    const float exponent = 60.0f * frameClock_.step;
    const double q = std::pow(double(base), double(exponent));
    const bool smooth = edgeSmooth > 0.001f;
    frame_.inputAmount = float(1.0 - q);
    frame_.maskAmount = smooth ? float(1.0 - q) : 1.0f;
    frame_.reveal = engineMotion_ && paramValue("Motion_Mode", 0.0f) > 0.5f && paramValue("Motion", 1.0f) > 0.001f;

    // The stage runs for a person with edge smoothing, and always while the
    // reveal is on: the reveal compares consecutive stabilised frames.
    StabilisationGroup& s = stab_;
    const bool person = paramValue("Scope", 1.0f) >= 0.5f;
    if (!((person && smooth) || frame_.reveal)) {
        s.ran = false;
        s.revealRan = false;
        return;
    }
    if (!s.ran) {
        s.inputWarm = kWarmUpFrames;
        s.revealWarm = kWarmUpFrames;
    }
    if (frame_.reveal && !s.revealRan)
        s.revealWarm = kWarmUpFrames;
    s.ran = true;
    s.revealRan = frame_.reveal;

    // The input's allocated size (checked in takeInput), capped at the scaled
    // output below full scale and at the GL limits.
    Size size{std::max(1, frame_.inputAlloc.width), std::max(1, frame_.inputAlloc.height)};
    if (frame_.scale < 0.999f) {
        size.width = std::min(size.width, frame_.scaledSize.width);
        size.height = std::min(size.height, frame_.scaledSize.height);
    }
    size = qel::engine::FitWithin(size, maxTargetSide_);
    if (!ensureStabilisationGroup(size))
        return; // host input this frame, no reveal; tried again next frame

    drawInputStabilisation();
    if (frame_.reveal)
        drawMotionReveal();
}

bool FXBase::ensureStabilisationGroup(Size size) {
    StabilisationGroup& s = stab_;
    auto create = [&](ffglex::RenderTarget& target) { return factory_.Create(target, size, GL_RGBA8); };
    if (s.stored != size || !s.input.Exists()) {
        s.Release();
        s.stored = {};
        if (!(create(s.input.member[0]) && create(s.input.member[1]))) {
            s.Release();
            return false;
        }
        // Fresh textures hold undefined data on some drivers; the first
        // frames read them as the previous colour.
        ClearTarget(s.input.member[0]);
        ClearTarget(s.input.member[1]);
        s.stored = size;
        s.inputWarm = kWarmUpFrames;
        s.revealWarm = kWarmUpFrames;
    }
    // The reveal pair, of the same size, only once the reveal is on: two
    // more targets of the input's size are memory and clears a user who never
    // turns Motion Mode on does not need. It is kept while the reveal is off
    // (the wrapper ignores it then) and goes with the group when the size
    // changes. Without it the stage does not run this frame.
    if (frame_.reveal && !s.reveal.Exists()) {
        if (!(create(s.reveal.member[0]) && create(s.reveal.member[1]))) {
            s.reveal.Release();
            return false;
        }
        ClearTarget(s.reveal.member[0]);
        ClearTarget(s.reveal.member[1]);
        s.revealWarm = kWarmUpFrames;
    }
    return true;
}

void FXBase::drawInputStabilisation() {
    StabilisationGroup& s = stab_;
    Pass pass;
    pass.target = &s.input.Write();
    pass.program = &stabiliseProgram_;
    pass.textures = {{0, "inputTexture", frame_.hostInput}, {1, "prevTex", s.input.Read().GetTexture()}};
    pass.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "amin", frame_.inputAmount);
        ffglex::SetUniform(p, "warm", WarmUniform(s.inputWarm));
    };
    qel::engine::DrawPass(pass, GetQuad());
    s.input.Flip();
    CountDownWarmUp(s.inputWarm);
    frame_.frameInput = s.input.Read().GetTexture();
}

void FXBase::smoothMask() {
    MaskFieldGroup& g = maskGroup_;
    Pass pass;
    pass.target = &g.mask.Write();
    pass.program = &maskSmoothProgram_;
    pass.textures = {{0, "curTex", g.workA.GetTexture()}, {1, "prevTex", g.mask.Read().GetTexture()}};
    pass.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "amin", frame_.maskAmount);
        ffglex::SetUniform(p, "warm", WarmUniform(g.maskWarm));
    };
    qel::engine::DrawPass(pass, GetQuad());
    g.mask.Flip();
    CountDownWarmUp(g.maskWarm);
    frame_.maskField = g.mask.Read().GetTexture();
}
