// ffgl-view in a real window on an X server of its own (Xvfb, Mesa
// llvmpipe): its screenshots equal ffgl-render's frames for the same input,
// time and parameters; keys sent to the window change parameters, recall
// presets and take screenshots; a resized window resizes the effect; it
// closes with exit 0 only when the plugin left the GL state and objects as
// they were; failures give one clear line and a non-zero exit.
#include "GlTest.h"
#include "ImageIO.h"
#include "Presets.h"
#include "ProcessRun.h"
#include "RenderLoop.h"
#include "TestImages.h"
#include "TestPaths.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;
using ffglhost::Image;
using testrun::Result;

std::string Tool(const char* name) {
    return std::string(testpaths::kHostToolsDir) + "/" + name;
}
std::string Qel() {
    return std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so";
}
std::string TestPlugin(const char* name) {
    return std::string(testpaths::kTestPluginsDir) + "/" + name;
}

// An X server of our own on a free display, for the whole file.
class XServer {
  public:
    bool Start(std::string& error) {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
            error = "xdotool is not installed";
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0) return error = "pipe failed", false;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            error = "Xvfb did not start (is the Debian package xvfb installed?)";
            return false;
        }
        display_ = ":" + number;
        return true;
    }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    const std::string& Display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// The tolerance of the look tests: at most 0.05 % of the pixels may differ,
// by at most 2/255 in any channel.
void ExpectSamePicture(const Image& expected, const Image& actual, const std::string& what) {
    ASSERT_EQ(expected.width, actual.width) << what;
    ASSERT_EQ(expected.height, actual.height) << what;
    int differing = 0, worst = 0;
    for (size_t i = 0; i < actual.rgba.size(); i += 4) {
        int m = 0;
        for (int c = 0; c < 4; ++c)
            m = std::max(m, std::abs(int(actual.rgba[i + c]) - int(expected.rgba[i + c])));
        differing += m > 0 ? 1 : 0;
        worst = std::max(worst, m);
    }
    EXPECT_LE(differing, actual.width * actual.height / 2000) << what << ": pixels that differ";
    EXPECT_LE(worst, 2) << what << ": largest channel difference";
}

Image Load(const std::string& path) {
    Image image;
    std::string error;
    EXPECT_TRUE(ffglhost::LoadPng(path, image, error)) << error;
    return image;
}

class FfglView : public GlTest {
  protected:
    static void SetUpTestSuite() {
        server_ = new XServer;
        if (!server_->Start(serverError_)) {
            delete server_;
            server_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        if (server_) server_->Stop();
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dir_ = testrun::MakeTempDir("ffgl_view");
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    Result View(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), {"timeout", "120", Tool("ffgl-view")});
        if (server_) env.push_back("DISPLAY=" + server_->Display());
        return testrun::Run(args, env);
    }
    // Starts the viewer, waits for its window, runs `xdotool` commands on
    // it ($W is the window), and waits for the viewer to exit.
    Result ViewWithKeys(const std::vector<std::string>& args, const std::string& xdotool) {
        std::string command = "cd " + dir_ + " && timeout 120 '" + Tool("ffgl-view") + "'";
        for (const std::string& a : args)
            command += " '" + a + "'";
        command += " & V=$!; W=$(timeout 60 xdotool search --sync --onlyvisible --name '^ffgl-view') || "
                   "{ kill $V; exit 90; }; xdotool windowfocus --sync $W; " +
                   xdotool + "; wait $V";
        return testrun::Run({"sh", "-c", command}, {"DISPLAY=" + server_->Display()});
    }
    // `xdotool` sent while the viewer is stopped (SIGSTOP, then SIGCONT):
    // every key and resize reaches it at once, as while a slow frame is drawn.
    static std::string AllAtOnce(const std::string& xdotool) {
        return "pkill -STOP -P $V; " + xdotool + "; pkill -CONT -P $V";
    }
    Result Render(std::vector<std::string> args) {
        args.insert(args.begin(), Tool("ffgl-render"));
        args.push_back("-q");
        return testrun::Run(args);
    }

    static XServer* server_;
    static std::string serverError_;
    std::string dir_;
};

// Skips the test without an X server (fails it under QEL_REQUIRE_GL=1).
#define NEED_X_SERVER()                                                                                      \
    do {                                                                                                     \
        if (server_) break;                                                                                  \
        if (gltest::GlRequired()) FAIL() << "no X server for the window tests: " << serverError_;            \
        GTEST_SKIP() << "no X server for the window tests: " << serverError_;                                \
    } while (false)

XServer* FfglView::server_ = nullptr;
std::string FfglView::serverError_;

// N frames at fixed times, then a screenshot: the frame ffgl-render writes
// for the same plugin, input, times, tempo and parameters.
TEST_F(FfglView, ScreenshotEqualsFfglRenderFrame) {
    NEED_X_SERVER();
    // A clip of 12 frames at 25 fps: footage at its own rate, looping in
    // the viewer after its end (frame 14 is the clip's frame 2 again).
    const std::string clip = dir_ + "/clip.mp4";
    const Result made =
        testrun::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                      "testsrc=size=96x54:rate=25", "-frames:v", "12", "-pix_fmt", "yuv420p", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    struct Case {
        std::string plugin;
        std::vector<std::string> options;
        int frames;
        int renderedFrame; // the frame of ffgl-render's run it equals
    };
    const std::vector<Case> cases = {
        {Qel(), {"--size", "320x180", "--fps", "24", "--time-offset", "1.5"}, 5, 4},
        // Opaque input keyed by luma, another palette and tempo, soft alpha
        // kept in the PNG, a window of another shape than the render.
        {Qel(),
         {"--size", "256x144", "--input", "demo:dancer-luma", "--param", "Mask Source=Luma Key", "--param",
          "Palette=Neon", "--bpm", "97", "--seed", "3", "--window", "300x260"},
         3,
         2},
        {TestPlugin("PassThrough.so"), {"--size", "128x72", "--input", clip}, 15, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1]);
        const std::string shots = dir_ + "/shots_" + c.options[1];
        fs::create_directories(shots);
        std::vector<std::string> view = {c.plugin, "--frames", std::to_string(c.frames), "--shots", shots};
        view.insert(view.end(), c.options.begin(), c.options.end());
        const Result viewed = View(view);
        ASSERT_EQ(viewed.exitCode, 0) << viewed.err;
        EXPECT_NE(
            viewed.out.find("screenshot " + shots + "/shot_00001.png (frame " + std::to_string(c.frames - 1)),
            std::string::npos)
            << viewed.out;

        std::vector<std::string> render = {c.plugin, "--frames", std::to_string(c.renderedFrame + 1), "--out",
                                           dir_ + "/render_" + c.options[1] + "/"};
        for (const std::string& o : c.options)
            if (o != "--window" && o != "300x260") render.push_back(o);
        const Result rendered = Render(render);
        ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
        char last[32];
        std::snprintf(last, sizeof last, "/frame_%05d.png", c.renderedFrame);
        ExpectSamePicture(Load(dir_ + "/render_" + c.options[1] + last), Load(shots + "/shot_00001.png"),
                          "screenshot");
    }
}

// Keys: 1 and 2 recall presets (the palette), Down selects and Left lowers
// a parameter, S takes a screenshot after the frame that shows the keys
// before it, Escape closes. In fixed-time mode the viewer prints every
// change as --param-at, and ffgl-render repeats the run from those lines
// to the same pictures.
TEST_F(FfglView, KeysChangeParametersRecallPresetsAndTakeScreenshots) {
    NEED_X_SERVER();
    fs::create_directories(dir_ + "/presets");
    std::ofstream(dir_ + "/presets/a_fire.ini") << "[parameters]\nPalette = Fire\n";
    std::ofstream(dir_ + "/presets/b_ice.json") << "{\"parameters\": {\"Palette\": \"Ice\", \"Width\": 3}}\n";
    std::string lower = "xdotool key --delay 15 1 s 2 s";
    for (int i = 0; i < 14; ++i) // Mix is parameter 14
        lower += " Down";
    for (int i = 0; i < 20; ++i) // twenty steps of a twentieth: down to 0
        lower += " Left";
    lower += " s Escape";
    const std::vector<std::string> options = {"--size", "320x180", "--fps", "24", "--time-offset", "1.5"};
    std::vector<std::string> args = {Qel(), "--fixed-time", "--presets", dir_ + "/presets", "--shots", dir_};
    args.insert(args.end(), options.begin(), options.end());
    const Result viewed = ViewWithKeys(args, lower);
    ASSERT_EQ(viewed.exitCode, 0) << viewed.out << viewed.err;

    // The log: changes, then the screenshot that shows them.
    std::vector<std::string> changes;
    std::vector<std::pair<int, std::vector<std::string>>> shots; // frame, the changes before it
    const std::regex shot(R"(screenshot .*/shot_0000\d\.png \(frame (\d+),)");
    for (const std::string& line : testrun::Lines(viewed.out)) {
        std::smatch m;
        if (line.rfind("ffgl-view: --param-at ", 0) == 0)
            changes.push_back(line.substr(22));
        else if (std::regex_search(line, m, shot))
            shots.emplace_back(std::stoi(m[1]), changes);
    }
    ASSERT_EQ(shots.size(), 3u) << viewed.out;
    const auto has = [](const std::vector<std::string>& list, const std::string& tail) {
        return std::any_of(list.begin(), list.end(), [&](const std::string& s) {
            return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
        });
    };
    // Every change a screenshot follows is shown by it: due at or before its frame.
    for (const auto& [frame, before] : shots)
        for (const std::string& change : before)
            EXPECT_LE(std::stod(change), frame / 24.0 + 1.5 + 1e-9) << change << " is not in frame " << frame;
    EXPECT_TRUE(has(shots[0].second, ":Palette=Fire")) << viewed.out;
    EXPECT_TRUE(has(shots[1].second, ":Palette=Ice") && has(shots[1].second, ":Width=3")) << viewed.out;
    EXPECT_TRUE(has(shots[2].second, ":Mix=0")) << viewed.out;

    // One run of ffgl-render with every change repeats all three: the
    // changes after a screenshot come at later times than its frame.
    const std::string out = dir_ + "/render/";
    std::vector<std::string> render = {Qel(), "--frames", std::to_string(shots.back().first + 1), "--out",
                                       out};
    render.insert(render.end(), options.begin(), options.end());
    for (const std::string& change : changes) {
        render.push_back("--param-at");
        render.push_back(change);
    }
    const Result rendered = Render(render);
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    std::vector<Image> pictures;
    for (size_t i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE("screenshot " + std::to_string(i + 1));
        char name[32];
        std::snprintf(name, sizeof name, "/shot_%05zu.png", i + 1);
        pictures.push_back(Load(dir_ + name));
        std::snprintf(name, sizeof name, "frame_%05d.png", shots[i].first);
        ExpectSamePicture(Load(out + name), pictures.back(), "screenshot");
    }
    // Each key's change shows in the picture: fire is warm, ice is cold.
    const auto warmth = [](const Image& image) {
        double sum = 0;
        for (size_t i = 0; i < image.rgba.size(); i += 4)
            sum += (double(image.rgba[i]) - double(image.rgba[i + 2])) * image.rgba[i + 3];
        return sum;
    };
    EXPECT_GT(warmth(pictures[0]), 0.0);
    EXPECT_LT(warmth(pictures[1]), 0.0);
    EXPECT_FALSE(testimages::FirstDifference(pictures[0], pictures[1]).empty());
    EXPECT_FALSE(testimages::FirstDifference(pictures[1], pictures[2]).empty());
}

// A resized window resizes the effect (RESIZE, the host framebuffer) and
// the next frame is drawn at the new size: a still through PassThrough
// equals ffgl-render's frame at that size.
TEST_F(FfglView, WindowResizeResizesTheEffect) {
    NEED_X_SERVER();
    std::string error;
    ASSERT_TRUE(ffglhost::SavePng(dir_ + "/in.png", testimages::RandomPremultiplied(48, 27, 7, true), error));
    const Result viewed =
        ViewWithKeys({TestPlugin("PassThrough.so"), "--input", dir_ + "/in.png", "--window", "320x180",
                      "--fixed-time", "--shots", dir_, "--param", "Gain=0.7"},
                     AllAtOnce("xdotool key s; xdotool windowsize $W 200 150; xdotool key s Escape"));
    ASSERT_EQ(viewed.exitCode, 0) << viewed.out << viewed.err;
    EXPECT_NE(viewed.out.find("render size 200x150 (RESIZE)"), std::string::npos) << viewed.out;
    for (const auto& [shot, size] :
         {std::pair{"shot_00001", "320x180"}, std::pair{"shot_00002", "200x150"}}) {
        SCOPED_TRACE(size);
        const std::string expected = dir_ + "/expected_" + size + ".png";
        const Result rendered = Render({TestPlugin("PassThrough.so"), "--input", dir_ + "/in.png", "--size",
                                        size, "--param", "Gain=0.7", "--out", expected});
        ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
        ExpectSamePicture(Load(expected), Load(dir_ + "/" + shot + ".png"), "screenshot");
    }
}

// R records the frames as ffgl-render writes them; a second recording under
// the same name is refused (no -y), and the first one's files stay.
TEST_F(FfglView, RecordingWritesFramesAndReplacesNothing) {
    NEED_X_SERVER();
    const std::vector<std::string> options = {"--size", "160x90", "--fps", "24", "--time-offset", "2"};
    std::vector<std::string> args = {Qel(), "--fixed-time", "--record", dir_ + "/rec_%05d.png"};
    args.insert(args.end(), options.begin(), options.end());
    const Result viewed = ViewWithKeys(args, AllAtOnce("xdotool key r r r Escape"));
    ASSERT_EQ(viewed.exitCode, 0) << viewed.out << viewed.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(viewed.out, m, std::regex(R"(recording to .* from frame (\d+))")))
        << viewed.out;
    const int first = std::stoi(m[1]);
    ASSERT_TRUE(std::regex_search(viewed.out, m, std::regex(R"(recorded (\d+) frames)"))) << viewed.out;
    const int count = std::stoi(m[1]);
    ASSERT_GE(count, 1);
    EXPECT_NE(viewed.out.find("not recording: "), std::string::npos) << viewed.out;

    std::vector<std::string> render = {Qel(), "--frames", std::to_string(first + count), "--out",
                                       dir_ + "/r/"};
    render.insert(render.end(), options.begin(), options.end());
    const Result rendered = Render(render);
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    for (int i = 0; i < count; ++i) {
        char recorded[32], expected[32];
        std::snprintf(recorded, sizeof recorded, "/rec_%05d.png", i);
        std::snprintf(expected, sizeof expected, "/r/frame_%05d.png", first + i);
        ExpectSamePicture(Load(dir_ + expected), Load(dir_ + recorded), recorded);
    }
    char after[32];
    std::snprintf(after, sizeof after, "/rec_%05d.png", count);
    EXPECT_FALSE(fs::exists(dir_ + after));
}

// Tap tempo: the taps set the tempo and the start of the bar, and the plugin
// receives them (LeakyPlugin draws r = fract(time), g = bar phase,
// b = bpm / 1000).
TEST_F(FfglView, TapTempoReachesThePlugin) {
    NEED_X_SERVER();
    // A millisecond of host time a frame: taps a tenth of a second apart
    // stay well inside one run (less than two seconds apart).
    const Result viewed =
        ViewWithKeys({TestPlugin("LeakyPlugin.so"), "--param", "Show=Clock", "--size", "64x36",
                      "--fixed-time", "--fps", "1000", "--bpm", "120", "--shots", dir_},
                     "xdotool key --delay 150 t t t t s Escape");
    ASSERT_EQ(viewed.exitCode, 0) << viewed.out << viewed.err;
    std::vector<double> taps;
    double bpm = 0, origin = 0;
    int frame = -1;
    std::smatch m;
    for (const std::string& line : testrun::Lines(viewed.out)) {
        if (std::regex_search(line, m, std::regex(R"(tap at (\S+) s: (\S+) BPM, bars from (\S+) s)"))) {
            taps.push_back(std::stod(m[1]));
            bpm = std::stod(m[2]);
            origin = std::stod(m[3]);
        } else if (std::regex_search(line, m, std::regex(R"(screenshot .* \(frame (\d+),)"))) {
            frame = std::stoi(m[1]);
        }
    }
    ASSERT_GE(taps.size(), 2u) << viewed.out;
    ASSERT_GE(frame, 0) << viewed.out;
    ASSERT_LT(taps.back() - taps.front(), 2.0 * double(taps.size() - 1)) << viewed.out;
    // One run: the tempo from the mean spacing, bars from the first tap.
    EXPECT_DOUBLE_EQ(origin, taps.front());
    EXPECT_NEAR(bpm, std::clamp(60.0 * double(taps.size() - 1) / (taps.back() - taps.front()), 20.0, 999.0),
                1e-9);
    EXPECT_NE(bpm, 120.0);

    const Image shot = Load(dir_ + "/shot_00001.png");
    ASSERT_EQ(shot.width, 64);
    const double t = frame / 1000.0;
    const double expected[3] = {t - std::floor(t), ffglhost::BarPhase(t - origin, bpm), bpm / 1000.0};
    const uint8_t* pixel = &shot.rgba[(18 * 64 + 32) * 4];
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pixel[c], expected[c] * 255.0, 1.0) << "channel " << c;
}

// The look keys (view, background, full screen, panel) change the window,
// not the screenshot, which is the effect's output with its alpha (the
// window is opaque); I switches to the next input without a restart: from
// the dancer with alpha to the opaque one on a dark backdrop.
TEST_F(FfglView, KeysSwitchInputAndLook) {
    NEED_X_SERVER();
    const Result viewed =
        ViewWithKeys({TestPlugin("PassThrough.so"), "--size", "96x54", "--fixed-time", "--shots", dir_},
                     "xdotool key --delay 30 s v v b b f h s f h v i s Escape");
    ASSERT_EQ(viewed.exitCode, 0) << viewed.out << viewed.err;
    const Image before = Load(dir_ + "/shot_00001.png"), looked = Load(dir_ + "/shot_00002.png"),
                switched = Load(dir_ + "/shot_00003.png");
    ASSERT_EQ(looked.width, 96);
    const auto opaque = [](const Image& image) {
        for (size_t i = 3; i < image.rgba.size(); i += 4)
            if (image.rgba[i] != 255) return false;
        return true;
    };
    EXPECT_FALSE(opaque(before));
    EXPECT_FALSE(opaque(looked));
    EXPECT_TRUE(opaque(switched));
}

// P saves the current values as a preset ffgl-render reads; a second save
// under the same name is refused without -y and the first file stays.
TEST_F(FfglView, SavedPresetHoldsTheValuesShown) {
    NEED_X_SERVER();
    const std::string path = dir_ + "/look.ini";
    const Result viewed =
        ViewWithKeys({Qel(), "--size", "64x36", "--param", "Palette=Ice", "--save-preset", path},
                     "xdotool key --delay 30 Down Right p Right p Escape");
    ASSERT_EQ(viewed.exitCode, 0) << viewed.out << viewed.err;
    EXPECT_NE(viewed.err.find("exists"), std::string::npos) << viewed.err;
    ffglhost::Preset preset;
    std::string error;
    ASSERT_TRUE(ffglhost::LoadPreset(path, preset, error)) << error;
    EXPECT_EQ(preset.plugin, "QH07 Qel Halostrands");
    const auto value = [&](const std::string& name) {
        for (const auto& [key, text] : preset.values)
            if (key == name) return text;
        return std::string("(missing)");
    };
    EXPECT_EQ(value("Palette"), "Ice");
    // Width: the default 1.8 and one step of a twentieth of 0.5..6.
    EXPECT_NEAR(std::stod(value("Width")), 1.8 + 5.5 / 20, 1e-4);
    EXPECT_EQ(value("Lines"), "22");
}

// A plugin that leaves GL state behind is reported on close with exit 3,
// as ffgl-render reports it; a clean one closes with 0 (above).
TEST_F(FfglView, PluginThatChangesGlStateFailsOnClose) {
    NEED_X_SERVER();
    const Result viewed = View({TestPlugin("LeakyPlugin.so"), "--size", "64x36", "--frames", "2", "--shots",
                                dir_, "--param", "Leak=Framebuffer"});
    EXPECT_EQ(viewed.exitCode, 3) << viewed.err;
    EXPECT_NE(viewed.err.find("GL state changed by PROCESS_OPENGL"), std::string::npos) << viewed.err;
}

// Failures before or at the window: one clear line, the exit status of
// ffgl-render for the same kind of failure, never a crash.
TEST_F(FfglView, FailuresGiveOneClearLineAndNonZeroExit) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int exitCode;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{Qel(), "--size", "64x36"}, {"DISPLAY="}, 2, "ffgl-view: cannot open a window: "},
        {{TestPlugin("FailingInit.so")}, {}, 2, "ffgl-view: "},
        {{TestPlugin("NotAPlugin.so")}, {}, 2, "ffgl-view: "},
        {{Qel(), "--fpss", "24"}, {}, 1, "ffgl-view: unknown option --fpss; did you mean --fps?"},
        {{Qel(), "--view", "splt"}, {}, 1, "(did you mean 'split'?)"},
        {{Qel(), "--param", "Palete=Fire"}, {}, 1, "Palette"},
        {{Qel(), "--param", "Palette=Fier"}, {}, 1, "Fire"},
        {{Qel(), "--shots", "/no/such/folder"}, {}, 1, "--shots /no/such/folder: no such folder"},
        {{Qel(), "--record", "take.xyz"}, {}, 1, "--record: "},
        {{Qel(), "--input", "cam:/dev/no-such-camera"}, {}, 1, "cannot read camera /dev/no-such-camera: "},
        {{Qel(), "--input", "cam:http://example.invalid/x"}, {}, 1, "expected cam:/dev/videoN"},
        {{}, {}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.back());
        std::vector<std::string> args = {Tool("ffgl-view")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = testrun::Run(args, c.env);
        EXPECT_FALSE(r.signaled);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.args.empty()) {
            EXPECT_NE(r.out.find("usage: ffgl-view PLUGIN"), std::string::npos) << r.out;
            continue;
        }
        const std::vector<std::string> lines = testrun::Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << r.err;
    }
    const Result version = testrun::Run({Tool("ffgl-view"), "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("ffgl-view \\d+\\.\\d+\n"))) << version.out;
    const Result help = testrun::Run({Tool("ffgl-view"), "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--input", "--param", "--preset", "--fixed-time", "--window", "--record"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

} // namespace
