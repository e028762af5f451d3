// The ffgl-render command: bad input gives one line on stderr and a non-zero
// exit without crashing; good runs write frames, list parameters and repeat
// byte for byte under the host clock.
#include "GlTest.h"
#include "ImageIO.h"
#include "ProcessRun.h"
#include "TestImages.h"
#include "TestPaths.h"

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using testrun::Result;

// The path of the built ffgl-render tool in the host tools output folder.
std::string Tool() {
    return std::string(testpaths::kHostToolsDir) + "/ffgl-render";
}
// The path of a named test plugin library, for example PassThrough.so or LeakyPlugin.so.
std::string Plugin(const char* name) {
    return std::string(testpaths::kTestPluginsDir) + "/" + name;
}

// Each test gets its own temporary folder. In it are a valid in.png, a text file named .png, a
// text file named .mov, a plain file where a folder is expected, and a fakebin folder with scripts
// for ffmpeg and ffprobe.
class FfglRenderCli : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        // Skipped or failed setup leaves dir_ empty, which TearDown checks before deleting.
        if (IsSkipped() || HasFatalFailure()) return;
        dir_ = testrun::MakeTempDir("ffgl_render");
        // Opaque, so straight and premultiplied agree and the output must equal it exactly.
        input_ = testimages::RandomPremultiplied(48, 27, 7, true);
        std::string error;
        ASSERT_TRUE(ffglhost::SavePng(dir_ + "/in.png", input_, error)) << error;
        // Each ofstream is a temporary, so it is flushed and closed at the end of its statement
        // and the file is complete before any test runs.
        std::ofstream(dir_ + "/not_a_png.png") << "plain text, not a picture\n";
        std::ofstream(dir_ + "/junk.mov") << "plain text, not a video\n";
        std::ofstream(dir_ + "/plain") << "a file where a folder is asked for\n";
        // A stand-in ffmpeg that fails the way a broken encoder does.
        fs::create_directories(dir_ + "/fakebin");
        for (const char* name : {"ffmpeg", "ffprobe"}) {
            const std::string path = dir_ + "/fakebin/" + name;
            // The script writes two lines to stderr and exits with 3. The ffmpeg-fails case still
            // expects exactly one stderr line from ffgl-render, holding the second line's text, so
            // the tool must not pass the encoder's output through as is.
            std::ofstream(path) << "#!/bin/sh\necho 'first line' >&2\necho 'fake encoder refuses' >&2\nexit 3\n";
            // owner_all gives the owner read, write and execute, so the shell line at the top lets
            // the file run as a program.
            fs::permissions(path, fs::perms::owner_all);
        }
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // args is taken by value, so the caller's list is untouched when the tool path is put in
    // front.
    Result Render(std::vector<std::string> args) {
        args.insert(args.begin(), Tool());
        return testrun::Run(args);
    }

    std::string dir_;
    ffglhost::Image input_;
};

TEST_F(FfglRenderCli, BadInputGivesOneLineAndNonZeroExit) {
    const std::string pass = Plugin("PassThrough.so");
    const std::string in = dir_ + "/in.png";
    const std::string out = dir_ + "/out";
    // Each case is a label, the arguments after the tool, a text the single error line must
    // contain, and extra environment entries such as a PATH.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* mentions; // the line names the problem
        std::vector<std::string> env = {};
    };
    // This PATH names a folder that is never created, so neither ffmpeg nor ffprobe can be found.
    const std::string noFfmpeg = "PATH=" + dir_ + "/empty_path";
    // With only fakebin on PATH, ffmpeg and ffprobe resolve to the failing scripts made in SetUp.
    const std::string fakeFfmpeg = "PATH=" + dir_ + "/fakebin";
    const Case cases[] = {
        {"no plugin", {"--out", out}, "no plugin"},
        {"missing plugin file", {dir_ + "/missing.so", "--input", in, "--out", out}, "missing.so"},
        {"plugin not loadable", {in, "--input", in, "--out", out}, "cannot load"},
        {"library without plugMain", {Plugin("NotAPlugin.so"), "--input", in, "--out", out}, "plugMain"},
        {"missing input file", {pass, "--input", dir_ + "/nope.png", "--out", out}, "nope.png"},
        {"unreadable PNG", {pass, "--input", dir_ + "/not_a_png.png", "--out", out}, "PNG"},
        {"empty input", {pass, "--input", "", "--out", out}, "--input"},
        {"unknown demo", {pass, "--input", "demo:juggler", "--out", out}, "demo:dancer"},
        {"missing video file", {pass, "--input", dir_ + "/clip.mov", "--out", out}, "clip.mov"},
        {"input is a folder", {pass, "--input", dir_, "--out", out}, "%05d.png"},
        {"sequence without frames", {pass, "--input", dir_ + "/seq/%04d.png", "--out", out}, "seq/%04d.png"},
        {"unreadable video", {pass, "--input", dir_ + "/junk.mov", "--out", out}, "junk.mov"},
        {"no ffmpeg to read a video", {pass, "--input", dir_ + "/junk.mov", "--out", out}, "package ffmpeg",
         {noFfmpeg}},
        {"no ffmpeg to write a video", {pass, "--out", dir_ + "/v.mp4"}, "package ffmpeg", {noFfmpeg}},
        {"ffmpeg fails", {pass, "--frames", "2", "--out", dir_ + "/v.mp4"}, "fake encoder refuses", {fakeFfmpeg}},
        {"video into a missing folder", {pass, "--out", dir_ + "/nowhere/v.mp4"}, "nowhere"},
        {"no output given", {pass, "--input", in}, "--out"},
        {"unknown parameter", {pass, "--input", in, "--out", out, "--param", "Volume=1"}, "Volume"},
        {"unknown parameter lists the names", {pass, "--out", out, "--param", "Volume=1"}, "Gain (Input Gain), Mode"},
        {"unknown automated parameter", {pass, "--out", out, "--param-at", "1:Volume=1"}, "Volume"},
        {"unknown automated label", {pass, "--out", out, "--param-at", "1:Mode=Up"}, "1=Invert"},
        {"automation without a time", {pass, "--out", out, "--param-at", "Mode=1"}, "TIME:NAME=VALUE"},
        {"bad background", {pass, "--out", out, "--background", "plaid"}, "--background"},
        {"edge noise out of range", {pass, "--out", out, "--edge-noise", "3"}, "--edge-noise"},
        {"parameter out of range", {pass, "--input", in, "--out", out, "--param", "Gain=5"}, "range"},
        {"parameter not a number", {pass, "--input", in, "--out", out, "--param", "Gain=lots"}, "Gain"},
        {"unknown option label", {pass, "--input", in, "--out", out, "--param", "Mode=Sideways"}, "Normal"},
        {"option index out of range", {pass, "--input", in, "--out", out, "--param", "Mode=2"}, "Mode"},
        {"parameter without value", {pass, "--input", in, "--out", out, "--param", "Gain"}, "NAME=VALUE"},
        {"size 0", {pass, "--input", in, "--out", out, "--size", "0x10"}, "--size"},
        {"size malformed", {pass, "--input", in, "--out", out, "--size", "wide"}, "--size"},
        {"size half given", {pass, "--input", in, "--out", out, "--size", "64x"}, "--size"},
        {"frames 0", {pass, "--input", in, "--out", out, "--frames", "0"}, "--frames"},
        {"fps not a number", {pass, "--input", in, "--out", out, "--fps", "fast"}, "--fps"},
        {"option without value", {pass, "--input", in, "--out"}, "--out"},
        {"unknown option", {pass, "--input", in, "--out", out, "--colour", "red"}, "--colour"},
        {"output folder is a file", {pass, "--input", in, "--out", dir_ + "/plain"}, "output folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), Tool());
        // c.env is passed to the child in addition to the usual environment, so only the ffmpeg
        // cases change where programs are looked up.
        const Result r = testrun::Run(args, c.env);
        // A crash shows as a signal rather than an exit code. Either way the case must end with a
        // normal non-zero exit, exactly one stderr line naming the problem, and nothing on stdout.
        EXPECT_FALSE(r.signaled) << r.err;
        EXPECT_NE(r.exitCode, 0);
        const std::vector<std::string> lines = testrun::Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find(c.mentions), std::string::npos) << lines[0];
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // All cases share the out folder, so any case that rendered even one frame before failing
    // would leave frame_00000.png there.
    EXPECT_FALSE(fs::exists(dir_ + "/out/frame_00000.png"));
}

TEST_F(FfglRenderCli, WithoutArgumentsTheUsageIsShown) {
    const Result r = Render({});
    EXPECT_EQ(r.exitCode, 1);
    // rfind with position 0 can only match at the start, so this checks that stdout begins with
    // the usage line.
    EXPECT_EQ(r.out.rfind("usage: ffgl-render PLUGIN", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--overwrite"), std::string::npos);
}

TEST_F(FfglRenderCli, GoodRunWritesTheFrames) {
    const std::string out = dir_ + "/out";
    const Result r =
        Render({Plugin("PassThrough.so"), "--input", dir_ + "/in.png", "--out", out, "--frames", "3", "--fps",
                "25", "--bpm", "128", "--param", "Input Gain=1", "--param", "Mode=0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    for (int frame = 0; frame < 3; ++frame) {
        // This "frame_0000" plus one digit form only holds for frames 0 to 9 of the five-digit,
        // zero-padded names.
        const std::string path = out + "/frame_0000" + std::to_string(frame) + ".png";
        ffglhost::Image image;
        std::string error;
        ASSERT_TRUE(ffglhost::LoadPng(path, image, error)) << error;
        // The input is opaque, so the straight-alpha PNG the tool writes must equal it byte for
        // byte.
        EXPECT_EQ(testimages::FirstDifference(input_, image), "") << path;
    }
    // --frames 3 writes exactly frames 0 to 2.
    EXPECT_FALSE(fs::exists(out + "/frame_00003.png"));
}

TEST_F(FfglRenderCli, OutputIsStraightAlphaAndSizeIsTheViewport) {
    // A half-transparent input: straight in, premultiplied through the plugin,
    // straight out again (8-bit round trips within 1 step per 255/alpha).
    ffglhost::Image straight = testimages::RandomPremultiplied(20, 10, 9, true);
    for (size_t i = 3; i < straight.rgba.size(); i += 4)
        straight.rgba[i] = 128;
    std::string error;
    ASSERT_TRUE(ffglhost::SavePng(dir_ + "/half.png", straight, error)) << error;
    const Result r = Render({Plugin("PassThrough.so"), "--input", dir_ + "/half.png", "--out", dir_ + "/o"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ffglhost::Image image;
    ASSERT_TRUE(ffglhost::LoadPng(dir_ + "/o/frame_00000.png", image, error)) << error;
    // Without --size, the output takes the 20x10 size of the input picture, so the two byte counts
    // match.
    ASSERT_EQ(image.rgba.size(), straight.rgba.size());
    for (size_t i = 0; i < image.rgba.size(); ++i)
        ASSERT_LE(std::abs(image.rgba[i] - straight.rgba[i]), 1) << i;

    // With --size 64x36 the 48x27 input is drawn into a 64x36 frame, and the PNG has the
    // viewport's size.
    const Result sized = Render(
        {Plugin("PassThrough.so"), "--input", dir_ + "/in.png", "--out", dir_ + "/s", "--size", "64x36"});
    ASSERT_EQ(sized.exitCode, 0) << sized.err;
    ASSERT_TRUE(ffglhost::LoadPng(dir_ + "/s/frame_00000.png", image, error)) << error;
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 36);
}

TEST_F(FfglRenderCli, ListParamsShowsWhatAHostShows) {
    const Result r = Render({Plugin("PassThrough.so"), "--list-params"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = testrun::Lines(r.out);
    // One header line holding the plugin ID QPT1, then one line for each of the two parameters.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_NE(lines[0].find("QPT1"), std::string::npos);
    // The fields are index, name, quoted display name, type, range, default and the display string
    // the plugin reports for the default.
    EXPECT_EQ(lines[1], "0  Gain  \"Input Gain\"  standard  range 0..2  default 1  shows \"1.000\"");
    // An option's labels are shown whole; the host's 15-character display text is not repeated.
    EXPECT_EQ(lines[2], "1  Mode  \"Mode\"  option  range 0..1  default 0 (Normal)  options: 0=Normal, "
                        "1=Invert");

    // A bare file name is the file in the working folder, not a library search.
    fs::copy_file(Plugin("PassThrough.so"), dir_ + "/PassThrough.so");
    // sh gets the folder as $0 and the tool as $1. The quotes keep a temporary path with blanks
    // together. The cd makes the bare name PassThrough.so refer to the copy in that folder.
    const Result bare =
        testrun::Run({"sh", "-c", "cd \"$0\" && \"$1\" PassThrough.so --list-params", dir_, Tool()});
    EXPECT_EQ(bare.exitCode, 0) << bare.err;
    // The listing from the copied library must equal the one from the original, line for line.
    EXPECT_EQ(testrun::Lines(bare.out), lines);
}

TEST_F(FfglRenderCli, HostClockRendersAreByteIdentical) {
    // The clock probe draws time and phase, so frames differ over time but
    // two runs with the same arguments must not.
    auto run = [&](const std::string& out) {
        // --time-offset 0.3 shifts host time, and --fps 7 spaces the frames 1/7 s apart.
        // Show=Clock makes LeakyPlugin draw time and bar phase into its colour.
        return Render({Plugin("LeakyPlugin.so"), "--input", dir_ + "/in.png", "--out", out, "--frames", "3",
                       "--fps", "7", "--time-offset", "0.3", "--param", "Show=Clock"});
    };
    const Result a = run(dir_ + "/a");
    const Result b = run(dir_ + "/b");
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    for (const char* frame : {"frame_00000.png", "frame_00001.png", "frame_00002.png"}) {
        const std::string bytesA = testrun::ReadFile(dir_ + "/a/" + frame);
        ASSERT_FALSE(bytesA.empty()) << frame;
        EXPECT_EQ(bytesA, testrun::ReadFile(dir_ + "/b/" + frame)) << frame;
    }
    // Frames 0 and 1 must differ, or the byte match between the runs would say nothing about the
    // clock.
    EXPECT_NE(testrun::ReadFile(dir_ + "/a/frame_00000.png"), testrun::ReadFile(dir_ + "/a/frame_00001.png"));
    // Frame 1: host time 1/7 + 0.3; bar phase at 120 bpm = time / 2.
    ffglhost::Image image;
    std::string error;
    ASSERT_TRUE(ffglhost::LoadPng(dir_ + "/a/frame_00001.png", image, error)) << error;
    // Worked example: t = 0.142857 + 0.3 = 0.442857, so red is near 112.9. Green is t / 2 =
    // 0.2214, near 56.5. No --bpm is given, so the phase follows the tool's default tempo.
    const double t = 1.0 / 7.0 + 0.3;
    EXPECT_NEAR(image.rgba[0], t * 255.0, 1.0);
    EXPECT_NEAR(image.rgba[1], t / 2.0 * 255.0, 1.0);
}

TEST_F(FfglRenderCli, StateViolationsAreReportedWithTheCall) {
    const Result r = Render({Plugin("LeakyPlugin.so"), "--input", dir_ + "/in.png", "--out", dir_ + "/o",
                             "--frames", "2", "--param", "Leak=Texture"});
    // Exit code 3 reports violations, separately from the exit code 1 that usage and bad arguments
    // give.
    EXPECT_EQ(r.exitCode, 3);
    const std::vector<std::string> lines = testrun::Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    // Repeats of one call are merged into a single line that names the call and its code, here 17,
    // and the count, 2.
    EXPECT_NE(lines[0].find("PROCESS_OPENGL (17)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("2 times"), std::string::npos) << lines[0];
    // The last frame is still written: violations are reported after rendering instead of stopping
    // it.
    EXPECT_TRUE(fs::exists(dir_ + "/o/frame_00001.png"));
}

TEST_F(FfglRenderCli, HelpDescribesTheAlphaConvention) {
    const Result r = Render({"--help"});
    // --help exits with 0, unlike the usage shown without arguments, and explains straight alpha
    // out and premultiplied alpha inside.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("straight alpha"), std::string::npos);
    EXPECT_NE(r.out.find("premultiplied"), std::string::npos);
}

} // namespace
