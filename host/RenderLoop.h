// ffgl-render's work once the command line is parsed: list parameters, or
// load the plugin, check everything, drive it frame by frame and write the
// outputs. RenderJob holds one render and runs it as named steps, in order:
//
//   CheckNames         what each output name means (no file is looked at)
//   LoadPlugin         load and instantiate the plugin
//   ResolveParameters  presets, --param and --param-at against its parameters
//   OpenSource         the input: its size, rate and number of frames
//   CheckOutputs       every output before the first frame: never an input,
//                      its folder, overwriting, one writer (a lock)
//   StartPlugin        the plugin at the output size with its start values
//   OpenOutputs        frame writers, contact sheet
//   RenderFrames       the frame loop (fits, loops or holds the input; stops
//                      on a signal)
//   Finish             close the outputs, warnings, exit status
//
// So every command-line and parameter error is reported before any file is
// checked, and every output error before the first frame.
#pragma once

#include "ContactSheet.h"
#include "FrameOutput.h"
#include "InputSource.h"
#include "OutputFiles.h"
#include "OutputLock.h"
#include "PluginHost.h"
#include "Presets.h"
#include "RenderOptions.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// The starting values of `plugin`'s parameters from the options: the
// presets' values first, then --param, so the command line wins. Appends
// (index, value) pairs to `values`; false with `error` on the first bad one.
bool ResolveStartValues(const RenderOptions& options, const PluginDescription& plugin,
                        std::vector<std::pair<uint32_t, float>>& values, std::string& error);

class RenderJob {
  public:
    // Errors go to `err` as one line each; listings to `out`.
    RenderJob(const RenderOptions& options, std::FILE* out, std::FILE* err);
    ~RenderJob();
    RenderJob(const RenderJob&) = delete;
    RenderJob& operator=(const RenderJob&) = delete;

    // Every step in order; the exit status.
    int Run();

    // The steps. Each returns false once it has reported an error; Code()
    // then holds the exit status.
    bool CheckNames();
    bool LoadPlugin();
    bool ResolveParameters();
    bool OpenSource();
    bool CheckOutputs();
    bool StartPlugin();
    bool OpenOutputs();
    bool RenderFrames();
    int Finish();

    int Code() const { return code_; }

  private:
    bool Fail(int code, const std::string& message);
    void Warn(const std::string& message);
    bool Apply(uint32_t index, float value);

    const RenderOptions& o_;
    std::FILE* out_;
    std::FILE* err_;
    int code_ = kExitOk;

    OutputPlan plan_;
    std::string sheetExt_;
    PluginHost host_;
    std::vector<std::pair<uint32_t, float>> values_;
    Automation automation_;
    std::unique_ptr<FrameSource> source_;
    double fps_ = 30;
    uint32_t width_ = 0, height_ = 0;
    int outWidth_ = 0;
    int frames_ = 0;
    int expected_ = 0;
    bool untilFootageEnds_ = false;
    OutputSettings settings_;
    PresetValues usedValues_;
    std::string pluginId_;
    std::unique_ptr<FrameOutput> output_;
    std::unique_ptr<ContactSheet> sheet_;
    std::vector<std::unique_ptr<OutputLock>> locks_;
    int done_ = 0;
    bool stopped_ = false;
};

// Runs `options` (a listing with --list-params, else a render).
int RunRender(const RenderOptions& options, std::FILE* out, std::FILE* err);

} // namespace ffglhost
