/*
 * Wraps the ffmpeg program as a live camera input. OpenCamera accepts only "cam:" names that point
 * under /dev/. It then builds a CameraSource, whose Open starts ffmpeg writing scaled raw RGBA
 * frames to a pipe and reads one frame right away. Next hands out that stored frame first and then
 * reads each later frame straight from the pipe. Read turns any failed read into one message
 * naming the device, and Close stops the child.
 */
#include "CameraInput.h"

#include "FfmpegPipe.h"

#include <utility>

namespace ffglview {

namespace {

using ffglhost::Image;

class CameraSource : public ffglhost::FrameSource {
  public:
    bool Open(const std::string& device, int width, int height, std::string& error) {
        device_ = device;
        width_ = width;
        height_ = height;
        const std::string ffmpeg = ffglhost::FindProgram("ffmpeg");
        if (ffmpeg.empty()) {
            error = "cannot read camera " + device + ": " + ffglhost::FfmpegMissingText();
            return false;
        }
        const std::vector<std::string> argv = {
            ffmpeg,      "-nostdin", "-hide_banner",
            "-loglevel", "error",    "-f",
            "v4l2",      "-i",       device,
            "-an",       "-vf",      "scale=" + std::to_string(width) + ":" + std::to_string(height),
            "-f",        "rawvideo", "-pix_fmt",
            "rgba",      "pipe:1"};
        if (!child_.Start(argv, ffglhost::ChildProcess::Direction::ReadOutput, error)) {
            error = "cannot read camera " + device + ": " + error;
            return false;
        }
        // The frame read here is kept in first_ so the first call to Next can return it without a
        // second read.
        return Read(first_, error);
    }
    int FrameCount() const override { return -1; } // live, no end
    int EstimatedFrames() const override { return -1; }
    bool Next(int, double, Image& frame, bool& ended, std::string& error) override {
        ended = false;
        if (!first_.rgba.empty()) {
            frame = std::move(first_);
            // A moved-from vector is not sure to be empty, so resetting first_ makes the check
            // above fail on every later call, and all further frames come from ffmpeg.
            first_ = Image();
            return true;
        }
        return Read(frame, error);
    }
    bool Close(std::string&) override {
        child_.Stop(); // a camera is always stopped before its end
        return true;
    }

  private:
    bool Read(Image& frame, std::string& error) {
        frame.width = width_;
        frame.height = height_;
        // A frame is width × height × 4 bytes of RGBA. For example, 640x480 gives 1228800 bytes,
        // the exact size that ffmpeg's scale filter and rawvideo output write per frame.
        frame.rgba.resize(size_t(width_) * size_t(height_) * 4);
        bool eof = false;
        if (child_.ReadExact(frame.rgba.data(), frame.rgba.size(), eof, error)) return true;
        std::string finish;
        // After a failed read, the child's own failure text from Finish takes priority. If Finish
        // succeeded and the pipe ended, the message says no frame came. Otherwise the error from
        // ReadExact is kept.
        const bool ok = child_.Finish(finish);
        error = "cannot read camera " + device_ + ": " +
                (!ok   ? finish
                 : eof ? std::string("ffmpeg ended without a frame")
                       : error);
        return false;
    }

    std::string device_;
    ffglhost::ChildProcess child_;
    Image first_;
};

} // namespace

bool IsCameraName(const std::string& name) {
    return name.rfind("cam:", 0) == 0;
}

std::unique_ptr<ffglhost::FrameSource> OpenCamera(const std::string& name, int width, int height,
                                                  std::string& error) {
    // Drops the first four characters, the "cam:" prefix that IsCameraName tests for.
    const std::string device = name.substr(4);
    // A device node only: the name goes to ffmpeg as its input, where other
    // text could name a file, a URL or a protocol.
    if (device.rfind("/dev/", 0) != 0 || device.find("..") != std::string::npos) {
        error = "bad camera '" + name + "': expected cam:/dev/videoN";
        return nullptr;
    }
    auto source = std::make_unique<CameraSource>();
    if (!source->Open(device, width, height, error)) return nullptr;
    return source;
}

} // namespace ffglview
