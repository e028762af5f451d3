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
    long long frames = 0;     // frame count the header announces; 0 when it says none
    std::string pixelFormat;
};

// How a video is encoded: the ffmpeg encoder and its options.
struct VideoEncoding {
    std::string name;                 // h264, prores, qtrle, vp9, mpeg4, gif
    bool alpha = false;               // frames go in straight alpha and stay transparent
    bool evenSize = false;            // odd sizes are padded by one row or column
    std::vector<std::string> options; // ffmpeg arguments after the input
};

// The encoding for `path` by its extension, `codec` (empty: the extension's
// default) and whether alpha must be kept. Alpha-keeping choices: ProRes 4444
// (default) or QuickTime Animation (qtrle) in .mov/.mkv, VP9 with alpha in
// .webm/.mkv. False with one line when the codec is unknown, does not fit
// the container, or cannot keep alpha.
bool ChooseEncoding(const std::string& path, const std::string& codec, bool alpha, VideoEncoding& encoding,
                    std::string& error);

// Frames decoded at `fps` (ffmpeg drops or repeats frames to match).
class VideoReader {
  public:
    bool Open(const std::string& path, double fps, std::string& error);
    const VideoInfo& Info() const { return info_; }
    // Next frame, straight alpha. At the end returns false with `end` set.
    bool Read(Image& frame, bool& end, std::string& error);
    bool Close(std::string& error) { return child_.Finish(error); }
    // Stops reading before the end: ffmpeg is ended and its complaint about
    // the closed pipe is not an error.
    void Stop() { child_.Stop(); }
    // Lines ffmpeg wrote about the file so far: decode errors it concealed
    // (a damaged file still gives frames, some of them garbage).
    int ErrorLines() const;

  private:
    VideoInfo info_;
    std::string path_;
    ChildProcess child_;
};

// Writes a video under a temporary name beside `path`; Close() renames it
// into place once ffmpeg has finished it, Abort() (and a failure) removes it.
class VideoWriter {
  public:
    ~VideoWriter() { Abort(); }
    bool Open(const std::string& path, int width, int height, double fps, const VideoEncoding& encoding,
              std::string& error);
    // A frame of the opened size: straight alpha for an alpha encoding,
    // else opaque (alpha ignored).
    bool Write(const Image& frame, std::string& error);
    // Ends the stream, checks that ffmpeg finished the file, moves it into place.
    bool Close(std::string& error);
    // Ends ffmpeg and removes the unfinished file.
    void Abort();

  private:
    int width_ = 0, height_ = 0;
    std::string path_, temporary_;
    ChildProcess child_;
};

// One opaque picture as a JPEG file (through ffmpeg), written atomically.
bool SaveJpeg(const std::string& path, const Image& opaque, std::string& error);

// Asks ffprobe (from the ffmpeg package) about the first video stream.
bool ProbeVideo(const std::string& path, VideoInfo& info, std::string& error);

} // namespace ffglhost
