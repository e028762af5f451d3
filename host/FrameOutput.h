// Where rendered frames go (see OutputFiles.h for what a name means): PNG
// frames in a folder or by a numbered pattern, one PNG still, or a video file
// through ffmpeg. PNGs keep straight alpha unless a background is given;
// video is composited over the background (black unless given) except with
// `--background none` in a codec that keeps alpha; the codec alone never
// makes a video transparent.
#pragma once

#include "Background.h"
#include "ImageIO.h"
#include "OutputFiles.h"

#include <memory>
#include <string>

namespace ffglhost {

class FrameOutput {
  public:
    virtual ~FrameOutput() = default; // an output not closed leaves no file under its final name
    // Frame `index` of the render, premultiplied as the plugin drew it.
    virtual bool Write(int index, const Image& premultiplied, std::string& error) = 0;
    // Finishes the output (a video's file is complete and in place only after this).
    virtual bool Close(std::string& error) = 0;
    // What to tell the user where the output is.
    virtual std::string Describe() const = 0;
};

struct OutputSettings {
    int width = 0, height = 0;
    double fps = 30;
    Background background;
    bool backgroundGiven = false;
    std::string codec;   // empty: by extension
    int startNumber = 0; // number of the first frame of numbered PNGs
    int frames = 0;      // frames to be rendered; -1 unknown (until footage ends)
};

// Checks everything about the output that can be checked before rendering
// (kind, codec and alpha, folders, overwriting) without changing anything.
bool CheckOutput(const OutputPlan& plan, const OutputSettings& settings, bool overwrite, std::string& error);

// What to tell the user when the encoder pads an odd size to an even one
// ("17x17 is padded to 18x18"); empty when nothing is padded.
std::string PaddingNote(const OutputPlan& plan, const OutputSettings& settings);

// Opens the output (creates the folder, removes replaced frames, starts
// ffmpeg). Call CheckOutput first.
std::unique_ptr<FrameOutput> OpenOutput(const OutputPlan& plan, const OutputSettings& settings,
                                        std::string& error);

} // namespace ffglhost
