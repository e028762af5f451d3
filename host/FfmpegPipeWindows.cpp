// Windows build of the child-process layer: ffgl-render on Windows reads and
// writes PNG only. Video files go through ffmpeg child processes, which this
// build does not start; every entry point reports that plainly, so a video
// input or output fails with a clear message instead of a wrong result.
#include "FfmpegPipe.h"

namespace ffglhost {

namespace {
const char kNoVideo[] =
    "video files are not supported by the Windows build of ffgl-render (use PNG images, a numbered PNG "
    "sequence or PNG frames)";
}

std::string FindProgram(const std::string&) {
    return std::string();
}

std::string FfmpegMissingText() {
    return kNoVideo;
}

ChildProcess::~ChildProcess() = default;

bool ChildProcess::Start(const std::vector<std::string>&, Direction, std::string& error) {
    error = kNoVideo;
    return false;
}

bool ChildProcess::ReadExact(void*, size_t, bool& eof, std::string& error) {
    eof = false;
    error = kNoVideo;
    return false;
}

bool ChildProcess::WriteAll(const void*, size_t, std::string& error) {
    error = kNoVideo;
    return false;
}

bool ChildProcess::Finish(std::string&) {
    return true;
}

std::string ChildProcess::ErrorOutput() const {
    return std::string();
}

std::string ChildProcess::LastErrorLine() const {
    return std::string();
}

bool RunAndCapture(const std::vector<std::string>&, std::string&, std::string& error) {
    error = kNoVideo;
    return false;
}

} // namespace ffglhost
