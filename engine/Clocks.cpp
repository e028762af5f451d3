#include "Clocks.h"

#include <algorithm>
#include <cmath>

namespace qel::engine {

float TimeStep(double previousTime, double now) {
    if (previousTime < 0.0 || !(previousTime < now))
        return kDefaultStep;
    return std::clamp(float(now - previousTime), kMinStep, kMaxStep);
}

double AdvanceDebrisClock(double clock, float step) { return std::fmod(clock + double(step), kDebrisClockWrap); }

float DebrisSeed(int64_t frame) {
    // In double precision the fraction of n times the golden ratio stays exact
    // to about 1e-6 for any frame count a session reaches.
    constexpr double kGolden = 0.6180339887498949;
    const double f = std::fmod(double(frame) * kGolden, 1.0);
    return float(1.0 + 64.0 * f);
}

} // namespace qel::engine
