#include "StabilisationPass.h"

#include "DrawPass.h"

namespace qel::engine {

bool StabilisationPass::Begin(bool wanted, bool reveal) {
    if (!(wanted || reveal)) {
        ran_ = false;
        revealRan_ = false;
        return false;
    }
    if (!ran_) {
        inputWarm_ = kWarmUpFrames;
        revealWarm_ = kWarmUpFrames;
    }
    if (reveal && !revealRan_) revealWarm_ = kWarmUpFrames;
    ran_ = true;
    revealRan_ = reveal;
    return true;
}

bool StabilisationPass::Ensure(TargetFactory& factory, Size size, bool reveal) {
    auto create = [&](ffglex::RenderTarget& target) { return factory.Create(target, size, GL_RGBA8); };
    if (stored_ != size || !input_.Exists()) {
        input_.Release();
        reveal_.Release();
        stored_ = {};
        if (!(create(input_.member[0]) && create(input_.member[1]))) {
            input_.Release();
            reveal_.Release();
            return false;
        }
        // Fresh textures hold undefined data on some drivers; the first
        // frames read them as the previous colour.
        ClearTarget(input_.member[0]);
        ClearTarget(input_.member[1]);
        stored_ = size;
        inputWarm_ = kWarmUpFrames;
        revealWarm_ = kWarmUpFrames;
    }
    // The reveal pair, of the same size, only once the reveal is on: two
    // more targets of the input's size are memory and clears a user who never
    // turns Motion Mode on does not need. It is kept while the reveal is off
    // (the wrapper ignores it then) and goes with the group when the size
    // changes. Without it the stage does not run this frame.
    if (reveal && !reveal_.Exists()) {
        if (!(create(reveal_.member[0]) && create(reveal_.member[1]))) {
            reveal_.Release();
            return false;
        }
        ClearTarget(reveal_.member[0]);
        ClearTarget(reveal_.member[1]);
        revealWarm_ = kWarmUpFrames;
    }
    return true;
}

GLuint StabilisationPass::Draw(const ffglex::ScreenQuad& quad, const StabilisationInput& in) {
    Pass pass;
    pass.target = &input_.Write();
    pass.program = &stabiliseProgram;
    pass.textures = {{0, "inputTexture", in.hostInput}, {1, "prevTex", input_.Read().GetTexture()}};
    pass.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "amin", in.amount);
        ffglex::SetUniform(p, "warm", WarmUniform(inputWarm_));
    };
    DrawPass(pass, quad);
    input_.Flip();
    CountDownWarmUp(inputWarm_);

    if (in.reveal) {
        // The input stabilisation of this frame has already counted down, so
        // both fields must be past their warm-up before a change is trusted.
        const float warm = (revealWarm_ < 1 && inputWarm_ < 1) ? 1.0f : 0.0f;
        Pass reveal;
        reveal.target = &reveal_.Write();
        reveal.program = &revealProgram;
        reveal.textures = {{0, "curTex", input_.Read().GetTexture()},
                           {1, "prevTex", input_.Write().GetTexture()},
                           {2, "histTex", reveal_.Read().GetTexture()}};
        reveal.uniforms = [&](const ffglex::Shader& p) {
            ffglex::SetUniform(p, "texel", 1.0f / float(stored_.width), 1.0f / float(stored_.height));
            ffglex::SetUniform(p, "thr", in.revealThreshold);
            ffglex::SetUniform(p, "decay", in.decay);
            ffglex::SetUniform(p, "warm", warm);
        };
        DrawPass(reveal, quad);
        reveal_.Flip();
        CountDownWarmUp(revealWarm_);
    }
    return input_.Read().GetTexture();
}

void StabilisationPass::ReleaseTargets() {
    input_.Release();
    reveal_.Release();
    stored_ = {};
    ran_ = false;
    revealRan_ = false;
}

void StabilisationPass::Release() {
    stabiliseProgram.Release();
    revealProgram.Release();
    ReleaseTargets();
}

void StabilisationPass::Describe(TargetViews& views) const {
    AddTarget(views, "stabilised input", input_.Read());
    AddTarget(views, "reveal field", reveal_.Read());
}

} // namespace qel::engine
