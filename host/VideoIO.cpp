/*
 * Reads and writes video files by running the ffmpeg and ffprobe programs as child processes and
 * passing raw RGBA frames through pipes. ProbeVideo asks ffprobe about the first video stream.
 * VideoReader::Open probes first, then starts ffmpeg so that it emits RGBA at the requested rate
 * and the probed size, and each Read pulls exactly one frame's bytes. ChooseEncoding turns the
 * output extension, an optional codec name and the need for alpha into ffmpeg output options.
 * VideoWriter::Open hands those options to an ffmpeg that writes under a temporary name, and Write
 * pipes frames to it. Close commits that file to the real path, while Abort or a failed Write
 * removes it; SaveJpeg uses the same temporary-then-commit pattern for a single picture.
 */
#include "VideoIO.h"

#include "OutputFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace ffglhost {

namespace {

// Returns the lowercased text after the last dot, e.g. "Clips/Take.MP4" gives "mp4". It is empty
// when there is no dot or when the last dot lies in a folder name ("a.b/c" gives "").
std::string Extension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// %.6g keeps at most six significant digits, so 30000/1001 becomes "29.97" and 30.0 becomes "30".
// The text is used in ffmpeg's fps filter and its -r argument.
std::string Number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

// "30000/1001" or "25" -> frames per second; 0 when not a rate.
double ParseRate(const std::string& text) {
    // atof reads the leading number and ignores anything after it. A zero or missing denominator,
    // as in "0/0", gives 0 instead of dividing; "30000/1001" gives about 29.97.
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
    // -show_entries picks the stream fields, the alpha_mode stream tag and the container duration.
    // With noprint_wrappers each of them arrives as a bare key=value line, which the loop below
    // reads.
    if (!RunAndCapture({ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=width,height,codec_name,pix_fmt,nb_frames,avg_frame_rate,r_frame_rate:"
                        "stream_tags=alpha_mode:"
                        "format=duration",
                        "-of", "default=noprint_wrappers=1", "-i", "file:" + path},
                       out, error)) {
        error = "cannot read video " + path + ": " + error;
        return false;
    }
    // The reset keeps fields that ffprobe does not print at their defaults, so no value from an
    // earlier probe survives.
    info = VideoInfo();
    std::istringstream lines(out);
    std::string line;
    double avg = 0, real = 0;
    // Unknown keys are skipped, and a repeated key keeps its last value. Text that is not a number
    // reads as 0, and negative frame counts and durations are raised to 0.
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "width") info.width = std::atoi(value.c_str());
        if (key == "height") info.height = std::atoi(value.c_str());
        if (key == "codec_name") info.codec = value;
        if (key == "pix_fmt") info.pixelFormat = value;
        if (key == "nb_frames") info.frames = std::max(0LL, std::atoll(value.c_str()));
        if (key == "avg_frame_rate") avg = ParseRate(value);
        if (key == "r_frame_rate") real = ParseRate(value);
        if (key == "duration") info.duration = std::max(0.0, std::atof(value.c_str()));
        // The tag key is accepted in either case, and only the exact value "1" marks a side alpha
        // channel.
        if (key == "TAG:alpha_mode" || key == "TAG:ALPHA_MODE") info.alphaTagged = value == "1";
    }
    // The average rate wins. r_frame_rate is used only when the average is missing or zero, and
    // when both are zero fps stays 0.
    info.fps = avg > 0 ? avg : real;
    // When ffprobe prints no width or height for a file, both stay 0 from the reset and the file
    // is refused here.
    if (info.width <= 0 || info.height <= 0) {
        error = "no video stream in " + path;
        return false;
    }
    if (!ImageSizeAllowed(info.width, info.height)) {
        error = "video " + path + " is " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                ", beyond the size limit (" + ImageSizeLimitText() + ", as for --size)";
        return false;
    }
    return true;
}

// path_ is stored before probing so that Read's messages can name the file. The fps filter
// followed by scale to the probed size makes every frame exactly width x height, which is what
// Read expects.
bool VideoReader::Open(const std::string& path, double fps, std::string& error) {
    path_ = path;
    if (!ProbeVideo(path, info_, error)) return false;
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty()) {
        error = "cannot read video " + path + ": " + FfmpegMissingText();
        return false;
    }
    // The decoder choice below is inserted before -i, because a -c:v placed there selects the
    // input decoder and not an encoder.
    std::vector<std::string> argv = {ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error"};
    // ffmpeg's own VP8/VP9 decoders drop the side alpha channel; libvpx keeps it.
    if (info_.alphaTagged && (info_.codec == "vp9" || info_.codec == "vp8"))
        argv.insert(argv.end(), {"-c:v", info_.codec == "vp9" ? "libvpx-vp9" : "libvpx"});
    // "file:" keeps a name that looks like a protocol or an option a plain file.
    argv.insert(argv.end(), {"-i", "file:" + path, "-map", "0:v:0", "-an", "-vf",
                             "fps=" + Number(fps) + ",scale=" + std::to_string(info_.width) + ":" +
                                 std::to_string(info_.height),
                             "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
    // ReadOutput pairs with "pipe:1", the pipe ffmpeg writes its raw RGBA frames to.
    if (!child_.Start(argv, ChildProcess::Direction::ReadOutput, error)) {
        error = "cannot read video " + path + ": " + error;
        return false;
    }
    return true;
}

// Frames come through ReadExact. On failure, Finish reaps ffmpeg: end of data plus a clean exit
// means the normal end, otherwise the message is ffmpeg's exit error or, if ffmpeg exited cleanly,
// the read error.
bool VideoReader::Read(Image& frame, bool& end, std::string& error) {
    end = false;
    frame.width = info_.width;
    frame.height = info_.height;
    // The size products use size_t to avoid int overflow; at 4 bytes per pixel, 640x360 needs
    // 921600 bytes.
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

// Counts the lines of ffmpeg's error output that have some character other than a space or a
// carriage return.
int VideoReader::ErrorLines() const {
    const std::string text = child_.ErrorOutput();
    int lines = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines += line.find_first_not_of(" \r") != std::string::npos;
    return lines;
}

bool ChooseEncoding(const std::string& path, const std::string& codec, bool alpha, VideoEncoding& e,
                    std::string& error) {
    const std::string ext = Extension(path);
    std::string name = codec;
    // With no codec given, the extension picks one, and .mov switches to prores when alpha must be
    // kept. An extension outside this list leaves the name empty, so the lookup below finds no
    // kind.
    if (name.empty()) {
        if (ext == "mov")
            name = alpha ? "prores" : "h264";
        else if (ext == "mp4" || ext == "m4v" || ext == "mkv")
            name = "h264";
        else if (ext == "webm")
            name = "vp9";
        else if (ext == "avi")
            name = "mpeg4";
        else if (ext == "gif")
            name = "gif";
    }
    struct Kind {
        const char* name;
        const char* containers; // extensions separated by blanks
        bool alpha;             // can keep alpha
    };
    static const Kind kinds[] = {
        {"h264", "mp4 m4v mov mkv", false}, {"prores", "mov mkv", true},         {"qtrle", "mov mkv", true},
        {"vp9", "webm mkv", true},          {"mpeg4", "avi mp4 mov mkv", false}, {"gif", "gif", false},
    };
    const Kind* kind = nullptr;
    for (const Kind& k : kinds)
        if (name == k.name) kind = &k;
    if (!kind) {
        error = "unknown --codec '" + codec + "' (choose h264, prores, qtrle, vp9, mpeg4 or gif)";
        return false;
    }
    // Blanks around both sides make the match whole words only. For h264 and ext "mkv", " mp4 m4v
    // mov mkv " contains " mkv "; an empty ext gives "  ", which never matches.
    const std::string containers = std::string(" ") + kind->containers + " ";
    if (containers.find(" " + ext + " ") == std::string::npos) {
        std::string list;
        std::istringstream words(kind->containers);
        for (std::string w; words >> w;)
            list += (list.empty() ? "." : ", .") + w;
        error = "codec " + name + " does not go into ." + ext + " files (it goes into " + list + ")";
        return false;
    }
    // Alpha is checked only after the container has been accepted, so a wrong extension is
    // reported first.
    if (alpha && !kind->alpha) {
        error = "--background none keeps transparency only in .mov (ProRes 4444, or --codec qtrle) and .webm "
                "(VP9) "
                "videos or in PNG frames; " +
                path + " would be " + name + " without alpha";
        return false;
    }
    e = VideoEncoding();
    e.name = name;
    e.alpha = alpha;
    // 4:2:0 and 4:2:2 video needs even sizes: pad by one row or column.
    const std::vector<std::string> padEven = {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"};
    // evenSize is true exactly for the codecs given padEven, so it reports when padding happens;
    // for example, 641x361 becomes 642x362.
    e.evenSize = name == "h264" || name == "vp9" || name == "mpeg4";
    if (name == "h264") {
        e.options = padEven;
        e.options.insert(e.options.end(),
                         {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p"});
    } else if (name == "prores") {
        e.options = {"-c:v", "prores_ks", "-profile:v",
                     "4444", "-pix_fmt",  alpha ? "yuva444p10le" : "yuv444p10le"};
        if (alpha) e.options.insert(e.options.end(), {"-alpha_bits", "16"});
    } else if (name == "qtrle") {
        e.options = {"-c:v", "qtrle", "-pix_fmt", alpha ? "argb" : "rgb24"};
    } else if (name == "vp9") {
        e.options = padEven;
        e.options.insert(e.options.end(), {"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "32", "-pix_fmt",
                                           alpha ? "yuva420p" : "yuv420p"});
    } else if (name == "mpeg4") {
        e.options = padEven;
        e.options.insert(e.options.end(), {"-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p"});
    } else {
        // The gif branch splits the stream, builds a palette from one copy and applies it to the
        // other; no pixel format is set.
        e.options = {"-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse"};
    }
    // faststart moves the index to the front of mp4, mov and m4v files; mkv does not get it.
    if (ext == "mp4" || ext == "mov" || ext == "m4v")
        e.options.insert(e.options.end(), {"-movflags", "+faststart"});
    return true;
}

// The input is raw RGBA of width x height at fps, read from stdin. The encoding options come after
// -i so that they apply to the output, and -y lets ffmpeg replace the temporary name.
bool VideoWriter::Open(const std::string& path, int width, int height, double fps,
                       const VideoEncoding& encoding, std::string& error) {
    path_ = path;
    width_ = width;
    height_ = height;
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty()) {
        error = "cannot write video " + path + ": " + FfmpegMissingText() +
                "; write PNG frames to a folder instead";
        return false;
    }
    std::vector<std::string> argv = {
        ffmpeg,     "-nostdin",  "-hide_banner", "-loglevel",
        "error",    "-y",        "-f",           "rawvideo",
        "-pix_fmt", "rgba",      "-s",           std::to_string(width) + "x" + std::to_string(height),
        "-r",       Number(fps), "-i",           "pipe:0"};
    argv.insert(argv.end(), encoding.options.begin(), encoding.options.end());
    // ffmpeg writes a hidden file beside the final one; it is renamed when complete.
    temporary_ = TemporaryNameFor(path);
    argv.push_back("file:" + temporary_);
    if (!child_.Start(argv, ChildProcess::Direction::WriteInput, error)) {
        error = "cannot write video " + path + ": " + error;
        // Clearing temporary_ makes a later Close report "not started" and keeps Abort from
        // removing anything.
        temporary_.clear();
        return false;
    }
    return true;
}

bool VideoWriter::Write(const Image& frame, std::string& error) {
    // A frame of another size would send the wrong byte count and shift every later frame, so it
    // is refused before writing.
    if (frame.width != width_ || frame.height != height_) {
        error = "internal error: frame size differs from the video's";
        return false;
    }
    if (child_.WriteAll(frame.rgba.data(), frame.rgba.size(), error)) return true;
    error = "cannot write video " + path_ + ": " + error;
    // Abort also clears temporary_, so a Close after a failed Write reports that the video was not
    // started.
    Abort();
    return false;
}

bool VideoWriter::Close(std::string& error) {
    if (temporary_.empty()) {
        error = "cannot write video " + path_ + ": it was not started";
        return false;
    }
    if (!child_.Finish(error)) {
        error = "cannot write video " + path_ + ": " + error;
        Abort();
        return false;
    }
    // temporary_ is cleared before CommitFile, so the destructor's Abort will not remove that name
    // later.
    const std::string temporary = temporary_;
    temporary_.clear();
    return CommitFile(temporary, path_, error);
}

// Abort can run more than once; after the first call temporary_ is empty and only child_.Stop runs
// again.
void VideoWriter::Abort() {
    child_.Stop();
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
}

bool SaveJpeg(const std::string& path, const Image& opaque, std::string& error) {
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty()) {
        error = "cannot write JPEG " + path + ": " + FfmpegMissingText() + "; give a .png name instead";
        return false;
    }
    const std::string temporary = TemporaryNameFor(path);
    ChildProcess child;
    // The image2 muxer with -update 1 writes one file under exactly the given name, and -frames:v
    // 1 stops after the single picture.
    const std::vector<std::string> argv = {
        ffmpeg,      "-nostdin", "-hide_banner",
        "-loglevel", "error",    "-y",
        "-f",        "rawvideo", "-pix_fmt",
        "rgba",      "-s",       std::to_string(opaque.width) + "x" + std::to_string(opaque.height),
        "-i",        "pipe:0",   "-frames:v",
        "1",         "-c:v",     "mjpeg",
        "-pix_fmt",  "yuvj444p", "-q:v",
        "2",         "-f",       "image2",
        "-update",   "1",        "file:" + temporary};
    std::string reason;
    // The || chain stops at the first step that fails, so reason holds that step's message, and
    // the partial temporary file is removed.
    if (!child.Start(argv, ChildProcess::Direction::WriteInput, reason) ||
        !child.WriteAll(opaque.rgba.data(), opaque.rgba.size(), reason) || !child.Finish(reason)) {
        std::remove(temporary.c_str());
        error = "cannot write JPEG " + path + ": " + reason;
        return false;
    }
    return CommitFile(temporary, path, error);
}

} // namespace ffglhost
