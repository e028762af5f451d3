// ffgl-render's outputs through the real binary: stopping early, refusing
// to overwrite, output kinds by name, no half-written file under a final
// name (failure or SIGINT), alpha kept in .mov and .webm, numbered sequences
// from any start number, presets, the opaque-input warning and --compare.
// Tiny sizes and few frames; the PassThrough plugin unless the effect's own
// parameters matter.
#include "FfmpegPipe.h"
#include "GlTest.h"
#include "ImageIO.h"
#include "ProcessRun.h"
#include "TestImages.h"
#include "TestPaths.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ffglhost::Image;
using testrun::Result;

// Full path of the binary under test; Render puts it in front of every argument list, so tests
// pass only the arguments after it.
std::string Tool() {
    return std::string(testpaths::kHostToolsDir) + "/ffgl-render";
}
std::string Pass() {
    return std::string(testpaths::kTestPluginsDir) + "/PassThrough.so";
}
// The shipped effect plugin, used only where its real parameter names, option labels, presets and
// keying behaviour are what the test checks.
std::string Effect() {
    return std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so";
}

// A failed load is a non-fatal failure carrying the loader's error text, so the calling test keeps
// running and its own comparisons report the mismatch as well.
Image Load(const std::string& path) {
    Image image;
    std::string error;
    EXPECT_TRUE(ffglhost::LoadPng(path, image, error)) << error;
    return image;
}

// Names in `dir` (hidden ones included), sorted.
std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error-code form turns a missing or unreadable folder into an empty list instead of an
    // exception, so a test can assert that nothing was created; iteration also stops at the first
    // error.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Sorted so a listing can be compared with a literal vector whatever order the directory
    // returns.
    std::sort(names.begin(), names.end());
    return names;
}

// Mean absolute difference of the alpha bytes (every fourth byte from index 3), per pixel, on the
// 0..255 scale. Different sizes or empty images return 1e9 so every tolerance fails. Example: two
// 2-pixel images with alphas 0,255 and 4,251 give (4 + 4) / 2 = 4.
double MeanAlphaDifference(const Image& a, const Image& b) {
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 3; i < a.rgba.size(); i += 4)
        sum += std::abs(a.rgba[i] - b.rgba[i]);
    // Divides by the pixel count (bytes / 4), not the byte count, so the result stays on the
    // 0..255 scale.
    return sum / double(a.rgba.size() / 4);
}

// Each test gets a fresh temporary folder holding in.png, and input_ keeps the same image in
// memory for pixel-exact comparisons against what the tool wrote.
class FfglRenderOutputs : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        // When GlTest skips or fails, dir_ stays empty, no files are made, and TearDown has
        // nothing to remove.
        if (IsSkipped() || HasFatalFailure()) return;
        dir_ = testrun::MakeTempDir("ffgl_outputs");
        // 32x18, seed 11; these sizes are also what the --compare test's width, height and
        // row-stride arithmetic assumes.
        input_ = testimages::RandomPremultiplied(32, 18, 11, true);
        std::string error;
        ASSERT_TRUE(ffglhost::SavePng(dir_ + "/in.png", input_, error)) << error;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // Arguments are taken by value because the tool path is inserted at the front; env entries go
    // to testrun::Run, which the failed-video test uses to change PATH.
    Result Render(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
        args.insert(args.begin(), Tool());
        return testrun::Run(args, env);
    }
    // Video writing and codec probing need both programs, so tests that involve video skip unless
    // both are found.
    static bool HaveFfmpeg() {
        return !ffglhost::FindProgram("ffmpeg").empty() && !ffglhost::FindProgram("ffprobe").empty();
    }
    // A small clip made by ffmpeg itself: `frames` frames of a test pattern.
    std::string MakeClip(const std::string& name, int frames, const std::vector<std::string>& codec) {
        const std::string path = dir_ + "/" + name;
        std::vector<std::string> args = {ffglhost::FindProgram("ffmpeg"), "-nostdin", "-loglevel", "error", "-f",
                                         "lavfi", "-i", "testsrc=size=32x18:rate=30", "-frames:v",
                                         std::to_string(frames)};
        // Codec options go after the frame count and before the output path, which ffmpeg takes
        // last.
        args.insert(args.end(), codec.begin(), codec.end());
        args.push_back(path);
        const Result r = testrun::Run(args);
        // EXPECT rather than ASSERT, because fatal gtest assertions can only be used in functions
        // returning void.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return path;
    }
    std::string dir_;
    Image input_;
};

TEST_F(FfglRenderOutputs, StoppingBeforeTheEndOfAVideoIsSuccess) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Large enough frames that ffmpeg is still writing when we stop reading.
    const std::string clip = dir_ + "/clip.mkv";
    // 90 frames of 320x180 MJPEG, so the clip is much longer than any case below asks for.
    const Result made = testrun::Run({ffglhost::FindProgram("ffmpeg"), "-nostdin", "-loglevel", "error", "-f",
                                      "lavfi", "-i", "testsrc=size=320x180:rate=30", "-frames:v", "90", "-c:v",
                                      "mjpeg", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int frames;
    };
    // At the clip's 30 fps, --duration 0.1 is 3 frames, the same count as --frames 3; the "=" form
    // must be parsed like the spaced one.
    const Case cases[] = {
        {"--frames", {"--frames", "3"}, 3},
        {"--duration", {"--duration", "0.1"}, 3},
        {"--frames= form", {"--frames=1"}, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate folder per case (o0, o1, o2), so each count sees only that case's frames.
        const std::string out = dir_ + "/o" + std::to_string(n++);
        std::vector<std::string> args = {Pass(), "--input", clip, "--out", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Render(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Stopping early must be silent: no message at all on stderr, even though the decoder was
        // still producing frames.
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_EQ(Listing(out).size(), size_t(c.frames));
    }
}

TEST_F(FfglRenderOutputs, ExistingOutputsAreReplacedOnlyWithYes) {
    const bool ffmpeg = HaveFfmpeg();
    struct Case {
        const char* what;
        std::vector<std::string> args; // writing `target`
        std::string target;
        bool needsFfmpeg = false;
    };
    const std::string in = dir_ + "/in.png";
    // Each target is one file the case writes; for a frame folder or a numbered pattern it is the
    // first frame, e.g. n_%03d.png gives n_000.png.
    const Case cases[] = {
        {"frame folder", {"--frames", "2", "--out", dir_ + "/frames"}, dir_ + "/frames/frame_00000.png"},
        {"still", {"--out", dir_ + "/still.png"}, dir_ + "/still.png"},
        {"numbered", {"--frames", "2", "--out", dir_ + "/num/n_%03d.png"}, dir_ + "/num/n_000.png"},
        {"video", {"--frames", "2", "--out", dir_ + "/v.mp4"}, dir_ + "/v.mp4", true},
        {"contact sheet", {"--frames", "2", "--contact-sheet", dir_ + "/sheet.png"}, dir_ + "/sheet.png"},
        {"preset alone", {"--save-preset", dir_ + "/p.json"}, dir_ + "/p.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the video case depends on ffmpeg; without it the other cases still run.
        if (c.needsFfmpeg && !ffmpeg) continue;
        std::vector<std::string> args = {Pass(), "--input", in};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result first = Render(args);
        ASSERT_EQ(first.exitCode, 0) << first.err;
        // Mark the output: a refused run must leave it exactly as it is.
        { std::ofstream(c.target, std::ios::app) << "mark"; }
        const std::string marked = testrun::ReadFile(c.target);
        const Result refused = Render(args);
        // The refusal must exit 1, name the -y option, and leave the file byte for byte as it was.
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("-y (--overwrite)"), std::string::npos) << refused.err;
        EXPECT_EQ(testrun::ReadFile(c.target), marked);
        // args is local to this iteration, so -y is added for this rerun only.
        args.push_back("-y");
        const Result replaced = Render(args);
        EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
        // A fresh render does not carry the appended mark, so the bytes must differ.
        EXPECT_NE(testrun::ReadFile(c.target), marked);
    }
    // Replacing a longer render's frames leaves none of the old ones, and
    // leaves files of other names alone.
    { std::ofstream(dir_ + "/frames/notes.txt") << "mine"; }
    const Result shorter = Render({Pass(), "--input", in, "--frames", "1", "--out", dir_ + "/frames", "-y"});
    ASSERT_EQ(shorter.exitCode, 0) << shorter.err;
    // Only one frame remains: frame_00001.png from the longer render is gone, while notes.txt is
    // kept.
    EXPECT_EQ(Listing(dir_ + "/frames"), (std::vector<std::string>{"frame_00000.png", "notes.txt"}));
}

TEST_F(FfglRenderOutputs, OutputKindsFollowTheName) {
    const std::string in = dir_ + "/in.png";
    // Names that are not a known kind are refused and create nothing.
    struct Bad {
        std::vector<std::string> args;
        const char* mentions;
    };
    // Each bad case must fail with exit 1 and exactly one stderr line containing the given phrase.
    // The last case names one file by two spellings ("/x.png" and "/./x.png"), which must be seen
    // as the same file.
    const Bad bad[] = {
        {{"--out", dir_ + "/clip.mpg"}, "unknown output type '.mpg'"},
        {{"--out", "-"}, "standard output"},
        {{"--frames", "2", "--out", dir_ + "/still.png"}, "--frames 1"},
        {{"--out", dir_ + "/s_%03d.jpg"}, "bad numbered output"},
        {{"--contact-sheet", dir_ + "/sheet.gif"}, ".png, .jpg or .jpeg"},
        {{"--out", dir_ + "/f", "--save-preset", dir_ + "/p.yaml"}, ".json or .ini"},
        {{"--out", dir_ + "/v.mp4", "--codec", "prores"}, "does not go into .mp4"},
        {{"--out", dir_ + "/v.mp4", "--background", "none"}, "keeps transparency only"},
        {{"--out", dir_ + "/v.mov", "--codec", "theora"}, "bad --codec 'theora'"},
        {{"--out", dir_ + "/f", "--codec", "h264"}, "video output only"},
        {{"--out", dir_ + "/x.png", "--contact-sheet", dir_ + "/./x.png"}, "name the same file"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.mentions);
        std::vector<std::string> args = {Pass(), "--input", in};
        args.insert(args.end(), b.args.begin(), b.args.end());
        const Result r = Render(args);
        EXPECT_EQ(r.exitCode, 1);
        const std::vector<std::string> lines = testrun::Lines(r.err);
        // Exactly one line: a refusal is a single message, with nothing else printed before or
        // after it.
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find(b.mentions), std::string::npos) << lines[0];
    }
    // After every refusal the folder still holds only in.png. Listing includes hidden names, so no
    // temporary file, lock or folder was left either.
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"in.png"}));

    // Good names: a still, numbered PNGs, a folder with a dot, a JPEG sheet.
    ASSERT_EQ(Render({Pass(), "--input", in, "--out", dir_ + "/still.png"}).exitCode, 0);
    // FirstDifference returns "" when the images match, so the pass-through still must equal the
    // input pixel for pixel.
    EXPECT_EQ(testimages::FirstDifference(input_, Load(dir_ + "/still.png")), "");
    // %03d numbering starts at 000, one file per frame.
    ASSERT_EQ(Render({Pass(), "--input", in, "--frames", "2", "--out", dir_ + "/seq/s_%03d.png"}).exitCode, 0);
    EXPECT_EQ(Listing(dir_ + "/seq"), (std::vector<std::string>{"s_000.png", "s_001.png"}));
    // The trailing slash makes this a frame folder, even though ".v2" looks like an extension.
    ASSERT_EQ(Render({Pass(), "--input", in, "--out", dir_ + "/take.v2/"}).exitCode, 0);
    EXPECT_EQ(Listing(dir_ + "/take.v2"), (std::vector<std::string>{"frame_00000.png"}));
    // The JPEG sheet is only tried when ffmpeg is present.
    if (HaveFfmpeg()) {
        const Result jpeg = Render({Pass(), "--input", in, "--frames", "2", "--contact-sheet", dir_ + "/sheet.jpg"});
        ASSERT_EQ(jpeg.exitCode, 0) << jpeg.err;
        const std::string bytes = testrun::ReadFile(dir_ + "/sheet.jpg");
        ASSERT_GE(bytes.size(), 3u);
        EXPECT_EQ(bytes.substr(0, 3), std::string("\xFF\xD8\xFF")); // JPEG, not PNG data
    }
}

TEST_F(FfglRenderOutputs, FailedVideoLeavesNoFileUnderItsName) {
    // A stand-in ffmpeg that writes half a file to its output, then fails.
    fs::create_directories(dir_ + "/fakebin");
    const std::string fake = dir_ + "/fakebin/ffmpeg";
    // The script takes its last argument, strips a "file:" prefix, writes "partial" there, reads
    // stdin to the end so the writer is not blocked, prints an error and exits 3.
    std::ofstream(fake) << "#!/bin/sh\nfor last; do :; done\nout=${last#file:}\necho partial > \"$out\"\n"
                           "cat >/dev/null\necho 'encoder broke' >&2\nexit 3\n";
    // owner_all includes the execute bit, which the script needs to be run.
    fs::permissions(fake, fs::perms::owner_all);
    fs::create_directories(dir_ + "/o");
    // fakebin comes first on PATH, so the tool finds this script as ffmpeg; /usr/bin and /bin
    // remain for sh and cat.
    const Result r = Render({Pass(), "--input", dir_ + "/in.png", "--frames", "3", "--out", dir_ + "/o/v.mp4"},
                            {"PATH=" + dir_ + "/fakebin:/usr/bin:/bin"});
    // The tool exits 1 although the script exited 3, and it passes the encoder's own stderr text
    // through.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("encoder broke"), std::string::npos) << r.err;
    // The folder must be empty: the file the script half wrote, under whatever name it was given,
    // is gone, and nothing sits under v.mp4.
    EXPECT_EQ(Listing(dir_ + "/o"), std::vector<std::string>{});
}

TEST_F(FfglRenderOutputs, InterruptedRunLeavesNoPartialFiles) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    fs::create_directories(dir_ + "/o");
    // 100000 frames keeps the render going until it is signalled. Video, contact sheet and preset
    // all aim into o/, so one listing checks all three.
    const std::vector<std::string> args = {Tool(), Pass(), "--size", "64x36", "--frames", "100000", "--quiet",
                                           "--out", dir_ + "/o/v.mp4", "--contact-sheet", dir_ + "/o/sheet.png",
                                           "--save-preset", dir_ + "/o/p.ini"};
    // The pointers point into the strings of `args`, which stays alive and unchanged until after
    // posix_spawn.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File descriptor 2 is opened on err.txt in the child, so the interrupt message can be read
    // after it exits.
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn uses argv[0] as a path, with no PATH search, so Tool() must be a full path.
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Wait until the video is being written under its temporary name.
    bool writing = false;
    // 1200 polls of 50 ms each.
    for (int i = 0; i < 1200 && !writing; ++i) { // up to a minute on a loaded machine
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const std::string& name : Listing(dir_ + "/o"))
            writing = writing || (name.find(".partial-") != std::string::npos && fs::file_size(dir_ + "/o/" + name) > 0);
    }
    EXPECT_TRUE(writing);
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The tool must catch SIGINT and exit normally; dying from the signal would leave WIFEXITED
    // false.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    // The shell convention 128 + signal number, e.g. 130 for SIGINT (2).
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_NE(testrun::ReadFile(dir_ + "/err.txt").find("interrupted"), std::string::npos);
    // No partial video, contact sheet or preset is left under any name, hidden or final.
    EXPECT_EQ(Listing(dir_ + "/o"), std::vector<std::string>{});
}

TEST_F(FfglRenderOutputs, AlphaIsKeptInMovAndWebm) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // The dancer with alpha through the pass-through plugin, as PNGs for reference.
    const std::vector<std::string> render = {Pass(), "--size", "48x28", "--fps", "10", "--frames", "2"};
    std::vector<std::string> png = render;
    png.insert(png.end(), {"--out", dir_ + "/ref"});
    // PNG frames in ref/ are the alpha reference for each video case.
    ASSERT_EQ(Render(png).exitCode, 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* codec;
        double tolerance; // mean alpha difference, 0..255
    };
    // Tolerances on the 0..255 scale of MeanAlphaDifference: qtrle must match exactly, ProRes
    // within 1 and VP9 within 4.
    const Case cases[] = {
        {"a.mov", {"--background", "none"}, "prores", 1.0},
        {"b.mov", {"--codec", "qtrle"}, "qtrle", 0.0},
        {"c.webm", {"--background", "none"}, "vp9", 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = render;
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--out", dir_ + "/" + c.name});
        const Result r = Render(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string probe, error;
        ASSERT_TRUE(ffglhost::RunAndCapture({ffglhost::FindProgram("ffprobe"), "-v", "error", "-select_streams",
                                             "v:0", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                             "file:" + dir_ + "/" + c.name},
                                            probe, error))
            << error;
        // ffprobe prints the codec name of the first video stream as a single line, which must be
        // the codec the case expects.
        EXPECT_EQ(testrun::Lines(probe), std::vector<std::string>{c.codec});
        // Read back by ffmpeg (through ffgl-render's reader) and compare the alpha.
        const std::string back = dir_ + "/back_" + std::string(c.codec);
        const Result read = Render({Pass(), "--input", dir_ + "/" + c.name, "--out", back});
        ASSERT_EQ(read.exitCode, 0) << read.err;
        for (const char* frame : {"/frame_00000.png", "/frame_00001.png"}) {
            const Image ref = Load(dir_ + "/ref" + frame), got = Load(back + frame);
            double transparent = 0;
            // Counts pixels whose alpha is under 128 in the reference frame.
            for (size_t i = 3; i < ref.rgba.size(); i += 4)
                transparent += ref.rgba[i] < 128;
            // More than a quarter of the pixels must be mostly clear, e.g. more than 336 of 48 *
            // 28 = 1344, so the alpha check cannot pass on an almost opaque frame.
            ASSERT_GT(transparent, ref.rgba.size() / 4 / 4); // the dancer leaves most of the frame clear
            EXPECT_LE(MeanAlphaDifference(ref, got), c.tolerance) << frame;
        }
    }
}

TEST_F(FfglRenderOutputs, SequencesStartAtAnyNumber) {
    fs::create_directories(dir_ + "/shot");
    std::vector<Image> frames;
    // Three frames numbered 1001..1003, each seeded by its number, so each frame differs and can
    // be told apart.
    for (int n = 1001; n <= 1003; ++n) {
        frames.push_back(testimages::RandomPremultiplied(16, 8, uint32_t(n), true));
        std::string error;
        ASSERT_TRUE(ffglhost::SavePng(dir_ + "/shot/shot." + std::to_string(n) + ".png", frames.back(), error));
    }
    const std::string pattern = dir_ + "/shot/shot.%04d.png";
    // Found without help; --start-number starts later; output numbering follows it.
    const Result all = Render({Pass(), "--input", pattern, "--out", dir_ + "/all"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(Listing(dir_ + "/all").size(), 3u);
    EXPECT_EQ(testimages::FirstDifference(frames[0], Load(dir_ + "/all/frame_00000.png")), "");
    // Starting at 1002 reads two frames, and an output pattern with %04d continues the input's
    // numbers, giving fx.1002.png and fx.1003.png.
    const Result later = Render({Pass(), "--input", pattern, "--start-number", "1002", "--out",
                                 dir_ + "/later/fx.%04d.png"});
    ASSERT_EQ(later.exitCode, 0) << later.err;
    EXPECT_EQ(Listing(dir_ + "/later"), (std::vector<std::string>{"fx.1002.png", "fx.1003.png"}));
    EXPECT_EQ(testimages::FirstDifference(frames[1], Load(dir_ + "/later/fx.1002.png")), "");
    // No frame 7 exists; the error names the file it looked for, with the pattern's padding
    // applied (shot.0007.png).
    const Result missing = Render({Pass(), "--input", pattern, "--start-number", "7", "--out", dir_ + "/m"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("shot.0007.png"), std::string::npos) << missing.err;
    // A folder as input: the suggested pattern has one slash.
    const Result folder = Render({Pass(), "--input", dir_ + "/shot/", "--out", dir_ + "/f"});
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_NE(folder.err.find("shot/%05d.png"), std::string::npos) << folder.err;
    EXPECT_EQ(folder.err.find("//"), std::string::npos) << folder.err;
}

TEST_F(FfglRenderOutputs, PresetsRoundTripToTheSameFrames) {
    const std::string in = dir_ + "/in.png";
    for (const char* format : {"json", "ini"}) {
        SCOPED_TRACE(format);
        const std::string preset = dir_ + "/look." + format;
        const std::string a = dir_ + "/a_" + format, b = dir_ + "/b_" + format;
        // Output goes to a frame folder a_<format>; the preset saves both a numeric value and an
        // option chosen by its label.
        const Result saved = Render({Pass(), "--input", in, "--out", a, "--param", "Input Gain=0.5", "--param",
                                     "Mode=Invert", "--save-preset", preset});
        ASSERT_EQ(saved.exitCode, 0) << saved.err;
        const std::string text = testrun::ReadFile(preset);
        EXPECT_NE(text.find("Invert"), std::string::npos) << text; // options by label
        const Result loaded = Render({Pass(), "--input", in, "--out", b, "--preset", preset});
        ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
        const std::string frameA = testrun::ReadFile(a + "/frame_00000.png");
        ASSERT_FALSE(frameA.empty());
        // The same preset loaded back must give a byte-identical first frame.
        EXPECT_EQ(frameA, testrun::ReadFile(b + "/frame_00000.png"));
        // The preset changed the picture (it is not the plain input).
        EXPECT_NE(testimages::FirstDifference(input_, Load(b + "/frame_00000.png")), "");
        // --param after a preset wins.
        const Result overridden =
            Render({Pass(), "--input", in, "--out", b + "_n", "--preset", preset, "--param", "Mode=Normal",
                    "--param", "Gain=1"});
        ASSERT_EQ(overridden.exitCode, 0) << overridden.err;
        // Equal to the plain input, so the values given by --param replaced what the preset set.
        EXPECT_EQ(testimages::FirstDifference(input_, Load(b + "_n/frame_00000.png")), "");
    }
    // A misspelled key; loading must fail and suggest the closest real parameter name.
    std::ofstream(dir_ + "/typo.ini") << "Mde = Invert\n";
    const Result typo = Render({Pass(), "--input", in, "--out", dir_ + "/t", "--preset", dir_ + "/typo.ini"});
    EXPECT_EQ(typo.exitCode, 1);
    EXPECT_NE(typo.err.find("did you mean 'Mode'"), std::string::npos) << typo.err;
}

TEST_F(FfglRenderOutputs, ShippedPresetsLoadInTheEffect) {
    // Every preset file in presets/ names real parameters and labels of the effect.
    std::vector<std::string> args = {Effect(), "--size", "64x36", "--save-preset", dir_ + "/all.json"};
    int count = 0;
    // Every file in presets/ is passed, each with its own --preset, in directory order.
    for (const auto& entry : fs::directory_iterator(std::string(testpaths::kSourceDir) + "/presets")) {
        args.insert(args.end(), {"--preset", entry.path().string()});
        ++count;
    }
    // At least one preset file must exist, otherwise the test would pass having checked nothing.
    ASSERT_GE(count, 1);
    const Result r = Render(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The combined settings, saved to JSON, must name the Palette parameter.
    EXPECT_NE(testrun::ReadFile(dir_ + "/all.json").find("\"Palette\""), std::string::npos);
}

TEST_F(FfglRenderOutputs, ListParamsShowsWholeLabelsAndWhatEachParameterDoes) {
    const Result r = Render({Effect(), "--list-params"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = testrun::Lines(r.out);
    // A header, then each parameter's line followed by its description.
    ASSERT_EQ(lines.size(), 1u + 2u * 30u) << r.out;
    for (size_t i = 1; i < lines.size(); i += 2) {
        EXPECT_EQ(lines[i].rfind(std::to_string((i - 1) / 2) + "  ", 0), 0u) << lines[i];
        // The line after each parameter is its description: indented four spaces and more than 20
        // characters long.
        EXPECT_EQ(lines[i + 1].rfind("    ", 0), 0u) << lines[i + 1];
        EXPECT_GT(lines[i + 1].size(), 20u) << lines[i + 1];
    }
    // Option labels appear whole, both as the default's label and in the options list.
    EXPECT_NE(r.out.find("default 0 (Alpha (QelAlpha))  options: 0=Alpha (QelAlpha), 1=Luma Key\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("\"Alpha (QelAlpha\""), std::string::npos) << r.out; // never cut to 15 characters
}

TEST_F(FfglRenderOutputs, OpaqueInputKeyedByAlphaIsWarnedAboutOnce) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool warns;
    };
    // Only the first case warns: opaque demo input with the default alpha keying. Keying by luma,
    // a full-frame scope, or input that has alpha must print nothing.
    const Case cases[] = {
        {"opaque input, alpha key", {"--input", "demo:dancer-luma"}, true},
        {"opaque input, luma key", {"--input", "demo:dancer-luma", "--param", "Mask Source=Luma Key"}, false},
        {"opaque input, full frame", {"--input", "demo:dancer-luma", "--param", "Scope=Full Frame"}, false},
        {"input with alpha", {"--input", "demo:dancer"}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Separate output folders w0..w3, so a case never meets an earlier case's files.
        std::vector<std::string> args = {Effect(), "--size", "64x36", "--frames", "2", "--out",
                                         dir_ + "/w" + std::to_string(n++)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Render(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> lines = testrun::Lines(r.err);
        if (!c.warns) {
            EXPECT_TRUE(lines.empty()) << r.err;
            continue;
        }
        // Exactly one warning line for the 2 frames: it is printed once, not once per frame.
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find("warning"), std::string::npos);
        // The warning gives the exact --param, quoted, that switches to luma keying.
        EXPECT_NE(lines[0].find("--param \"Mask Source=Luma Key\""), std::string::npos) << lines[0];
    }
}

TEST_F(FfglRenderOutputs, CompareShowsTheInputBesideOrSplitWithTheEffect) {
    const std::string in = dir_ + "/in.png";
    // The pass-through plugin in Invert mode, so the expected effect per channel is simply 255 -
    // v.
    const std::vector<std::string> invert = {Pass(), "--input", in, "--param", "Mode=Invert"};
    auto inverted = [](uint8_t v) { return uint8_t(255 - v); };
    for (const char* mode : {"side", "split"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = invert;
        args.insert(args.end(), {"--compare", mode, "--out", dir_ + "/" + mode + ".png"});
        const Result r = Render(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Image got = Load(dir_ + "/" + mode + ".png");
        const bool side = std::string(mode) == "side";
        // "side" puts the input and the effect next to each other (64 wide); "split" keeps the
        // input width (32).
        ASSERT_EQ(got.width, side ? 64 : 32);
        ASSERT_EQ(got.height, 18);
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < got.width; ++x) {
                // In split mode columns 15 and 16 are the divider and are not compared.
                if (!side && (x == 15 || x == 16)) continue; // the dividing line
                // Split: columns from 16 on show the effect. Side: the right copy (x >= 32) is the
                // effect.
                const bool effect = side ? x >= 32 : x >= 16;
                // Maps an output column back to its input column, e.g. side x = 40 reads input
                // column 8.
                const int sx = side && effect ? x - 32 : x;
                // Only RGB is compared; alpha is not checked here.
                for (int ch = 0; ch < 3; ++ch) {
                    // 32 is the input's width in pixels, used as its row stride.
                    const uint8_t src = input_.rgba[(size_t(y) * 32 + sx) * 4 + ch];
                    ASSERT_EQ(got.rgba[(size_t(y) * got.width + x) * 4 + ch], effect ? inverted(src) : src)
                        << x << "," << y;
                }
            }
    }
}

} // namespace
