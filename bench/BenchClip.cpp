/*
 * Builds the benchmark clip frames and drives one plugin instance through the headless host with
 * them. Start loads and instantiates the plugin and creates the input texture from frame 0. Upload
 * replaces that texture with a later frame, Process sets the host time and beat for that frame and
 * renders, and Stop releases the texture before unloading. Compare reduces two RGBA8 images to
 * their worst channel gap and the count of pixels over a tolerance.
 */
#include "BenchClip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace bench {

ffglhost::Image ClipFrame(int width, int height, int frame) {
    ffglhost::DancerSettings settings;
    settings.width = width;
    settings.height = height;
    settings.edgeNoise = 0.3f; // a keyer's flicker along the outline
    return ffglhost::RenderDancer(settings, ClipTime(frame));
}

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

ffglhost::PluginHost::Options ClipRun::Options() {
    ffglhost::PluginHost::Options options;
    options.checkGlState = false;
    options.hostClock = true; // `time` follows the clip: renders repeat exactly
    return options;
}

bool ClipRun::Start(const std::string& plugin, int width, int height, std::string& error) {
    width_ = width;
    height_ = height;
    if (!host_.Load(plugin, error) || !host_.Instantiate({0, 0, uint32_t(width), uint32_t(height)}, error))
        return false;
    return input_.Create(ClipFrame(width, height, 0), 0, 0, error);
}

bool ClipRun::SetParameters(const std::vector<std::pair<std::string, float>>& values, std::string& error) {
    for (const auto& [name, value] : values) {
        bool found = false;
        // Every parameter with a matching name is set, not just the first; a name fails only when
        // none matches.
        for (const ffglhost::ParameterInfo& p : host_.Description().parameters)
            if (p.name == name) {
                host_.SetParameter(p.index, value);
                found = true;
            }
        if (!found) {
            error = "no parameter " + name;
            return false;
        }
    }
    return true;
}

bool ClipRun::Upload(int frame, std::string& error) {
    return input_.Update(ClipFrame(width_, height_, frame), error);
}

bool ClipRun::Process(int frame, std::string& error) {
    const double t = ClipTime(frame);
    host_.SetTime(t);
    // The beat phase is t/2 wrapped to [0,1): frame 3 gives t = 2.6 and a phase of 0.3.
    host_.SetBeatInfo(120.0f, float(std::fmod(t * 0.5, 1.0)));
    return host_.ProcessFrame({&input_}, error);
}

void ClipRun::Stop() {
    // Returning early makes Stop harmless after a failed Start or a second Stop, which the
    // destructor relies on.
    if (!host_.IsLoaded())
        return;
    input_.Release();
    host_.Unload();
}

ImageDifference Compare(const ffglhost::Image& a, const ffglhost::Image& b, int tolerance) {
    ImageDifference d;
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) {
        d.sizeMismatch = true;
        return d;
    }
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        int worst = 0;
        // A pixel's score is its largest channel gap: (10,20,30,255) against (12,20,25,255) scores
        // 5, which counts above a tolerance of 4.
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])));
        d.maxChannel = std::max(d.maxChannel, worst);
        if (worst > tolerance)
            ++d.pixelsAbove;
    }
    return d;
}

} // namespace bench
