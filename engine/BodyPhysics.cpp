// Body physics: body velocity from the mask field's flow and a damped spring
// driven by the body's acceleration, in the physics and spring pairs.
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

    // Both stages read only last frame's state; stage 0 writes the spring
    // field, stage 1 the physics field.
    for (int stage = 0; stage < 2; ++stage) {
        Pass pass;
        pass.target = stage == 0 ? &g.spring[write] : &g.phys[write];
        pass.program = &physicsProgram_;
        pass.textures = {{0, "fieldTex", frame_.maskField},
                         {1, "physTex", g.phys[read].GetTexture()},
                         {2, "physVTex", g.spring[read].GetTexture()}};
        pass.uniforms = [&](const ffglex::Shader& p) {
            ffglex::SetUniform(p, "fieldTexel", 1.0f / float(frame_.field.width), 1.0f / float(frame_.field.height));
            ffglex::SetUniform(p, "dt", frameClock_.step);
            ffglex::SetUniform(p, "warm", warm);
            ffglex::SetUniform(p, "inertia", inertia);
            ffglex::SetUniform(p, "stage", float(stage));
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
                               g.inertia);
    qel::engine::ApplyViewport(frame_.host);
}
