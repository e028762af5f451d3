// ffgl-render at the limits of its numeric options: every limit the help and
// the parameter list name is accepted exactly at the limit and refused just
// past it, with one line naming the option. The runs only save a preset (no
// frame is drawn), except a few that render at an extreme to show the value
// also works, not only parses.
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

std::string Tool() {
    return std::string(testpaths::kHostToolsDir) + "/ffgl-render";
}
std::string Effect() {
    return std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so";
}

class FfglRenderLimits : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dir_ = testrun::MakeTempDir("ffgl_limits");
        std::string error;
        ASSERT_TRUE(
            ffglhost::SavePng(dir_ + "/in.png", testimages::RandomPremultiplied(16, 9, 5, true), error))
            << error;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    Result Run(const std::vector<std::string>& options, const std::vector<std::string>& tail) {
        std::vector<std::string> args = {Tool(), Effect(), "--input", dir_ + "/in.png"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), tail.begin(), tail.end());
        return testrun::Run(args);
    }
    std::string dir_;
};

TEST_F(FfglRenderLimits, EveryNumericOptionTakesItsLimitAndRefusesJustPastIt) {
    struct Case {
        std::vector<std::string> args;
        bool accepted;
        const char* named; // a refusal's line names this
    };
    const Case cases[] = {
        {{"--size", "1x1"}, true, ""},
        {{"--size", "16384x4096"}, true, ""}, // the longest side, 8192 x 8192 pixels in all
        {{"--size", "8192x8192"}, true, ""},
        {{"--size", "0x9"}, false, "--size"},
        {{"--size", "16385x1"}, false, "--size"},
        {{"--size", "16384x4097"}, false, "--size"},
        {{"--frames", "1"}, true, ""},
        {{"--frames", "1000000"}, true, ""},
        {{"--frames", "0"}, false, "--frames"},
        {{"--frames", "1000001"}, false, "--frames"},
        {{"--duration", "0.001"}, true, ""},
        {{"--duration", "86400"}, true, ""},
        {{"--duration", "0"}, false, "--duration"},
        {{"--duration", "86400.001"}, false, "--duration"},
        {{"--fps", "0.001"}, true, ""},
        {{"--fps", "1000"}, true, ""},
        {{"--fps", "0"}, false, "--fps"},
        {{"--fps", "1000.001"}, false, "--fps"},
        {{"--bpm", "0.001"}, true, ""},
        {{"--bpm", "0"}, false, "--bpm"},
        {{"--bpm", "-120"}, false, "--bpm"},
        {{"--time-offset", "-86400"}, true, ""},
        {{"--time-offset", "1e9"}, true, ""},
        {{"--time-offset", "inf"}, false, "--time-offset"},
        {{"--time-offset", "nan"}, false, "--time-offset"},
        {{"--sheet-frames", "1"}, true, ""},
        {{"--sheet-frames", "256"}, true, ""},
        {{"--sheet-frames", "0"}, false, "--sheet-frames"},
        {{"--sheet-frames", "257"}, false, "--sheet-frames"},
        {{"--sheet-columns", "1"}, true, ""},
        {{"--sheet-columns", "256"}, true, ""},
        {{"--sheet-columns", "0"}, false, "--sheet-columns"},
        {{"--sheet-columns", "257"}, false, "--sheet-columns"},
        {{"--sheet-width", "16"}, true, ""},
        {{"--sheet-width", "4096"}, true, ""},
        {{"--sheet-width", "15"}, false, "--sheet-width"},
        {{"--sheet-width", "4097"}, false, "--sheet-width"},
        {{"--seed", "0"}, true, ""},
        {{"--seed", "4294967295"}, true, ""},
        {{"--seed", "-1"}, false, "--seed"},
        {{"--seed", "4294967296"}, false, "--seed"},
        {{"--edge-noise", "0"}, true, ""},
        {{"--edge-noise", "1"}, true, ""},
        {{"--edge-noise", "-0.001"}, false, "--edge-noise"},
        {{"--edge-noise", "1.001"}, false, "--edge-noise"},
        {{"--start-number", "0"}, true, ""},
        {{"--start-number", "999999999"}, true, ""},
        {{"--start-number", "-1"}, false, "--start-number"},
        {{"--start-number", "1000000000"}, false, "--start-number"},
        // Parameter values at the bounds the plugin reports (floats), and past them.
        {{"--param", "Reach=0.1"}, true, ""},
        {{"--param", "Reach=1.5"}, true, ""},
        {{"--param", "Reach=0.0999"}, false, "Reach"},
        {{"--param", "Reach=1.5001"}, false, "Reach"},
        {{"--param", "Lines=6"}, true, ""},
        {{"--param", "Lines=80"}, true, ""},
        {{"--param", "Motion_Decay=0.99"}, true, ""},
        {{"--param", "Motion_Decay=0.991"}, false, "Motion Decay"},
        {{"--param", "Reach=1e300"}, false, "Reach"},
        {{"--param-at", "0:Reach=0.1"}, true, ""},
        {{"--param-at", "2.5:Reach=1.5"}, true, ""},
        {{"--param-at", "0:Reach=0.0999"}, false, "Reach"},
        {{"--param-at", "inf:Reach=1"}, false, "--param-at"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args)
            what += a + " ";
        SCOPED_TRACE(what);
        const std::string preset = dir_ + "/p" + std::to_string(n++) + ".json";
        const Result r = Run(c.args, {"--save-preset", preset});
        EXPECT_FALSE(r.signaled);
        if (c.accepted) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(fs::exists(preset));
        } else {
            EXPECT_EQ(r.exitCode, 1);
            const std::vector<std::string> lines = testrun::Lines(r.err);
            ASSERT_EQ(lines.size(), 1u) << r.err;
            EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
            EXPECT_FALSE(fs::exists(preset));
        }
    }
}

// The values at a limit the run starts with are the ones saved: a parameter
// at its lower bound keeps exactly that bound.
TEST_F(FfglRenderLimits, ParameterAtItsLowerBoundIsSavedAsThatBound) {
    const std::string preset = dir_ + "/reach.ini";
    const Result r = Run({"--param", "Reach=0.1", "--param", "Lines=80"}, {"--save-preset", preset});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = testrun::ReadFile(preset);
    EXPECT_NE(text.find("Reach = 0.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Lines = 80\n"), std::string::npos) << text;
}

// Rendering at extremes: the smallest picture, the smallest contact sheet
// cell, the highest frame rate, a parameter at its bound, a huge time offset.
TEST_F(FfglRenderLimits, ExtremeValuesRender) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* file; // written by the run
        int width, height;
    };
    const Case cases[] = {
        {"one pixel",
         {"--size", "1x1", "--frames", "2", "--out", dir_ + "/one"},
         "/one/frame_00001.png",
         1,
         1},
        {"sheet of one 16-pixel cell",
         {"--frames", "2", "--sheet-frames", "1", "--sheet-columns", "1", "--sheet-width", "16",
          "--contact-sheet", dir_ + "/sheet.png"},
         "/sheet.png",
         20, // the cell and a 2-pixel gap on either side
         -1},
        {"1000 fps, Reach and Lines at their bounds, a day's time offset",
         {"--fps", "1000", "--duration", "0.003", "--param", "Reach=0.1", "--param", "Lines=80",
          "--time-offset", "86400", "--out", dir_ + "/fast"},
         "/fast/frame_00002.png",
         16,
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Run(c.args, {});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ffglhost::Image image;
        std::string error;
        ASSERT_TRUE(ffglhost::LoadPng(dir_ + c.file, image, error)) << error;
        EXPECT_EQ(image.width, c.width);
        if (c.height > 0) {
            EXPECT_EQ(image.height, c.height);
        }
    }
}

} // namespace
