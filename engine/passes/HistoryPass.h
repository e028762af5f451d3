// History.
//
// Reads the frame input. Writes a ring of up to four past frames at the
// memory size, one slot per capture interval (all slots at once after a
// pause, a jump back in time or a new ring). The main pass samples them
// newest first as echoTex0 ... echoTex3 with their ages.
#pragma once

#include "PassTargets.h"
#include "ProgramBindings.h"

namespace qel::engine {

struct HistoryInput {
    Size size;
    int count = 1;
    double now = 0.0;
    double interval = 0.1;
    GLuint frameInput = 0;
    float maxUV[2] = {1.0f, 1.0f};
};

class HistoryPass {
  public:
    static constexpr int kSlots = 4;
    ffglex::Shader program;

    // The ring of `count` slots of `size`; a ring that cannot be made whole
    // is no ring. True when the ring was made again.
    bool Ensure(TargetFactory& factory, Size size, int count);
    // Captures when a slot is due; true when it drew (the viewport is then
    // the ring's).
    bool Capture(const ffglex::ScreenQuad& quad, const HistoryInput& in, bool refill);
    // The echo textures and their ages as the effect program gets them.
    void Bind(ProgramInputs& inputs, int count, double now) const;
    void ReleaseTargets();
    void Release();
    void Describe(TargetViews& views) const;

    Size Stored() const { return stored_; }
    int WriteIndex() const { return writeIndex_; }
    double LastCapture() const { return lastCapture_; }
    GLuint Slot(int slot) const { return ring_[slot].GetTexture(); }

  private:
    ffglex::RenderTarget ring_[kSlots];
    Size stored_;
    int writeIndex_ = 0;
    double lastCapture_ = -1.0;
    double slotTime_[kSlots] = {0.0, 0.0, 0.0, 0.0};
};

} // namespace qel::engine
