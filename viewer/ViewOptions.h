// Command line of ffgl-view: the options it shares with ffgl-render (same
// rows of the same table, so the same names, values, messages and
// suggestions) and its own. Parsing only: no window, no plugin.
#pragma once

#include "RenderOptions.h"

#include <string>
#include <vector>

namespace ffglview {

// What the window shows of a frame.
enum class ViewMode { Effect, Input, Split };

// The viewer's options: ffgl-render's, plus what only a window has. The
// viewer's own rows store through a cast of the RenderOptions they are handed,
// which is always a ViewOptions (ParseViewOptions passes one).
struct ViewOptions : ffglhost::RenderOptions {
    bool fixedTime = false;  // host time = frame / fps + offset, not the clock
    std::string shots = "."; // folder of screenshots
    std::string record;      // video or frame output the R key records to
    std::string presetDir;   // presets the number keys recall; empty: the shipped ones
    ViewMode view = ViewMode::Effect;
    uint32_t windowWidth = 960, windowHeight = 540; // the render follows it unless --size is given
    bool windowGiven = false;
    bool hidePanel = false;
    bool fullscreen = false;
};

// Every option of ffgl-view, in usage order.
const std::vector<ffglhost::OptionSpec>& ViewOptionTable();

// The whole command line; false with one line in `error`.
bool ParseViewOptions(int argc, const char* const* argv, ViewOptions& options, std::string& error);

const std::string& ViewUsage();
// "ffgl-view 1.0"
std::string ViewVersion();

} // namespace ffglview
