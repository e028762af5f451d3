// Video files through the ffmpeg program: decoding any file ffmpeg reads to
// straight-alpha RGBA frames (alpha kept when the file has it), and encoding
// opaque RGBA frames to a video file chosen by its extension.
#pragma once

#include "FfmpegPipe.h"
#include "ImageIO.h"

#include <string>

namespace ffglhost {

// True for names ffgl-render writes as video (.mp4 .mov .mkv .m4v .webm .avi .gif).
bool IsVideoFileName(const std::string& path);

struct VideoInfo {
    int width = 0, height = 0;
    double fps = 0;      // 0 when the file does not say
    double duration = 0; // seconds; 0 when unknown
    std::string codec;
    bool alphaTagged = false; // VP8/VP9 with a side alpha channel
};

// Frames decoded at `fps` (ffmpeg drops or repeats frames to match).
class VideoReader {
  public:
    bool Open(const std::string& path, double fps, std::string& error);
    const VideoInfo& Info() const { return info_; }
    // Next frame, straight alpha. At the end returns false with `end` set.
    bool Read(Image& frame, bool& end, std::string& error);
    bool Close(std::string& error) { return child_.Finish(error); }

  private:
    VideoInfo info_;
    std::string path_;
    ChildProcess child_;
};

class VideoWriter {
  public:
    bool Open(const std::string& path, int width, int height, double fps, std::string& error);
    // An opaque frame (alpha ignored) of the opened size.
    bool Write(const Image& frame, std::string& error);
    // Ends the stream and checks that ffmpeg finished the file.
    bool Close(std::string& error);

  private:
    int width_ = 0, height_ = 0;
    std::string path_;
    ChildProcess child_;
};

// Asks ffprobe (from the ffmpeg package) about the first video stream.
bool ProbeVideo(const std::string& path, VideoInfo& info, std::string& error);

} // namespace ffglhost
