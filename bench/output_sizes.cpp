// output_sizes: prints, for thin, tall, wide and ordinary output sizes, the
// average time per frame of an FFGL effect through the headless host, whether
// the frames succeeded, GL errors left for the host and the growth of the
// process's resident memory over the run. Compare a strip with the ordinary
// frame of about the same area printed next to it.
//
//   output_sizes [--frames N] [--plugin PATH] [--size WxH]...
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

// A soft-edged disc at the size of the output.
ffglhost::Image PersonPicture(int w, int h) {
    ffglhost::Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
            const double a = std::min(1.0, std::max(0.0, (0.3 - std::sqrt(dx * dx + dy * dy)) * 40.0));
            uint8_t* p = &img.rgba[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(std::lround(230 * a));
            p[1] = uint8_t(std::lround(180 * a));
            p[2] = uint8_t(std::lround(150 * a));
            p[3] = uint8_t(std::lround(255 * a));
        }
    return img;
}

// Resident set size in megabytes (Linux), 0 where unknown.
double ResidentMb() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0.0;
    long pages = 0, resident = 0;
    const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return n == 2 ? double(resident) * 4096.0 / (1024.0 * 1024.0) : 0.0;
}

struct Result {
    double ms = -1.0;   // average per frame
    int failures = 0;   // frames that returned failure
    int glErrors = 0;   // GL errors left after a frame
    double growthMb = 0; // resident memory after the run minus before instantiation
};

Result Measure(const std::string& path, int w, int h, int frames, std::string& error) {
    Result r;
    ffglhost::PluginHost::Options options;
    options.checkGlState = false; // measure the plugin, not the host's checks
    ffglhost::PluginHost host(options);
    if (!host.Load(path, error)) return r;
    const double before = ResidentMb();
    if (!host.Instantiate({0, 0, uint32_t(w), uint32_t(h)}, error)) return r;
    ffglhost::InputTexture input;
    if (!input.Create(PersonPicture(w, h), 0, 0, error)) return r;
    auto frame = [&](int i) {
        host.SetTime(i / 30.0);
        host.SetBeatInfo(120.0f, float(std::fmod(i / 30.0 * 0.5, 1.0)));
        std::string ignored;
        if (!host.ProcessFrame({&input}, ignored)) ++r.failures;
        while (glGetError() != GL_NO_ERROR) ++r.glErrors;
    };
    // Warm-up: the first frames compile programs and create targets.
    for (int i = 0; i < 2; ++i) frame(i);
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) frame(2 + i);
    glFinish();
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / frames;
    r.growthMb = ResidentMb() - before;
    input.Release();
    host.Unload();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    int frames = 3;
    std::string plugin = QEL_PLUGIN_PATH;
    struct Size {
        int w, h;
    };
    std::vector<Size> sizes;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--frames")) {
            frames = std::max(1, std::atoi(argv[i + 1]));
        } else if (!std::strcmp(argv[i], "--plugin")) {
            plugin = argv[i + 1];
        } else if (!std::strcmp(argv[i], "--size")) {
            Size s{0, 0};
            if (std::sscanf(argv[i + 1], "%dx%d", &s.w, &s.h) != 2 || s.w < 1 || s.h < 1 || s.w > 16384 ||
                s.h > 16384) {
                std::fprintf(stderr, "output_sizes: --size wants WxH, 1 ... 16384 each\n");
                return 1;
            }
            sizes.push_back(s);
        } else {
            std::fprintf(stderr, "output_sizes: unknown option %s\n", argv[i]);
            return 1;
        }
    }
    if (sizes.empty())
        sizes = {{185, 104}, {32, 600}, {600, 32}, {20, 1080}, {1080, 20},
                 {20, 2000}, {2000, 20}, {1920, 1080}, {1080, 1920}};
    // A warm shader cache would make the first size look cheaper than the rest.
    ffglhost::SetEnvironment("MESA_SHADER_CACHE_DISABLE", "true");

    std::printf("%-11s %12s %9s %9s %10s\n", "size", "ms/frame", "failures", "GL errors", "+RSS MB");
    for (const Size& s : sizes) {
        std::string error;
        const Result r = Measure(plugin, s.w, s.h, frames, error);
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", s.w, s.h);
        if (r.ms < 0) {
            std::fprintf(stderr, "output_sizes: %s: %s\n", size, error.c_str());
            return 2;
        }
        std::printf("%-11s %12.1f %5d/%-3d %9d %10.0f\n", size, r.ms, r.failures, frames + 2, r.glErrors, r.growthMb);
        std::fflush(stdout);
    }
    return 0;
}
