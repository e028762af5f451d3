/*
 * Keeps the two reduced-size targets that inertia smoothing needs and hands them to SmoothInertia.
 * That call fills work_ and then out_, and Draw returns out_ as this frame's inertia field.
 */
#include "InertiaPass.h"

#include "InertiaSmoothing.h"

namespace qel::engine {

bool InertiaPass::Ensure(TargetFactory& factory, Size field) {
    const Size reduced = InertiaFieldSize(field);
    // The smoothed displacement is two channels (rg); that is all the main
    // wrapper samples.
    if (!(factory.Create(work_, reduced, GL_RG16F) && factory.Create(out_, reduced, GL_RG16F))) return false;
    // out_ is cleared so that a read before the first Draw gives zero displacement.
    ClearTarget(out_);
    return true;
}

GLuint InertiaPass::Draw(const ffglex::ScreenQuad& quad, GLuint physicsField, Size field, float widening) {
    SmoothInertia(program, verticalProgram, quad, physicsField, field, work_, out_, widening);
    return out_.GetTexture();
}

void InertiaPass::ReleaseTargets() {
    work_.Release();
    out_.Release();
}

void InertiaPass::Release() {
    program.Release();
    verticalProgram.Release();
    ReleaseTargets();
}

void InertiaPass::Describe(TargetViews& views) const {
    AddTarget(views, "inertia work", work_);
    AddTarget(views, "inertia field", out_);
}

} // namespace qel::engine
