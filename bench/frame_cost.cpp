// frame_cost: prints the average time per frame of an FFGL effect through the
// headless host, against the pass-through plugin as the baseline, at several
// output sizes and render scales. On llvmpipe the figures measure the CPU
// rasteriser; compare them with each other, not with a GPU.
//
//   frame_cost [--frames N] [--plugin PATH] [--baseline PATH]
#include "HostOs.h"
#include "PluginHost.h"

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A soft-edged disc: something for the analysis passes and the lines to follow.
ffglhost::Image PersonPicture(int w, int h) {
    ffglhost::Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x - 0.5 * w) / (0.22 * h), dy = (y - 0.55 * h) / (0.38 * h);
            const double a = std::min(1.0, std::max(0.0, (1.0 - std::sqrt(dx * dx + dy * dy)) * 20.0));
            uint8_t* p = &img.rgba[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(std::lround(230 * a));
            p[1] = uint8_t(std::lround(180 * a));
            p[2] = uint8_t(std::lround(150 * a));
            p[3] = uint8_t(std::lround(255 * a));
        }
    return img;
}

int FindParam(const ffglhost::PluginDescription& d, const char* name) {
    for (const auto& p : d.parameters)
        if (p.name == name) return int(p.index);
    return -1;
}

struct Case {
    int width, height;
    const char* scaleLabel;
    float scaleIndex; // "Render_Scale" option index; ignored by the baseline
};

// Average milliseconds per frame, or a negative value on failure.
double Measure(const std::string& path, const Case& c, int frames, std::string& error) {
    ffglhost::PluginHost::Options options;
    options.checkGlState = false; // measure the plugin, not the host's checks
    ffglhost::PluginHost host(options);
    if (!host.Load(path, error) || !host.Instantiate({0, 0, uint32_t(c.width), uint32_t(c.height)}, error))
        return -1;
    const int scale = FindParam(host.Description(), "Render_Scale");
    if (scale >= 0) host.SetParameter(uint32_t(scale), c.scaleIndex);

    ffglhost::InputTexture input;
    if (!input.Create(PersonPicture(c.width, c.height), 0, 0, error)) return -1;
    auto frame = [&](int i) {
        host.SetTime(i / 30.0);
        host.SetBeatInfo(120.0f, float(std::fmod(i / 30.0 * 0.5, 1.0)));
        return host.ProcessFrame({&input}, error);
    };
    // Warm-up: the first frames compile programs and create targets.
    for (int i = 0; i < 3; ++i)
        if (!frame(i)) return -1;
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        if (!frame(3 + i)) return -1;
    glFinish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    input.Release();
    host.Unload();
    return ms / frames;
}

} // namespace

int main(int argc, char** argv) {
    int frames = 10;
    std::string plugin = QEL_PLUGIN_PATH, baseline = QEL_BASELINE_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--frames")) frames = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--plugin")) plugin = argv[i + 1];
        else if (!std::strcmp(argv[i], "--baseline")) baseline = argv[i + 1];
        else {
            std::fprintf(stderr, "frame_cost: unknown option %s\n", argv[i]);
            return 1;
        }
    }
    // Compile times are part of nothing measured here, but a warm shader cache
    // would hide a change in them between runs: keep the cache off.
    ffglhost::SetEnvironment("MESA_SHADER_CACHE_DISABLE", "true");

    const Case cases[] = {
        {640, 360, "Full", 1.0f},   {1280, 720, "Full", 1.0f}, {1280, 720, "50%", 3.0f},
        {1920, 1080, "Full", 1.0f}, {1920, 1080, "75%", 2.0f}, {1920, 1080, "50%", 3.0f},
    };
    std::printf("%-11s %-6s %14s %14s %8s\n", "size", "scale", "baseline ms", "effect ms", "ratio");
    for (const Case& c : cases) {
        std::string error;
        const double base = Measure(baseline, c, frames, error);
        const double fx = base < 0 ? -1 : Measure(plugin, c, frames, error);
        if (base < 0 || fx < 0) {
            std::fprintf(stderr, "frame_cost: %s\n", error.c_str());
            return 2;
        }
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", c.width, c.height);
        std::printf("%-11s %-6s %14.2f %14.2f %8.1f\n", size, c.scaleLabel, base, fx, fx / base);
        std::fflush(stdout);
    }
    return 0;
}
