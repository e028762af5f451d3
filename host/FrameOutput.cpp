/*
 * Turns each premultiplied frame from the renderer into files: a numbered PNG series, one PNG
 * still, or a video written through VideoWriter. CheckOutput validates a plan without writing
 * anything, PaddingNote reports encoder padding, and OpenOutput builds the matching FrameOutput,
 * which the caller then feeds with Write and finishes with Close. The two PNG outputs share
 * SaveFrame, which chooses between straight alpha and compositing from the settings. The video
 * output makes that choice for each frame from the encoding fixed at Open. All three public
 * functions go through ChooseVideoEncoding, so checking, the note and opening agree on the
 * encoding.
 */
#include "FrameOutput.h"

#include "VideoIO.h"

#include <cstdio>

namespace ffglhost {

namespace {

// True when no background was given or the given one is None; a given Solid background returns
// false, so the frame is composited instead.
bool KeepsAlpha(const OutputSettings& s) {
    return !s.backgroundGiven || s.background.kind == Background::Kind::None;
}

// Straight-alpha PNG, or opaque over the background; written under a
// temporary name and renamed into place.
bool SaveFrame(const std::string& path, const Image& premultiplied, const OutputSettings& s,
               std::string& error) {
    // In the alpha case this copies the premultiplied frame so Unpremultiply can work on it in
    // place; otherwise CompositeOver yields the image and no unpremultiply follows.
    Image image = KeepsAlpha(s) ? premultiplied : CompositeOver(premultiplied, s.background);
    if (KeepsAlpha(s)) Unpremultiply(image);
    // Saving under the temporary name first means a failed SavePng only has to remove that partial
    // file, and the final path is touched only by CommitFile.
    const std::string temporary = TemporaryNameFor(path);
    if (!SavePng(temporary, image, error)) {
        std::remove(temporary.c_str());
        return false;
    }
    return CommitFile(temporary, path, error);
}

// Writes frame `index` as a PNG named by the plan's pattern, numbered from startNumber; with
// startNumber 1, index 0 goes to FrameName(1) and index 4 to FrameName(5).
class PngFramesOutput : public FrameOutput {
  public:
    PngFramesOutput(OutputPlan plan, OutputSettings s) : plan_(std::move(plan)), s_(std::move(s)) {}
    bool Write(int index, const Image& premultiplied, std::string& error) override {
        // Counted before saving, so a write that fails still counts toward Describe's total.
        ++count_;
        return SaveFrame(plan_.FrameName(s_.startNumber + index), premultiplied, s_, error);
    }
    bool Close(std::string&) override { return true; }
    std::string Describe() const override {
        // Names only the first file, FrameName(startNumber), followed by an ellipsis; a count of 1
        // gives the singular "frame".
        return std::to_string(count_) + " PNG frame" + (count_ == 1 ? "" : "s") + " as " +
               plan_.FrameName(s_.startNumber) + " ...";
    }

  private:
    OutputPlan plan_;
    OutputSettings s_;
    int count_ = 0;
};

// Writes frame 0 to the single path; any later frame is refused with an error, backing up the
// frames == 1 rule in CheckOutput.
class StillOutput : public FrameOutput {
  public:
    StillOutput(std::string path, OutputSettings s) : path_(std::move(path)), s_(std::move(s)) {}
    bool Write(int index, const Image& premultiplied, std::string& error) override {
        if (index != 0) {
            error = path_ + " holds one picture; more frames were rendered";
            return false;
        }
        return SaveFrame(path_, premultiplied, s_, error);
    }
    bool Close(std::string&) override { return true; }
    std::string Describe() const override { return "still " + path_; }

  private:
    std::string path_;
    OutputSettings s_;
};

// Streams frames to writer_ after Open. The destructor aborts the writer unless Close ran, and
// closed_ is set before writer_.Close, so a Close that fails is not followed by an Abort.
class VideoOutput : public FrameOutput {
  public:
    VideoOutput(std::string path, OutputSettings s) : path_(std::move(path)), s_(std::move(s)) {}
    ~VideoOutput() override {
        if (!closed_) writer_.Abort();
    }
    // Must run before any Write: it records whether the chosen encoding keeps alpha, which decides
    // per frame between unpremultiplying and compositing.
    bool Open(const VideoEncoding& encoding, std::string& error) {
        alpha_ = encoding.alpha;
        return writer_.Open(path_, s_.width, s_.height, s_.fps, encoding, error);
    }
    // The index is not used; frames reach the writer in call order.
    bool Write(int, const Image& premultiplied, std::string& error) override {
        ++count_;
        if (alpha_) {
            Image straight = premultiplied;
            Unpremultiply(straight);
            return writer_.Write(straight, error);
        }
        // With no background given, or None on an encoding without alpha, frames are composited
        // over solid black (0, 0, 0).
        Background bg = s_.background;
        if (!s_.backgroundGiven || bg.kind == Background::Kind::None)
            bg.kind = Background::Kind::Solid, bg.r = bg.g = bg.b = 0;
        return writer_.Write(CompositeOver(premultiplied, bg), error);
    }
    bool Close(std::string& error) override {
        closed_ = true;
        return writer_.Close(error);
    }
    std::string Describe() const override {
        return "video " + path_ + " (" + std::to_string(count_) + " frame" + (count_ == 1 ? "" : "s") + ")";
    }

  private:
    std::string path_;
    OutputSettings s_;
    VideoWriter writer_;
    bool alpha_ = false;
    bool closed_ = false;
    int count_ = 0;
};

// Passes only whether --background none was given, so encoding.alpha comes from ChooseEncoding
// with that flag and s.codec.
bool ChooseVideoEncoding(const OutputPlan& plan, const OutputSettings& s, VideoEncoding& encoding,
                         std::string& error) {
    // One rule: video is over black unless a background is given, and only
    // --background none keeps alpha. The codec never decides it.
    const bool backgroundNone = s.backgroundGiven && s.background.kind == Background::Kind::None;
    return ChooseEncoding(plan.path, s.codec, backgroundNone, encoding, error);
}

} // namespace

// Validates without writing. PNG kinds reject --codec, a still also needs exactly one frame, and a
// video must get an encoding before its file is checked against overwriting.
bool CheckOutput(const OutputPlan& plan, const OutputSettings& s, bool overwrite, std::string& error) {
    switch (plan.kind) {
    case OutputPlan::Kind::Folder:
    case OutputPlan::Kind::Numbered:
        if (!s.codec.empty()) {
            error = "--codec applies to video output only; " + plan.path + " is PNG frames";
            return false;
        }
        return CheckFrameOutput(plan, overwrite, error);
    case OutputPlan::Kind::Still:
        if (!s.codec.empty()) {
            error = "--codec applies to video output only; " + plan.path + " is a PNG still";
            return false;
        }
        // Any count other than 1 fails, including the default 0 and -1 (footage until it ends);
        // for example, frames 3 gives "... but 3 frames would be rendered: add --frames 1, ...".
        if (s.frames != 1) {
            error = plan.path + " is one PNG picture but " +
                    (s.frames < 0 ? std::string("every frame of the input")
                                  : std::to_string(s.frames) + " frames") +
                    " would be rendered: add --frames 1, or give a folder or a numbered name such as "
                    "frame_%05d.png" +
                    NumberFieldHint(plan.path);
            return false;
        }
        return CheckNewFile(plan.path, overwrite, "output", error);
    case OutputPlan::Kind::Video: {
        VideoEncoding encoding;
        // The encoding is chosen here only so that its error surfaces before rendering; the result
        // is then discarded.
        if (!ChooseVideoEncoding(plan, s, encoding, error)) return false;
        return CheckNewFile(plan.path, overwrite, "video", error);
    }
    }
    return false;
}

// Empty unless the plan is a video, an encoding can be chosen, that encoding needs even sizes, and
// a side is odd. For 17x16, adding width % 2 rounds only the odd side up, so the note says it is
// padded to 18x16.
std::string PaddingNote(const OutputPlan& plan, const OutputSettings& s) {
    VideoEncoding encoding;
    std::string error;
    if (plan.kind != OutputPlan::Kind::Video || !ChooseVideoEncoding(plan, s, encoding, error) ||
        !encoding.evenSize || (s.width % 2 == 0 && s.height % 2 == 0))
        return {};
    return plan.path + ": " + encoding.name + " needs even sizes, so " + std::to_string(s.width) + "x" +
           std::to_string(s.height) + " is padded to " + std::to_string(s.width + s.width % 2) + "x" +
           std::to_string(s.height + s.height % 2) +
           " (a transparent or black edge); give an even --size to avoid it";
}

// Returns null with `error` set on failure. Folder and numbered outputs prepare the disk here, a
// still writes nothing until its Write, and a video opens its writer here.
std::unique_ptr<FrameOutput> OpenOutput(const OutputPlan& plan, const OutputSettings& s, std::string& error) {
    switch (plan.kind) {
    case OutputPlan::Kind::Folder:
    case OutputPlan::Kind::Numbered:
        if (!PrepareFrameOutput(plan, error)) return nullptr;
        return std::make_unique<PngFramesOutput>(plan, s);
    case OutputPlan::Kind::Still:
        return std::make_unique<StillOutput>(plan.path, s);
    case OutputPlan::Kind::Video: {
        VideoEncoding encoding;
        if (!ChooseVideoEncoding(plan, s, encoding, error)) return nullptr;
        auto video = std::make_unique<VideoOutput>(plan.path, s);
        // When Open fails, `video` is destroyed on return, and its destructor aborts the writer
        // because Close never ran.
        if (!video->Open(encoding, error)) return nullptr;
        return video;
    }
    }
    return nullptr;
}

} // namespace ffglhost
