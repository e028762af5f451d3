// The moving dancer through the real Halostrands plugin with Mix 0, where
// the output is the picture as the effect rides the body with inertia. The
// displacement must move the body as one piece: inside the person the output
// stays a smooth shift of the input, so its edge energy stays close to the
// input's. A displacement that varies from texel to texel tears the picture
// into strips and adds edges.
#include "DemoDancer.h"
#include "GlTest.h"
#include "TestPaths.h"

#include <PluginHost.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

using namespace ffglhost;

uint32_t ParamIndex(const PluginHost& host, const std::string& name) {
    for (const ParameterInfo& p : host.Description().parameters)
        if (p.name == name)
            return p.index;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

double Luma(const uint8_t* p) { return (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0; }

// True when every pixel within `r` of (x, y) is opaque.
bool Deep(const Image& im, int x, int y, int r) {
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int u = std::clamp(x + dx, 0, im.width - 1), v = std::clamp(y + dy, 0, im.height - 1);
            if (im.rgba[(size_t(v) * im.width + u) * 4 + 3] != 255)
                return false;
        }
    return true;
}

// Sum of the squared luma gradient over the pixels deep inside both images,
// for each image (premultiplied opaque pixels: colour is the colour).
struct EdgeEnergy {
    double input = 0, output = 0;
    size_t pixels = 0;
};

EdgeEnergy InsideEdgeEnergy(const Image& input, const Image& output, int depth) {
    EdgeEnergy e;
    auto grad2 = [](const Image& im, int x, int y) {
        const uint8_t* c = &im.rgba[(size_t(y) * im.width + x) * 4];
        const double gx = Luma(c + 4) - Luma(c - 4);
        const double gy = Luma(c + size_t(im.width) * 4) - Luma(c - size_t(im.width) * 4);
        return gx * gx + gy * gy;
    };
    for (int y = 1; y < input.height - 1; ++y)
        for (int x = 1; x < input.width - 1; ++x)
            if (Deep(input, x, y, depth) && Deep(output, x, y, depth)) {
                e.input += grad2(input, x, y);
                e.output += grad2(output, x, y);
                ++e.pixels;
            }
    return e;
}

struct Setting {
    int width, height;
    float inertia;
};

// Renders the dancer from 2.5 s to 3.25 s of its dance at 24 fps (a turn
// with arms and legs moving) and measures the last frame.
EdgeEnergy RenderMovingDancer(const Setting& run) {
    const std::string plugin = std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so";
    EdgeEnergy none;
    if (!std::filesystem::exists(plugin)) {
        ADD_FAILURE() << "plugin not built: " << plugin;
        return none;
    }
    PluginHost host;
    std::string error;
    if (!host.Load(plugin, error) || !host.Instantiate({0, 0, uint32_t(run.width), uint32_t(run.height)}, error)) {
        ADD_FAILURE() << error;
        return none;
    }
    EXPECT_EQ(host.SetParameter(ParamIndex(host, "Mix"), 0.0f), FF_SUCCESS);
    EXPECT_EQ(host.SetParameter(ParamIndex(host, "Inertia"), run.inertia), FF_SUCCESS);

    DancerSettings settings;
    settings.width = run.width;
    settings.height = run.height;
    InputTexture texture;
    Image dancer, frame;
    for (int i = 0; i <= 18; ++i) {
        const double t = 2.5 + i / 24.0;
        dancer = RenderDancer(settings, t);
        const bool ok = texture.handle == 0 ? texture.Create(dancer, 0, 0, error) : texture.Update(dancer, error);
        EXPECT_TRUE(ok) << error;
        host.SetTime(t);
        host.SetBeatInfo(120.0f, float(std::fmod(t / 2.0, 1.0)));
        EXPECT_TRUE(host.ProcessFrame({&texture}, error)) << error;
    }
    frame = host.ReadFrame8();
    texture.Release();
    host.Unload();
    EXPECT_TRUE(host.Violations().empty());
    return InsideEdgeEnergy(dancer, frame, std::max(2, run.height / 90));
}

class DancerInertia : public GlTest {};

TEST_F(DancerInertia, MovingBodyIsDisplacedAsOnePiece) {
    // The default Inertia at a small and a real size (before the low-pass the
    // tearing read 2.8 at 640 x 360 and 3.6 at 1280 x 720), and the maximum
    // Inertia, where the lag is largest (with the low-pass as wide as at
    // Inertia 1 the body folded over itself there: 1.42).
    for (const Setting& run : {Setting{640, 360, 1.0f}, Setting{1280, 720, 1.0f}, Setting{640, 360, 2.0f}}) {
        SCOPED_TRACE(std::to_string(run.width) + "x" + std::to_string(run.height) + " Inertia " +
                     std::to_string(run.inertia));
        const EdgeEnergy e = RenderMovingDancer(run);
        ASSERT_GT(e.pixels, size_t(run.width) * run.height / 200);
        ASSERT_GT(e.input, 0.0);
        const double ratio = e.output / e.input;
        std::printf("%dx%d Inertia %.0f: edge energy inside the person, output / input = %.3f (%zu pixels)\n",
                    run.width, run.height, run.inertia, ratio, e.pixels);
        // A smooth shift keeps the edges the picture has; tearing adds edges,
        // a blur would remove them.
        EXPECT_LT(ratio, 1.25);
        EXPECT_GT(ratio, 0.8);
    }
}

} // namespace
