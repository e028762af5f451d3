#include "FrameOutput.h"

#include "VideoIO.h"

#include <cstdio>
#include <filesystem>

namespace ffglhost {

namespace {

class PngFolderOutput : public FrameOutput {
  public:
    PngFolderOutput(std::string dir, const Background& bg, bool opaque) : dir_(std::move(dir)), bg_(bg), opaque_(opaque) {}
    bool Write(int index, const Image& premultiplied, std::string& error) override {
        Image image = opaque_ ? CompositeOver(premultiplied, bg_) : premultiplied;
        if (!opaque_) Unpremultiply(image);
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.png", index);
        ++count_;
        return SavePng((std::filesystem::path(dir_) / name).string(), image, error);
    }
    bool Close(std::string&) override { return true; }
    std::string Describe() const override {
        return std::to_string(count_) + " PNG frame" + (count_ == 1 ? "" : "s") + " in " + dir_;
    }

  private:
    std::string dir_;
    Background bg_;
    bool opaque_;
    int count_ = 0;
};

class VideoOutput : public FrameOutput {
  public:
    VideoOutput(std::string path, const Background& bg) : path_(std::move(path)), bg_(bg) {}
    bool Open(int width, int height, double fps, std::string& error) {
        return writer_.Open(path_, width, height, fps, error);
    }
    bool Write(int, const Image& premultiplied, std::string& error) override {
        ++count_;
        return writer_.Write(CompositeOver(premultiplied, bg_), error);
    }
    bool Close(std::string& error) override { return writer_.Close(error); }
    std::string Describe() const override {
        return "video " + path_ + " (" + std::to_string(count_) + " frame" + (count_ == 1 ? "" : "s") + ")";
    }

  private:
    std::string path_;
    Background bg_;
    VideoWriter writer_;
    int count_ = 0;
};

} // namespace

std::unique_ptr<FrameOutput> OpenOutput(const std::string& path, int width, int height, double fps,
                                        const Background& background, bool backgroundGiven, std::string& error) {
    if (IsVideoFileName(path)) {
        std::error_code ec;
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
            error = "cannot write video " + path + ": no folder " + parent.string();
            return nullptr;
        }
        Background bg = background;
        if (!backgroundGiven) bg.kind = Background::Kind::Solid, bg.r = bg.g = bg.b = 0;
        auto video = std::make_unique<VideoOutput>(path, bg);
        if (!video->Open(width, height, fps, error)) return nullptr;
        return video;
    }
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (!std::filesystem::is_directory(path, ec)) {
        error = "cannot create output folder " + path;
        return nullptr;
    }
    return std::make_unique<PngFolderOutput>(path, background, backgroundGiven);
}

} // namespace ffglhost
