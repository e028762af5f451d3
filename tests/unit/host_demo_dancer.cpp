// The built-in dancer: repeatable, a real alpha with an antialiased edge,
// moving, walking across, freezing on its still interval, edge flicker only
// along the outline, and an opaque luma variant.
#include "DemoDancer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ffglhost;

Image Dancer(double t, float noise = 0, uint32_t seed = 1, bool luma = false, int w = 320, int h = 180) {
    DancerSettings s;
    s.width = w;
    s.height = h;
    s.seed = seed;
    s.edgeNoise = noise;
    s.lumaBackdrop = luma;
    return RenderDancer(s, t);
}

uint8_t Alpha(const Image& im, int x, int y) {
    return im.rgba[(size_t(y) * im.width + x) * 4 + 3];
}

// Alpha-weighted centre of the figure in pixels.
double CentreX(const Image& im) {
    double sum = 0, weight = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            sum += x * Alpha(im, x, y);
            weight += Alpha(im, x, y);
        }
    return sum / weight;
}

// Pixels whose alpha is 255 with every neighbour within `r` also 255 (or 0 with all 0).
bool Settled(const Image& im, int x, int y, int r, uint8_t value) {
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int u = std::clamp(x + dx, 0, im.width - 1), v = std::clamp(y + dy, 0, im.height - 1);
            if (Alpha(im, u, v) != value) return false;
        }
    return true;
}

TEST(DemoDancer, SameSeedAndTimeGiveTheSameFrame) {
    for (double t : {0.0, 1.37, 4.2, 7.99, 123.4}) {
        EXPECT_EQ(Dancer(t).rgba, Dancer(t).rgba) << t;
        EXPECT_EQ(Dancer(t, 0.6f).rgba, Dancer(t, 0.6f).rgba) << t;
    }
    // The choreography repeats every cycle.
    EXPECT_EQ(Dancer(1.25).rgba, Dancer(1.25 + kDancerCycle).rgba);
    // Another seed is another dancer (clothes, tempo).
    EXPECT_NE(Dancer(1.25, 0, 1).rgba, Dancer(1.25, 0, 2).rgba);
}

TEST(DemoDancer, HasAPremultipliedAlphaWithASoftEdge) {
    for (double t : {0.3, 3.0, 5.5}) {
        SCOPED_TRACE(t);
        const Image im = Dancer(t);
        size_t opaque = 0, clear = 0, edge = 0;
        for (size_t i = 0; i < im.rgba.size(); i += 4) {
            const uint8_t a = im.rgba[i + 3];
            ASSERT_LE(im.rgba[i], a);
            ASSERT_LE(im.rgba[i + 1], a);
            ASSERT_LE(im.rgba[i + 2], a);
            opaque += a == 255;
            clear += a == 0;
            edge += a > 0 && a < 255;
        }
        const size_t n = im.rgba.size() / 4;
        // A person: a few percent to a quarter of the frame, transparent around.
        EXPECT_GT(opaque, n / 50);
        EXPECT_LT(opaque, n / 4);
        EXPECT_GT(clear, n / 2);
        // One antialiased pixel along the outline, not a hard cut.
        EXPECT_GT(edge, opaque / 40);
        EXPECT_LT(edge, opaque / 2);
        // Standing on the floor: the feet reach the bottom rows, the head stays inside the top.
        int lowest = 0, highest = im.height;
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x)
                if (Alpha(im, x, y) > 128) lowest = std::max(lowest, y), highest = std::min(highest, y);
        EXPECT_GT(lowest, im.height * 9 / 10);
        EXPECT_GT(highest, 0);
    }
}

TEST(DemoDancer, MovesWalksAcrossAndStandsStill) {
    // Dancing: consecutive frames differ.
    for (double t : {0.5, 1.5, 3.0, 4.2, 6.6, 7.5})
        EXPECT_NE(Dancer(t).rgba, Dancer(t + 1.0 / 30).rgba) << t;
    // Walks to the right from 2 s to 4 s, back to the left from 6 s to 8 s.
    const double start = CentreX(Dancer(2.0)), right = CentreX(Dancer(4.0)), back = CentreX(Dancer(7.99));
    EXPECT_GT(right - start, 320 * 0.25);
    EXPECT_LT(back - right, -320 * 0.25);
    // Still on the interval: every frame the same.
    const Image still = Dancer(kDancerStillFrom);
    for (double t = kDancerStillFrom; t <= kDancerStillTo; t += 0.125)
        EXPECT_EQ(Dancer(t).rgba, still.rgba) << t;
    // Arms raised while still: the figure reaches higher than while dancing.
    auto top = [](const Image& im) {
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x)
                if (Alpha(im, x, y) > 128) return y;
        return im.height;
    };
    EXPECT_LT(top(still), top(Dancer(1.0)) - 5);
    // And moves again after.
    EXPECT_NE(Dancer(kDancerStillTo + 0.3).rgba, still.rgba);
}

TEST(DemoDancer, EdgeNoiseFlickersOnlyAlongTheOutline) {
    const double t = 5.5; // still pose: only the noise can change the frame
    const Image clean = Dancer(t), a = Dancer(t, 0.8f), b = Dancer(t + 1.0 / 30, 0.8f);
    size_t changed = 0, flicker = 0;
    for (int y = 0; y < clean.height; ++y)
        for (int x = 0; x < clean.width; ++x) {
            if (Settled(clean, x, y, 6, 255) || Settled(clean, x, y, 6, 0)) {
                ASSERT_EQ(Alpha(a, x, y), Alpha(clean, x, y)) << x << "," << y;
                continue;
            }
            changed += Alpha(a, x, y) != Alpha(clean, x, y);
            flicker += Alpha(a, x, y) != Alpha(b, x, y);
        }
    EXPECT_GT(changed, 200u);
    EXPECT_GT(flicker, 200u); // it changes from frame to frame
}

TEST(DemoDancer, LumaVariantIsOpaqueWithABrightFigureOnADarkBackdrop) {
    const Image keyed = Dancer(2.5), luma = Dancer(2.5, 0, 1, true);
    for (size_t i = 0; i < luma.rgba.size(); i += 4) {
        ASSERT_EQ(luma.rgba[i + 3], 255);
        const double y = (0.2126 * luma.rgba[i] + 0.7152 * luma.rgba[i + 1] + 0.0722 * luma.rgba[i + 2]) / 255;
        if (keyed.rgba[i + 3] == 0) {
            ASSERT_LT(y, 0.06) << i; // backdrop
        }
        if (keyed.rgba[i + 3] == 255) {
            ASSERT_GT(y, 0.2) << i; // figure, above a 0.12 luma key
        }
    }
}

TEST(DemoDancer, AnySizeAndAspectKeepsTheFigureInFrame) {
    for (auto [w, h] : {std::pair{64, 36}, {100, 100}, {90, 160}, {641, 359}}) {
        for (double t : {0.0, 4.0, 5.5, 7.0}) {
            const Image im = Dancer(t, 0, 1, false, w, h);
            ASSERT_EQ(im.rgba.size(), size_t(w) * h * 4);
            // Nothing touches the left or right edge column.
            for (int y = 0; y < h; ++y) {
                EXPECT_EQ(Alpha(im, 0, y), 0) << w << "x" << h << " t " << t;
                EXPECT_EQ(Alpha(im, w - 1, y), 0) << w << "x" << h << " t " << t;
            }
        }
    }
}

} // namespace
