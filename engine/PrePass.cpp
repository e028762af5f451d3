// The pre pass: the effect's fxPre into a smaller target before the main pass.
#include "FXBase.h"

using qel::engine::Pass;
using qel::engine::PassTexture;
using qel::engine::Size;

void FXBase::drawPrePass() {
    if (!preEnabled_)
        return;
    const bool fixed = preFixed_.width > 0;
    const Size size =
        qel::engine::PreSize(frame_.scaledSize, frame_.rawScaledHeight, preScale_, preBudget_, preFixed_,
                             maxTargetSide_);
    if (pre_.stored != size || !pre_.target.Exists()) {
        pre_.target.Release();
        pre_.stored = {};
        // A fixed size holds exact values (lookup tables, counters): full floats.
        if (!factory_.Create(pre_.target, size, fixed ? GL_RGBA32F : GL_RGBA16F))
            return;
        pre_.stored = size;
    }

    // The bar counter as it stands before the main pass of this frame.
    const float beatClock = barClock_.Peek(GetPhase());
    Pass pass;
    pass.target = &pre_.target;
    pass.program = &preProgram_;
    addAnalysisTextures(pass.textures);
    pass.uniforms = [&](const ffglex::Shader& p) {
        SendDefaultUniforms(p);
        SendParams(p);
        ffglex::SetUniform(p, "resolution", float(frame_.scaledSize.width), float(frame_.scaledSize.height));
        setAnalysisUniforms(p, beatClock);
        setPreUniforms(p);
    };
    qel::engine::DrawPass(pass, GetQuad());
    qel::engine::ApplyViewport(frame_.host);
}

void FXBase::addPreTexture(std::vector<PassTexture>& textures) const {
    textures.push_back({4, "preTex", pre_.target.GetTexture()});
}

void FXBase::setPreUniforms(const ffglex::Shader& program) const {
    ffglex::SetUniform(program, "preTexel", 1.0f / float(pre_.target.GetWidth()),
                       1.0f / float(pre_.target.GetHeight()));
}
