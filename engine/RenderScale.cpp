// Host viewport, render scale, the scaled target and the final blit.
#include "FXBase.h"

using qel::engine::Pass;

void FXBase::readHostViewport() {
    frame_.host = qel::engine::ReadViewport();
    perfLog_.BeginFrame();
    frame_.scale = qel::engine::RenderScale(paramValue("Render_Scale", 0.0f), frame_.host.width, frame_.host.height);
    frame_.scaledSize = qel::engine::ScaledSize(frame_.host.width, frame_.host.height, frame_.scale, maxTargetSide_);
    frame_.rawScaledHeight = qel::engine::RawScaledHeight(frame_.host.height, frame_.scale);
}

bool FXBase::ensureScaledTarget() {
    if (scaled_.stored == frame_.scaledSize && scaled_.target.Exists())
        return true;
    scaled_.target.Release();
    scaled_.stored = {};
    if (!factory_.Create(scaled_.target, frame_.scaledSize, GL_RGBA8))
        return false;
    scaled_.stored = frame_.scaledSize;
    return true;
}

void FXBase::drawFinalBlit() {
    // Every engine binding is undone, so the host's framebuffer is bound.
    Pass blit;
    blit.hostViewport = frame_.host;
    blit.program = &blitProgram_;
    blit.textures = {{0, "src", scaled_.target.GetTexture()}};
    qel::engine::DrawPass(blit, GetQuad());
}
