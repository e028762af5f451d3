// The mask field group and the mask, horizontal blur and vertical blur passes.
#include "FXBase.h"

#include <algorithm>

#include "InertiaSmoothing.h"
#include "qel_engine_texts.h"

using qel::engine::ClearTarget;
using qel::engine::kWarmUpFrames;
using qel::engine::Pass;
using qel::engine::Size;

void FXBase::MaskFieldGroup::Release() {
    workA.Release();
    workB.Release();
    mask.Release();
    motion.Release();
    for (int i = 0; i < 2; ++i) {
        phys[i].Release();
        spring[i].Release();
    }
    inertiaWork.Release();
    inertia.Release();
    signal.Release();
}

bool FXBase::MaskFieldGroup::Exists(bool withMotion, bool withInertia) const {
    return workA.Exists() && workB.Exists() && mask.Exists() && (!withMotion || motion.Exists()) &&
           phys[0].Exists() && phys[1].Exists() && spring[0].Exists() && spring[1].Exists() && signal.Exists() &&
           (!withInertia || (inertiaWork.Exists() && inertia.Exists()));
}

bool FXBase::ensureMaskFieldGroup() {
    // The field follows the aspect of the instance's viewport as the host set
    // it, not the GL viewport; the host's values are unchecked, so the size
    // rule keeps the field within its pixel budget and the GL limits.
    const FFGLViewportStruct& viewport = GetViewport();
    const Size size = qel::engine::FieldSize(double(viewport.width), double(viewport.height), maxTargetSide_);
    frame_.field = size;
    MaskFieldGroup& g = maskGroup_;
    if (g.stored == size && g.Exists(engineMotion_, genericInertia_))
        return true;

    g.Release();
    g.stored = {};
    auto create = [&](ffglex::RenderTarget& target) { return factory_.Create(target, size, GL_RGBA16F); };

    bool ok = create(g.workA) && create(g.workB) && create(g.mask.member[0]) && create(g.mask.member[1]);
    if (ok && engineMotion_) {
        ok = create(g.motion.member[0]) && create(g.motion.member[1]);
        if (ok) {
            ClearTarget(g.motion.member[0]);
            ClearTarget(g.motion.member[1]);
        }
    }
    for (int i = 0; ok && i < 2; ++i) {
        ok = create(g.phys[i]) && create(g.spring[i]);
        if (ok) {
            ClearTarget(g.phys[i]);
            ClearTarget(g.spring[i]);
            // The physics pass writes both fields in one draw.
            ok = qel::engine::AttachSecondOutput(g.spring[i], g.phys[i]);
        }
    }
    // The flow signal, rewritten by every physics pass before it is read;
    // full floats keep the gradients as exact as computing them in place.
    // Its margin shrinks only where the field itself is at the GL limit
    // (taps beyond a missing margin then read the edge texel's signal).
    const int padX = std::clamp((maxTargetSide_ - size.width) / 2, 0, MaskFieldGroup::kSignalPad);
    const int padY = std::clamp((maxTargetSide_ - size.height) / 2, 0, MaskFieldGroup::kSignalPad);
    g.signalPad = {padX, padY};
    ok = ok && factory_.Create(g.signal, {size.width + 2 * padX, size.height + 2 * padY}, GL_RGBA32F);
    if (ok && genericInertia_) {
        const Size reduced = qel::engine::InertiaFieldSize(size);
        ok = factory_.Create(g.inertiaWork, reduced, GL_RGBA16F) && factory_.Create(g.inertia, reduced, GL_RGBA16F);
        if (ok)
            ClearTarget(g.inertia);
    }
    if (!ok) {
        g.Release();
        return false;
    }

    g.stored = size;
    g.maskWarm = kWarmUpFrames;
    g.motionWarm = kWarmUpFrames;
    g.physWarm = kWarmUpFrames;
    frameClock_.Restart();
    return true;
}

void FXBase::readMaskSettings() {
    const float scope = paramValue("Scope", 1.0f);
    const float source = paramValue("Mask_Source", 0.0f);
    if (scope < 0.5f)
        frame_.maskMode = 2.0f; // "Full Frame": the whole picture is the person
    else
        frame_.maskMode = qel::engine::RoundHalfAway(source) == 1 ? 1.0f : 0.0f;
    frame_.lumaKey = paramValue("Luma_Key", 0.12f);
}

void FXBase::drawMaskField() {
    MaskFieldGroup& g = maskGroup_;
    const float texelX = 1.0f / float(frame_.field.width);
    const float texelY = 1.0f / float(frame_.field.height);

    Pass mask;
    mask.target = &g.workA;
    mask.program = &maskProgram_;
    mask.textures = {{0, "inputTexture", frame_.frameInput}};
    mask.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "maxUV", frame_.maxUV[0], frame_.maxUV[1]);
        ffglex::SetUniform(p, "fieldTexel", texelX, texelY);
        ffglex::SetUniform(p, "maskMode", frame_.maskMode);
        ffglex::SetUniform(p, "lumaKey", frame_.lumaKey);
    };
    qel::engine::DrawPass(mask, GetQuad());

    Pass horizontal;
    horizontal.target = &g.workB;
    horizontal.program = &blurProgram_;
    horizontal.textures = {{0, "src", g.workA.GetTexture()}};
    horizontal.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "dir", texelX, 0.0f);
        ffglex::SetUniform(p, "passIndex", 0.0f);
    };
    qel::engine::DrawPass(horizontal, GetQuad());

    Pass vertical;
    vertical.target = &g.workA;
    vertical.program = &blurProgram_;
    vertical.textures = {{0, "src", g.workB.GetTexture()}};
    vertical.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "dir", 0.0f, texelY);
        ffglex::SetUniform(p, "passIndex", 1.0f);
    };
    qel::engine::DrawPass(vertical, GetQuad());
}
