#include "RenderLoop.h"

#include "ImageIO.h"
#include "ParameterText.h"
#include "PluginHost.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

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
    Image input;
    if (!LoadPng(o.input, input, error)) return Fail(err, kExitBadInput, error);
    Premultiply(input);
    const uint32_t width = o.width ? o.width : uint32_t(input.width);
    const uint32_t height = o.height ? o.height : uint32_t(input.height);

    std::error_code ec;
    std::filesystem::create_directories(o.outDir, ec);
    if (!std::filesystem::is_directory(o.outDir, ec))
        return Fail(err, kExitBadInput, "cannot create output folder " + o.outDir);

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

    InputTexture texture;
    if (!texture.Create(input, 0, 0, error)) return Fail(err, kExitPluginFailure, error);
    std::vector<const InputTexture*> inputs;
    if (host.Description().maxInputs > 0) inputs.push_back(&texture);

    int code = kExitOk;
    for (const auto& [index, value] : values) {
        if (host.SetParameter(index, value) != FF_SUCCESS) {
            code = Fail(err, kExitPluginFailure,
                        "plugin refused the value of parameter " + host.Description().parameters[index].name);
            break;
        }
    }
    for (int frame = 0; code == kExitOk && frame < o.frames; ++frame) {
        const double t = FrameTime(frame, o.fps, o.timeOffset);
        host.SetTime(t);
        host.SetBeatInfo(float(o.bpm), BarPhase(t, o.bpm));
        if (!host.ProcessFrame(inputs, error)) {
            code = Fail(err, kExitPluginFailure, error + " at frame " + std::to_string(frame));
            break;
        }
        Image image = host.ReadFrame8();
        Unpremultiply(image);
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.png", frame);
        if (!SavePng((std::filesystem::path(o.outDir) / name).string(), image, error))
            code = Fail(err, kExitBadInput, error);
    }
    texture.Release();
    host.Unload();
    if (ReportViolations(host, err) && code == kExitOk) code = kExitGlStateViolation;
    return code;
}

} // namespace ffglhost
