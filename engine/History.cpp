// History: a ring of up to four past frames, captured at an interval.
#include "FXBase.h"

#include <algorithm>

using qel::engine::Pass;
using qel::engine::PassTexture;
using qel::engine::Size;

void FXBase::captureHistory() {
    if (historyCount_ <= 0)
        return;
    HistoryRing& h = history_;
    const Size size = qel::engine::MemorySize(frame_.host.width, frame_.host.height, historyScale_, maxTargetSide_);

    bool refill = false;
    if (h.stored != size || !h.ring[0].Exists()) {
        for (ffglex::RenderTarget& slot : h.ring)
            slot.Release();
        h.stored = {};
        bool ok = true;
        for (int i = 0; ok && i < historyCount_; ++i)
            ok = factory_.Create(h.ring[i], size, GL_RGBA8);
        if (ok) {
            h.stored = size;
        } else {
            // A partly created ring counts as not created.
            for (ffglex::RenderTarget& slot : h.ring)
                slot.Release();
        }
        refill = true;
    }

    const double now = GetHostTime();
    if (h.lastCapture < 0.0 || now < h.lastCapture || now - h.lastCapture > 1.5)
        refill = true;
    const std::shared_ptr<ffglqs::Param> delay = GetParam("Delay");
    const double interval = delay ? std::max(0.02, double(delay->GetValue())) : double(historyInterval_);

    if (h.stored.width == 0)
        return;
    // Host times and the interval are not exact in binary: frames exactly one
    // interval apart (a 0.1 s interval at 60 frames per second) may differ by
    // a hair less than the interval and must still capture.
    constexpr double kTimeTolerance = 1e-6;
    if (!refill && now - h.lastCapture + kTimeTolerance < interval)
        return;

    auto copyInto = [&](int slot) {
        Pass copy;
        copy.target = &h.ring[slot];
        copy.program = &historyProgram_;
        copy.textures = {{0, "inputTexture", frame_.frameInput}};
        copy.uniforms = [&](const ffglex::Shader& p) { ffglex::SetUniform(p, "maxUV", frame_.maxUV[0], frame_.maxUV[1]); };
        qel::engine::DrawPass(copy, GetQuad());
        h.slotTime[slot] = now;
    };
    if (refill) {
        for (int i = 0; i < historyCount_; ++i)
            copyInto(i);
        h.writeIndex = 0;
    } else {
        copyInto(h.writeIndex);
        h.writeIndex = (h.writeIndex + 1) % historyCount_;
    }
    h.lastCapture = now;
    qel::engine::ApplyViewport(frame_.host);
}

namespace {

// Slot written i + 1 captures ago; past the count, the oldest slot repeats.
int EchoSlot(int writeIndex, int count, int i) {
    const int slot = (writeIndex - 1 - std::min(i, count - 1)) % count;
    return slot < 0 ? slot + count : slot;
}

const char* const kEchoSamplers[4] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};

} // namespace

void FXBase::addHistoryTextures(std::vector<PassTexture>& textures) const {
    for (int i = 0; i < 4; ++i) {
        const int slot = EchoSlot(history_.writeIndex, historyCount_, i);
        textures.push_back({GLuint(9 + i), kEchoSamplers[i], history_.ring[slot].GetTexture()});
    }
}

void FXBase::setHistoryUniforms(const ffglex::Shader& program) const {
    const double now = GetHostTime();
    float age[4];
    for (int i = 0; i < 4; ++i) {
        const int slot = EchoSlot(history_.writeIndex, historyCount_, i);
        age[i] = float(std::max(0.0, now - history_.slotTime[slot]));
    }
    ffglex::SetUniform(program, "echoAge", age[0], age[1], age[2], age[3]);
    ffglex::SetUniformInt(program, "echoCount", historyCount_);
}
