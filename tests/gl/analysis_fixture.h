// Helpers for the analysis pass tests: the engine probe effect with the
// analysis fields exposed, and readers for them.
#pragma once

#include "engine_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace analysistest {

class AnalysisProbe : public enginetest::ProbeEffect {
public:
    using ProbeEffect::ProbeEffect;

    using FXBase::FrameInputTexture;
    using FXBase::MotionWarmUp;
    using FXBase::RevealFieldTexture;
    using FXBase::RevealOn;
    using FXBase::RevealWarmUp;
    using FXBase::SpringFieldTexture;
    using FXBase::StabilisationWarmUp;
    using FXBase::StabilisedInputSize;

    std::vector<float> ReadField(GLuint texture) const {
        const qel::engine::Size s = FieldSize();
        return gltest::ReadTexture(texture, s.width, s.height);
    }
    std::vector<float> MaskField() const { return ReadField(MaskFieldTexture()); }
    std::vector<float> MotionField() const { return ReadField(MotionFieldTexture()); }
    std::vector<float> PhysicsField() const { return ReadField(PhysicsFieldTexture()); }
    std::vector<float> StabilisedInput() const {
        const qel::engine::Size s = StabilisedInputSize();
        return gltest::ReadTexture(FrameInputTexture(), s.width, s.height);
    }
    std::vector<float> RevealField() const {
        const qel::engine::Size s = StabilisedInputSize();
        return gltest::ReadTexture(RevealFieldTexture(), s.width, s.height);
    }
};

// Channel `c` of texel (x, y) of an RGBA image `width` texels wide.
inline float At(const std::vector<float>& rgba, int width, int x, int y, int c) {
    return rgba[(size_t(y) * width + x) * 4 + c];
}

// Largest and smallest value of channel `c`.
inline float MaxOf(const std::vector<float>& rgba, int c) {
    float m = -1e30f;
    for (size_t i = c; i < rgba.size(); i += 4)
        m = std::max(m, rgba[i]);
    return m;
}
inline float MinOf(const std::vector<float>& rgba, int c) {
    float m = 1e30f;
    for (size_t i = c; i < rgba.size(); i += 4)
        m = std::min(m, rgba[i]);
    return m;
}
inline float MaxAbsOf(const std::vector<float>& rgba, int c) { return std::max(MaxOf(rgba, c), -MinOf(rgba, c)); }

// What an 8-bit texture stores for v.
inline double Byte(double v) { return std::round(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0; }

inline double Smoothstep(double a, double b, double x) {
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

} // namespace analysistest
