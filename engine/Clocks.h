// The engine's clocks: the frame time step and the bar counter. Pure state,
// no GL.
#pragma once

namespace qel::engine {

constexpr float kDefaultStep = 1.0f / 60.0f;
constexpr float kMinStep = 1.0f / 240.0f;
constexpr float kMaxStep = 1.0f / 15.0f;

// A host-time difference as a time step: 1/60 s without a valid earlier time
// (negative, or not earlier than now), else the difference clamped to
// 1/240 ... 1/15 s.
float TimeStep(double previousTime, double now);

// dt of the most recent frame, from the host time.
struct FrameClock {
    float step = kDefaultStep;
    double previousHostTime = -1.0;

    void Update(double hostTime) {
        step = TimeStep(previousHostTime, hostTime);
        previousHostTime = hostTime;
    }
    // Forget the previous time: the next update gives 1/60.
    void Restart() { previousHostTime = -1.0; }
};

// Whole bars counted from the host's bar phase. Never reset.
struct BarClock {
    float bars = 0.0f;
    float lastPhase = 0.0f;

    // Bar count plus phase with the counter as it stands (pre and state passes).
    float Peek(float phase) const { return bars + phase; }
    // Counts a wrap of the phase (a drop of more than half a bar) and returns
    // the bar count plus phase (main pass).
    float Advance(float phase) {
        if (phase < lastPhase - 0.5f)
            bars += 1.0f;
        lastPhase = phase;
        return bars + phase;
    }
};

} // namespace qel::engine
