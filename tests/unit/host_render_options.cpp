// ffgl-render's command line, parameter values from text, the host clock's
// bar phase, and the alpha conversions of the PNG path (no GL).
#include "ImageIO.h"
#include "ParameterText.h"
#include "ProcessRun.h"
#include "RenderLoop.h"
#include "RenderOptions.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ffglhost;

bool Parse(std::vector<const char*> args, RenderOptions& o, std::string& error) {
    args.insert(args.begin(), "ffgl-render");
    return ParseRenderOptions(int(args.size()), args.data(), o, error);
}

TEST(HostRenderOptions, FullCommandLineIsParsed) {
    RenderOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"p.so", "--input", "a.png", "--size", "320x180", "--frames", "12", "--fps", "29.97",
                       "--bpm", "128", "--time-offset", "-0.5", "--param", "Gain=1.5", "--param",
                       "Input Gain=x=y", "--out", "dir"},
                      o, error))
        << error;
    EXPECT_EQ(o.plugin, "p.so");
    EXPECT_EQ(o.input, "a.png");
    EXPECT_EQ(o.width, 320u);
    EXPECT_EQ(o.height, 180u);
    EXPECT_EQ(o.frames, 12);
    EXPECT_DOUBLE_EQ(o.fps, 29.97);
    EXPECT_DOUBLE_EQ(o.bpm, 128.0);
    EXPECT_DOUBLE_EQ(o.timeOffset, -0.5);
    ASSERT_EQ(o.params.size(), 2u);
    EXPECT_EQ(o.params[0], (std::pair<std::string, std::string>{"Gain", "1.5"}));
    EXPECT_EQ(o.params[1], (std::pair<std::string, std::string>{"Input Gain", "x=y"}));
    EXPECT_EQ(o.outDir, "dir");
    EXPECT_FALSE(o.listParams);

    ASSERT_TRUE(Parse({"p.so", "--list-params"}, o, error)) << error;
    EXPECT_TRUE(o.listParams);
}

TEST(HostRenderOptions, SizesAndNumbersAreStrict) {
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(ParseSize("1x1", w, h));
    for (const char* bad :
         {"", "x", "0x5", "5x0", "-3x4", "3x-4", "3 x4", "3x4x5", "3.5x4", "640X480", "99999x2"})
        EXPECT_FALSE(ParseSize(bad, w, h)) << bad;
    double d = 0;
    for (const char* bad : {"", "nan", "inf", "1e999", "2s", " "})
        EXPECT_FALSE(ParseDouble(bad, d)) << bad;
    RenderOptions o;
    std::string error;
    for (auto args :
         std::vector<std::vector<const char*>>{{"p.so", "--input", "a", "--out", "o", "--fps", "0"},
                                               {"p.so", "--input", "a", "--out", "o", "--bpm", "-1"},
                                               {"p.so", "--input", "a", "--out", "o", "--frames", "2.5"},
                                               {"p.so", "q.so", "--list-params"}}) {
        EXPECT_FALSE(Parse(args, o, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
}

TEST(HostParameterText, ValuesResolveByNameDisplayNameAndLabel) {
    std::vector<ParameterInfo> params(3);
    params[0].index = 0;
    params[0].name = "Gain";
    params[0].displayName = "Input Gain";
    params[0].type = FF_TYPE_STANDARD;
    params[0].min = 0;
    params[0].max = 2;
    params[1].index = 1;
    params[1].name = "Mode";
    params[1].displayName = "Mode";
    params[1].type = FF_TYPE_OPTION;
    params[1].optionLabels = {"Normal", "Invert", "Dim"};
    params[1].optionValues = {0, 1, 2};
    params[2].index = 2;
    params[2].name = "Mirror_X";
    params[2].displayName = "Mirror X";
    params[2].type = FF_TYPE_BOOLEAN;

    struct Case {
        const char* name;
        const char* value;
        bool ok;
        uint32_t index;
        float expected;
    };
    const Case cases[] = {
        {"Gain", "1.5", true, 0, 1.5f},     {"Input Gain", "2", true, 0, 2.0f},
        {"input gain", "0", true, 0, 0.0f}, {"Gain", "2.01", false, 0, 0},
        {"Gain", "-0.1", false, 0, 0},      {"Gain", "nan", false, 0, 0},
        {"Mode", "Invert", true, 1, 1.0f},  {"Mode", "dim", true, 1, 2.0f},
        {"Mode", "2", true, 1, 2.0f},       {"Mode", "3", false, 1, 0},
        {"Mode", "-1", false, 1, 0},        {"Mode", "", false, 1, 0},
        {"Mirror X", "on", true, 2, 1.0f},  {"Mirror_X", "0", true, 2, 0.0f},
        {"Mirror_X", "maybe", false, 2, 0}, {"Volume", "1", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        uint32_t index = 99;
        float value = -1;
        std::string error;
        ASSERT_EQ(ResolveParameterValue(params, c.name, c.value, index, value, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(value, c.expected);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(HostRenderClock, FrameTimeAndBarPhase) {
    EXPECT_DOUBLE_EQ(FrameTime(0, 30, 0), 0.0);
    EXPECT_DOUBLE_EQ(FrameTime(45, 30, 0.25), 1.75);
    // 120 bpm: a 4-beat bar lasts 2 s.
    EXPECT_FLOAT_EQ(BarPhase(0.0, 120), 0.0f);
    EXPECT_FLOAT_EQ(BarPhase(0.5, 120), 0.25f);
    EXPECT_FLOAT_EQ(BarPhase(3.0, 120), 0.5f);
    EXPECT_FLOAT_EQ(BarPhase(1.875, 128), 0.0f); // exactly one bar at 128 bpm
    EXPECT_FLOAT_EQ(BarPhase(-0.5, 120), 0.75f); // before zero the phase still runs forward
    for (double t = 0; t < 10; t += 0.37) {
        const float p = BarPhase(t, 97);
        EXPECT_GE(p, 0.0f);
        EXPECT_LT(p, 1.0f);
    }
}

TEST(HostImageIO, AlphaConversionsFollowTheirFormulas) {
    Image image;
    image.width = 256;
    image.height = 256;
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            image.rgba.insert(image.rgba.end(), {uint8_t(c), uint8_t(255 - c), 0, uint8_t(a)});
    Image pm = image;
    Premultiply(pm);
    for (size_t i = 0; i < pm.rgba.size(); i += 4) {
        const int a = image.rgba[i + 3];
        ASSERT_EQ(pm.rgba[i], int(std::lround(image.rgba[i] * a / 255.0))) << i;
        ASSERT_EQ(pm.rgba[i + 3], a);
    }
    Image back = pm;
    Unpremultiply(back);
    for (size_t i = 0; i < back.rgba.size(); i += 4) {
        const int a = pm.rgba[i + 3];
        const int expected = a == 0 ? 0 : std::min(255, int(std::lround(pm.rgba[i] * 255.0 / a)));
        ASSERT_EQ(back.rgba[i], expected) << i;
        // Round trip: exact when opaque, within 255 / (2a) + 1 otherwise.
        if (a == 255) {
            ASSERT_EQ(back.rgba[i], image.rgba[i]);
        } else if (a > 0) {
            ASSERT_LE(std::abs(back.rgba[i] - image.rgba[i]), 255.0 / (2 * a) + 1) << i;
        }
    }
}

TEST(HostImageIO, PngRoundTripKeepsEveryByte) {
    const std::string dir = testrun::MakeTempDir("png");
    const Image image = testimages::RandomPremultiplied(37, 11, 4);
    std::string error;
    ASSERT_TRUE(SavePng(dir + "/x.png", image, error)) << error;
    Image loaded;
    ASSERT_TRUE(LoadPng(dir + "/x.png", loaded, error)) << error;
    EXPECT_EQ(testimages::FirstDifference(image, loaded), "");
    EXPECT_FALSE(LoadPng(dir + "/missing.png", loaded, error));
    EXPECT_NE(error.find("missing.png"), std::string::npos);
}

} // namespace
