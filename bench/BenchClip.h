// What the benchmark commands share: the benchmark clip (the demo dancer
// moving through the frame, default parameters), a process CPU clock and the
// plugin driven through the headless host.
#pragma once

#include "DemoDancer.h"
#include "PluginHost.h"

#include <string>
#include <utility>
#include <vector>

namespace bench {

// The clip starts while the dancer walks, so the motion fields carry real
// velocities; frames are 1/30 s apart.
constexpr double kClipStart = 2.5;
constexpr double kClipStep = 1.0 / 30.0;

inline double ClipTime(int frame) {
    return kClipStart + frame * kClipStep;
}

// Premultiplied RGBA8 frame `frame` of the clip (top row first).
ffglhost::Image ClipFrame(int width, int height, int frame);

// CPU seconds of the whole process (all threads, the rasteriser's included).
double ProcessCpuSeconds();

// One instance of a plugin library through the headless host, fed with the
// clip at a fixed size. The GL state check is off: it would be measured too.
class ClipRun {
  public:
    bool Start(const std::string& plugin, int width, int height, std::string& error);
    // Sets parameters by name (as the host would by index).
    bool SetParameters(const std::vector<std::pair<std::string, float>>& values, std::string& error);
    // Uploads clip frame `frame` (outside any measurement).
    bool Upload(int frame, std::string& error);
    // Host time, beat and PROCESS_OPENGL for clip frame `frame`.
    bool Process(int frame, std::string& error);
    ffglhost::Image Read() const { return host_.ReadFrame8(); }
    unsigned HostFramebuffer() const { return host_.Framebuffer().fbo; }
    void Stop();
    ~ClipRun() { Stop(); }

  private:
    ffglhost::PluginHost host_{Options()};
    ffglhost::InputTexture input_;
    int width_ = 0, height_ = 0;
    static ffglhost::PluginHost::Options Options();
};

// Largest difference of any channel between two equal-size images, and how
// many pixels differ by more than `tolerance` in some channel.
struct ImageDifference {
    int maxChannel = 0;
    long pixelsAbove = 0;
    bool sizeMismatch = false;
};
ImageDifference Compare(const ffglhost::Image& a, const ffglhost::Image& b, int tolerance);

} // namespace bench
