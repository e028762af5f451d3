// Size rules and clocks of the engine, checked without GL.
#include "Clocks.h"
#include "SizeRules.h"

#include <gtest/gtest.h>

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
