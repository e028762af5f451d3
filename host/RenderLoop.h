// ffgl-render's work once the command line is parsed: list parameters, or
// load the input, drive the plugin frame by frame and write PNG frames.
#pragma once

#include "RenderOptions.h"

#include <cstdio>

namespace ffglhost {

enum RenderExit : int {
    kExitOk = 0,
    kExitBadInput = 1,
    kExitPluginFailure = 2,
    kExitGlStateViolation = 3,
};

// Host time of a frame: frame / fps + offset.
double FrameTime(int frame, double fps, double offset);
// Bar phase in [0, 1) at `seconds` for a 4-beat bar at `bpm`.
float BarPhase(double seconds, double bpm);

// Errors are written to `err` as one line each; listings to `out`.
int RunRender(const RenderOptions& options, std::FILE* out, std::FILE* err);

} // namespace ffglhost
