/*
 * Turns the input name into a FrameSource: a "demo:" name gives a generated dancer animation, a
 * name with one %d field gives a numbered PNG sequence, a ".png" path gives a still picture, and
 * any other existing file is read as video. Each source sets width_ and height_ in its constructor
 * or in Open. Next then fills frame for the requested index and sets ended once nothing new comes.
 * PNG and video frames are premultiplied on load. FrameCount gives the length of a sequence, 0 for
 * a still, and -1 for open-ended sources. A sequence starts at the lowest number found by listing
 * its folder and runs over consecutive existing files.
 */
#include "InputSource.h"

#include "DemoDancer.h"
#include "OutputFiles.h"
#include "VideoIO.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace ffglhost {

namespace {

class DancerSource : public FrameSource {
  public:
    explicit DancerSource(const DancerSettings& s) : settings_(s) {
        width_ = s.width;
        height_ = s.height;
    }
    int FrameCount() const override { return -1; }
    // The index is unused; the picture comes from the time in seconds. ended stays false, so the
    // source runs until the caller stops.
    bool Next(int, double seconds, Image& frame, bool& ended, std::string&) override {
        ended = false;
        frame = RenderDancer(settings_, seconds);
        return true;
    }

  private:
    DancerSettings settings_;
};

class StillSource : public FrameSource {
  public:
    StillSource(std::string path, Image image) : path_(std::move(path)), image_(std::move(image)) {
        width_ = image_.width;
        height_ = image_.height;
    }
    // 0 marks a single still picture.
    int FrameCount() const override { return 0; }
    // Only index 0 writes the frame; later calls leave the caller's frame untouched, so the same
    // picture stays.
    bool Next(int index, double, Image& frame, bool& ended, std::string&) override {
        ended = false;
        if (index == 0) frame = image_;
        return true;
    }
    std::vector<std::string> Files() const override { return {path_}; }

  private:
    std::string path_;
    Image image_;
};

class SequenceSource : public FrameSource {
  public:
    SequenceSource(std::string prefix, int digits, std::string suffix, int first, int count, Image firstImage)
        : prefix_(std::move(prefix)), suffix_(std::move(suffix)), digits_(digits), first_(first),
          count_(count), firstImage_(std::move(firstImage)) {
        width_ = firstImage_.width;
        height_ = firstImage_.height;
    }
    int FrameCount() const override { return count_; }
    // Index counts from the first file; with first 7, index 2 loads number 9. Index 0 reuses the
    // image OpenInput already loaded. Later frames are read on demand, and each one must match the
    // first frame's size.
    bool Next(int index, double, Image& frame, bool& ended, std::string& error) override {
        ended = index >= count_;
        if (ended) return true; // keep the last picture
        if (index == 0) {
            frame = firstImage_;
            return true;
        }
        const std::string path = SequenceFileName(prefix_, digits_, suffix_, first_ + index);
        Image image;
        if (!LoadPng(path, image, error)) return false;
        if (image.width != width_ || image.height != height_) {
            error = path + " is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                    ", unlike the sequence's first frame (" + std::to_string(width_) + "x" +
                    std::to_string(height_) + ")";
            return false;
        }
        Premultiply(image);
        frame = std::move(image);
        return true;
    }
    std::vector<std::string> Files() const override {
        std::vector<std::string> files;
        // Lists every frame file by number, from first_ to first_+count_-1.
        for (int i = 0; i < count_; ++i)
            files.push_back(SequenceFileName(prefix_, digits_, suffix_, first_ + i));
        return files;
    }

  private:
    std::string prefix_, suffix_;
    int digits_, first_, count_;
    Image firstImage_;
};

class VideoSource : public FrameSource {
  public:
    bool Open(const std::string& path, double fps, std::string& error) {
        path_ = path;
        VideoInfo info;
        if (!ProbeVideo(path, info, error)) return false;
        // The rate is the requested one if positive, else the probed one, else 30. For example,
        // fps 0 with a 25 fps file gives 25.
        fps_ = fps > 0 ? fps : info.fps > 0 ? info.fps : 30.0;
        if (!reader_.Open(path, fps_, error)) return false;
        width_ = reader_.Info().width;
        height_ = reader_.Info().height;
        // What the header announces: a frame count, else a duration, at the rate read.
        if (info.frames > 0 && info.fps > 0)
            estimate_ = int(double(info.frames) * fps_ / info.fps + 0.5);
        else if (info.duration > 0)
            estimate_ = int(info.duration * fps_ + 0.5);
        return true;
    }
    // The length is only known once the reader reports the end; EstimatedFrames gives the header's
    // guess.
    int FrameCount() const override { return -1; }
    int EstimatedFrames() const override { return estimate_; }
    bool Next(int, double, Image& frame, bool& ended, std::string& error) override {
        ended = done_;
        if (done_) return true;
        Image image;
        bool end = false;
        if (!reader_.Read(image, end, error)) {
            // A failed read with end set is the normal end of the stream. done_ is latched, so
            // later calls return ended without touching frame; a failure without end is an error.
            if (!end) return false;
            done_ = ended = true;
            return true;
        }
        // read_ counts the decoded frames, for the short-file warning.
        ++read_;
        Premultiply(image);
        frame = std::move(image);
        return true;
    }
    bool Close(std::string&) override {
        decodeErrors_ += reader_.ErrorLines();
        // Stopped before the end: ffmpeg's broken pipe is ours, not a failure.
        if (!done_) reader_.Stop();
        return true;
    }
    bool Restart(std::string& error) override {
        // Error lines are added up before each stop, so the warning counts them over every pass.
        decodeErrors_ += reader_.ErrorLines();
        reader_.Stop();
        // The pass counters reset, so a replay is measured from zero; decodeErrors_ is kept.
        done_ = false;
        read_ = 0;
        return reader_.Open(path_, fps_, error);
    }
    std::vector<std::string> Files() const override { return {path_}; }
    std::string Warning() const override {
        std::string warning;
        // ffmpeg conceals damage inside a stream and decodes on: the frames
        // come, some of them garbage, and only its messages tell.
        if (decodeErrors_ > 0)
            warning = path_ + ": ffmpeg reported " + std::to_string(decodeErrors_) + " decode error" +
                      (decodeErrors_ == 1 ? "" : "s") +
                      "; the file is damaged and some frames may show garbage";
        // One frame of slack for the rounding of rates and durations.
        if (done_ && estimate_ > 0 && read_ + 1 < estimate_)
            warning += (warning.empty() ? path_ + " announces " : "; it announces ") +
                       std::to_string(estimate_) + " frames but only " + std::to_string(read_) +
                       " could be read: the file may be cut short or damaged";
        return warning;
    }

  private:
    int decodeErrors_ = 0;
    VideoReader reader_;
    std::string path_;
    // Stays -1 when the header gives neither a frame count nor a duration.
    int estimate_ = -1;
    int read_ = 0;
    bool done_ = false;
};

// Builds a path the same way the pattern's prefix spells it: bare when the prefix had no folder,
// so "." adds no "./", and directly after "/" at the root to avoid "//".
std::string JoinDir(const std::string& dir, const std::string& name, bool bare) {
    if (bare) return name;
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// Case-insensitive, so "A.PNG" counts.
bool EndsWithPng(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".png";
}

// The lowest number N for which the pattern names an existing file, found by
// listing the pattern's folder; -1 when there is none.
int LowestSequenceNumber(const std::string& prefix, int digits, const std::string& suffix) {
    // "shots/img_" splits into folder "shots" and stem "img_"; "/a" into "/" and "a"; "img" into
    // "." and "img".
    const size_t slash = prefix.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : prefix.substr(0, slash);
    const std::string stem = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
    long long lowest = -1;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The name must be longer than stem plus suffix, so at least one character lies between
        // them.
        if (name.size() <= stem.size() + suffix.size() || name.compare(0, stem.size(), stem) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string number = name.substr(stem.size(), name.size() - stem.size() - suffix.size());
        // At most 9 digits, so the number fits an int.
        if (number.empty() || number.size() > 9) continue;
        bool digitsOnly = true;
        for (char c : number)
            digitsOnly = digitsOnly && std::isdigit(static_cast<unsigned char>(c));
        if (!digitsOnly) continue;
        const long long n = std::atoll(number.c_str());
        // The pattern must give back exactly this name (same zero padding).
        if (SequenceFileName(prefix, digits, suffix, int(n)) !=
            JoinDir(dir, name, slash == std::string::npos))
            continue;
        if (lowest < 0 || n < lowest) lowest = n;
    }
    // A listing error ends the loop, and then -1 is returned if nothing had been found yet.
    return int(lowest);
}

} // namespace

// Accepts exactly one %d field, optionally written as %0N d with a width of up to 12; "%%" becomes
// a literal '%' in the prefix or suffix. "out/%05d.png" gives prefix "out/", digits 5 and suffix
// ".png".
bool ParseSequencePattern(const std::string& pattern, std::string& prefix, int& digits, std::string& suffix) {
    std::string before, after;
    int fields = 0, width = 0;
    std::string* current = &before;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            *current += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            *current += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        std::string number;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])))
            number += pattern[j++];
        // A width must start with 0 and have at most three digits, so "%5d" and "%x" are rejected.
        if (j >= pattern.size() || pattern[j] != 'd' || (!number.empty() && number[0] != '0') ||
            number.size() > 3)
            return false;
        width = number.empty() ? 0 : std::atoi(number.c_str());
        if (width > 12) return false;
        // A second field makes the pattern invalid.
        if (++fields > 1) return false;
        current = &after;
        i = j;
    }
    if (fields != 1) return false;
    prefix = before;
    digits = width;
    suffix = after;
    return true;
}

std::string SequenceFileName(const std::string& prefix, int digits, const std::string& suffix, int number) {
    char buffer[32];
    // The "*" takes the width from digits: digits 5 and number 42 give "00042", while digits 0
    // gives no padding.
    std::snprintf(buffer, sizeof buffer, "%0*d", digits, number);
    return prefix + buffer + suffix;
}

std::unique_ptr<FrameSource> OpenInput(const InputSettings& s, std::string& error) {
    const std::string& inputName = s.inputName;
    // Checks run in order: the demo prefix first, then a parsable pattern (a '%' name that fails
    // to parse is treated as a file name), then existence, folder, the .png extension, and finally
    // video.
    if (inputName.rfind("demo:", 0) == 0) {
        DancerSettings d;
        // Without a requested size, the demo renders at 640x360.
        d.width = s.width > 0 ? s.width : 640;
        d.height = s.height > 0 ? s.height : 360;
        d.seed = s.seed;
        d.edgeNoise = s.edgeNoise;
        if (inputName == "demo:dancer-luma")
            d.lumaBackdrop = true;
        else if (inputName != "demo:dancer") {
            error = "unknown demo input '" + inputName + "' (choose demo:dancer or demo:dancer-luma)";
            return nullptr;
        }
        auto source = std::make_unique<DancerSource>(d);
        return source;
    }
    std::string prefix, suffix;
    int digits = 0;
    if (inputName.find('%') != std::string::npos && ParseSequencePattern(inputName, prefix, digits, suffix)) {
        std::error_code ec;
        int first = s.startNumber;
        // A negative start number asks for the lowest number present in the folder.
        if (first < 0) first = LowestSequenceNumber(prefix, digits, suffix);
        if (first < 0 ||
            !std::filesystem::is_regular_file(SequenceFileName(prefix, digits, suffix, first), ec)) {
            error = "no frames found for the sequence " + inputName +
                    (s.startNumber < 0
                         ? std::string(" (no file of that pattern exists)")
                         : " at --start-number " + std::to_string(s.startNumber) + " (" +
                               SequenceFileName(prefix, digits, suffix, s.startNumber) + " does not exist)");
            return nullptr;
        }
        int count = 0;
        // Counting stops at the first gap; files 1, 2, 3 and 5, starting at 1, give a count of 3.
        while (std::filesystem::is_regular_file(SequenceFileName(prefix, digits, suffix, first + count), ec))
            ++count;
        Image image;
        // The first frame is loaded here, so a bad file fails at open and the sequence size is
        // known before the first Next.
        if (!LoadPng(SequenceFileName(prefix, digits, suffix, first), image, error)) return nullptr;
        Premultiply(image);
        return std::make_unique<SequenceSource>(prefix, digits, suffix, first, count, std::move(image));
    }
    std::error_code ec;
    if (!std::filesystem::exists(inputName, ec)) {
        error = "cannot open input " + inputName + ": " + std::strerror(ENOENT) + NumberFieldHint(inputName);
        return nullptr;
    }
    // A folder gets an error that suggests a pattern inside it.
    if (std::filesystem::is_directory(inputName, ec)) {
        error = "input " + inputName + " is a folder; for a PNG sequence give a pattern such as " +
                (inputName.back() == '/' ? inputName : inputName + "/") + "%05d.png";
        return nullptr;
    }
    if (EndsWithPng(inputName)) {
        Image image;
        if (!LoadPng(inputName, image, error)) return nullptr;
        Premultiply(image);
        return std::make_unique<StillSource>(inputName, std::move(image));
    }
    // Any other existing file is treated as video; Open fails if probing or reading it does not
    // succeed.
    auto video = std::make_unique<VideoSource>();
    if (!video->Open(inputName, s.fps, error)) return nullptr;
    return video;
}

} // namespace ffglhost
