// Command line of ffgl-render: parsing only (no plugin, no GL), so it can be
// tested on its own and extended without touching the render loop.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ffglhost {

struct RenderOptions {
    std::string plugin;
    std::string input;  // PNG, straight alpha
    uint32_t width = 0; // 0: the input image's size
    uint32_t height = 0;
    int frames = 1;
    double fps = 30.0;
    double bpm = 120.0;
    double timeOffset = 0.0;                                 // seconds added to frame / fps
    std::vector<std::pair<std::string, std::string>> params; // name or display name, value text
    std::string outDir;
    bool listParams = false;
    bool help = false;
};

// Fills `options` from argv. On a bad command line returns false with one
// line in `error` (no trailing newline).
bool ParseRenderOptions(int argc, const char* const* argv, RenderOptions& options, std::string& error);

// "WxH" with both > 0.
bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height);

// Strict number parsing: the whole text, finite.
bool ParseDouble(const std::string& text, double& value);
bool ParseInt(const std::string& text, long& value);

const char* RenderUsage();

} // namespace ffglhost
