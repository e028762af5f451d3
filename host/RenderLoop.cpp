#include "RenderLoop.h"

#include "Automation.h"
#include "ContactSheet.h"
#include "FrameOutput.h"
#include "ImageIO.h"
#include "InputSource.h"
#include "ParameterText.h"
#include "PluginHost.h"
#include "ProgressBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace ffglhost {

double FrameTime(int frame, double fps, double offset) {
    return double(frame) / fps + offset;
}

float BarPhase(double seconds, double bpm) {
    const double bars = seconds * bpm / 60.0 / 4.0;
    double phase = bars - std::floor(bars);
    if (phase >= 1.0) phase = 0.0;
    return float(phase);
}

namespace {

// Prints each distinct violation once, with how often it happened.
bool ReportViolations(const PluginHost& host, std::FILE* err) {
    std::vector<std::string> order;
    std::vector<int> counts;
    for (const GlViolation& v : host.Violations()) {
        const std::string text = v.ToString();
        size_t i = 0;
        while (i < order.size() && order[i] != text)
            ++i;
        if (i == order.size()) {
            order.push_back(text);
            counts.push_back(0);
        }
        ++counts[i];
    }
    for (size_t i = 0; i < order.size(); ++i)
        std::fprintf(err, "ffgl-render: error: %s (%d time%s)\n", order[i].c_str(), counts[i],
                     counts[i] == 1 ? "" : "s");
    return !order.empty();
}

int Fail(std::FILE* err, int code, const std::string& message) {
    std::fprintf(err, "ffgl-render: %s\n", message.c_str());
    return code;
}

int ListParams(const RenderOptions& o, std::FILE* out, std::FILE* err) {
    PluginHost host;
    std::string error;
    if (!host.Load(o.plugin, error)) return Fail(err, kExitPluginFailure, error);
    const FFGLViewportStruct viewport{0, 0, o.width ? o.width : 64u, o.height ? o.height : 36u};
    if (!host.Instantiate(viewport, error)) return Fail(err, kExitPluginFailure, error);
    const PluginDescription& d = host.Description();
    std::fprintf(out, "%s  %s  (FFGL %u.%u, %zu parameters)\n", d.uniqueId.c_str(), d.name.c_str(),
                 d.info.APIMajorVersion, d.info.APIMinorVersion, d.parameters.size());
    for (const ParameterInfo& p : d.parameters) {
        const std::string shown = host.GetParameterDisplay(p.index);
        std::fprintf(out, "%s  shows \"%s\"\n", FormatParameterLine(p).c_str(), shown.c_str());
    }
    host.Unload();
    return ReportViolations(host, err) ? kExitGlStateViolation : kExitOk;
}

} // namespace

int RunRender(const RenderOptions& o, std::FILE* out, std::FILE* err) {
    if (o.listParams) return ListParams(o, out, err);

    std::string error;
    InputSettings in;
    in.inputName = o.input;
    in.width = int(o.width);
    in.height = int(o.height);
    in.fps = o.fpsGiven ? o.fps : 0.0;
    in.seed = o.seed;
    in.edgeNoise = float(o.edgeNoise);
    std::unique_ptr<FrameSource> source = OpenInput(in, error);
    if (!source) return Fail(err, kExitBadInput, error);
    const double fps = o.fpsGiven ? o.fps : source->Fps();
    const uint32_t width = o.width ? o.width : uint32_t(source->Width());
    const uint32_t height = o.height ? o.height : uint32_t(source->Height());

    // How many frames: as asked, else all of the footage, else one.
    int frames = o.frames;
    if (frames == 0 && o.duration > 0) frames = std::max(1, int(std::lround(o.duration * fps)));
    const bool untilFootageEnds = frames == 0 && source->FrameCount() == -1 && source->EstimatedFrames() != -1;
    if (frames == 0) frames = source->FrameCount() > 0 ? source->FrameCount() : 1;
    if (untilFootageEnds) frames = std::numeric_limits<int>::max();
    const int expected = untilFootageEnds ? source->EstimatedFrames() : frames;

    PluginHost host;
    if (!host.Load(o.plugin, error)) return Fail(err, kExitPluginFailure, error);
    if (!host.Instantiate({0, 0, width, height}, error)) return Fail(err, kExitPluginFailure, error);

    std::vector<std::pair<uint32_t, float>> values;
    for (const auto& [name, text] : o.params) {
        uint32_t index = 0;
        float value = 0;
        if (!ResolveParameterValue(host.Description().parameters, name, text, index, value, error))
            return Fail(err, kExitBadInput, error);
        values.emplace_back(index, value);
    }
    Automation automation;
    if (!automation.Resolve(o.paramChanges, host.Description().parameters, error))
        return Fail(err, kExitBadInput, error);

    std::unique_ptr<FrameOutput> output;
    if (!o.out.empty()) {
        output = OpenOutput(o.out, int(width), int(height), fps, o.background, o.backgroundGiven, error);
        if (!output) return Fail(err, kExitBadInput, error);
    }
    std::unique_ptr<ContactSheet> sheet;
    if (!o.contactSheet.empty()) {
        ContactSheetLayout layout;
        layout.cells = o.sheetCells;
        layout.columns = o.sheetColumns;
        layout.cellWidth = o.sheetCellWidth;
        // Footage of unknown length: one cell a second.
        const int total = expected > 0 ? expected : o.sheetCells * int(std::ceil(fps));
        sheet = std::make_unique<ContactSheet>(layout, total, int(width), int(height), o.background);
    }

    const bool wantsInput = host.Description().maxInputs > 0;
    auto apply = [&](uint32_t index, float value) {
        if (host.SetParameter(index, value) == FF_SUCCESS) return true;
        Fail(err, kExitPluginFailure,
             "plugin refused the value of parameter " + host.Description().parameters[index].name);
        return false;
    };
    int code = kExitOk;
    for (const auto& [index, value] : values)
        if (!apply(index, value)) {
            code = kExitPluginFailure;
            break;
        }

    ProgressBar progress(err, !o.quiet && ProgressBar::IsTerminal(err), expected);
    InputTexture texture;
    Image picture;
    int done = 0;
    for (int frame = 0; code == kExitOk && frame < frames; ++frame) {
        const double t = FrameTime(frame, fps, o.timeOffset);
        bool ended = false;
        if (!source->Next(frame, t, picture, ended, error)) {
            code = Fail(err, kExitBadInput, error);
            break;
        }
        if (ended && untilFootageEnds) break;
        // A new picture each frame; the texture is re-created only when its size changes.
        if (texture.handle == 0 || texture.width != uint32_t(picture.width) ||
            texture.height != uint32_t(picture.height)) {
            texture.Release();
            if (!texture.Create(picture, 0, 0, error)) {
                code = Fail(err, kExitPluginFailure, error);
                break;
            }
        } else if (!ended && !texture.Update(picture, error)) {
            code = Fail(err, kExitPluginFailure, error);
            break;
        }
        for (const ParamChange& change : automation.Due(t))
            if (!apply(change.index, change.value)) code = kExitPluginFailure;
        if (code != kExitOk) break;
        host.SetTime(t);
        host.SetBeatInfo(float(o.bpm), BarPhase(t, o.bpm));
        std::vector<const InputTexture*> inputs;
        if (wantsInput) inputs.push_back(&texture);
        if (!host.ProcessFrame(inputs, error)) {
            code = Fail(err, kExitPluginFailure, error + " at frame " + std::to_string(frame));
            break;
        }
        const Image image = host.ReadFrame8();
        if (output && !output->Write(frame, image, error)) {
            code = Fail(err, kExitBadInput, error);
            break;
        }
        if (sheet && sheet->Wants(frame)) sheet->Add(frame, t, image);
        ++done;
        progress.Update(done);
    }
    if (code == kExitOk) progress.Finish(done);
    texture.Release();
    host.Unload();
    if (code == kExitOk && !source->Close(error)) code = Fail(err, kExitBadInput, error);
    if (output && !output->Close(error) && code == kExitOk) code = Fail(err, kExitBadInput, error);
    if (code == kExitOk && sheet && !sheet->Save(o.contactSheet, error)) code = Fail(err, kExitBadInput, error);
    if (ReportViolations(host, err) && code == kExitOk) code = kExitGlStateViolation;
    return code;
}

} // namespace ffglhost
