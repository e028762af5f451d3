// Render target helpers: ping-pong pairs, warm-up counters, counted creation
// and clearing. Targets are the SDK's move-only RenderTarget: they hold no GL
// object after Release() and their destructors make no GL call.
#pragma once

#include "SizeRules.h"

#include <FFGLEx.h>

namespace qel::engine {

// Every field that blends with its own previous content runs two frames in
// warm-up after it is created or restarted.
constexpr int kWarmUpFrames = 2;

// `warm` uniform of a pass: 1 while the counter is below 1.
inline float WarmUniform(int counter) { return counter < 1 ? 1.0f : 0.0f; }
inline void CountDownWarmUp(int& counter) {
    if (counter > 0)
        --counter;
}

// Two equal targets; the member at `read` holds the newest result.
struct PingPong {
    ffglex::RenderTarget member[2];
    int read = 0;

    ffglex::RenderTarget& Read() { return member[read]; }
    ffglex::RenderTarget& Write() { return member[read ^ 1]; }
    const ffglex::RenderTarget& Read() const { return member[read]; }
    const ffglex::RenderTarget& Write() const { return member[read ^ 1]; }
    void Flip() { read ^= 1; }
    bool Exists() const { return member[0].Exists() && member[1].Exists(); }
    void Release() {
        member[0].Release();
        member[1].Release();
    }
};

// Creates targets and counts every creation attempt, so that steady frames can
// be shown to create nothing.
class TargetFactory {
public:
    bool Create(ffglex::RenderTarget& target, Size size, GLenum internalFormat) {
        ++creations_;
        return target.Create(size.width, size.height, internalFormat);
    }
    int Creations() const { return creations_; }

private:
    int creations_ = 0;
};

// Attaches the texture of `second` to the framebuffer of `target` as its
// second colour output (draw buffers 0 and 1), so that one draw writes both;
// `second` keeps its own framebuffer. False when the result is incomplete.
// Clears of `target` still clear only its own texture (draw buffer 0).
bool AttachSecondOutput(const ffglex::RenderTarget& target, const ffglex::RenderTarget& second);

// Fills a target with (0, 0, 0, 0). The framebuffer bindings and the viewport
// are restored afterwards; no clear colour state is touched.
void ClearTarget(const ffglex::RenderTarget& target);

} // namespace qel::engine
