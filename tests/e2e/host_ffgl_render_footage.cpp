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
#include <fstream>
#include <functional>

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

// Loads a PNG and records a non-fatal failure if it can't. An empty Image is returned then, so
// later size checks fail instead of reading out of bounds.
Image Load(const std::string& path) {
    Image image;
    std::string error;
    EXPECT_TRUE(ffglhost::LoadPng(path, image, error)) << error;
    return image;
}

// Mean absolute difference of one channel (0 to 3) per pixel, stepping 4 bytes from that channel's
// offset. Unequal or empty images give 1e9, which fails any threshold below. Example: two pixels
// with red 10 and 20 against 12 and 20 give 2 / 2 = 1.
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
    // Puts the tool and PassThrough.so in front, so each test passes only options. PassThrough's
    // output equals its input, so what these tests see is what the tool did to the footage.
    Result Render(std::vector<std::string> args) {
        args.insert(args.begin(), {Tool(), Pass()});
        return testrun::Run(args);
    }
    // Video tests need both programs: ffmpeg to write and read, and ffprobe to inspect the clip.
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
        // Builds names like /seq/img_001.png, matching the %03d pattern given to --input below.
        std::snprintf(name, sizeof name, "/seq/img_%03d.png", i);
        ASSERT_TRUE(ffglhost::SavePng(dir_ + name, frames.back(), error)) << error;
    }
    // Without --frames, the number of frames written follows the sequence, here 3.
    const Result r = Render({"--input", dir_ + "/seq/img_%03d.png", "--out", dir_ + "/o"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err; // not a terminal: no progress bar
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(testimages::FirstDifference(frames[size_t(i)], Load(dir_ + "/o/frame_0000" + std::to_string(i) + ".png")),
                  "")
            << i;
    // No fourth frame: the run stopped when the sequence ended.
    EXPECT_FALSE(fs::exists(dir_ + "/o/frame_00003.png"));
    // More frames than the sequence holds: the last picture stays, and a warning says so.
    const Result longer = Render({"--input", dir_ + "/seq/img_%03d.png", "--out", dir_ + "/l", "--frames", "5"});
    ASSERT_EQ(longer.exitCode, 0) << longer.err;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(testimages::FirstDifference(frames[size_t(std::min(i, 2))],
                                              Load(dir_ + "/l/frame_0000" + std::to_string(i) + ".png")),
                  "")
            << "frame " << i;
    const std::vector<std::string> lines = testrun::Lines(longer.err);
    ASSERT_EQ(lines.size(), 1u) << longer.err;
    // Three pictures and five frames leave 5 - 3 = 2 held frames, and the warning states both
    // counts.
    EXPECT_NE(lines[0].find("ends after 3 frames; its last frame is held for the remaining 2"), std::string::npos)
        << lines[0];
    // --loop starts the sequence again instead.
    const Result looped =
        Render({"--input", dir_ + "/seq/img_%03d.png", "--out", dir_ + "/r", "--frames", "7", "--loop"});
    ASSERT_EQ(looped.exitCode, 0) << looped.err;
    // Looping is asked for, so it gives no warning.
    EXPECT_TRUE(looped.err.empty()) << looped.err;
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(testimages::FirstDifference(frames[size_t(i % 3)],
                                              Load(dir_ + "/r/frame_0000" + std::to_string(i) + ".png")),
                  "")
            << i;
}

TEST_F(FfglRenderFootage, FitDecidesWhereInputOfAnotherShapeGoes) {
    // 2:1 pictures into a square frame.
    const Image narrow = testimages::RandomPremultiplied(32, 16, 21, true);
    // 64x32 into 32x32 with cover scales by 1 to fill the height. (64 - 32) / 2 = 16 columns are
    // cut from each side, so output x shows input x + 16.
    const Image wide = testimages::RandomPremultiplied(64, 32, 22, true);
    std::string error;
    ASSERT_TRUE(ffglhost::SavePng(dir_ + "/narrow.png", narrow, error)) << error;
    ASSERT_TRUE(ffglhost::SavePng(dir_ + "/wide.png", wide, error)) << error;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // The pixel of the input shown at output (x, y); (-1, -1): transparent.
        std::function<std::pair<int, int>(int, int)> source;
        // A reference to the picture the source mapping indexes into. The Image objects above
        // outlive the cases array.
        const Image& input;
    };
    const Case cases[] = {
        {"contain (default): bars above and below",
         {"--input", dir_ + "/narrow.png"},
         [](int x, int y) { return y < 8 || y >= 24 ? std::make_pair(-1, -1) : std::make_pair(x, y - 8); },
         narrow},
        {"cover: the sides are cut",
         {"--input", dir_ + "/wide.png", "--fit", "cover"},
         [](int x, int y) { return std::make_pair(x + 16, y); },
         wide},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A .png output path makes the tool write a single picture rather than a frame folder.
        const std::string out = dir_ + "/fit" + std::to_string(n++) + ".png";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--size", "32x32", "--out", out});
        const Result r = Render(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Image got = Load(out);
        ASSERT_EQ(got.width, 32);
        ASSERT_EQ(got.height, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const auto [sx, sy] = c.source(x, y);
                const uint8_t* p = &got.rgba[(size_t(y) * 32 + size_t(x)) * 4];
                if (sx < 0) {
                    // Bars must have alpha 0. Their colour is not checked.
                    ASSERT_EQ(p[3], 0) << x << "," << y;
                    continue;
                }
                const uint8_t* q = &c.input.rgba[(size_t(sy) * size_t(c.input.width) + size_t(sx)) * 4];
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_EQ(p[ch], q[ch]) << x << "," << y << " channel " << ch;
            }
    }
    // Stretch: the whole frame is covered, no bars.
    const Result stretched =
        Render({"--input", dir_ + "/narrow.png", "--fit", "stretch", "--size", "32x32", "--out", dir_ + "/s.png"});
    ASSERT_EQ(stretched.exitCode, 0) << stretched.err;
    const Image s = Load(dir_ + "/s.png");
    // Stretch scales the opaque picture over the whole frame, so every alpha byte must be 255.
    for (size_t i = 3; i < s.rgba.size(); i += 4)
        ASSERT_EQ(s.rgba[i], 255) << i / 4;
}

TEST_F(FfglRenderFootage, DancerIsTheDefaultInputAndFollowsSeedSizeAndTime) {
    // With no --input, the demo dancer is rendered. Frame i is taken at time 1.2 + i / 10 with
    // seed 3 at 96x54.
    const Result r = Render({"--size", "96x54", "--fps", "10", "--time-offset", "1.2", "--frames", "2", "--seed", "3",
                             "--out", dir_ + "/d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ffglhost::DancerSettings settings;
    settings.width = 96;
    settings.height = 54;
    settings.seed = 3;
    for (int i = 0; i < 2; ++i) {
        Image expected = ffglhost::RenderDancer(settings, 1.2 + i / 10.0);
        // RenderDancer gives premultiplied pixels while the tool writes straight alpha, so the
        // expected image is converted first.
        ffglhost::Unpremultiply(expected);
        EXPECT_EQ(testimages::FirstDifference(expected, Load(dir_ + "/d/frame_0000" + std::to_string(i) + ".png")),
                  "");
    }
}

TEST_F(FfglRenderFootage, AutomationChangesAParameterAtItsTime) {
    const Image input = testimages::RandomPremultiplied(16, 8, 5, true);
    std::string error;
    ASSERT_TRUE(ffglhost::SavePng(dir_ + "/in.png", input, error)) << error;
    // At 10 fps the frames fall at 0, 0.1 and 0.2 s. Frame 0 comes before any change, Mode
    // switches to Invert at frame 1, and the gain change is first seen at frame 2.
    const Result r = Render({"--input", dir_ + "/in.png", "--out", dir_ + "/o", "--fps", "10", "--frames", "3",
                             "--param-at", "0.1:Mode=Invert", "--param-at", "0.2:Input Gain=0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image f0 = Load(dir_ + "/o/frame_00000.png"), f1 = Load(dir_ + "/o/frame_00001.png"),
                f2 = Load(dir_ + "/o/frame_00002.png");
    EXPECT_EQ(testimages::FirstDifference(input, f0), "");
    ASSERT_EQ(f1.rgba.size(), input.rgba.size());
    for (size_t i = 0; i < input.rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            // The input is opaque, so inverting colour c gives 255 - c exactly.
            ASSERT_EQ(f1.rgba[i + c], 255 - input.rgba[i + c]) << i;
            // Input Gain 0 at frame 2 leaves every colour channel at 0.
            ASSERT_EQ(f2.rgba[i + c], 0) << i;
        }
    }
}

TEST_F(FfglRenderFootage, BackgroundMakesFramesOpaqueAndTheSheetTilesThem) {
    // Six dancer frames on white, and a contact sheet of three frames in three columns, each tile
    // 32 px wide.
    const Result r = Render({"--size", "64x36", "--frames", "6", "--out", dir_ + "/o", "--background", "white",
                             "--contact-sheet", dir_ + "/sheet.png", "--sheet-frames", "3", "--sheet-columns", "3",
                             "--sheet-width", "32"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ffglhost::DancerSettings settings;
    settings.width = 64;
    settings.height = 36;
    // Time 0 with the default seed is what frame 0 of the run above shows.
    const Image dancer = ffglhost::RenderDancer(settings, 0.0);
    const Image frame = Load(dir_ + "/o/frame_00000.png");
    ASSERT_EQ(frame.rgba.size(), dancer.rgba.size());
    for (size_t i = 0; i < frame.rgba.size(); i += 4) {
        ASSERT_EQ(frame.rgba[i + 3], 255);
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(frame.rgba[i + c], dancer.rgba[i + c] + (255 - dancer.rgba[i + 3]), 1) << i;
    }
    const Image sheet = Load(dir_ + "/sheet.png");
    // Three tiles of 32 plus four gaps of 2 px (around and between the tiles) give 104.
    EXPECT_EQ(sheet.width, 3 * 32 + 4 * 2);
    // A 64x36 frame shrunk to 32 wide is 18 high, and a gap of 2 above and below gives 22.
    EXPECT_EQ(sheet.height, 18 + 2 * 2);
    // A sheet alone needs no --out.
    const Result alone = Render({"--size", "64x36", "--frames", "2", "--contact-sheet", dir_ + "/alone.png"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_TRUE(fs::exists(dir_ + "/alone.png"));
}

TEST_F(FfglRenderFootage, ProgressBarShowsOnATerminalOnly) {
    const Result piped = Render({"--size", "32x18", "--frames", "3", "--out", dir_ + "/p"});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    // stderr is a pipe here, so there is no progress bar and stderr stays empty.
    EXPECT_TRUE(piped.err.empty()) << piped.err;
    // `script` runs the command on a pseudo-terminal.
    if (ffglhost::FindProgram("script").empty()) GTEST_SKIP() << "no script program for a pseudo-terminal";
    // A container or chroot without /dev/pts cannot give out pseudo-terminals.
    if (testrun::Run({"script", "-qec", "true", "/dev/null"}).exitCode != 0)
        GTEST_SKIP() << "no pseudo-terminal available";
    // Single quotes keep each path one word for the shell that script runs. A path holding a
    // single quote would break this command.
    const std::string command = "'" + Tool() + "' '" + Pass() + "' --size 32x18 --frames 3 --out '" + dir_ + "/t'";
    // script -qec runs the command on a pseudo-terminal, with -e passing on its exit code. The
    // terminal output arrives on script's stdout, not on stderr.
    const Result tty = testrun::Run({"script", "-qec", command, "/dev/null"});
    ASSERT_EQ(tty.exitCode, 0) << tty.out << tty.err;
    // On a terminal the progress line shows the frame count as done/total and a rate in fps.
    EXPECT_NE(tty.out.find("3/3 frames"), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find("fps"), std::string::npos) << tty.out;
    // The same output folder t is used again, and --quiet must keep any frame count off the
    // terminal.
    const Result quiet = testrun::Run({"script", "-qec", command + " --quiet -y", "/dev/null"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("frames"), std::string::npos) << quiet.out;
}

TEST_F(FfglRenderFootage, VideoRoundTripWithAnAwkwardFileName) {
    if (!NeedFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Blanks, quotes, ';' and '$(...)' are just characters of the name.
    const std::string video = dir_ + "/a b'c;d $(touch pwned) \"e\".mp4";
    // The .mp4 output goes through ffmpeg, 6 frames at 12 fps from the default dancer.
    const Result r = Render({"--size", "64x36", "--fps", "12", "--frames", "6", "--out", video});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(video));
    // No file named pwned appears in the working folder or the temporary folder, so the $(touch
    // pwned) in the name was never run as a command.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir_ + "/pwned"));

    // Back in: all six frames (the length of the clip), the size of the clip.
    const Result back = Render({"--input", video, "--out", dir_ + "/back"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    // Without --frames, reading the clip back gives exactly its six frames, 0 to 5.
    EXPECT_TRUE(fs::exists(dir_ + "/back/frame_00005.png"));
    EXPECT_FALSE(fs::exists(dir_ + "/back/frame_00006.png"));
    ffglhost::DancerSettings settings;
    settings.width = 64;
    settings.height = 36;
    for (int i = 0; i < 6; ++i) {
        // The video is the dancer over black, lossy: close on average.
        Image expected = ffglhost::RenderDancer(settings, i / 12.0);
        // Premultiplied colour over black is the colour itself, and the video stores no alpha, so
        // only alpha needs setting to 255.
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
    // Builds a .mov with a blank in its name from the three straight-alpha PNGs, at the same 10
    // fps. qtrle with argb keeps alpha without loss.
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
        // More than 50 covered pixels keep the colour check from passing on an almost empty frame.
        EXPECT_GT(covered, 50) << "frame " << i;
        EXPECT_EQ(off, 0) << "colour of frame " << i;
    }
    // Rendered at twice the clip's size: the plugin samples the smaller input by uv.
    const Result big = Render({"--input", clip, "--size", "96x56", "--out", dir_ + "/big"});
    // 96x56 is twice the clip's 48x28 in each direction.
    ASSERT_EQ(big.exitCode, 0) << big.err;
    const Image src = Load(dir_ + "/src/frame_00001.png"), got = Load(dir_ + "/big/frame_00001.png");
    ASSERT_EQ(got.width, 96);
    ASSERT_EQ(got.height, 56);
    double covered = 0, coveredSrc = 0;
    for (size_t i = 3; i < got.rgba.size(); i += 4)
        covered += got.rgba[i];
    for (size_t i = 3; i < src.rgba.size(); i += 4)
        coveredSrc += src.rgba[i];
    // Alpha summed over four times as many pixels, divided by 4, must be within 5% of the source
    // sum.
    EXPECT_NEAR(covered / 4.0, coveredSrc, coveredSrc * 0.05); // the same figure, four times the pixels

    // Looped: the clip starts again after its three frames.
    const Result looped = Render({"--input", clip, "--frames", "5", "--loop", "--out", dir_ + "/loop"});
    ASSERT_EQ(looped.exitCode, 0) << looped.err;
    // --loop gives no warning, and frames 3 and 4 must have the alpha of clip frames 0 and 1.
    EXPECT_TRUE(looped.err.empty()) << looped.err;
    for (int i = 3; i < 5; ++i)
        EXPECT_EQ(MeanAbsDifference(Load(dir_ + "/src/frame_0000" + std::to_string(i - 3) + ".png"),
                                    Load(dir_ + "/loop/frame_0000" + std::to_string(i) + ".png"), 3),
                  0.0)
            << "alpha of frame " << i;
}

TEST_F(FfglRenderFootage, WarningsSayWhatWasDoneToTheFootage) {
    if (!NeedFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // A clip damaged inside: ffmpeg conceals the errors and decodes on.
    const std::string clip = dir_ + "/c.mp4";
    const Result made = testrun::Run({ffglhost::FindProgram("ffmpeg"), "-nostdin", "-loglevel", "error", "-f",
                                      "lavfi", "-i", "testsrc=size=64x36:rate=30", "-frames:v", "30", "-c:v",
                                      "libx264", "-g", "10", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::string bytes = testrun::ReadFile(clip);
    // Over 2000 bytes ensures the 300 bytes overwritten below, from one third in, lie inside the
    // file.
    ASSERT_GT(bytes.size(), 2000u);
    // A fixed seed for a linear congruential generator, so every run damages the same bytes in the
    // same way. Each byte takes the top 8 bits of the next state.
    uint32_t noise = 12345;
    for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 300; ++i) {
        noise = noise * 1664525u + 1013904223u;
        bytes[i] = char(noise >> 24);
    }
    // Binary mode keeps the bytes exactly as changed. The stream is a temporary, so the file is
    // closed before the first case runs.
    std::ofstream(dir_ + "/damaged.mp4", std::ios::binary) << bytes;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* mentions; // nullptr: no warning
    };
    // 17x17 is odd, and the .mp4 case expects padding to 18x18 in its warning, while qtrle writes
    // the odd size with no warning. The 30-frame clip asked for 40 frames warns and mentions
    // --loop.
    const Case cases[] = {
        {"damaged clip", {"--input", dir_ + "/damaged.mp4", "--out", dir_ + "/d"}, "decode error"},
        {"whole clip", {"--input", clip, "--out", dir_ + "/w"}, nullptr},
        {"odd size padded", {"--size", "17x17", "--frames", "2", "--out", dir_ + "/odd.mp4"}, "padded to 18x18"},
        {"odd size kept by qtrle", {"--size", "17x17", "--frames", "2", "--out", dir_ + "/odd.mov", "--codec",
                                    "qtrle"},
         nullptr},
        {"clip ends before the render", {"--input", clip, "--frames", "40", "--out", dir_ + "/h"}, "--loop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Render(c.args);
        // Warnings never change the result: every case exits with 0.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> lines = testrun::Lines(r.err);
        if (!c.mentions) {
            // Cases without a warning text must leave stderr empty.
            EXPECT_TRUE(lines.empty()) << r.err;
            continue;
        }
        // Exactly one line, holding the word warning and the case's own detail.
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find("warning"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.mentions), std::string::npos) << lines[0];
    }
}

} // namespace
