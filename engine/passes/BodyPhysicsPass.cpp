#include "BodyPhysicsPass.h"

#include "DrawPass.h"
#include "qel_engine_texts.h"

#include <algorithm>
#include <string>

namespace qel::engine {

const char* BodyPhysicsPass::StageProgramText(int stage) {
    static const std::string signal =
        WithLineAfterVersion(qel::text::body_physics_frag_glsl, "#define STAGE 0");
    static const std::string solve =
        WithLineAfterVersion(qel::text::body_physics_frag_glsl, "#define STAGE 1");
    return stage == 0 ? signal.c_str() : solve.c_str();
}

bool BodyPhysicsPass::Ensure(TargetFactory& factory, Size field, int maxSide) {
    bool ok = true;
    for (int i = 0; ok && i < 2; ++i) {
        ok = factory.Create(phys_[i], field, GL_RGBA16F) && factory.Create(spring_[i], field, GL_RGBA16F);
        if (ok) {
            ClearTarget(phys_[i]);
            ClearTarget(spring_[i]);
            // The physics pass writes both fields in one draw.
            ok = AttachSecondOutput(spring_[i], phys_[i]);
        }
    }
    // The flow signal, rewritten by every physics pass before it is read;
    // full floats keep the gradients as exact as computing them in place.
    // Its margin shrinks only where the field itself is at the GL limit
    // (taps beyond a missing margin then read the edge texel's signal).
    const int padX = std::clamp((maxSide - field.width) / 2, 0, kSignalPad);
    const int padY = std::clamp((maxSide - field.height) / 2, 0, kSignalPad);
    signalPad_ = {padX, padY};
    ok = ok && factory.Create(signal_, {field.width + 2 * padX, field.height + 2 * padY}, GL_RGBA32F);
    if (ok) warm_ = kWarmUpFrames;
    return ok;
}

bool BodyPhysicsPass::Exists() const {
    return phys_[0].Exists() && phys_[1].Exists() && spring_[0].Exists() && spring_[1].Exists() &&
           signal_.Exists();
}

GLuint BodyPhysicsPass::Draw(const ffglex::ScreenQuad& quad, const BodyPhysicsInput& in) {
    const int read = read_;
    const int write = read ^ 1;
    const float warm = WarmUniform(warm_);

    // Stage 0 writes the flow signal of this frame; stage 1 reads it with
    // last frame's state and writes the spring field (output 0) and the
    // physics field (output 1) in one draw.
    for (int stage = 0; stage < 2; ++stage) {
        Pass pass;
        pass.target = stage == 0 ? &signal_ : &spring_[write];
        pass.program = stage == 0 ? &signalProgram : &program;
        pass.textures = {{0, "fieldTex", in.maskField},
                         {1, "physTex", phys_[read].GetTexture()},
                         {2, "physVTex", spring_[read].GetTexture()}};
        if (stage == 1) pass.textures.push_back({3, "signalTex", signal_.GetTexture()});
        pass.uniforms = [&](const ffglex::Shader& p) {
            ffglex::SetUniform(p, "fieldTexel", 1.0f / float(in.field.width), 1.0f / float(in.field.height));
            ffglex::SetUniform(p, "dt", in.step);
            ffglex::SetUniform(p, "warm", warm);
            ffglex::SetUniform(p, "inertia", in.inertia);
            ffglex::SetUniform(p, "stage", float(stage));
            ffglex::SetUniform(p, "signalPad", float(signalPad_.width), float(signalPad_.height));
        };
        DrawPass(pass, quad);
    }
    read_ = write;
    CountDownWarmUp(warm_);
    return PhysicsField();
}

void BodyPhysicsPass::ReleaseTargets() {
    for (int i = 0; i < 2; ++i) {
        phys_[i].Release();
        spring_[i].Release();
    }
    signal_.Release();
}

void BodyPhysicsPass::Release() {
    program.Release();
    signalProgram.Release();
    ReleaseTargets();
}

void BodyPhysicsPass::Describe(TargetViews& views) const {
    AddTarget(views, "physics field", phys_[read_]);
    AddTarget(views, "spring field", spring_[read_]);
    AddTarget(views, "flow signal", signal_);
}

} // namespace qel::engine
