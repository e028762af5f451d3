// Command line of ffgl-render: parsing only (no plugin, no GL), so it can be
// tested on its own and extended without touching the render loop.
#pragma once

#include "Automation.h"
#include "Background.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ffglhost {

struct RenderOptions {
    std::string plugin;
    std::string input = "demo:dancer"; // demo:dancer[-luma], PNG, PNG sequence pattern or video file
    uint32_t width = 0;                // 0: the input's size (640x360 for the dancer)
    uint32_t height = 0;
    int frames = 0;        // 0: all of a sequence or video, else 1 (see duration)
    double duration = 0;   // seconds; frames = round(duration * fps) when > 0
    double fps = 30.0;
    bool fpsGiven = false; // without --fps a video input keeps its own rate
    double bpm = 120.0;
    double timeOffset = 0.0;                                 // seconds added to frame / fps
    std::vector<std::pair<std::string, std::string>> params; // name or display name, value text
    std::vector<ParamChangeText> paramChanges;               // --param-at
    std::string out;          // folder, NAME.png, NAME_%05d.png or a video file (see OutputFiles.h)
    std::string contactSheet; // .png, or .jpg/.jpeg through ffmpeg; empty: none
    bool overwrite = false;   // -y: replace existing outputs
    int startNumber = -1;     // first number of a numbered input sequence and of numbered output; -1: auto
    std::string codec;        // video codec name (see VideoIO.h); empty: by extension
    std::vector<std::string> presets; // --preset files, applied in order before --param
    std::string savePreset;           // where to write the values the render used
    enum class Compare { None, Side, Split };
    Compare compare = Compare::None;
    int sheetCells = 12;
    int sheetColumns = 4;
    int sheetCellWidth = 320;
    Background background; // Kind::None: PNG frames keep alpha, video and sheet use black
    bool backgroundGiven = false;
    uint32_t seed = 1;
    double edgeNoise = 0.0;
    bool quiet = false;
    bool listParams = false;
    bool help = false;
    bool version = false;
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
// "ffgl-render 1.0"
std::string RenderVersion();

// The known word nearest to `word` (at most a third of its letters
// different, ignoring case); empty when none is that close.
std::string NearestWord(const std::string& word, const std::vector<std::string>& known);

} // namespace ffglhost
