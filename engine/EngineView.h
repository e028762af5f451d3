// What tests and diagnostics see of an engine instance: every target by name
// (texture, size, format; texture 0 once released) and the engine's counters.
#pragma once

#include "PassTargets.h"

#include <cstdint>
#include <string>

namespace qel::engine {

struct EngineView {
    TargetViews targets;

    // Counters and clocks.
    int targetCreations = 0;
    float barCounter = 0.0f;
    float frameTimeStep = 0.0f;
    double previousHostTime = 0.0;
    int maskWarmUp = 0, motionWarmUp = 0, physicsWarmUp = 0, stabilisationWarmUp = 0, revealWarmUp = 0;
    int physicsRead = 0;
    int historyWriteIndex = 0;
    double lastHistoryCapture = 0.0;
    double lastStateTime = 0.0;
    float stateTimeStep = 0.0f;
    int64_t debrisFrames = 0;
    float debrisClock = 0.0f;
    int debrisRead = 0;
    bool debrisStateExists = false; // every piece state and atlas target

    // The last frame.
    Size fieldSize;
    float renderScale = 1.0f;
    bool revealOn = false;
    GLuint frameInput = 0; // what the passes after stabilisation sampled
    bool debrisFrame = false;
    int debrisRow = 0;

    // The target of that name, or null.
    const TargetView* Find(const std::string& name) const {
        for (const TargetView& t : targets)
            if (t.name == name) return &t;
        return nullptr;
    }
};

} // namespace qel::engine
