/*
 * Runs one ffgl-render command: it either lists a plugin's parameters or drives a RenderJob from
 * options to written files. RenderJob::Run calls its setup steps in a fixed order (check names,
 * load and instantiate the plugin, resolve values, open the input, check and lock outputs, size
 * the plugin and apply values, open writers) and stops at the first that fails. RenderFrames then
 * feeds each input frame through the plugin at its frame time and hands the read-back image to the
 * output and contact sheet. Finish always runs last: it unloads the plugin, closes or removes
 * outputs, reports GL state violations and returns the exit code Fail recorded.
 */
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
#include "PictureFit.h"
#include "PluginHost.h"
#include "Presets.h"
#include "ProgressBar.h"
#include "VideoIO.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

namespace ffglhost {

// Presets are resolved in the order given, then each --param; everything is appended to one list
// that StartPlugin applies in order, so a later entry for the same parameter wins.
bool ResolveStartValues(const RenderOptions& options, const PluginDescription& plugin,
                        std::vector<std::pair<uint32_t, float>>& values, std::string& error) {
    for (const std::string& path : options.presets) {
        Preset preset;
        if (!LoadPreset(path, preset, error) || !ResolvePreset(preset, plugin, values, error)) return false;
    }
    for (const auto& [name, text] : options.params) {
        uint32_t index = 0;
        float value = 0;
        if (!ResolveParameterValue(plugin.parameters, name, text, index, value, error)) return false;
        values.emplace_back(index, value);
    }
    return true;
}

// Seconds at a frame: frame 45 at 30 fps with an offset of 2 gives 3.5.
double FrameTime(int frame, double fps, double offset) {
    return double(frame) / fps + offset;
}

// Position within a four-beat bar: at 120 bpm, 1.5 s is 0.75 bars, so the phase is 0.75; 2 s is
// exactly one bar, so the phase is 0.
float BarPhase(double seconds, double bpm) {
    const double bars = seconds * bpm / 60.0 / 4.0;
    double phase = bars - std::floor(bars);
    // For a tiny negative bars value, bars - floor(bars) rounds to exactly 1.0; this keeps the
    // phase below 1.
    if (phase >= 1.0) phase = 0.0;
    return float(phase);
}

namespace {

// Prints each distinct violation once, with how often it happened.
bool ReportViolations(const PluginHost& host, std::FILE* err) {
    // Violations are grouped by their full message text, keeping the order in which each was first
    // seen; the result tells whether anything was printed.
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
    // Written under a temporary name and committed to the final path only on success, so a failed
    // save leaves no partial sheet under that name.
    const std::string temporary = TemporaryNameFor(path);
    if (!sheet.Save(temporary, error)) {
        std::remove(temporary.c_str());
        return false;
    }
    return CommitFile(temporary, path, error);
}

// Returns the code, so callers can end with return Fail(...).
int Fail(std::FILE* err, int code, const std::string& message) {
    std::fprintf(err, "ffgl-render: %s\n", message.c_str());
    return code;
}

// Loads the plugin library; a folder given instead is named as a folder.
bool LoadPluginFile(PluginHost& host, const std::string& path, std::string& error) {
    // The folder check comes before Load, so a folder gets a message saying which file to give
    // instead.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error =
            "plugin " + path + " is a folder; give the plugin's library file in it (.so, or .dll on Windows)";
        return false;
    }
    return host.Load(path, error);
}

int ListParams(const RenderOptions& o, std::FILE* out, std::FILE* err) {
    PluginHost host;
    std::string error;
    if (!LoadPluginFile(host, o.plugin, error)) return Fail(err, kExitPluginFailure, error);
    // An instance is needed for display names and GET_PARAMETER_DISPLAY; a zero width or height
    // becomes 64 or 36.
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
    // Unloading before the report lets violations from deinstantiation and DEINITIALISE count
    // toward the exit code.
    host.Unload();
    return ReportViolations(host, err) ? kExitGlStateViolation : kExitOk;
}

bool AllOpaque(const Image& image) {
    // Checks every fourth byte starting at index 3, the alpha channel; an image with no pixels
    // counts as opaque.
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
    // Empty when the current value equals no option value exactly.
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
    // The warning needs a Mask_Source option, a fully opaque first picture and a current label
    // starting with "Alpha"; a Scope option set to "Full Frame" keeps it quiet.
    if (!source || source->type != FF_TYPE_OPTION || !AllOpaque(firstPicture)) return;
    const std::string label = CurrentLabel(host, *source);
    if (label.rfind("Alpha", 0) != 0) return;
    if (const ParameterInfo* scope = FindByName(d, "Scope"))
        if (scope->type == FF_TYPE_OPTION && CurrentLabel(host, *scope) == "Full Frame") return;
    std::fprintf(
        err, "ffgl-render: warning: %s\n",
        std::string(
            "the input has no transparency, so with Mask Source at \"" + label +
            "\" no person is found and no lines are drawn; for a person on a dark backdrop add --param "
            "\"Mask Source=Luma Key\"")
            .c_str());
}

// The input as the plugin saw it beside (or split with) the effect.
Image Compare(RenderOptions::Compare mode, const Image& inputPremultiplied, const Image& effect) {
    const int w = effect.width, h = effect.height;
    // The input is scaled to the effect's size when the two differ, so their rows line up.
    const Image input = inputPremultiplied.width == w && inputPremultiplied.height == h
                            ? inputPremultiplied
                            : ScaleDown(inputPremultiplied, w, h);
    Image out;
    // Side: each output row is the input row followed by the effect row, at twice the width.
    if (mode == RenderOptions::Compare::Side) {
        out.width = 2 * w;
        out.height = h;
        out.rgba.resize(size_t(out.width) * size_t(h) * 4);
        for (int y = 0; y < h; ++y) {
            std::copy_n(&input.rgba[size_t(y) * w * 4], size_t(w) * 4, &out.rgba[size_t(y) * out.width * 4]);
            std::copy_n(&effect.rgba[size_t(y) * w * 4], size_t(w) * 4,
                        &out.rgba[(size_t(y) * out.width + w) * 4]);
        }
        return out;
    }
    // Split: the input on the left half, the effect on the right, a thin
    // opaque white line between them.
    out = effect;
    // For w = 320, half is 160: the input fills columns 0 to 159, then columns 159 and 160 are set
    // to 255 in all four channels, an opaque white that is also valid premultiplied.
    const int half = w / 2;
    for (int y = 0; y < h; ++y) {
        std::copy_n(&input.rgba[size_t(y) * w * 4], size_t(half) * 4, &out.rgba[size_t(y) * w * 4]);
        for (int x = std::max(0, half - 1); x < std::min(w, half + 1); ++x)
            std::fill_n(&out.rgba[(size_t(y) * w + x) * 4], 4, uint8_t(255));
    }
    return out;
}

} // namespace

RenderJob::RenderJob(const RenderOptions& options, std::FILE* out, std::FILE* err)
    : o_(options), out_(out), err_(err) {}

RenderJob::~RenderJob() = default;

// Records the exit code and returns false, so setup steps can end with return Fail(...); a later
// call replaces the recorded code.
bool RenderJob::Fail(int code, const std::string& message) {
    std::fprintf(err_, "ffgl-render: %s\n", message.c_str());
    code_ = code;
    return false;
}

void RenderJob::Warn(const std::string& message) {
    std::fprintf(err_, "ffgl-render: warning: %s\n", message.c_str());
}

// Only option values and file names are checked here, before any plugin is loaded or any file
// opened.
bool RenderJob::CheckNames() {
    std::string error;
    if (!o_.out.empty() && !PlanOutput(o_.out, plan_, error)) return Fail(kExitBadInput, error);
    sheetExt_ = o_.contactSheet.empty() ? std::string() : FileExtension(o_.contactSheet);
    if (!o_.contactSheet.empty() && sheetExt_ != "png" && sheetExt_ != "jpg" && sheetExt_ != "jpeg")
        return Fail(kExitBadInput,
                    "unknown contact sheet type '" + o_.contactSheet + "': give a .png, .jpg or .jpeg name");
    if (!o_.savePreset.empty() && PresetFormat(o_.savePreset).empty())
        return Fail(kExitBadInput, "--save-preset " + o_.savePreset + ": give a .json or .ini file name");
    for (const std::string& preset : o_.presets)
        if (PresetFormat(preset).empty())
            return Fail(kExitBadInput, "preset " + preset + ": give a .json or .ini file");
    if (!o_.codec.empty() && (o_.out.empty() || plan_.kind != OutputPlan::Kind::Video))
        return Fail(kExitBadInput, "--codec applies to video output only (--out NAME.mov, .webm, ...)");
    if ((sheetExt_ == "jpg" || sheetExt_ == "jpeg") && FindProgram("ffmpeg").empty())
        return Fail(kExitBadInput, "cannot write JPEG contact sheet " + o_.contactSheet + ": " +
                                       FfmpegMissingText() + "; give a .png name instead");
    // Two outputs under one name would overwrite each other.
    std::vector<std::pair<std::string, std::string>> files;
    // Folder and numbered outputs name many files rather than one, so they take no part in the
    // comparison.
    if (!o_.out.empty() && plan_.kind != OutputPlan::Kind::Folder && plan_.kind != OutputPlan::Kind::Numbered)
        files.emplace_back("--out", o_.out);
    if (!o_.contactSheet.empty()) files.emplace_back("--contact-sheet", o_.contactSheet);
    if (!o_.savePreset.empty()) files.emplace_back("--save-preset", o_.savePreset);
    // Paths are compared after lexically_normal, which folds "a/./b.png" into "a/b.png" but does
    // not follow links.
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j)
            if (std::filesystem::path(files[i].second).lexically_normal() ==
                std::filesystem::path(files[j].second).lexically_normal())
                return Fail(kExitBadInput, files[i].first + " and " + files[j].first +
                                               " name the same file " + files[j].second);
    return true;
}

bool RenderJob::LoadPlugin() {
    std::string error;
    if (!LoadPluginFile(host_, o_.plugin, error)) return Fail(kExitPluginFailure, error);
    // The input decides the size later; the plugin's display names are known
    // only from an instance, and parameters are checked before any input.
    const uint32_t w = o_.width ? o_.width : 64u, h = o_.height ? o_.height : 36u;
    // Until OpenSource knows the size, the instance is made at the given size or at 64x36;
    // StartPlugin resizes it later.
    if (!host_.Instantiate({0, 0, w, h}, error)) return Fail(kExitPluginFailure, error);
    return true;
}

bool RenderJob::ResolveParameters() {
    std::string error;
    // Both the start values and the automated changes are checked against the plugin's parameters
    // before any input is opened.
    if (!ResolveStartValues(o_, host_.Description(), values_, error)) return Fail(kExitBadInput, error);
    if (!automation_.Resolve(o_.paramChanges, host_.Description().parameters, error))
        return Fail(kExitBadInput, error);
    return true;
}

bool RenderJob::OpenSource() {
    std::string error;
    InputSettings in;
    in.inputName = o_.input;
    in.width = int(o_.width);
    in.height = int(o_.height);
    in.fps = o_.fpsGiven ? o_.fps : 0.0;
    in.seed = o_.seed;
    in.edgeNoise = float(o_.edgeNoise);
    in.startNumber = o_.startNumber;
    source_ = OpenInput(in, error);
    if (!source_) return Fail(kExitBadInput, error);
    // An explicit frame rate, width or height wins over the input's own.
    fps_ = o_.fpsGiven ? o_.fps : source_->Fps();
    width_ = o_.width ? o_.width : uint32_t(source_->Width());
    height_ = o_.height ? o_.height : uint32_t(source_->Height());
    // Side-by-side comparison doubles the output width; the plugin still renders at width_.
    outWidth_ = int(width_) * (o_.compare == RenderOptions::Compare::Side ? 2 : 1);

    // How many frames: as asked, else all of the footage, else one.
    frames_ = o_.frames;
    // For example, --duration 2.5 at 30 fps gives 75 frames; never fewer than one.
    if (frames_ == 0 && o_.duration > 0) frames_ = std::max(1, int(std::lround(o_.duration * fps_)));
    // Worked out before frames_ is filled from the frame count: with no known count but an
    // estimate, the render runs until the footage ends, and expected_ takes the estimate for the
    // progress bar and the contact sheet.
    untilFootageEnds_ = frames_ == 0 && source_->FrameCount() == -1 && source_->EstimatedFrames() != -1;
    if (frames_ == 0) frames_ = source_->FrameCount() > 0 ? source_->FrameCount() : 1;
    if (untilFootageEnds_) frames_ = std::numeric_limits<int>::max();
    expected_ = untilFootageEnds_ ? source_->EstimatedFrames() : frames_;
    // With neither --out nor a contact sheet no frame is rendered, but StartPlugin still runs so
    // --save-preset can record the values.
    if (o_.out.empty() && o_.contactSheet.empty()) frames_ = 0; // only --save-preset
    return true;
}

bool RenderJob::CheckOutputs() {
    std::string error;
    settings_.width = outWidth_;
    settings_.height = int(height_);
    settings_.fps = fps_;
    settings_.background = o_.background;
    settings_.backgroundGiven = o_.backgroundGiven;
    settings_.codec = o_.codec;
    // A negative start number counts as none given; numbering starts at 0.
    settings_.startNumber = o_.startNumber >= 0 ? o_.startNumber : 0;
    // -1 tells the writers the frame count is not known.
    settings_.frames = untilFootageEnds_ ? -1 : frames_;

    // Nothing the render reads is written over or cleaned up.
    std::vector<std::string> inputs = source_->Files();
    inputs.insert(inputs.end(), o_.presets.begin(), o_.presets.end());
    inputs.push_back(o_.plugin);
    struct Named {
        const char* option;
        OutputPlan plan;
    };
    std::vector<Named> outputs;
    if (!o_.out.empty()) outputs.push_back({"--out", plan_});
    for (const auto& [option, path] :
         {std::pair<const char*, std::string>{"--contact-sheet", o_.contactSheet},
          std::pair<const char*, std::string>{"--save-preset", o_.savePreset}}) {
        if (path.empty()) continue;
        OutputPlan file;
        file.kind = OutputPlan::Kind::Still;
        file.path = path;
        outputs.push_back({option, file});
    }
    for (const Named& output : outputs)
        if (!CheckSparesInputs(output.plan, output.option, inputs, error)) return Fail(kExitBadInput, error);

    if (!o_.out.empty() && !CheckOutput(plan_, settings_, o_.overwrite, error))
        return Fail(kExitBadInput, error);
    if (!o_.contactSheet.empty() && !CheckNewFile(o_.contactSheet, o_.overwrite, "contact sheet", error))
        return Fail(kExitBadInput, error);
    if (!o_.savePreset.empty() && !CheckNewFile(o_.savePreset, o_.overwrite, "preset", error))
        return Fail(kExitBadInput, error);

    // One writer per output; taking the lock also shows its folder can be written.
    for (const Named& output : outputs) {
        // The locks stay in locks_ until Finish clears them, after outputs are closed or removed.
        auto lock = std::make_unique<OutputLock>();
        if (!lock->Take(output.plan.path, error)) return Fail(kExitBadInput, error);
        locks_.push_back(std::move(lock));
    }
    std::error_code ec;
    // Writability is probed here only for a folder that already exists.
    if (!o_.out.empty() && plan_.kind == OutputPlan::Kind::Folder &&
        std::filesystem::is_directory(o_.out, ec) && !ProbeFolderWritable(o_.out, error))
        return Fail(kExitBadInput, error);
    const std::string padding = o_.out.empty() ? std::string() : PaddingNote(plan_, settings_);
    if (!padding.empty()) Warn(padding);
    return true;
}

bool RenderJob::Apply(uint32_t index, float value) {
    // On refusal the message names the parameter by its display name.
    if (host_.SetParameter(index, value) == FF_SUCCESS) return true;
    return Fail(kExitPluginFailure,
                "plugin refused the value of parameter " + host_.Description().parameters[index].displayName);
}

bool RenderJob::StartPlugin() {
    std::string error;
    const FFGLViewportStruct viewport{0, 0, width_, height_};
    // Resize is tried first; if it fails a new instance of the right size is made, and only that
    // error is reported. Values are applied after this, so a new instance gets them too.
    if (host_.Viewport().width != width_ || host_.Viewport().height != height_) {
        // A plugin that refuses RESIZE gets a new instance of the right size.
        if (!host_.Resize(viewport, error) && !host_.Instantiate(viewport, error))
            return Fail(kExitPluginFailure, error);
    }
    for (const auto& [index, value] : values_)
        if (!Apply(index, value)) return false;
    // Read back after applying, so a saved preset holds what the plugin actually took, in
    // CurrentValues' text form.
    if (!o_.savePreset.empty()) usedValues_ = CurrentValues(host_);
    pluginId_ = PluginIdText(host_.Description());
    return true;
}

bool RenderJob::OpenOutputs() {
    std::string error;
    if (!o_.out.empty()) {
        output_ = OpenOutput(plan_, settings_, error);
        if (!output_) return Fail(kExitBadInput, error);
    }
    if (!o_.contactSheet.empty()) {
        ContactSheetLayout layout;
        layout.cells = o_.sheetCells;
        layout.columns = o_.sheetColumns;
        layout.cellWidth = o_.sheetCellWidth;
        // Footage of unknown length: one cell a second.
        const int total = expected_ > 0 ? expected_ : o_.sheetCells * int(std::ceil(fps_));
        sheet_ = std::make_unique<ContactSheet>(layout, total, outWidth_, int(height_), o_.background);
    }
    return true;
}

bool RenderJob::RenderFrames() {
    std::string error;
    // A plugin with no inputs gets no texture, though the input is still read and fitted each
    // frame.
    const bool wantsInput = host_.Description().maxInputs > 0;
    const bool comparing = o_.compare != RenderOptions::Compare::None;
    ProgressBar progress(err_, !o_.quiet && ProgressBar::IsTerminal(err_), expected_);
    InputTexture texture;
    Image raw, picture;
    bool ok = true;
    bool held = false;   // the footage ended and its last frame is held
    int sourceIndex = 0; // the frame of the footage, back at 0 after each loop
    for (int frame = 0; ok && frame < frames_; ++frame) {
        if (StopRequested()) break;
        const double t = FrameTime(frame, fps_, o_.timeOffset);
        bool ended = false;
        if (!source_->Next(sourceIndex, t, raw, ended, error)) {
            ok = Fail(kExitBadInput, error);
            break;
        }
        // When the length is known only as an estimate, the end of the footage is the end of the
        // render.
        if (ended && untilFootageEnds_) break;
        // sourceIndex > 0 keeps an input that ended before giving any frame from being restarted
        // again and again; after a restart, ended is set again from the first frame.
        if (ended && o_.loop && sourceIndex > 0) {
            sourceIndex = 0;
            if (!source_->Restart(error) || !source_->Next(sourceIndex, t, raw, ended, error)) {
                ok = Fail(kExitBadInput, error.empty() ? "cannot start the input again" : error);
                break;
            }
        }
        // Warned once, after clearing the progress line so the message starts on a clean line. For
        // example, 90 frames of footage in a 120-frame render end at frame 90, leaving 30 held.
        if (ended && !held) {
            held = true;
            progress.Clear();
            Warn("the input ends after " + std::to_string(sourceIndex) + " frame" +
                 (sourceIndex == 1 ? "" : "s") + "; its last frame is held for the remaining " +
                 std::to_string(frames_ - frame) + " (add --loop to repeat the input)");
        }
        // sourceIndex counts the footage frames received since the last restart.
        if (!ended) ++sourceIndex;
        if (frame == 0 && wantsInput) WarnIfAlphaKeyOnOpaqueInput(host_, raw, err_);
        // A held frame keeps the picture fitted last; raw is fitted only for a new frame or when
        // nothing has been fitted yet.
        if (!ended || picture.rgba.empty()) picture = FitPicture(raw, int(width_), int(height_), o_.fit);
        // A new picture each frame; the texture is re-created only when its size changes.
        if (texture.handle == 0 || texture.width != uint32_t(picture.width) ||
            texture.height != uint32_t(picture.height)) {
            // Created on the first frame and whenever the fitted size changes; otherwise the
            // texture is updated only for a new frame, since a held frame's picture is already in
            // it.
            texture.Release();
            if (!texture.Create(picture, 0, 0, error)) {
                ok = Fail(kExitPluginFailure, error);
                break;
            }
        } else if (!ended && !texture.Update(picture, error)) {
            ok = Fail(kExitPluginFailure, error);
            break;
        }
        // Due changes are applied before SetTime; ok && Apply stops applying after the first
        // refusal.
        for (const ParamChange& change : automation_.Due(t))
            ok = ok && Apply(change.index, change.value);
        if (!ok) break;
        host_.SetTime(t);
        host_.SetBeatInfo(float(o_.bpm), BarPhase(t, o_.bpm));
        std::vector<const InputTexture*> inputs;
        if (wantsInput) inputs.push_back(&texture);
        if (!host_.ProcessFrame(inputs, error)) {
            ok = Fail(kExitPluginFailure, error + " at frame " + std::to_string(frame));
            break;
        }
        // The comparison uses the fitted picture the plugin was given, not the raw input.
        const Image image = comparing ? Compare(o_.compare, picture, host_.ReadFrame8()) : host_.ReadFrame8();
        if (output_ && !output_->Write(frame, image, error)) {
            // A write cut short by a stop request is the stop, not a failure.
            if (!StopRequested()) ok = Fail(kExitBadInput, error);
            break;
        }
        if (sheet_ && sheet_->Wants(frame)) sheet_->Add(frame, t, image);
        // done_ counts frames fully processed and written, for the progress line and the stop
        // message.
        ++done_;
        progress.Update(done_);
    }
    // On a stop the line is wiped; the final line is drawn only after a complete, successful run.
    stopped_ = StopRequested();
    if (stopped_) progress.Clear();
    if (ok && !stopped_) progress.Finish(done_);
    // Released here, before Finish unloads the plugin.
    texture.Release();
    return ok;
}

int RenderJob::Finish() {
    std::string error;
    // Unloaded first so violations from deinstantiation and DEINITIALISE are in the report below.
    host_.Unload();
    // Stopping before the end of the footage is not a failure of the reader.
    if (code_ == kExitOk && source_ && !source_->Close(error)) Fail(kExitBadInput, error);
    if (stopped_ || StopRequested()) {
        // Unfinished files are removed with their outputs; nothing partial keeps a final name.
        output_.reset();
        const bool frames = !o_.out.empty() && (plan_.kind == OutputPlan::Kind::Folder ||
                                                plan_.kind == OutputPlan::Kind::Numbered);
        const std::string kept = frames && done_ > 0 ? "; the " + std::to_string(done_) + " PNG frame" +
                                                           (done_ == 1 ? "" : "s") + " written from " +
                                                           plan_.FrameName(settings_.startNumber) +
                                                           " on are an incomplete render"
                                                     : std::string();
        std::fprintf(err_,
                     "ffgl-render: interrupted by signal %d after %d frame%s; unfinished files removed%s\n",
                     StopSignal(), done_, done_ == 1 ? "" : "s", kept.c_str());
        locks_.clear();
        // The usual exit status for a process ended by a signal: 128 plus its number, e.g. 130 for
        // SIGINT.
        return 128 + StopSignal();
    }
    if (code_ == kExitOk && source_) {
        const std::string warning = source_->Warning();
        if (!warning.empty()) Warn(warning);
    }
    // Each closing step runs only while code_ is still kExitOk, so the code of the first failure
    // is the one returned.
    if (output_ && code_ == kExitOk && !output_->Close(error)) Fail(kExitBadInput, error);
    output_.reset();
    if (code_ == kExitOk && sheet_) {
        // PNG goes through a temporary file; JPEG goes to SaveJpeg, for which CheckNames already
        // required ffmpeg.
        const bool ok = sheetExt_ == "png" ? SaveSheetPng(*sheet_, o_.contactSheet, error)
                                           : SaveJpeg(o_.contactSheet, sheet_->Compose(), error);
        if (!ok) Fail(kExitBadInput, error);
    }
    if (code_ == kExitOk && !o_.savePreset.empty() &&
        !WriteFileAtomically(o_.savePreset, FormatPreset(usedValues_, PresetFormat(o_.savePreset), pluginId_),
                             error))
        Fail(kExitBadInput, error);
    // GL state violations turn a success into kExitGlStateViolation but never replace an earlier
    // failure code.
    if (ReportViolations(host_, err_) && code_ == kExitOk) code_ = kExitGlStateViolation;
    locks_.clear();
    return code_;
}

int RenderJob::Run() {
    // From here on a stop signal ends the render through Finish(), which cleans up.
    InstallStopHandlers();
    bool ready = true;
    // Each step runs only if every earlier one succeeded and no stop was requested; Fail inside a
    // step has already set code_, so the loop only needs the bool.
    for (bool (RenderJob::*step)() :
         {&RenderJob::CheckNames, &RenderJob::LoadPlugin, &RenderJob::ResolveParameters,
          &RenderJob::OpenSource, &RenderJob::CheckOutputs, &RenderJob::StartPlugin, &RenderJob::OpenOutputs})
        ready = ready && !StopRequested() && (this->*step)();
    // The result is not needed here: a failure is already recorded in code_.
    if (ready) RenderFrames();
    // A step that failed before the frame loop still ends the plugin and
    // reports what it did to the GL state.
    return Finish();
}

int RunRender(const RenderOptions& o, std::FILE* out, std::FILE* err) {
    // --list-params only loads, lists and unloads the plugin; no input or output is touched.
    if (o.listParams) return ListParams(o, out, err);
    RenderJob job(o, out, err);
    return job.Run();
}

} // namespace ffglhost
