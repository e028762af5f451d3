// The main pass: the effect program with every engine binding, drawn into
// the effect result target on a debris frame, else into the scaled target
// below full scale, else straight into the host framebuffer. The effect's
// hooks fire inside it, around the draw.
#include "FXBase.h"

using qel::engine::Pass;
using qel::engine::ProgramTexture;

// The lean program draws when it shows the same picture as the full one:
// the studio 3D look and the motion reveal are off, the drifting noise is
// not in its cross-fade at the end of the hour (from 3592 s; a second of
// margin), and every optional look the effect declared is off.
bool FXBase::leanFrame() const {
    if (!leanProgram_.IsReady()) return false;
    if (frame_.reveal || frame_.params.studio3D > 0.001f) return false;
    return leanTimeAndLooks();
}

// What every lean program needs: the time before the cross-fade and every
// optional look the effect declared off.
bool FXBase::leanTimeAndLooks() const {
    if (!leanUsable_ || GetTimeNow() >= 3591.0f) return false;
    for (const OptionalLook& look : optionalLooks_)
        if (look.parameter->GetValue() > look.offAtOrBelow) return false;
    return true;
}

FXBase::MainTarget FXBase::drawMainPass(float beatClock) {
    // A debris frame draws into the effect result target, which the debris
    // draw later brings to the host; no blit follows then.
    MainTarget where = MainTarget::Host;
    if (frame_.debris)
        where = MainTarget::EffectResult;
    else if (frame_.scale < 0.999f && scaled_.Ensure(factory_, frame_.scaledSize))
        where = MainTarget::Scaled;

    qel::engine::ProgramInputs inputs = analysisInputs(beatClock);
    if (frame_.revealField != 0) inputs.Bind(ProgramTexture::RevealField, frame_.revealField);
    if (genericInertia_) inputs.Bind(ProgramTexture::InertiaField, frame_.inertiaField);
    if (preEnabled_ && pre_.Exists()) pre_.Bind(inputs);
    if (stateEnabled_ && state_.Exists()) state_.Bind(inputs);
    if (outlineEnabled_ && outline_.Exists()) outline_.Bind(inputs);
    if (historyCount_ > 0 && history_.Stored().width > 0) history_.Bind(inputs, historyCount_, GetHostTime());

    Pass pass;
    pass.hostViewport = frame_.host;
    if (where == MainTarget::Scaled) {
        pass.target = &scaled_.Target();
        pass.clear = true;
    } else if (where == MainTarget::EffectResult) {
        pass.target = &debris_.EffectResult();
        pass.clear = true;
    }
    // Both programs were compiled at initialisation: picking one costs no
    // compile. The SDK sends its uniforms to its own (full) program only.
    const bool lean = leanFrame();
    pass.program = lean ? &leanProgram_ : &GetShader();
    lastMainProgram_ = pass.program->GetGLID();
    qel::engine::AddProgramTextures(inputs, pass.textures);
    pass.uniforms = [&](const ffglex::Shader& p) {
        if (lean) {
            SendDefaultUniforms(p);
            SendParams(p);
        }
        if (pass.target)
            ffglex::SetUniform(p, "resolution", float(pass.target->GetWidth()),
                               float(pass.target->GetHeight()));
        qel::engine::SetProgramUniforms(p, inputs);
        if (brand_) SetBrandUniforms(p.GetGLID());
        BeforeMainPass();
    };
    pass.afterDraw = [&] {
        AfterMainPass();
        if (brand_) EndBrand();
    };
    qel::engine::DrawPass(pass, GetQuad());

    // A CPU rasteriser translates a program at its first draw, which would
    // stall the frame that first turns a look on. The full program is
    // therefore drawn once early, over the centre pixel of the lean frame's
    // target: with every look off it draws the same colour there.
    if (lean && !fullProgramDrawn_ && !brand_) {
        Pass warm = pass;
        warm.clear = false;
        warm.program = &GetShader();
        warm.uniforms = [&](const ffglex::Shader& p) {
            if (pass.target)
                ffglex::SetUniform(p, "resolution", float(pass.target->GetWidth()),
                                   float(pass.target->GetHeight()));
            qel::engine::SetProgramUniforms(p, inputs);
        };
        warm.afterDraw = nullptr;
        const qel::engine::Viewport v =
            pass.target ? qel::engine::Viewport{0, 0, pass.target->GetWidth(), pass.target->GetHeight()}
                        : pass.hostViewport;
        qel::engine::DrawPassOnePixel(warm, GetQuad(), v.x + v.width / 2, v.y + v.height / 2);
        fullProgramDrawn_ = true;
    }
    if (!lean) fullProgramDrawn_ = true;
    return where;
}
