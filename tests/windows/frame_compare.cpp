// Compares two folders of rendered frames (frame_00000.png, ...) pixel by
// pixel: the Windows host's frames under Wine against the Linux host's.
// Usage: windows_frame_compare DIR_A DIR_B FRAMES MAX_DIFF
// Prints one line per frame (largest channel difference, differing channels)
// and fails when a frame is missing, sizes differ, a difference exceeds
// MAX_DIFF (0..255), or the frames show nothing to compare: a frame with no
// visible pixel, or all frames alike although the effect animates.
#include "ImageIO.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string FramePath(const std::string& dir, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05d.png", i);
    return dir + name;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: windows_frame_compare DIR_A DIR_B FRAMES MAX_DIFF\n");
        return 2;
    }
    const std::string dirA = argv[1], dirB = argv[2];
    const int frames = std::atoi(argv[3]);
    const int maxDiff = std::atoi(argv[4]);
    if (frames < 2) {
        std::fprintf(stderr, "windows_frame_compare: at least two frames are needed\n");
        return 2;
    }
    bool ok = true;
    std::vector<uint8_t> previous;
    bool anyFrameChanged = false;
    for (int i = 0; i < frames; ++i) {
        ffglhost::Image a, b;
        std::string error;
        if (!ffglhost::LoadPng(FramePath(dirA, i), a, error) || !ffglhost::LoadPng(FramePath(dirB, i), b, error)) {
            std::fprintf(stderr, "frame %d: %s\n", i, error.c_str());
            return 1;
        }
        if (a.width != b.width || a.height != b.height) {
            std::fprintf(stderr, "frame %d: sizes differ, %dx%d and %dx%d\n", i, a.width, a.height, b.width, b.height);
            return 1;
        }
        int largest = 0;
        size_t differing = 0, visible = 0;
        for (size_t k = 0; k < a.rgba.size(); ++k) {
            const int d = std::abs(int(a.rgba[k]) - int(b.rgba[k]));
            largest = std::max(largest, d);
            if (d > 0) ++differing;
            if (k % 4 == 3 && a.rgba[k] > 0) ++visible;
        }
        std::printf("frame %d: %dx%d, largest difference %d/255, %zu of %zu channels differ, %zu visible pixels\n", i,
                    a.width, a.height, largest, differing, a.rgba.size(), visible);
        if (largest > maxDiff) ok = false;
        if (visible == 0) {
            std::fprintf(stderr, "frame %d: no visible pixel\n", i);
            ok = false;
        }
        if (i > 0 && previous != a.rgba) anyFrameChanged = true;
        previous = std::move(a.rgba);
    }
    if (!anyFrameChanged) {
        std::fprintf(stderr, "all %d frames are alike: the effect did not animate\n", frames);
        ok = false;
    }
    std::printf(ok ? "frames match (largest allowed difference %d/255)\n" : "FRAMES DIFFER (allowed %d/255)\n", maxDiff);
    return ok ? 0 : 1;
}
