// Where rendered frames go: PNG files in a folder (straight alpha, or opaque
// over a chosen background) or a video file through ffmpeg (always opaque:
// composited over the background, black unless chosen).
#pragma once

#include "Background.h"
#include "ImageIO.h"

#include <memory>
#include <string>

namespace ffglhost {

class FrameOutput {
  public:
    virtual ~FrameOutput() = default;
    // Frame `index` of the render, premultiplied as the plugin drew it.
    virtual bool Write(int index, const Image& premultiplied, std::string& error) = 0;
    // Finishes the output (a video's file is complete only after this).
    virtual bool Close(std::string& error) = 0;
    // What to tell the user where the output is.
    virtual std::string Describe() const = 0;
};

// A video when `path` has a video extension, else a folder (created). False
// with one line: folder not creatable, ffmpeg missing or failing to start.
std::unique_ptr<FrameOutput> OpenOutput(const std::string& path, int width, int height, double fps,
                                        const Background& background, bool backgroundGiven, std::string& error);

} // namespace ffglhost
