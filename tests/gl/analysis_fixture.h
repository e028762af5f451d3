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

    // A target of the inspection view, read back whole.
    std::vector<float> ReadTarget(const std::string& name) const {
        const qel::engine::TargetView t = enginetest::Target(*this, name);
        return gltest::ReadTexture(t.texture, t.size.width, t.size.height);
    }
    std::vector<float> MaskField() const { return ReadTarget("mask field"); }
    std::vector<float> MotionField() const { return ReadTarget("motion field"); }
    std::vector<float> PhysicsField() const { return ReadTarget("physics field"); }
    std::vector<float> RevealField() const { return ReadTarget("reveal field"); }
    // What the passes after stabilisation sampled, at the stabilised size.
    std::vector<float> StabilisedInput() const {
        const qel::engine::Size s = enginetest::Target(*this, "stabilised input").size;
        return gltest::ReadTexture(Inspect().frameInput, s.width, s.height);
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
