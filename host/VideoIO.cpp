#include "VideoIO.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace ffglhost {

namespace {

std::string Extension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string Number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

// "30000/1001" or "25" -> frames per second; 0 when not a rate.
double ParseRate(const std::string& text) {
    const size_t slash = text.find('/');
    const double num = std::atof(text.substr(0, slash).c_str());
    const double den = slash == std::string::npos ? 1.0 : std::atof(text.substr(slash + 1).c_str());
    return num > 0 && den > 0 ? num / den : 0.0;
}

} // namespace

bool IsVideoFileName(const std::string& path) {
    static const char* const kinds[] = {"mp4", "mov", "mkv", "m4v", "webm", "avi", "gif"};
    const std::string ext = Extension(path);
    return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return ext == k; });
}

bool ProbeVideo(const std::string& path, VideoInfo& info, std::string& error) {
    const std::string ffprobe = FindProgram("ffprobe");
    if (ffprobe.empty()) {
        error = "cannot read video " + path + ": " + FfmpegMissingText();
        return false;
    }
    // key=value lines; the file name is one argument, never parsed by a shell.
    std::string out;
    if (!RunAndCapture({ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=width,height,codec_name,avg_frame_rate,r_frame_rate:stream_tags=alpha_mode:"
                        "format=duration",
                        "-of", "default=noprint_wrappers=1", "-i", "file:" + path},
                       out, error)) {
        error = "cannot read video " + path + ": " + error;
        return false;
    }
    info = VideoInfo();
    std::istringstream lines(out);
    std::string line;
    double avg = 0, real = 0;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "width") info.width = std::atoi(value.c_str());
        if (key == "height") info.height = std::atoi(value.c_str());
        if (key == "codec_name") info.codec = value;
        if (key == "avg_frame_rate") avg = ParseRate(value);
        if (key == "r_frame_rate") real = ParseRate(value);
        if (key == "duration") info.duration = std::max(0.0, std::atof(value.c_str()));
        if (key == "TAG:alpha_mode" || key == "TAG:ALPHA_MODE") info.alphaTagged = value == "1";
    }
    info.fps = avg > 0 ? avg : real;
    if (info.width <= 0 || info.height <= 0 || info.width > 16384 || info.height > 16384) {
        error = "no video stream in " + path;
        return false;
    }
    return true;
}

bool VideoReader::Open(const std::string& path, double fps, std::string& error) {
    path_ = path;
    if (!ProbeVideo(path, info_, error)) return false;
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty()) {
        error = "cannot read video " + path + ": " + FfmpegMissingText();
        return false;
    }
    std::vector<std::string> argv = {ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error"};
    // ffmpeg's own VP8/VP9 decoders drop the side alpha channel; libvpx keeps it.
    if (info_.alphaTagged && (info_.codec == "vp9" || info_.codec == "vp8"))
        argv.insert(argv.end(), {"-c:v", info_.codec == "vp9" ? "libvpx-vp9" : "libvpx"});
    // "file:" keeps a name that looks like a protocol or an option a plain file.
    argv.insert(argv.end(), {"-i", "file:" + path, "-map", "0:v:0", "-an", "-vf",
                             "fps=" + Number(fps) + ",scale=" + std::to_string(info_.width) + ":" +
                                 std::to_string(info_.height),
                             "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
    if (!child_.Start(argv, ChildProcess::Direction::ReadOutput, error)) {
        error = "cannot read video " + path + ": " + error;
        return false;
    }
    return true;
}

bool VideoReader::Read(Image& frame, bool& end, std::string& error) {
    end = false;
    frame.width = info_.width;
    frame.height = info_.height;
    frame.rgba.resize(size_t(info_.width) * size_t(info_.height) * 4);
    bool eof = false;
    if (child_.ReadExact(frame.rgba.data(), frame.rgba.size(), eof, error)) return true;
    std::string finish;
    const bool ok = child_.Finish(finish);
    if (eof && ok) {
        end = true;
        return false;
    }
    error = "cannot read video " + path_ + ": " + (ok ? error : finish);
    return false;
}

bool VideoWriter::Open(const std::string& path, int width, int height, double fps, std::string& error) {
    path_ = path;
    width_ = width;
    height_ = height;
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty()) {
        error = "cannot write video " + path + ": " + FfmpegMissingText() +
                "; write PNG frames to a folder instead";
        return false;
    }
    std::vector<std::string> argv = {ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                     std::to_string(width) + "x" + std::to_string(height), "-r", Number(fps),
                                     "-i", "pipe:0"};
    const std::string ext = Extension(path);
    if (ext == "gif") {
        argv.insert(argv.end(), {"-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse"});
    } else {
        // 4:2:0 video needs even sizes: pad by one black row or column.
        argv.insert(argv.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"});
        if (ext == "mp4" || ext == "mov" || ext == "m4v" || ext == "mkv")
            argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p"});
        else if (ext == "webm")
            argv.insert(argv.end(), {"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "32", "-pix_fmt", "yuv420p"});
        else
            argv.insert(argv.end(), {"-q:v", "3", "-pix_fmt", "yuv420p"});
        if (ext == "mp4" || ext == "mov" || ext == "m4v") argv.insert(argv.end(), {"-movflags", "+faststart"});
    }
    argv.push_back("file:" + path);
    if (!child_.Start(argv, ChildProcess::Direction::WriteInput, error)) {
        error = "cannot write video " + path + ": " + error;
        return false;
    }
    return true;
}

bool VideoWriter::Write(const Image& frame, std::string& error) {
    if (frame.width != width_ || frame.height != height_) {
        error = "internal error: frame size differs from the video's";
        return false;
    }
    if (child_.WriteAll(frame.rgba.data(), frame.rgba.size(), error)) return true;
    error = "cannot write video " + path_ + ": " + error;
    return false;
}

bool VideoWriter::Close(std::string& error) {
    if (child_.Finish(error)) return true;
    error = "cannot write video " + path_ + ": " + error;
    return false;
}

} // namespace ffglhost
