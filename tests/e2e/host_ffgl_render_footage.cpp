// ffgl-render with footage and outputs beyond a single picture: PNG
// sequences, video in and out through ffmpeg (alpha kept, awkward file
// names), parameter automation, backgrounds and contact sheets. Uses the
// PassThrough test plugin, whose output equals its input.
#include "DemoDancer.h"
#include "FfmpegPipe.h"
#include "GlTest.h"
#include "ImageIO.h"
#include "ProcessRun.h"
#include "TestImages.h"
#include "TestPaths.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using ffglhost::Image;
using testrun::Result;

std::string Tool() {
    return std::string(testpaths::kHostToolsDir) + "/ffgl-render";
}
std::string Pass() {
    return std::string(testpaths::kTestPluginsDir) + "/PassThrough.so";
}

Image Load(const std::string& path) {
    Image image;
    std::string error;
    EXPECT_TRUE(ffglhost::LoadPng(path, image, error)) << error;
    return image;
}

double MeanAbsDifference(const Image& a, const Image& b, int channel) {
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) return 1e9;
    double sum = 0;
    for (size_t i = size_t(channel); i < a.rgba.size(); i += 4)
        sum += std::abs(a.rgba[i] - b.rgba[i]);
    return sum / double(a.rgba.size() / 4);
}

class FfglRenderFootage : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dir_ = testrun::MakeTempDir("ffgl_footage");
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    Result Render(std::vector<std::string> args) {
        args.insert(args.begin(), {Tool(), Pass()});
        return testrun::Run(args);
    }
    bool NeedFfmpeg() {
        return !ffglhost::FindProgram("ffmpeg").empty() && !ffglhost::FindProgram("ffprobe").empty();
    }
    std::string dir_;
};

TEST_F(FfglRenderFootage, PngSequenceIsReadInOrderAndCounted) {
    fs::create_directories(dir_ + "/seq");
    std::vector<Image> frames;
    for (int i = 1; i <= 3; ++i) { // numbering starts at 1
        frames.push_back(testimages::RandomPremultiplied(40, 24, uint32_t(i), true));
        std::string error;
        char name[64];
        std::snprintf(name, sizeof name, "/seq/img_%03d.png", i);
        ASSERT_TRUE(ffglhost::SavePng(dir_ + name, frames.back(), error)) << error;
    }
    const Result r = Render({"--input", dir_ + "/seq/img_%03d.png", "--out", dir_ + "/o"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err; // not a terminal: no progress bar
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(testimages::FirstDifference(frames[size_t(i)], Load(dir_ + "/o/frame_0000" + std::to_string(i) + ".png")),
                  "")
            << i;
    EXPECT_FALSE(fs::exists(dir_ + "/o/frame_00003.png"));
    // More frames than the sequence holds: the sequence, then its last picture stays.
    const Result longer = Render({"--input", dir_ + "/seq/img_%03d.png", "--out", dir_ + "/l", "--frames", "5"});
    ASSERT_EQ(longer.exitCode, 0) << longer.err;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(testimages::FirstDifference(frames[size_t(std::min(i, 2))],
                                              Load(dir_ + "/l/frame_0000" + std::to_string(i) + ".png")),
                  "")
            << "frame " << i;
}

TEST_F(FfglRenderFootage, DancerIsTheDefaultInputAndFollowsSeedSizeAndTime) {
    const Result r = Render({"--size", "96x54", "--fps", "10", "--time-offset", "1.2", "--frames", "2", "--seed", "3",
                             "--out", dir_ + "/d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ffglhost::DancerSettings settings;
    settings.width = 96;
    settings.height = 54;
    settings.seed = 3;
    for (int i = 0; i < 2; ++i) {
        Image expected = ffglhost::RenderDancer(settings, 1.2 + i / 10.0);
        ffglhost::Unpremultiply(expected);
        EXPECT_EQ(testimages::FirstDifference(expected, Load(dir_ + "/d/frame_0000" + std::to_string(i) + ".png")),
                  "");
    }
}

TEST_F(FfglRenderFootage, AutomationChangesAParameterAtItsTime) {
    const Image input = testimages::RandomPremultiplied(16, 8, 5, true);
    std::string error;
    ASSERT_TRUE(ffglhost::SavePng(dir_ + "/in.png", input, error)) << error;
    const Result r = Render({"--input", dir_ + "/in.png", "--out", dir_ + "/o", "--fps", "10", "--frames", "3",
                             "--param-at", "0.1:Mode=Invert", "--param-at", "0.2:Input Gain=0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image f0 = Load(dir_ + "/o/frame_00000.png"), f1 = Load(dir_ + "/o/frame_00001.png"),
                f2 = Load(dir_ + "/o/frame_00002.png");
    EXPECT_EQ(testimages::FirstDifference(input, f0), "");
    ASSERT_EQ(f1.rgba.size(), input.rgba.size());
    for (size_t i = 0; i < input.rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(f1.rgba[i + c], 255 - input.rgba[i + c]) << i;
            ASSERT_EQ(f2.rgba[i + c], 0) << i;
        }
    }
}

TEST_F(FfglRenderFootage, BackgroundMakesFramesOpaqueAndTheSheetTilesThem) {
    const Result r = Render({"--size", "64x36", "--frames", "6", "--out", dir_ + "/o", "--background", "white",
                             "--contact-sheet", dir_ + "/sheet.png", "--sheet-frames", "3", "--sheet-columns", "3",
                             "--sheet-width", "32"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ffglhost::DancerSettings settings;
    settings.width = 64;
    settings.height = 36;
    const Image dancer = ffglhost::RenderDancer(settings, 0.0);
    const Image frame = Load(dir_ + "/o/frame_00000.png");
    ASSERT_EQ(frame.rgba.size(), dancer.rgba.size());
    for (size_t i = 0; i < frame.rgba.size(); i += 4) {
        ASSERT_EQ(frame.rgba[i + 3], 255);
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(frame.rgba[i + c], dancer.rgba[i + c] + (255 - dancer.rgba[i + 3]), 1) << i;
    }
    const Image sheet = Load(dir_ + "/sheet.png");
    EXPECT_EQ(sheet.width, 3 * 32 + 4 * 2);
    EXPECT_EQ(sheet.height, 18 + 2 * 2);
    // A sheet alone needs no --out.
    const Result alone = Render({"--size", "64x36", "--frames", "2", "--contact-sheet", dir_ + "/alone.png"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_TRUE(fs::exists(dir_ + "/alone.png"));
}

TEST_F(FfglRenderFootage, ProgressBarShowsOnATerminalOnly) {
    const Result piped = Render({"--size", "32x18", "--frames", "3", "--out", dir_ + "/p"});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_TRUE(piped.err.empty()) << piped.err;
    // `script` runs the command on a pseudo-terminal.
    if (ffglhost::FindProgram("script").empty()) GTEST_SKIP() << "no script program for a pseudo-terminal";
    // A container or chroot without /dev/pts cannot give out pseudo-terminals.
    if (testrun::Run({"script", "-qec", "true", "/dev/null"}).exitCode != 0)
        GTEST_SKIP() << "no pseudo-terminal available";
    const std::string command = "'" + Tool() + "' '" + Pass() + "' --size 32x18 --frames 3 --out '" + dir_ + "/t'";
    const Result tty = testrun::Run({"script", "-qec", command, "/dev/null"});
    ASSERT_EQ(tty.exitCode, 0) << tty.out << tty.err;
    EXPECT_NE(tty.out.find("3/3 frames"), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find("fps"), std::string::npos) << tty.out;
    const Result quiet = testrun::Run({"script", "-qec", command + " --quiet -y", "/dev/null"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("frames"), std::string::npos) << quiet.out;
}

TEST_F(FfglRenderFootage, VideoRoundTripWithAnAwkwardFileName) {
    if (!NeedFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Blanks, quotes, ';' and '$(...)' are just characters of the name.
    const std::string video = dir_ + "/a b'c;d $(touch pwned) \"e\".mp4";
    const Result r = Render({"--size", "64x36", "--fps", "12", "--frames", "6", "--out", video});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(video));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir_ + "/pwned"));

    // Back in: all six frames (the length of the clip), the size of the clip.
    const Result back = Render({"--input", video, "--out", dir_ + "/back"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_TRUE(fs::exists(dir_ + "/back/frame_00005.png"));
    EXPECT_FALSE(fs::exists(dir_ + "/back/frame_00006.png"));
    ffglhost::DancerSettings settings;
    settings.width = 64;
    settings.height = 36;
    for (int i = 0; i < 6; ++i) {
        // The video is the dancer over black, lossy: close on average.
        Image expected = ffglhost::RenderDancer(settings, i / 12.0);
        for (size_t k = 3; k < expected.rgba.size(); k += 4)
            expected.rgba[k] = 255;
        const Image got = Load(dir_ + "/back/frame_0000" + std::to_string(i) + ".png");
        ASSERT_EQ(got.width, 64);
        ASSERT_EQ(got.height, 36);
        for (int c = 0; c < 3; ++c)
            EXPECT_LT(MeanAbsDifference(expected, got, c), 8.0) << "frame " << i << " channel " << c;
        EXPECT_EQ(MeanAbsDifference(expected, got, 3), 0.0);
    }
}

TEST_F(FfglRenderFootage, VideoAlphaIsKeptAndItsSizeMayDiffer) {
    if (!NeedFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // A lossless clip with alpha (QuickTime Animation, argb) made from dancer frames.
    const Result frames = Render({"--size", "48x28", "--fps", "10", "--frames", "3", "--out", dir_ + "/src"});
    ASSERT_EQ(frames.exitCode, 0) << frames.err;
    const std::string clip = dir_ + "/clip with alpha.mov";
    const Result made = testrun::Run({ffglhost::FindProgram("ffmpeg"), "-nostdin", "-loglevel", "error", "-framerate",
                                      "10", "-i", dir_ + "/src/frame_%05d.png", "-c:v", "qtrle", "-pix_fmt",
                                      "argb", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const Result same = Render({"--input", clip, "--out", dir_ + "/same"});
    ASSERT_EQ(same.exitCode, 0) << same.err;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "/frame_0000" + std::to_string(i) + ".png";
        const Image src = Load(dir_ + "/src" + name), got = Load(dir_ + "/same" + name);
        EXPECT_EQ(MeanAbsDifference(src, got, 3), 0.0) << "alpha of frame " << i;
        // Colour wherever there is coverage. The clip keeps straight colour
        // exactly; on its way through the host it is premultiplied in 8 bits
        // and divided again, which can move it by up to 127.5 / alpha + 1.
        ASSERT_EQ(src.rgba.size(), got.rgba.size());
        int covered = 0, off = 0;
        for (size_t p = 0; p < src.rgba.size(); p += 4) {
            const int a = src.rgba[p + 3];
            if (a == 0) continue;
            ++covered;
            for (int c = 0; c < 3; ++c)
                off += std::abs(src.rgba[p + c] - got.rgba[p + c]) > 1.0 + 127.5 / a ? 1 : 0;
        }
        EXPECT_GT(covered, 50) << "frame " << i;
        EXPECT_EQ(off, 0) << "colour of frame " << i;
    }
    // Rendered at twice the clip's size: the plugin samples the smaller input by uv.
    const Result big = Render({"--input", clip, "--size", "96x56", "--out", dir_ + "/big"});
    ASSERT_EQ(big.exitCode, 0) << big.err;
    const Image src = Load(dir_ + "/src/frame_00001.png"), got = Load(dir_ + "/big/frame_00001.png");
    ASSERT_EQ(got.width, 96);
    ASSERT_EQ(got.height, 56);
    double covered = 0, coveredSrc = 0;
    for (size_t i = 3; i < got.rgba.size(); i += 4)
        covered += got.rgba[i];
    for (size_t i = 3; i < src.rgba.size(); i += 4)
        coveredSrc += src.rgba[i];
    EXPECT_NEAR(covered / 4.0, coveredSrc, coveredSrc * 0.05); // the same figure, four times the pixels
}

} // namespace
