// Body physics: body velocity from the mask field's flow and a damped spring
// driven by the body's acceleration, in the physics and spring pairs. The
// flow signal is computed once per texel (stage 0), then one draw solves the
// flow and writes both pairs (stage 1).
#include "FXBase.h"

#include "InertiaSmoothing.h"

using qel::engine::CountDownWarmUp;
using qel::engine::Pass;
using qel::engine::WarmUniform;

void FXBase::simulateBodyPhysics() {
    MaskFieldGroup& g = maskGroup_;
    const float inertia = paramValue("Inertia", 1.0f);
    const int read = g.physRead;
    const int write = read ^ 1;
    const float warm = WarmUniform(g.physWarm);

    // Stage 0 writes the flow signal of this frame; stage 1 reads it with
    // last frame's state and writes the spring field (output 0) and the
    // physics field (output 1) in one draw.
    for (int stage = 0; stage < 2; ++stage) {
        Pass pass;
        pass.target = stage == 0 ? &g.signal : &g.spring[write];
        pass.program = &physicsProgram_;
        pass.textures = {{0, "fieldTex", frame_.maskField},
                         {1, "physTex", g.phys[read].GetTexture()},
                         {2, "physVTex", g.spring[read].GetTexture()}};
        if (stage == 1)
            pass.textures.push_back({3, "signalTex", g.signal.GetTexture()});
        pass.uniforms = [&](const ffglex::Shader& p) {
            ffglex::SetUniform(p, "fieldTexel", 1.0f / float(frame_.field.width), 1.0f / float(frame_.field.height));
            ffglex::SetUniform(p, "dt", frameClock_.step);
            ffglex::SetUniform(p, "warm", warm);
            ffglex::SetUniform(p, "inertia", inertia);
            ffglex::SetUniform(p, "stage", float(stage));
            ffglex::SetUniform(p, "signalPad", float(g.signalPad.width), float(g.signalPad.height));
        };
        qel::engine::DrawPass(pass, GetQuad());
    }
    g.physRead = write;
    CountDownWarmUp(g.physWarm);
    qel::engine::ApplyViewport(frame_.host);
}

qel::engine::Size FXBase::InertiaFieldSize() const {
    return maskGroup_.inertia.Exists() ? qel::engine::Size{maskGroup_.inertia.GetWidth(), maskGroup_.inertia.GetHeight()}
                                       : qel::engine::Size{};
}

// The displacement the main wrapper applies, low-passed over the body.
void FXBase::smoothInertia() {
    if (!genericInertia_)
        return;
    MaskFieldGroup& g = maskGroup_;
    qel::engine::SmoothInertia(inertiaProgram_, GetQuad(), PhysicsFieldTexture(), g.stored, g.inertiaWork,
                               g.inertia, qel::engine::InertiaWidening(paramValue("Inertia", 1.0f)));
    qel::engine::ApplyViewport(frame_.host);
}
