// Debris.
//
// On a debris frame the main pass draws into the effect result target
// instead of the host's framebuffer. The debris pass then reads that picture
// with the analysis fields of the frame and writes the piece state (four
// stages S0 ... S3 of 96 pieces) and the atlas of piece pictures, both
// ping-pong pairs with one shared read index, and finally draws the effect
// result with the pieces over it into the host's framebuffer. The state
// group is made once (cleared) and kept whatever the output size; the frame
// counter and the debris clock advance only on debris frames.
#pragma once

#include "DebrisMaterials.h"
#include "DrawPass.h"
#include "PassTargets.h"

#include <cstdint>

namespace qel::engine {

struct DebrisInput {
    int row = 0; // material row
    float step = 0.0f;
    float amount = 0.35f;
    float inertia = 1.0f;
    float collide = 1.0f;
    float ground = 1.0f;
    GLuint physicsField = 0;
    GLuint maskField = 0;
    GLuint motionField = 0; // 0 without engine motion: the mask field stands in
    Viewport host;
};

class DebrisPass {
  public:
    ffglex::Shader simProgram, drawProgram, atlasProgram;

    // The effect result target at `scaled` and the state group; false when
    // one cannot be created (an ordinary frame; both are tried again).
    bool Ensure(TargetFactory& factory, Size scaled);
    const ffglex::RenderTarget& EffectResult() const { return effectResult_; }
    // Advances the counter and clock, simulates, renders the atlas and draws
    // into the framebuffer bound now (the host's) over the host viewport.
    void Draw(const ffglex::ScreenQuad& quad, const DebrisInput& in);
    // The steps of Draw. Simulate: the four stages from the state at the read
    // index into the other member, with the given seed. Flip: makes what the
    // simulation and atlas wrote the state read next. DrawPieces: the effect
    // result with the pieces of the read state over it, at the debris clock
    // `clock`, into the framebuffer bound now over the host viewport.
    void Simulate(const ffglex::ScreenQuad& quad, const DebrisInput& in, float seed);
    void Flip() { read_ ^= 1; }
    void DrawPieces(const ffglex::ScreenQuad& quad, const DebrisInput& in, float clock);
    void ReleaseTargets();
    void Release();
    void Describe(TargetViews& views) const;

    bool StateExists() const;
    Size EffectResultSize() const { return resultStored_; }
    GLuint StateTexture(int k) const { return state_[k][read_].GetTexture(); }
    GLuint AtlasTexture() const { return atlas_[read_].GetTexture(); }
    int64_t Frames() const { return frames_; }
    int ReadIndex() const { return read_; }
    double Clock() const { return ptime_; }

  private:
    bool ensureStateGroup(TargetFactory& factory);
    void drawAtlas(const ffglex::ScreenQuad& quad);
    float aspect() const;

    ffglex::RenderTarget effectResult_;
    Size resultStored_;
    ffglex::RenderTarget state_[4][2];
    ffglex::RenderTarget atlas_[2];
    Size stateStored_; // 96 x 1 while the group exists
    int read_ = 0;
    int64_t frames_ = 0;
    double ptime_ = 0.0; // seconds, wrapped (kDebrisClockWrap)
};

} // namespace qel::engine
