#include "Clocks.h"

#include <algorithm>

namespace qel::engine {

float TimeStep(double previousTime, double now) {
    if (previousTime < 0.0 || !(previousTime < now))
        return kDefaultStep;
    return std::clamp(float(now - previousTime), kMinStep, kMaxStep);
}

} // namespace qel::engine
