// soak: runs one instance of the effect for many frames the way a long show
// does — a moving input, time that pauses and jumps by a day, a resize every
// 500 frames and every parameter swept through its range — and prints at
// intervals the failed frames, frames holding NaN or infinity, GL errors and
// GL state changes left for the host, the live GL objects and the process
// memory. Objects and memory must stay flat after the warm-up.
//
//   soak [--frames N] [--every K] [--plugin PATH]
//
// Exit status 0 when no frame failed, no output held NaN/Inf, no GL error or
// state change reached the host, the GL object count at the end equals the
// count after the warm-up and resident memory grew by less than 16 MB after
// the warm-up; 1 otherwise; 2 when the plugin cannot be loaded.
#include "GlStateCheck.h"
#include "PluginHost.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Resident memory of this process in kB (Linux), 0 when unknown.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// A keyed figure whose head and arms move with the frame number.
ffglhost::Image Figure(int w, int h, int frame) {
    ffglhost::Image img;
    img.width = w;
    img.height = h;
    img.rgba.assign(size_t(w) * h * 4, 0);
    const double t = frame / 30.0;
    const double cx = w * (0.5 + 0.2 * std::sin(t * 0.7)), cy = h * 0.55;
    const double arm = 0.3 * std::sin(t * 2.3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x - cx) / h, dy = (y - cy) / h;
            const bool body = std::fabs(dx) < 0.09 && dy > -0.3 && dy < 0.25;
            const bool head = dx * dx + (dy - 0.33) * (dy - 0.33) < 0.01;
            const bool arms = std::fabs(dy - 0.12 - arm * dx) < 0.03 && std::fabs(dx) < 0.3;
            if (!(body || head || arms)) continue;
            uint8_t* p = &img.rgba[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(120 + 100 * x / w);
            p[1] = uint8_t(90 + 120 * y / h);
            p[2] = 170;
            p[3] = 255;
        }
    return img;
}

struct Size {
    uint32_t w, h;
};

} // namespace

int main(int argc, char** argv) {
    long frames = 10000, every = 500;
    std::string plugin = QEL_PLUGIN_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--frames")) frames = std::max(1L, std::atol(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--every")) every = std::max(1L, std::atol(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--plugin")) plugin = argv[i + 1];
        else {
            std::fprintf(stderr, "soak: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    // Small sizes of several aspects; the input keeps its own size, as a
    // host's clip does. (The analysis fields are 480 wide with the output's
    // aspect: mostly wide outputs keep a software rasteriser's frames short.)
    const Size sizes[] = {{128, 48}, {160, 40}, {96, 54}, {64, 64}};
    constexpr long kSizes = sizeof sizes / sizeof sizes[0];
    constexpr int kResizeEvery = 500;
    // Warm-up: every size (one cycle of resizes), every sweep and every kind
    // of time step seen once.
    const long warmUp = std::min(frames / 2, kSizes * kResizeEvery);

    ffglhost::PluginHost::Options options;
    options.framebufferFormat = GL_RGBA32F; // NaN and infinities survive in the output
    ffglhost::PluginHost host(options);
    std::string error;
    if (!host.Load(plugin, error) || !host.Instantiate({0, 0, sizes[0].w, sizes[0].h}, error)) {
        std::fprintf(stderr, "soak: %s\n", error.c_str());
        return 2;
    }
    const auto& params = host.Description().parameters;
    ffglhost::InputTexture input;
    if (!input.Create(Figure(120, 80, 0), 128, 96, error)) {
        std::fprintf(stderr, "soak: %s\n", error.c_str());
        return 2;
    }

    long failed = 0, nanFrames = 0;
    size_t violations = 0;
    double hostTime = 0.0;
    ffglhost::GlObjectCount warmObjects;
    long warmKb = 0;
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    std::printf("%8s %8s %8s %10s %10s %9s %9s  %s\n", "frame", "s", "failed", "NaN frames", "GL errors",
                "objects", "RSS MB", "objects by kind");

    for (long f = 0; f < frames; ++f) {
        // Time: steps of 1/60 s, a 2 s pause every 700 frames, a jump of a day
        // every 1500 frames and a step back every 900.
        if (f % 700 < 120 && f >= 700) {
            // paused: the host sends the same time
        } else if (f % 1500 == 1499) {
            hostTime += 86400.0;
        } else if (f % 900 == 899) {
            hostTime -= 0.5;
        } else {
            hostTime += 1.0 / 60.0;
        }
        if (f > 0 && f % kResizeEvery == 0) {
            const Size s = sizes[(f / kResizeEvery) % kSizes];
            if (!host.Resize({0, 0, s.w, s.h}, error)) {
                std::fprintf(stderr, "soak: resize: %s\n", error.c_str());
                ok = false;
            }
        }
        // Sweep: one parameter per frame moves through its range (options
        // through their entries); the others keep the last value set.
        if (!params.empty()) {
            const auto& p = params[size_t(f) % params.size()];
            const double phase = std::fmod(f * 0.0137 + p.index * 0.37, 1.0);
            float value = float(p.min + (p.max - p.min) * phase);
            if (!p.optionValues.empty()) value = p.optionValues[size_t(f / params.size()) % p.optionValues.size()];
            host.SetParameter(p.index, value);
        }
        host.SetTime(hostTime);
        host.SetBeatInfo(128.0f, float(std::fmod(f / 28.125, 1.0)));
        input.Update(Figure(120, 80, int(f)), error);
        if (!host.ProcessFrame({&input}, error)) ++failed;

        if (f % 10 == 0 || f == frames - 1) {
            const ffglhost::ImageF out = host.ReadFrameFloat();
            if (std::any_of(out.rgba.begin(), out.rgba.end(), [](float v) { return !std::isfinite(v); }))
                ++nanFrames;
        }
        violations = host.Violations().size();

        const bool last = f == frames - 1;
        if ((f + 1) % every == 0 || last || f + 1 == warmUp) {
            glFinish();
            const ffglhost::GlObjectCount objects = ffglhost::CountGlObjects();
            const long kb = ResidentKb();
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%8ld %8.1f %8ld %10ld %10zu %9d %9.1f  %s\n", f + 1, s, failed, nanFrames, violations,
                        objects.Total(), kb / 1024.0, ffglhost::ToString(objects).c_str());
            std::fflush(stdout);
            if (f + 1 == warmUp) {
                warmObjects = objects;
                warmKb = kb;
            }
            if (last && f + 1 > warmUp) {
                if (objects != warmObjects) {
                    std::printf("soak: GL objects changed after the warm-up (%d -> %d)\n", warmObjects.Total(),
                                objects.Total());
                    ok = false;
                }
                if (kb - warmKb > 16 * 1024) {
                    std::printf("soak: resident memory grew by %.1f MB after the warm-up\n", (kb - warmKb) / 1024.0);
                    ok = false;
                }
            }
        }
    }
    for (size_t i = 0; i < std::min<size_t>(violations, 5); ++i)
        std::printf("soak: %s\n", host.Violations()[i].ToString().c_str());
    input.Release();
    host.Unload();
    ok = ok && failed == 0 && nanFrames == 0 && violations == 0;
    std::printf("soak: %s — %ld frames, %ld failed, %ld NaN frames, %zu GL errors or state changes\n",
                ok ? "PASS" : "FAIL", frames, failed, nanFrames, violations);
    return ok ? 0 : 1;
}
