// Size rules and clocks of the engine, checked without GL.
#include "Clocks.h"
#include "SizeRules.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

namespace qel::engine {
void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }
} // namespace qel::engine

using namespace qel::engine;

TEST(SizeRules, FieldHeightFollowsViewportAspect) {
    struct Case { int w, h, expected; };
    const Case cases[] = {
        {1920, 1080, 270}, {1080, 1920, 853}, {3100, 100, 16}, // 15.48 rounds to 15, raised to 16
        {0, 0, 480},       {64, 36, 270},     {480, 480, 480},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FieldHeight(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

// Ordinary outputs keep the 480-wide field at their aspect; strips and
// absurd host viewports get a field within the pixel budget (480 x 854, the
// field of a 9:16 portrait output) at their aspect, and within the GL limit.
TEST(SizeRules, FieldSizeKeepsOrdinaryOutputsAndBoundsStrips) {
    struct Case { double w, h; int maxSide; Size expected; };
    const Case cases[] = {
        {1920, 1080, 16384, {480, 270}}, {1280, 720, 16384, {480, 270}},  {1024, 768, 16384, {480, 360}},
        {1080, 1920, 16384, {480, 853}}, {3100, 100, 16384, {480, 16}},   {1080, 20, 16384, {480, 16}},
        {1, 1, 16384, {480, 480}},       {0, 0, 16384, {480, 480}},
        {32, 600, 16384, {147, 2772}},   // 480 x 9000 before
        {20, 1080, 16384, {87, 4704}},   // 480 x 25920 before: taller than any texture
        {20, 2000, 16384, {64, 6402}},   // 1:100
        {1, 2147483647.0, 16384, {16, 16384}}, // 1 x 0x7FFFFFFF: the width stops at 16, the GL limit caps the height
        {1, 8192, 4096, {16, 4096}},     // a smaller GL limit
        {4294967295.0, 1, 16384, {480, 16}},
    };
    for (const Case& c : cases) {
        const Size s = FieldSize(c.w, c.h, c.maxSide);
        EXPECT_EQ(s, c.expected) << c.w << "x" << c.h;
        EXPECT_LE(double(s.width) * s.height, kFieldPixelBudget) << c.w << "x" << c.h;
    }
    // A strip's field keeps the strip's aspect within a texel.
    const Size strip = FieldSize(32, 600, 16384);
    EXPECT_NEAR(double(strip.height) / strip.width, 600.0 / 32.0, 600.0 / 32.0 / strip.width);
}

// Values beyond the int range saturate instead of converting with undefined
// behaviour (1 x 0x7FFFFFFF makes a field height of 1.03e12 before the budget).
TEST(SizeRules, FloatToIntConversionsSaturate) {
    EXPECT_EQ(FieldHeight(1, 2147483647.0), INT_MAX);
    struct Case { double v; int round, floor; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1.03e12, INT_MAX, INT_MAX}, {-1.03e12, INT_MIN, INT_MIN}, {inf, INT_MAX, INT_MAX},
        {-inf, INT_MIN, INT_MIN},    {nan, 0, 0},                  {2147483646.6, INT_MAX, 2147483646},
        {-2.5, -3, -3},              {2.5, 3, 2},                  {-0.4, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundHalfAway(c.v), c.round) << c.v;
        EXPECT_EQ(FloorToInt(c.v), c.floor) << c.v;
    }
    EXPECT_EQ(ScaledSize(INT_MAX, INT_MAX, 1e30f, 16384), (Size{16384, 16384}));
    EXPECT_EQ(MemorySize(INT_MAX, INT_MAX, 1e30f, 16384), (Size{1440, 1440}));
}

TEST(SizeRules, TargetSideLimitIsTheSmallestGlLimit) {
    struct Case { int texture, viewportW, viewportH, expected; };
    const Case cases[] = {
        {16384, 16384, 16384, 16384}, {32768, 16384, 32768, 16384}, {8192, 32768, 32768, 8192},
        {0, 0, 0, kMinGuaranteedSide}, {-1, 4096, 0, 4096},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TargetSideLimit(c.texture, c.viewportW, c.viewportH), c.expected)
            << c.texture << " " << c.viewportW << " " << c.viewportH;
}

// The host's input sizes: an allocation below the used size is the used size;
// a used size of 0 or a side beyond the largest texture is refused.
TEST(SizeRules, InputLayoutChecksTheHostSizes) {
    struct Case { uint32_t w, h, allocW, allocH; bool valid; Size alloc; float maxU, maxV; };
    const Case cases[] = {
        {64, 36, 64, 36, true, {64, 36}, 1.0f, 1.0f},
        {64, 36, 128, 64, true, {128, 64}, 0.5f, 0.5625f},
        {64, 36, 0, 0, true, {64, 36}, 1.0f, 1.0f},
        {64, 36, 1, 1, true, {64, 36}, 1.0f, 1.0f},
        {64, 36, 32, 64, true, {64, 64}, 1.0f, 0.5625f},
        {16384, 16384, 16384, 16384, true, {16384, 16384}, 1.0f, 1.0f},
        {8192, 64, 185606913u, 64, false, {}, 0, 0},
        {0, 36, 64, 2068748714u, false, {}, 0, 0},
        {64, 36, 64, 2068748714u, false, {}, 0, 0},
        {64, 36, 0xFFFFFFFFu, 0xFFFFFFFFu, false, {}, 0, 0},
        {0xFFFFFFFFu, 36, 0, 0, false, {}, 0, 0},
        {16385, 36, 16385, 36, false, {}, 0, 0},
        {64, 0, 64, 36, false, {}, 0, 0},
        {0, 0, 0, 0, false, {}, 0, 0},
    };
    for (const Case& c : cases) {
        const InputLayout l = TakeInputLayout(c.w, c.h, c.allocW, c.allocH, 16384);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.allocW) + "x" +
                     std::to_string(c.allocH));
        ASSERT_EQ(l.valid, c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(l.used, (Size{int(c.w), int(c.h)}));
        EXPECT_EQ(l.allocated, c.alloc);
        EXPECT_FLOAT_EQ(l.maxU, c.maxU);
        EXPECT_FLOAT_EQ(l.maxV, c.maxV);
    }
}

// Every picture-sized target fits the GL limit, keeping its aspect.
TEST(SizeRules, TargetsFitTheGlLimit) {
    EXPECT_EQ(FitWithin({20000, 100}, 16384), (Size{16384, 81}));
    EXPECT_EQ(FitWithin({100, 20000}, 16384), (Size{81, 16384}));
    EXPECT_EQ(FitWithin({16384, 16384}, 16384), (Size{16384, 16384}));
    EXPECT_EQ(FitWithin({100000, 1}, 16384), (Size{16384, 1}));
    EXPECT_EQ(ScaledSize(8192, 8192, 1.0f, 4096), (Size{4096, 4096}));
    EXPECT_EQ(ScaledSize(8192, 2048, 1.0f, 4096), (Size{4096, 1024}));
    EXPECT_EQ(MemorySize(16000, 100, 1.0f, 8000), (Size{8000, 50}));
    EXPECT_EQ(PreSize({16, 16}, 16, 0.5f, 1036800.0, {20000, 8}, 16384), (Size{16384, 6}));
    EXPECT_EQ(PreSize({16384, 16}, 16, 0.5f, 1036800.0, Size{}, 8192), (Size{8192, 8}));
}

TEST(SizeRules, AutoRenderScaleShrinksOnlyLargeOutputs) {
    struct Case { int w, h; float expected; };
    const Case cases[] = {
        {3840, 2160, 1.0f}, {4096, 2160, 1.0f}, {5120, 2880, 0.75f}, {7680, 4320, 0.5f}, {1, 1, 1.0f}, {0, 0, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AutoRenderScale(c.w, c.h), c.expected) << c.w << "x" << c.h;
    EXPECT_EQ(ScaledSize(5120, 2880, AutoRenderScale(5120, 2880)), (Size{3840, 2160}));
}

TEST(SizeRules, RenderScaleOptionsAndScaledSizeFloor) {
    EXPECT_FLOAT_EQ(RenderScale(1.0f, 7680, 4320), 1.0f); // "Full" even for huge outputs
    EXPECT_FLOAT_EQ(RenderScale(2.0f, 100, 100), 0.75f);
    EXPECT_FLOAT_EQ(RenderScale(3.0f, 100, 100), 0.5f);
    EXPECT_FLOAT_EQ(RenderScale(2.6f, 100, 100), 0.5f);  // rounded to the option index
    EXPECT_FLOAT_EQ(RenderScale(0.0f, 7680, 4320), 0.5f); // "Auto"
    EXPECT_FLOAT_EQ(RenderScale(7.0f, 7680, 4320), 0.5f); // unknown index behaves like "Auto"

    EXPECT_EQ(ScaledSize(1920, 1080, 0.5f), (Size{960, 540}));
    EXPECT_EQ(ScaledSize(20, 10, 0.5f), (Size{16, 16}));
    EXPECT_EQ(RawScaledHeight(10, 0.5f), 5);
    EXPECT_EQ(ScaledSize(1001, 3, 0.75f), (Size{751, 16})); // 750.75 rounds up; height floored to 16
    EXPECT_EQ(RoundHalfAway(2.5), 3);
    EXPECT_EQ(RoundHalfAway(-2.5), -3);
}

TEST(SizeRules, PreSizeLineFloorAndBudget) {
    struct Case { Size scaled; Size expected; };
    const Case cases[] = {
        {{1280, 720}, {1280, 720}}, {{1920, 1080}, {1280, 720}}, {{1024, 768}, {960, 720}},
        {{1080, 1920}, {540, 960}}, {{3840, 2160}, {1357, 763}}, {{960, 540}, {960, 540}},
    };
    for (const Case& c : cases) {
        const Size s = PreSize(c.scaled, c.scaled.height, 0.5f, 1036800.0, Size{});
        EXPECT_EQ(s, c.expected) << c.scaled.width << "x" << c.scaled.height << " -> " << s.width << "x" << s.height;
    }
    // A fixed size wins at any output size.
    EXPECT_EQ(PreSize({3840, 2160}, 2160, 0.5f, 1036800.0, {12, 8}), (Size{12, 8}));
    // The budget never drops below 4096 pixels.
    EXPECT_EQ(PreSize({640, 360}, 360, 1.0f, 10.0, Size{}), (Size{85, 48}));
    // A scaled size raised to 16 lines keeps its raw height for the line floor.
    EXPECT_EQ(PreSize({16, 16}, 5, 0.5f, 1036800.0, Size{}), (Size{16, 16}));
}

TEST(SizeRules, MemorySizeIsCappedAtFullHd) {
    EXPECT_EQ(MemorySize(3840, 2160, 0.5f), (Size{1920, 1080}));
    EXPECT_EQ(MemorySize(3840, 2160, 1.0f), (Size{1920, 1080}));
    EXPECT_EQ(MemorySize(1920, 1080, 1.0f), (Size{1920, 1080}));
    EXPECT_EQ(MemorySize(1280, 720, 0.5f), (Size{640, 360}));
    EXPECT_EQ(MemorySize(10, 4, 0.5f), (Size{8, 8}));
    const Size wide = MemorySize(8000, 100, 1.0f); // 800000 pixels: under the cap
    EXPECT_EQ(wide, (Size{8000, 100}));
    const Size huge = MemorySize(4000, 4000, 1.0f); // sides truncated after shrinking
    EXPECT_EQ(huge, (Size{1440, 1440}));
}

TEST(Clocks, TimeStepClampsHostSteps) {
    EXPECT_FLOAT_EQ(TimeStep(-1.0, 5.0), 1.0f / 60.0f);   // no previous time
    EXPECT_FLOAT_EQ(TimeStep(5.0, 5.0), 1.0f / 60.0f);    // frozen host time
    EXPECT_FLOAT_EQ(TimeStep(5.0, 4.0), 1.0f / 60.0f);    // time ran backwards
    EXPECT_FLOAT_EQ(TimeStep(5.0, 7.0), 1.0f / 15.0f);    // 2 s jump
    EXPECT_FLOAT_EQ(TimeStep(5.0, 5.001), 1.0f / 240.0f); // 1 ms step
    EXPECT_NEAR(TimeStep(5.0, 5.02), 0.02f, 1e-6f);

    FrameClock clock;
    const double times[] = {1.0, 1.0, 1.0};
    for (double t : times) {
        clock.Update(t);
        EXPECT_FLOAT_EQ(clock.step, 1.0f / 60.0f);
    }
}

TEST(Clocks, BarCounterCountsPhaseWraps) {
    BarClock bar;
    EXPECT_FLOAT_EQ(bar.Advance(0.9f), 0.9f);
    EXPECT_FLOAT_EQ(bar.Advance(0.95f), 0.95f);
    EXPECT_FLOAT_EQ(bar.Peek(0.02f), 0.02f); // pre and state passes before the wrap is counted
    EXPECT_FLOAT_EQ(bar.Advance(0.02f), 1.02f);
    EXPECT_FLOAT_EQ(bar.Advance(0.6f), 1.6f);
    EXPECT_FLOAT_EQ(bar.Advance(0.3f), 1.3f); // a drop of less than half a bar is not a wrap
}

// After hours of running the bar clock the programs receive still resolves
// the bar finely: the count wraps at 4096 bars, on a bar line.
TEST(Clocks, BarClockKeepsItsResolutionAfterADay) {
    // 120 bpm, 4 beats a bar: 10 h and 24 h are 18000 and 43200 bars.
    for (float bars : {18000.0f, 43200.0f, 4095.0f}) {
        SCOPED_TRACE(bars);
        BarClock bar;
        bar.bars = bars;
        bar.lastPhase = 0.99f;
        const double wrapped = std::fmod(double(bars) + 1.0, 4096.0);
        EXPECT_EQ(bar.Advance(0.0f), float(wrapped)); // the bar line: a whole number
        for (float phase : {0.001f, 0.25f, 0.5003f, 0.999f}) {
            EXPECT_NEAR(bar.Advance(phase), wrapped + phase, 1e-4) << phase;
            EXPECT_NEAR(bar.Peek(phase), wrapped + phase, 1e-4) << phase;
        }
        EXPECT_EQ(bar.bars, bars + 1.0f); // the counter itself keeps counting
    }
}

TEST(Clocks, DebrisSeedStaysSmallAndNewEveryFrame) {
    // First minute, 10 h and 24 h of debris frames at 60 fps.
    for (int64_t start : {int64_t(1), int64_t(2160000), int64_t(5184000)}) {
        SCOPED_TRACE(start);
        double previous = -1.0;
        for (int64_t n = start; n < start + 2000; ++n) {
            const float seed = DebrisSeed(n);
            EXPECT_GE(seed, 1.0f);
            EXPECT_LT(seed, 65.0f);
            EXPECT_GT(std::fabs(seed - previous), 0.5) << n; // consecutive frames differ
            previous = seed;
        }
    }
    // The golden-ratio sequence, from double precision.
    EXPECT_NEAR(DebrisSeed(1), 1.0 + 64.0 * 0.6180339887, 1e-5);
    EXPECT_NEAR(DebrisSeed(5184000), 1.0 + 64.0 * std::fmod(5184000.0 * 0.6180339887498949, 1.0), 1e-5);
}

TEST(Clocks, DebrisClockWrapsWithoutLosingSteps) {
    double clock = 4096.0 - 0.5 / 60.0;
    clock = AdvanceDebrisClock(clock, 1.0f / 60.0f);
    EXPECT_NEAR(clock, 0.5 / 60.0, 1e-6);
    // 24 h of 60 fps steps from 0 lands where the wrap says (no drift).
    clock = 0.0;
    for (int i = 0; i < 24 * 3600 * 60; ++i)
        clock = AdvanceDebrisClock(clock, 1.0f / 60.0f);
    EXPECT_NEAR(clock, std::fmod(24.0 * 3600.0 * 60.0 * double(1.0f / 60.0f), 4096.0), 1e-3);
}
