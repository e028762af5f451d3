#include "RenderLoop.h"

#include "Automation.h"
#include "ContactSheet.h"
#include "FfmpegPipe.h"
#include "FrameOutput.h"
#include "ImageIO.h"
#include "InputSource.h"
#include "OutputFiles.h"
#include "ParameterNotes.h"
#include "ParameterText.h"
#include "Presets.h"
#include "VideoIO.h"
#include "PluginHost.h"
#include "ProgressBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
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

bool SaveSheetPng(const ContactSheet& sheet, const std::string& path, std::string& error) {
    const std::string temporary = TemporaryNameFor(path);
    if (!sheet.Save(temporary, error)) {
        std::remove(temporary.c_str());
        return false;
    }
    return CommitFile(temporary, path, error);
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
        // An option's label is already shown whole; the host's display text
        // is cut to 15 characters by the interface, so it is shown for other
        // types only.
        if (p.type == FF_TYPE_OPTION)
            std::fprintf(out, "%s\n", FormatParameterLine(p).c_str());
        else
            std::fprintf(out, "%s  shows \"%s\"\n", FormatParameterLine(p).c_str(),
                         host.GetParameterDisplay(p.index).c_str());
        const std::string note = ParameterDescription(d.uniqueId, p.name);
        if (!note.empty()) std::fprintf(out, "    %s\n", note.c_str());
    }
    host.Unload();
    return ReportViolations(host, err) ? kExitGlStateViolation : kExitOk;
}

void Warn(std::FILE* err, const std::string& message) {
    std::fprintf(err, "ffgl-render: warning: %s\n", message.c_str());
}

bool AllOpaque(const Image& image) {
    for (size_t i = 3; i < image.rgba.size(); i += 4)
        if (image.rgba[i] != 255) return false;
    return true;
}

const ParameterInfo* FindByName(const PluginDescription& d, const std::string& name) {
    for (const ParameterInfo& p : d.parameters)
        if (p.name == name) return &p;
    return nullptr;
}

std::string CurrentLabel(PluginHost& host, const ParameterInfo& p) {
    const float v = host.GetParameter(p.index);
    for (size_t e = 0; e < p.optionValues.size(); ++e)
        if (p.optionValues[e] == v) return p.optionLabels[e];
    return {};
}

// An opaque input keyed by its alpha gives the effect no person to draw
// around: say so once, and how to key it by luma instead.
void WarnIfAlphaKeyOnOpaqueInput(PluginHost& host, const Image& firstPicture, std::FILE* err) {
    const PluginDescription& d = host.Description();
    const ParameterInfo* source = FindByName(d, "Mask_Source");
    if (!source || source->type != FF_TYPE_OPTION || !AllOpaque(firstPicture)) return;
    const std::string label = CurrentLabel(host, *source);
    if (label.rfind("Alpha", 0) != 0) return;
    if (const ParameterInfo* scope = FindByName(d, "Scope"))
        if (scope->type == FF_TYPE_OPTION && CurrentLabel(host, *scope) == "Full Frame") return;
    Warn(err, "the input has no transparency, so with Mask Source at \"" + label +
                  "\" no person is found and no lines are drawn; for a person on a dark backdrop add --param "
                  "\"Mask Source=Luma Key\"");
}

// The input as the plugin saw it beside (or split with) the effect.
Image Compare(RenderOptions::Compare mode, const Image& inputPremultiplied, const Image& effect) {
    const int w = effect.width, h = effect.height;
    const Image input = inputPremultiplied.width == w && inputPremultiplied.height == h
                            ? inputPremultiplied
                            : ScaleDown(inputPremultiplied, w, h);
    Image out;
    if (mode == RenderOptions::Compare::Side) {
        out.width = 2 * w;
        out.height = h;
        out.rgba.resize(size_t(out.width) * size_t(h) * 4);
        for (int y = 0; y < h; ++y) {
            std::copy_n(&input.rgba[size_t(y) * w * 4], size_t(w) * 4, &out.rgba[size_t(y) * out.width * 4]);
            std::copy_n(&effect.rgba[size_t(y) * w * 4], size_t(w) * 4, &out.rgba[(size_t(y) * out.width + w) * 4]);
        }
        return out;
    }
    // Split: the input on the left half, the effect on the right, a thin
    // opaque white line between them.
    out = effect;
    const int half = w / 2;
    for (int y = 0; y < h; ++y) {
        std::copy_n(&input.rgba[size_t(y) * w * 4], size_t(half) * 4, &out.rgba[size_t(y) * w * 4]);
        for (int x = std::max(0, half - 1); x < std::min(w, half + 1); ++x)
            std::fill_n(&out.rgba[(size_t(y) * w + x) * 4], 4, uint8_t(255));
    }
    return out;
}

} // namespace

int RunRender(const RenderOptions& o, std::FILE* out, std::FILE* err) {
    if (o.listParams) return ListParams(o, out, err);

    // What each output name means, before anything is read or written.
    std::string error;
    OutputPlan plan;
    if (!o.out.empty() && !PlanOutput(o.out, plan, error)) return Fail(err, kExitBadInput, error);
    const std::string sheetExt = o.contactSheet.empty() ? std::string() : FileExtension(o.contactSheet);
    if (!o.contactSheet.empty() && sheetExt != "png" && sheetExt != "jpg" && sheetExt != "jpeg")
        return Fail(err, kExitBadInput,
                    "unknown contact sheet type '" + o.contactSheet + "': give a .png, .jpg or .jpeg name");
    if (!o.savePreset.empty() && PresetFormat(o.savePreset).empty())
        return Fail(err, kExitBadInput, "--save-preset " + o.savePreset + ": give a .json or .ini file name");
    if ((sheetExt == "jpg" || sheetExt == "jpeg") && FindProgram("ffmpeg").empty())
        return Fail(err, kExitBadInput,
                    "cannot write JPEG contact sheet " + o.contactSheet + ": " + FfmpegMissingText() +
                        "; give a .png name instead");
    // Two outputs under one name would overwrite each other.
    {
        std::vector<std::pair<std::string, std::string>> files;
        if (!o.out.empty() && plan.kind != OutputPlan::Kind::Folder && plan.kind != OutputPlan::Kind::Numbered)
            files.emplace_back("--out", o.out);
        if (!o.contactSheet.empty()) files.emplace_back("--contact-sheet", o.contactSheet);
        if (!o.savePreset.empty()) files.emplace_back("--save-preset", o.savePreset);
        for (size_t i = 0; i < files.size(); ++i)
            for (size_t j = i + 1; j < files.size(); ++j)
                if (std::filesystem::path(files[i].second).lexically_normal() ==
                    std::filesystem::path(files[j].second).lexically_normal())
                    return Fail(err, kExitBadInput,
                                files[i].first + " and " + files[j].first + " name the same file " + files[j].second);
    }
    PresetValues presetValues;
    for (const std::string& preset : o.presets) {
        PresetValues values;
        if (!LoadPreset(preset, values, error)) return Fail(err, kExitBadInput, error);
        presetValues.insert(presetValues.end(), values.begin(), values.end());
    }

    InputSettings in;
    in.inputName = o.input;
    in.width = int(o.width);
    in.height = int(o.height);
    in.fps = o.fpsGiven ? o.fps : 0.0;
    in.seed = o.seed;
    in.edgeNoise = float(o.edgeNoise);
    in.startNumber = o.startNumber;
    std::unique_ptr<FrameSource> source = OpenInput(in, error);
    if (!source) return Fail(err, kExitBadInput, error);
    const double fps = o.fpsGiven ? o.fps : source->Fps();
    const uint32_t width = o.width ? o.width : uint32_t(source->Width());
    const uint32_t height = o.height ? o.height : uint32_t(source->Height());
    const bool comparing = o.compare != RenderOptions::Compare::None;
    const int outWidth = int(width) * (o.compare == RenderOptions::Compare::Side ? 2 : 1);

    // How many frames: as asked, else all of the footage, else one.
    int frames = o.frames;
    if (frames == 0 && o.duration > 0) frames = std::max(1, int(std::lround(o.duration * fps)));
    const bool untilFootageEnds = frames == 0 && source->FrameCount() == -1 && source->EstimatedFrames() != -1;
    if (frames == 0) frames = source->FrameCount() > 0 ? source->FrameCount() : 1;
    if (untilFootageEnds) frames = std::numeric_limits<int>::max();
    const int expected = untilFootageEnds ? source->EstimatedFrames() : frames;
    const bool rendering = !o.out.empty() || !o.contactSheet.empty();
    if (!rendering) frames = 0; // only --save-preset

    // Every output is checked before the plugin is loaded or a frame rendered.
    OutputSettings settings;
    settings.width = outWidth;
    settings.height = int(height);
    settings.fps = fps;
    settings.background = o.background;
    settings.backgroundGiven = o.backgroundGiven;
    settings.codec = o.codec;
    settings.startNumber = o.startNumber >= 0 ? o.startNumber : 0;
    settings.frames = untilFootageEnds ? -1 : frames;
    if (!o.codec.empty() && (o.out.empty() || plan.kind != OutputPlan::Kind::Video))
        return Fail(err, kExitBadInput, "--codec applies to video output only (--out NAME.mov, .webm, ...)");
    if (!o.out.empty() && !CheckOutput(plan, settings, o.overwrite, error)) return Fail(err, kExitBadInput, error);
    if (!o.contactSheet.empty() && !CheckNewFile(o.contactSheet, o.overwrite, "contact sheet", error))
        return Fail(err, kExitBadInput, error);
    if (!o.savePreset.empty() && !CheckNewFile(o.savePreset, o.overwrite, "preset", error))
        return Fail(err, kExitBadInput, error);

    PluginHost host;
    if (!host.Load(o.plugin, error)) return Fail(err, kExitPluginFailure, error);
    if (!host.Instantiate({0, 0, width, height}, error)) return Fail(err, kExitPluginFailure, error);

    // Preset values first, then --param: the command line wins.
    std::vector<std::pair<uint32_t, float>> values;
    PresetValues typed = presetValues;
    typed.insert(typed.end(), o.params.begin(), o.params.end());
    for (const auto& [name, text] : typed) {
        uint32_t index = 0;
        float value = 0;
        if (!ResolveParameterValue(host.Description().parameters, name, text, index, value, error))
            return Fail(err, kExitBadInput, error);
        values.emplace_back(index, value);
    }
    Automation automation;
    if (!automation.Resolve(o.paramChanges, host.Description().parameters, error))
        return Fail(err, kExitBadInput, error);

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
    const PresetValues usedValues = o.savePreset.empty() ? PresetValues() : CurrentValues(host);
    const std::string pluginId = host.Description().uniqueId + " " + host.Description().name;

    std::unique_ptr<FrameOutput> output;
    if (code == kExitOk && !o.out.empty()) {
        output = OpenOutput(plan, settings, error);
        if (!output) code = Fail(err, kExitBadInput, error);
    }
    std::unique_ptr<ContactSheet> sheet;
    if (!o.contactSheet.empty()) {
        ContactSheetLayout layout;
        layout.cells = o.sheetCells;
        layout.columns = o.sheetColumns;
        layout.cellWidth = o.sheetCellWidth;
        // Footage of unknown length: one cell a second.
        const int total = expected > 0 ? expected : o.sheetCells * int(std::ceil(fps));
        sheet = std::make_unique<ContactSheet>(layout, total, outWidth, int(height), o.background);
    }

    InstallStopHandlers();
    ProgressBar progress(err, !o.quiet && ProgressBar::IsTerminal(err), expected);
    InputTexture texture;
    Image picture;
    int done = 0;
    for (int frame = 0; code == kExitOk && frame < frames; ++frame) {
        if (StopRequested()) break;
        const double t = FrameTime(frame, fps, o.timeOffset);
        bool ended = false;
        if (!source->Next(frame, t, picture, ended, error)) {
            code = Fail(err, kExitBadInput, error);
            break;
        }
        if (ended && untilFootageEnds) break;
        if (frame == 0 && wantsInput) WarnIfAlphaKeyOnOpaqueInput(host, picture, err);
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
        const Image image = comparing ? Compare(o.compare, picture, host.ReadFrame8()) : host.ReadFrame8();
        if (output && !output->Write(frame, image, error)) {
            code = Fail(err, kExitBadInput, error);
            break;
        }
        if (sheet && sheet->Wants(frame)) sheet->Add(frame, t, image);
        ++done;
        progress.Update(done);
    }
    const bool stopped = StopRequested();
    if (code == kExitOk && !stopped) progress.Finish(done);
    texture.Release();
    host.Unload();
    // Stopping before the end of the footage is not a failure of the reader.
    if (code == kExitOk && !source->Close(error)) code = Fail(err, kExitBadInput, error);
    if (stopped) {
        // Unfinished files are removed with their outputs; nothing partial keeps a final name.
        output.reset();
        std::fprintf(err, "ffgl-render: interrupted by signal %d after %d frame%s; unfinished files removed\n",
                     StopSignal(), done, done == 1 ? "" : "s");
        return 128 + StopSignal();
    }
    if (code == kExitOk) {
        const std::string warning = source->Warning();
        if (!warning.empty()) Warn(err, warning);
    }
    if (output && code == kExitOk && !output->Close(error)) code = Fail(err, kExitBadInput, error);
    output.reset();
    if (code == kExitOk && sheet) {
        const bool ok = sheetExt == "png" ? SaveSheetPng(*sheet, o.contactSheet, error)
                                          : SaveJpeg(o.contactSheet, sheet->Compose(), error);
        if (!ok) code = Fail(err, kExitBadInput, error);
    }
    if (code == kExitOk && !o.savePreset.empty() &&
        !WriteFileAtomically(o.savePreset,
                             FormatPreset(usedValues, PresetFormat(o.savePreset), pluginId),
                             error))
        code = Fail(err, kExitBadInput, error);
    if (ReportViolations(host, err) && code == kExitOk) code = kExitGlStateViolation;
    return code;
}

} // namespace ffglhost
