#include "EffectPasses.h"

#include "Clocks.h"
#include "DrawPass.h"

#include <algorithm>

namespace qel::engine {

bool PrePass::Ensure(TargetFactory& factory, Size size, bool fixedSize, bool twoChannels) {
    if (stored_ == size && target_.Exists()) return true;
    target_.Release();
    stored_ = {};
    // A fixed size holds exact values (lookup tables, counters): full floats.
    const GLenum format =
        fixedSize ? (twoChannels ? GL_RG32F : GL_RGBA32F) : (twoChannels ? GL_RG16F : GL_RGBA16F);
    if (!factory.Create(target_, size, format)) return false;
    stored_ = size;
    return true;
}

void PrePass::Draw(const ffglex::ScreenQuad& quad, const ProgramInputs& inputs, Size resolution,
                   const SdkUniforms& sdkUniforms, bool lean) {
    // The pre program sees its own texel size, not its texture.
    ProgramInputs own = inputs;
    own.pre = true;
    own.preSize = {target_.GetWidth(), target_.GetHeight()};
    Pass pass;
    pass.target = &target_;
    AddProgramTextures(own, pass.textures);
    pass.uniforms = [&](const ffglex::Shader& p) {
        sdkUniforms(p);
        ffglex::SetUniform(p, "resolution", float(resolution.width), float(resolution.height));
        SetProgramUniforms(p, own);
    };
    lean = lean && leanProgram.IsReady();
    if (lean && !fullProgramDrawn_) {
        // A CPU rasteriser translates a program at its first draw: the full
        // program draws one texel first, so the frame that first needs it
        // does not stall. The lean draw below covers that texel.
        pass.program = &program;
        DrawPassOnePixel(pass, quad, 0, 0);
    }
    fullProgramDrawn_ = true;
    pass.program = lean ? &leanProgram : &program;
    DrawPass(pass, quad);
}

void PrePass::Bind(ProgramInputs& inputs) const {
    inputs.Bind(ProgramTexture::Pre, target_.GetTexture());
    inputs.pre = true;
    inputs.preSize = {target_.GetWidth(), target_.GetHeight()};
}

void PrePass::ReleaseTargets() {
    target_.Release();
    stored_ = {};
}

void PrePass::Release() {
    program.Release();
    leanProgram.Release();
    fullProgramDrawn_ = false;
    ReleaseTargets();
}

bool StatePass::Ensure(TargetFactory& factory, Size size, double now) {
    bool restart = false;
    if (stored_ != size || !pair_.Exists()) {
        pair_.Release();
        stored_ = {};
        // 32-bit floats: effects keep positions in the state (a jump flood's
        // seeds), which half floats would round by up to a texel at 1080 lines.
        const bool ok = factory.Create(pair_.member[0], size, GL_RGBA32F) &&
                        factory.Create(pair_.member[1], size, GL_RGBA32F);
        if (ok) {
            stored_ = size;
            restart = true;
        } else {
            pair_.Release();
        }
    }
    if (lastTime_ < 0.0 || now < lastTime_ || now - lastTime_ > 1.0) restart = true;
    step_ = restart ? kDefaultStep : std::clamp(float(now - lastTime_), kMinStep, kMaxStep);
    lastTime_ = now;
    if (stored_.width > 0 && restart) {
        ClearTarget(pair_.member[0]);
        ClearTarget(pair_.member[1]);
    }
    return restart;
}

void StatePass::Draw(const ffglex::ScreenQuad& quad, const ProgramInputs& shared, int iterations,
                     Size resolution, const SdkUniforms& sdkUniforms) {
    for (int i = 0; i < iterations; ++i) {
        ProgramInputs inputs = shared;
        Bind(inputs);
        Pass pass;
        pass.target = &pair_.Write();
        pass.program = &program;
        AddProgramTextures(inputs, pass.textures);
        pass.uniforms = [&](const ffglex::Shader& p) {
            ffglex::SetUniformInt(p, "stateIter", i);
            sdkUniforms(p);
            ffglex::SetUniform(p, "resolution", float(resolution.width), float(resolution.height));
            SetProgramUniforms(p, inputs);
        };
        DrawPass(pass, quad);
        pair_.Flip();
    }
}

void StatePass::Bind(ProgramInputs& inputs) const {
    inputs.Bind(ProgramTexture::State, pair_.Read().GetTexture());
    inputs.state = true;
    inputs.stateSize = stored_;
    inputs.stateDt = step_;
}

void StatePass::ReleaseTargets() {
    pair_.Release();
    stored_ = {};
    lastTime_ = -1.0;
}

void StatePass::Release() {
    program.Release();
    ReleaseTargets();
}

} // namespace qel::engine
