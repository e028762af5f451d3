// The performance log through the engine: the switch (FX_PERF and the
// `perf_on` marker), the folder that receives `perf.log`, the lines it gets,
// silence when there is nowhere to write, and the clean-up of its GPU queries.
//
// The log's clock is replaced by a test clock that moves 2 ms between frame
// begin and frame end and as far as the test says between frames, so the
// windows, the frame rate and the CPU times are exact. The GPU times are real
// timestamps of llvmpipe.
#include "ProcessRun.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
using enginetest::Config;
using enginetest::Host;
using enginetest::ProbeEffect;

namespace {

// The candidate folders are built once per process from HOME and PUBLIC, so
// both point into one temporary tree for the whole executable, before any
// frame runs.
std::string g_root;
std::string HomeFolder() {
    return g_root + "/home/Documents/QelFX/";
}
std::string PublicFolder() {
    return g_root + "/public/Documents/QelFX/";
}

class TempUserFolders : public ::testing::Environment {
  public:
    void SetUp() override {
        g_root = testrun::MakeTempDir("diag_perf");
        setenv("HOME", (g_root + "/home").c_str(), 1);
        setenv("PUBLIC", (g_root + "/public").c_str(), 1);
        for (const char* name : {"XDG_DOCUMENTS_DIR", "OneDrive", "USERPROFILE", "FX_PERF"})
            unsetenv(name);
    }
    void TearDown() override { fs::remove_all(g_root); }
};
::testing::Environment* const g_folders = ::testing::AddGlobalTestEnvironment(new TempUserFolders);

double g_now = 0.0;
double g_frameCost = 0.002; // frame begin to frame end: 2 ms unless a test says otherwise
double TestClock() {
    const double t = g_now;
    g_now += g_frameCost;
    return t;
}

class LoggedEffect : public ProbeEffect {
  public:
    LoggedEffect() : ProbeEffect(Config{}) { PerfLog().SetClock(&TestClock); }
    using FXBase::PerfLog;
};

class PerfLogTest : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        fs::remove_all(g_root + "/home");
        fs::remove_all(g_root + "/public");
        unsetenv("FX_PERF");
        g_now = 100.0;
        // A wide, low viewport keeps the analysis fields at their 16-row
        // minimum, so that frames are quick on llvmpipe.
        host = std::make_unique<Host>(160, 4); // needs the context
        host->SetUniformInput(160, 4, 0.5f, 0.5f, 0.5f, 1.0f);
        ASSERT_EQ(host->Init(fx), FF_SUCCESS);
    }
    void TearDown() override {
        if (host) host->DeInit(fx);
        host.reset();
        unsetenv("FX_PERF");
    }

    // One frame beginning at test time `t` (seconds after the start) that
    // takes `cost` seconds on the CPU.
    void FrameAt(double t, double cost = 0.002) {
        g_now = 100.0 + t;
        g_frameCost = cost;
        const FFResult result = host->Frame(fx, t);
        g_frameCost = 0.002;
        ASSERT_EQ(result, FF_SUCCESS);
    }
    // Frames every 0.5 s from `from` to `to` inclusive.
    void Frames(double from, double to) {
        for (double t = from; t <= to + 1e-9; t += 0.5)
            FrameAt(t);
    }

    std::unique_ptr<Host> host;
    LoggedEffect fx;
};

std::string PaddedName() {
    std::string name = qel::diag::RegisteredPluginName();
    return name + std::string(name.size() < 16 ? 16 - name.size() : 0, ' ');
}

// A log line of this fixture's viewport at full scale with the given rate;
// the CPU time is the test clock's 2 ms, the GPU average any real time (not
// -1: the results do come back within a window). The widths of the fields
// are checked exactly by the unit tests of the line.
std::regex LineOf(const char* fps) {
    return std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  )" + PaddedName() +
                      R"(    160x4     scale 100%  )" + std::string(fps) +
                      R"( fps  gpu +\d+\.\d\d ms \(max +\d+\.\d\d\)  cpu  2\.00 ms \(max  2\.00\))");
}

TEST_F(PerfLogTest, VariableWritesLinesEveryFiveSecondsToTheDocumentsFolder) {
    fs::create_directories(HomeFolder());
    setenv("FX_PERF", "", 1); // set, whatever the value
    Frames(0.0, 4.5);
    EXPECT_TRUE(fx.PerfLog().Enabled());
    EXPECT_FALSE(fs::exists(HomeFolder() + "perf.log")) << "no line before the window is full";
    FrameAt(5.0);      // ends at 5.002: the first window closes with 11 frames
    Frames(5.5, 10.0); // 10 frames in the window 5.002 ... 10.002
    const std::vector<std::string> lines = testrun::Lines(testrun::ReadFile(HomeFolder() + "perf.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], LineOf("  2.2"))) << lines[0]; // 11 / 5.002 s
    EXPECT_TRUE(std::regex_match(lines[1], LineOf("  2.0"))) << lines[1]; // 10 / 5 s
    EXPECT_FALSE(fs::exists(PublicFolder()));
}

// Every window reports its own frames: a slow frame raises its window's
// average and maximum and no other's, and the next window starts afresh.
TEST_F(PerfLogTest, EachWindowReportsTheFiguresOfItsOwnFrames) {
    fs::create_directories(HomeFolder());
    setenv("FX_PERF", "1", 1);
    // Window 1 (0 ... 5.002 s): eleven frames, one of them 40 ms.
    for (double t = 0.0; t <= 5.0 + 1e-9; t += 0.5)
        FrameAt(t, t == 2.0 ? 0.040 : 0.002);
    // Window 2 (5.002 ... 10.002 s): ten frames, one of them 10 ms.
    for (double t = 5.5; t <= 10.0 + 1e-9; t += 0.5)
        FrameAt(t, t == 7.0 ? 0.010 : 0.002);
    // Window 3 (10.002 ... 15.002 s): ten frames of 2 ms.
    Frames(10.5, 15.0);
    const std::vector<std::string> lines = testrun::Lines(testrun::ReadFile(HomeFolder() + "perf.log"));
    ASSERT_EQ(lines.size(), 3u);
    struct Window {
        const char* fps; // frames / window length
        const char* cpu; // average and maximum of the window's frames
    };
    const Window windows[] = {
        {"  2.2", "cpu  5.45 ms (max 40.00)"}, // 11 / 5.002 s; (10 x 2 + 40) / 11
        {"  2.0", "cpu  2.80 ms (max 10.00)"}, // 10 / 5 s; (9 x 2 + 10) / 10
        {"  2.0", "cpu  2.00 ms (max  2.00)"},
    };
    const std::regex figures(R"(gpu +(\d+\.\d\d) ms \(max +(\d+\.\d\d)\))");
    for (size_t w = 0; w < 3; ++w) {
        SCOPED_TRACE(lines[w]);
        EXPECT_NE(lines[w].find(std::string("scale 100%  ") + windows[w].fps + " fps"), std::string::npos);
        EXPECT_NE(lines[w].find(windows[w].cpu), std::string::npos);
        std::smatch gpu;
        ASSERT_TRUE(std::regex_search(lines[w], gpu, figures));
        EXPECT_LE(std::stod(gpu[1]), std::stod(gpu[2])) << "the GPU average is above its maximum";
    }
}

TEST_F(PerfLogTest, LinesAreAppendedAndCarryTheRenderScale) {
    fs::create_directories(HomeFolder());
    {
        std::ofstream earlier(HomeFolder() + "perf.log");
        earlier << "earlier line\n";
    }
    setenv("FX_PERF", "1", 1);
    fx.SetParam("Render_Scale", 3.0f); // "50%"
    Frames(0.0, 5.0);
    const std::vector<std::string> lines = testrun::Lines(testrun::ReadFile(HomeFolder() + "perf.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_NE(lines[1].find("  160x4     scale  50%    2.2 fps"), std::string::npos) << lines[1];
}

TEST_F(PerfLogTest, MarkerInThePublicFolderSwitchesOnWithoutTheVariable) {
    fs::create_directories(HomeFolder()); // exists, but holds no marker
    fs::create_directories(PublicFolder());
    std::ofstream(PublicFolder() + "perf_on").put('\n');
    Frames(0.0, 5.0);
    EXPECT_EQ(fx.PerfLog().Folder(), PublicFolder());
    const std::vector<std::string> lines = testrun::Lines(testrun::ReadFile(PublicFolder() + "perf.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], LineOf("  2.2"))) << lines[0];
    EXPECT_FALSE(fs::exists(HomeFolder() + "perf.log"));
}

TEST_F(PerfLogTest, WithoutVariableOrMarkerNothingIsMeasuredOrWritten) {
    fs::create_directories(HomeFolder());
    fs::create_directories(PublicFolder());
    Frames(0.0, 12.0);
    EXPECT_FALSE(fx.PerfLog().Enabled());
    EXPECT_FALSE(fx.PerfLog().QueriesCreated());
    EXPECT_FALSE(fs::exists(HomeFolder() + "perf.log"));
    EXPECT_FALSE(fs::exists(PublicFolder() + "perf.log"));
}

TEST_F(PerfLogTest, MissingFolderDropsTheLinesSilently) {
    setenv("FX_PERF", "1", 1);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    Frames(0.0, 11.0); // two windows close; every frame still succeeds
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fx.PerfLog().Enabled());
    EXPECT_EQ(fx.PerfLog().Folder(), HomeFolder()) << "the first candidate";
    EXPECT_FALSE(fs::exists(g_root + "/home")) << "the folder is never created";
    EXPECT_FALSE(fs::exists(g_root + "/public"));
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.find("perf"), std::string::npos) << err;
}

TEST_F(PerfLogTest, RemovingTheMarkerStopsWithinThreeSecondsAndPuttingItBackStartsANewWindow) {
    fs::create_directories(HomeFolder());
    const std::string marker = HomeFolder() + "perf_on";
    std::ofstream(marker).put('\n');
    FrameAt(0.0); // switch checked: on; next check at 3.0
    ASSERT_TRUE(fx.PerfLog().Enabled());
    fs::remove(marker);
    Frames(0.5, 2.5);
    EXPECT_TRUE(fx.PerfLog().Enabled()) << "checked again only after 3 s";
    FrameAt(3.0);
    EXPECT_FALSE(fx.PerfLog().Enabled());
    Frames(3.5, 6.0); // checked at 6.0: still off, next check at 9.0
    std::ofstream(marker).put('\n');
    Frames(6.5, 8.5);
    EXPECT_FALSE(fx.PerfLog().Enabled());
    EXPECT_FALSE(fs::exists(HomeFolder() + "perf.log")) << "the first window never filled";
    FrameAt(9.0); // on again: a new window from 9.0
    EXPECT_TRUE(fx.PerfLog().Enabled());
    Frames(9.5, 13.5);
    EXPECT_FALSE(fs::exists(HomeFolder() + "perf.log"));
    FrameAt(14.0);
    const std::vector<std::string> lines = testrun::Lines(testrun::ReadFile(HomeFolder() + "perf.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], LineOf("  2.2"))) << lines[0]; // 11 frames since 9.0
}

TEST_F(PerfLogTest, CleanUpDeletesTheQueriesAndTheNextLoggedFrameCreatesThem) {
    setenv("FX_PERF", "1", 1);
    Frames(0.0, 2.0);
    ASSERT_TRUE(fx.PerfLog().QueriesCreated());
    std::vector<GLuint> names;
    for (int slot = 0; slot < qel::diag::PerformanceLog::kSlots; ++slot) {
        names.push_back(fx.PerfLog().StartQuery(slot));
        names.push_back(fx.PerfLog().EndQuery(slot));
    }
    for (GLuint name : names)
        EXPECT_TRUE(glIsQuery(name)) << name;

    host->DeInit(fx); // the fixture checks that the call leaves the GL state as it was
    EXPECT_FALSE(fx.PerfLog().QueriesCreated());
    for (GLuint name : names)
        EXPECT_FALSE(glIsQuery(name)) << name;

    ASSERT_EQ(host->Init(fx), FF_SUCCESS);
    FrameAt(2.5);
    EXPECT_TRUE(fx.PerfLog().QueriesCreated());
    EXPECT_TRUE(glIsQuery(fx.PerfLog().StartQuery(0)));
}

// The child of the next test: no source gives a candidate folder, FX_PERF is
// set and the working directory is QEL_DIAG_CWD. The candidate list is built
// once per process, hence the child.
TEST_F(PerfLogTest, DISABLED_ChildWithoutAnyCandidateFolder) {
    for (const char* name : {"HOME", "PUBLIC", "OneDrive", "USERPROFILE", "XDG_DOCUMENTS_DIR"})
        unsetenv(name);
    setenv("FX_PERF", "1", 1);
    const char* cwd = std::getenv("QEL_DIAG_CWD");
    ASSERT_TRUE(cwd && chdir(cwd) == 0);
    Frames(0.0, 11.0); // two windows close
    EXPECT_TRUE(qel::diag::CandidateFolders().empty());
    EXPECT_TRUE(fx.PerfLog().Enabled());
    EXPECT_EQ(fx.PerfLog().Folder(), "");
    std::printf("child ran\n");
}

std::string ThisExecutable() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

class PerfLogWithoutFolder : public GlTest {};

// With no folder at all the line has nowhere to go: it is dropped instead of
// landing as perf.log in the host's working directory.
TEST_F(PerfLogWithoutFolder, LinesAreDroppedInsteadOfWrittenToTheWorkingDirectory) {
    const std::string cwd = testrun::MakeTempDir("diag_perf_cwd");
    const testrun::Result r =
        testrun::Run({ThisExecutable(), "--gtest_also_run_disabled_tests",
                      "--gtest_filter=PerfLogTest.DISABLED_ChildWithoutAnyCandidateFolder"},
                     {"QEL_DIAG_CWD=" + cwd});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("child ran"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(cwd)) << "something was written to the working directory";
    fs::remove_all(cwd);
}

} // namespace
