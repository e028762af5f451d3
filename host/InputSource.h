// Where ffgl-render's input frames come from, chosen by the --input text:
//   demo:dancer        the built-in dancer with alpha (DemoDancer.h)
//   demo:dancer-luma   the same dancer, opaque on a dark backdrop
//   NAME.png           one still picture, every frame
//   frames/%05d.png    a numbered PNG sequence (printf-style %d or %0Nd;
//                      numbering starts at --start-number, else at the
//                      lowest number found in the folder)
//   anything else      a video file decoded by the ffmpeg program
// Every source hands out premultiplied RGBA8 frames of one fixed size, which
// may differ from the output size (the plugin samples it by uv, as in hosts).
#pragma once

#include "ImageIO.h"

#include <memory>
#include <string>
#include <vector>

namespace ffglhost {

struct InputSettings {
    std::string inputName = "demo:dancer";
    int width = 0, height = 0; // output size when known (the dancer's size); 0: 640x360 for the dancer
    double fps = 0;            // footage is resampled to this rate; 0: a video's own rate (else 30)
    uint32_t seed = 1;
    float edgeNoise = 0;
    int startNumber = -1; // first number of a sequence; -1: the lowest that exists
};

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The frame rate the source delivers (the requested one, or a video's own).
    double Fps() const { return fps_; }
    // Frames the footage holds; 0 for a still, -1 when unbounded (the dancer)
    // or unknown (video).
    virtual int FrameCount() const = 0;
    // Best guess of the frame count for progress and contact sheets; -1 unknown.
    virtual int EstimatedFrames() const { return FrameCount(); }
    // Frame `index` (called with 0, 1, 2, ... in order) at host time
    // `seconds`. Past the end of footage, `ended` is set and `frame` keeps
    // the last picture.
    virtual bool Next(int index, double seconds, Image& frame, bool& ended, std::string& error) = 0;
    // Checks the footage reader finished cleanly. Stopping before the end
    // of the footage is not an error.
    virtual bool Close(std::string& error) {
        (void)error;
        return true;
    }
    // A note for the user once reading has ended, e.g. fewer frames than
    // the file announced; empty when there is nothing to say.
    virtual std::string Warning() const { return {}; }
    // Starts the footage again from its first frame (for --loop); the next
    // call of Next() is given index 0.
    virtual bool Restart(std::string& error) {
        (void)error;
        return true;
    }
    // The files the source reads (none for the demo dancer).
    virtual std::vector<std::string> Files() const { return {}; }

  protected:
    int width_ = 0, height_ = 0;
    double fps_ = 30;
};

// Splits "dir/f_%04d.png" into prefix, digits (0 for plain %d) and suffix;
// false when the text holds no such field or more than one. "%%" is a '%'.
bool ParseSequencePattern(const std::string& pattern, std::string& prefix, int& digits, std::string& suffix);
std::string SequenceFileName(const std::string& prefix, int digits, const std::string& suffix, int number);

// Opens the input; false with one line in `error` (missing file, not a PNG,
// no frames, ffmpeg missing, unknown demo).
std::unique_ptr<FrameSource> OpenInput(const InputSettings& settings, std::string& error);

} // namespace ffglhost
