/*
 * Owns one RGBA8 target, which Ensure recreates only when the requested size changes, and a blit
 * program that samples that target over the host viewport.
 */
#include "ScaledOutputPass.h"

namespace qel::engine {

bool ScaledOutputPass::Ensure(TargetFactory& factory, Size size) {
    if (stored_ == size && target_.Exists()) return true;
    target_.Release();
    // stored_ is cleared before Create, so a failed Create leaves a size mismatch and the next
    // Ensure tries again.
    stored_ = {};
    if (!factory.Create(target_, size, GL_RGBA8)) return false;
    stored_ = size;
    return true;
}

void ScaledOutputPass::Blit(const ffglex::ScreenQuad& quad, const Viewport& host) const {
    Pass blit;
    blit.hostViewport = host;
    blit.program = &blitProgram;
    blit.textures = {{0, "src", target_.GetTexture()}};
    DrawPass(blit, quad);
}

void ScaledOutputPass::ReleaseTargets() {
    target_.Release();
    stored_ = {};
}

void ScaledOutputPass::Release() {
    blitProgram.Release();
    ReleaseTargets();
}

} // namespace qel::engine
