// The engine's clocks: the frame time step, the bar counter and the debris
// clock and seed. Pure state, no GL.
//
// Every clock a program receives is kept small: a 32-bit float counted up
// for a whole session loses its fraction (at 9 hours a step of a seconds
// clock is already 4 ms), so the programs would animate in steps and hashes
// of the clock would repeat. Each clock therefore wraps at a period where
// the way the programs use it stays continuous.
#pragma once

#include <cstdint>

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

// The bar clock the programs receive counts whole bars modulo this. The
// wrap falls on a bar line, where the fraction of the bar and of the beat
// start from 0 as on every bar and only the choices keyed by the bar or beat
// number (which change there anyway) repeat their sequence. Below 4096 the
// clock keeps a resolution of 1/2048 of a bar.
constexpr int kBarClockWrap = 4096;

// Whole bars counted from the host's bar phase. Never reset.
struct BarClock {
    float bars = 0.0f; // exact: whole numbers up to 2^24 bars (weeks at any tempo)
    float lastPhase = 0.0f;

    // Bar count plus phase with the counter as it stands (pre and state passes).
    float Peek(float phase) const { return Wrapped() + phase; }
    // Counts a wrap of the phase (a drop of more than half a bar) and returns
    // the bar count plus phase (main pass).
    float Advance(float phase) {
        if (phase < lastPhase - 0.5f)
            bars += 1.0f;
        lastPhase = phase;
        return Wrapped() + phase;
    }

private:
    float Wrapped() const { return float(int64_t(bars) % kBarClockWrap); }
};

// The debris clock wraps at this many seconds (a resolution of 1/4096 s or
// better). The Digital blink slots (1/15 s) repeat every 960 slots, 64 s,
// which divides the wrap, so their sequence runs on across it.
constexpr double kDebrisClockWrap = 4096.0;
constexpr double kDebrisBlinkSlots = 960.0;

// Adds a frame step to the debris clock, wrapped.
double AdvanceDebrisClock(double clock, float step);

// The debris programs' seed on debris frame n: 1 plus 64 times the
// fractional part of n times the golden ratio. Every frame gets a new value,
// evenly spread over 1 ... 65 and never repeating, and the value stays small
// enough that the hashes (which multiply it by up to about 780) keep their
// fraction to 1/256 or better, however long the session.
float DebrisSeed(int64_t frame);

} // namespace qel::engine
