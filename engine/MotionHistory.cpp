// Motion history (the fading trail of luma changes at the mask field's
// resolution) and motion reveal (the trail of moving pixels at the
// stabilised input's resolution).
#include "FXBase.h"

#include <algorithm>
#include <cmath>

using qel::engine::CountDownWarmUp;
using qel::engine::Pass;
using qel::engine::WarmUniform;

float FXBase::motionDecay() const {
    // Persistence per 1/60 s, raised to the frame step so the trail fades at
    // the same speed in seconds at any frame rate.
    const float decay = std::clamp(paramValue("Motion_Decay", 0.92f), 0.0f, 0.999f);
    return float(std::pow(double(decay), double(60.0f * frameClock_.step)));
}

void FXBase::drawMotionHistory() {
    if (!engineMotion_)
        return;
    MaskFieldGroup& g = maskGroup_;
    const float sens = paramValue("Motion_Sens", 0.6f);
    const float decay = motionDecay();
    Pass pass;
    pass.target = &g.motion.Write();
    pass.program = &motionProgram_;
    pass.textures = {{0, "inputTexture", frame_.frameInput}, {1, "prevTex", g.motion.Read().GetTexture()}};
    pass.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "maxUV", frame_.maxUV[0], frame_.maxUV[1]);
        ffglex::SetUniform(p, "fieldTexel", 1.0f / float(frame_.field.width), 1.0f / float(frame_.field.height));
        ffglex::SetUniform(p, "sens", sens);
        ffglex::SetUniform(p, "decay", decay);
        ffglex::SetUniform(p, "warm", WarmUniform(g.motionWarm));
    };
    qel::engine::DrawPass(pass, GetQuad());
    g.motion.Flip();
    CountDownWarmUp(g.motionWarm);
}

void FXBase::drawMotionReveal() {
    StabilisationGroup& s = stab_;
    const float sens = paramValue("Motion_Sens", 0.6f);
    const float decay = motionDecay();
    // The input stabilisation of this frame has already counted down, so both
    // fields must be past their warm-up before a change is trusted.
    const float warm = (s.revealWarm < 1 && s.inputWarm < 1) ? 1.0f : 0.0f;
    Pass pass;
    pass.target = &s.reveal.Write();
    pass.program = &revealProgram_;
    pass.textures = {{0, "curTex", s.input.Read().GetTexture()},
                     {1, "prevTex", s.input.Write().GetTexture()},
                     {2, "histTex", s.reveal.Read().GetTexture()}};
    pass.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "texel", 1.0f / float(s.stored.width), 1.0f / float(s.stored.height));
        ffglex::SetUniform(p, "thr", 0.14f - 0.11f * sens);
        ffglex::SetUniform(p, "decay", decay);
        ffglex::SetUniform(p, "warm", warm);
    };
    qel::engine::DrawPass(pass, GetQuad());
    s.reveal.Flip();
    CountDownWarmUp(s.revealWarm);
}

void FXBase::addRevealTexture(std::vector<qel::engine::PassTexture>& textures) const {
    if (engineMotion_ && stab_.reveal.Exists())
        textures.push_back({6, "revealField", stab_.reveal.Read().GetTexture()});
}
