// The main pass: the effect program with every engine binding, drawn into
// the effect result target on a debris frame, else into the scaled target
// below full scale, else straight into the host framebuffer.
#include "FXBase.h"

using qel::engine::Pass;

FXBase::MainTarget FXBase::drawMainPass() {
    const float beatClock = barClock_.Advance(GetPhase());

    // A debris frame draws into the effect result target, which the debris
    // draw later brings to the host; no blit follows then.
    MainTarget where = MainTarget::Host;
    if (decideDebrisFrame())
        where = MainTarget::EffectResult;
    else if (frame_.scale < 0.999f && ensureScaledTarget())
        where = MainTarget::Scaled;

    Pass pass;
    pass.hostViewport = frame_.host;
    if (where == MainTarget::Scaled) {
        pass.target = &scaled_.target;
        pass.clear = true;
    } else if (where == MainTarget::EffectResult) {
        pass.target = &effectResult_.target;
        pass.clear = true;
    }
    pass.program = &GetShader();
    addAnalysisTextures(pass.textures);
    addRevealTexture(pass.textures);
    if (genericInertia_)
        pass.textures.push_back({7, "fxInertiaField", maskGroup_.inertia.GetTexture()});
    const bool history = historyCount_ > 0 && history_.stored.width > 0;
    const bool state = stateEnabled_ && state_.stored.width > 0 && state_.pair.Exists();
    const bool pre = preEnabled_ && pre_.target.Exists();
    if (pre)
        addPreTexture(pass.textures);
    if (state)
        addStateTexture(pass.textures);
    if (history)
        addHistoryTextures(pass.textures);

    pass.uniforms = [&](const ffglex::Shader& p) {
        if (pass.target)
            ffglex::SetUniform(p, "resolution", float(pass.target->GetWidth()), float(pass.target->GetHeight()));
        setAnalysisUniforms(p, beatClock);
        if (pre)
            setPreUniforms(p);
        if (state)
            setStateUniforms(p);
        if (history)
            setHistoryUniforms(p);
        if (brand_)
            SetBrandUniforms(p.GetGLID());
        BeforeMainPass();
    };
    pass.afterDraw = [&] {
        AfterMainPass();
        if (brand_)
            EndBrand();
    };
    qel::engine::DrawPass(pass, GetQuad());
    return where;
}
