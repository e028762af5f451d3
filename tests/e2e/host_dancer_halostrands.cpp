// The demo dancer through the real Halostrands plugin in the headless host:
// the frames are not flat, contour lines appear around the figure and none
// inside it, and the output is valid premultiplied colour. The dancer's own
// alpha, generated at the same size, decides what is inside and outside.
#include "DemoDancer.h"
#include "GlTest.h"
#include "TestPaths.h"

#include <PluginHost.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

using namespace ffglhost;

constexpr int kW = 256, kH = 144;

// True when every pixel within `r` of (x, y) has dancer alpha `value`.
bool Settled(const Image& im, int x, int y, int r, uint8_t value) {
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int u = std::clamp(x + dx, 0, im.width - 1), v = std::clamp(y + dy, 0, im.height - 1);
            if (im.rgba[(size_t(v) * im.width + u) * 4 + 3] != value) return false;
        }
    return true;
}

class DancerHalostrands : public GlTest {};

TEST_F(DancerHalostrands, LinesSurroundTheDancerAndStayOutOfIt) {
    const std::string plugin = std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so";
    if (!std::filesystem::exists(plugin)) GTEST_FAIL() << "plugin not built: " << plugin;
    PluginHost::Options options;
    options.framebufferFormat = GL_RGBA32F; // NaN or colour above alpha would show
    PluginHost host(options);
    std::string error;
    ASSERT_TRUE(host.Load(plugin, error)) << error;
    ASSERT_TRUE(host.Instantiate({0, 0, kW, kH}, error)) << error;

    DancerSettings settings;
    settings.width = kW;
    settings.height = kH;
    InputTexture texture;
    // At 30 fps from the end of the arm raise into the still pose; the last
    // frame (0.5 s after the dancer froze) is checked.
    Image dancer;
    ImageF frame;
    for (int i = 0; i <= 18; ++i) {
        const double t = 4.9 + i / 30.0;
        dancer = RenderDancer(settings, t);
        if (texture.handle == 0) {
            ASSERT_TRUE(texture.Create(dancer, 0, 0, error)) << error;
        } else {
            ASSERT_TRUE(texture.Update(dancer, error)) << error;
        }
        host.SetTime(t);
        host.SetBeatInfo(120.0f, float(std::fmod(t / 2.0, 1.0)));
        ASSERT_TRUE(host.ProcessFrame({&texture}, error)) << error;
        frame = host.ReadFrameFloat();
        ASSERT_EQ(frame.width, kW);
        for (size_t i = 0; i < frame.rgba.size(); i += 4) {
            const float a = frame.rgba[i + 3];
            ASSERT_TRUE(std::isfinite(a) && a >= 0.0f && a <= 1.0f) << "t " << t << " pixel " << i / 4;
            for (int c = 0; c < 3; ++c)
                ASSERT_TRUE(std::isfinite(frame.rgba[i + c]) && frame.rgba[i + c] >= 0.0f &&
                            frame.rgba[i + c] <= a + 1e-4f)
                    << "t " << t << " pixel " << i / 4 << " channel " << c;
        }
    }
    texture.Release();
    host.Unload();
    EXPECT_TRUE(host.Violations().empty()) << host.Violations().front().ToString();

    // Outside: pixels at least 6 px from the figure.
    size_t outside = 0, lit = 0, dark = 0, inside = 0, changed = 0;
    double sum = 0, sum2 = 0;
    float worstInside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float* p = &frame.rgba[(size_t(y) * kW + x) * 4];
            const double lum = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
            sum += lum;
            sum2 += lum * lum;
            if (Settled(dancer, x, y, 6, 0)) {
                ++outside;
                lit += p[3] > 0.3f;
                dark += p[3] < 0.02f;
            } else if (Settled(dancer, x, y, 3, 255)) {
                // Deep inside: the source, untouched by lines.
                ++inside;
                const uint8_t* s = &dancer.rgba[(size_t(y) * kW + x) * 4];
                float diff = 0;
                for (int c = 0; c < 4; ++c)
                    diff = std::max(diff, std::abs(p[c] - s[c] / 255.0f));
                worstInside = std::max(worstInside, diff);
                changed += diff > 0.08f;
            }
        }
    const double n = double(kW) * kH, mean = sum / n;
    EXPECT_GT(std::sqrt(sum2 / n - mean * mean), 0.05) << "flat frame";
    ASSERT_GT(outside, size_t(n / 3));
    ASSERT_GT(inside, size_t(n / 100));
    // Lines: a good share of the surround is lit, and gaps between them stay clear.
    EXPECT_GT(lit, outside / 20) << lit << " of " << outside;
    EXPECT_GT(dark, outside / 10) << dark << " of " << outside;
    EXPECT_EQ(changed, 0u) << "of " << inside << " inside pixels; worst difference " << worstInside;
}

} // namespace
