#include "HistoryPass.h"

#include "DrawPass.h"

#include <algorithm>

namespace qel::engine {

bool HistoryPass::Ensure(TargetFactory& factory, Size size, int count) {
    if (stored_ == size && ring_[0].Exists()) return false;
    for (ffglex::RenderTarget& slot : ring_)
        slot.Release();
    stored_ = {};
    bool ok = true;
    for (int i = 0; ok && i < count; ++i)
        ok = factory.Create(ring_[i], size, GL_RGBA8);
    if (ok) {
        stored_ = size;
    } else {
        // A partly created ring counts as not created.
        for (ffglex::RenderTarget& slot : ring_)
            slot.Release();
    }
    return true;
}

bool HistoryPass::Capture(const ffglex::ScreenQuad& quad, const HistoryInput& in, bool refill) {
    const double now = in.now;
    if (lastCapture_ < 0.0 || now < lastCapture_ || now - lastCapture_ > 1.5) refill = true;
    if (stored_.width == 0) return false;
    // Host times and the interval are not exact in binary: frames exactly one
    // interval apart (a 0.1 s interval at 60 frames per second) may differ by
    // a hair less than the interval and must still capture.
    constexpr double kTimeTolerance = 1e-6;
    if (!refill && now - lastCapture_ + kTimeTolerance < in.interval) return false;

    auto copyInto = [&](int slot) {
        Pass copy;
        copy.target = &ring_[slot];
        copy.program = &program;
        copy.textures = {{0, "inputTexture", in.frameInput}};
        copy.uniforms = [&](const ffglex::Shader& p) {
            ffglex::SetUniform(p, "maxUV", in.maxUV[0], in.maxUV[1]);
        };
        DrawPass(copy, quad);
        slotTime_[slot] = now;
    };
    if (refill) {
        for (int i = 0; i < in.count; ++i)
            copyInto(i);
        writeIndex_ = 0;
    } else {
        copyInto(writeIndex_);
        writeIndex_ = (writeIndex_ + 1) % in.count;
    }
    lastCapture_ = now;
    return true;
}

namespace {

// Slot written i + 1 captures ago; past the count, the oldest slot repeats.
int EchoSlot(int writeIndex, int count, int i) {
    const int slot = (writeIndex - 1 - std::min(i, count - 1)) % count;
    return slot < 0 ? slot + count : slot;
}

} // namespace

void HistoryPass::Bind(ProgramInputs& inputs, int count, double now) const {
    for (int i = 0; i < 4; ++i) {
        const int slot = EchoSlot(writeIndex_, count, i);
        inputs.Bind(ProgramTexture(int(ProgramTexture::Echo0) + i), ring_[slot].GetTexture());
        inputs.echoAge[i] = float(std::max(0.0, now - slotTime_[slot]));
    }
    inputs.history = true;
    inputs.echoCount = count;
}

void HistoryPass::ReleaseTargets() {
    for (ffglex::RenderTarget& slot : ring_)
        slot.Release();
    stored_ = {};
    writeIndex_ = 0;
    lastCapture_ = -1.0;
}

void HistoryPass::Release() {
    program.Release();
    ReleaseTargets();
}

void HistoryPass::Describe(TargetViews& views) const {
    for (int i = 0; i < kSlots; ++i)
        AddTarget(views, "history " + std::to_string(i), ring_[i]);
}

} // namespace qel::engine
