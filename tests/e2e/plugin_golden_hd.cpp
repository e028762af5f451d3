// Golden images of the whole look at 1280 x 720, rendered by the real plugin
// library in the headless host (llvmpipe) with host-driven time: sparks torn
// from a person crossing the picture (Material "Auto"), and the studio 3D
// look with relief over black.
//
// tests/fixtures/plugin_golden_hd_*.png hold the approved renders as
// premultiplied RGBA8; tests/fixtures/plugin_update_goldens.sh rewrites them
// from the current build (look at them before committing). On a mismatch the
// actual and diff images go to <build>/tests/plugin_look_failures/.
#include "GlTest.h"
#include "TestPaths.h"

#include <PluginHost.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using ffglhost::Image;
using ffglhost::InputTexture;
using ffglhost::PluginHost;

constexpr int kW = 1280, kH = 720;

// A person standing in the middle with arms out, `shift` pixels to the right
// of the centre, coloured by position (y counts from the top row).
bool PersonAt(int x, int y, int shift) {
    const int cx = 640 + shift, yy = kH - 1 - y;
    if ((x - cx) * (x - cx) + (yy - 520) * (yy - 520) <= 72 * 72) return true; // head
    if (std::abs(x - cx) <= 88 && yy >= 200 && yy <= 448) return true;         // body
    if (std::abs(x - cx + 48) <= 32 && yy <= 220) return true;                 // legs
    if (std::abs(x - cx - 48) <= 32 && yy <= 220) return true;
    if (yy >= 380 && yy <= 420 && std::abs(x - cx) <= 240) return true; // arms
    return false;
}

Image PersonPicture(int shift) {
    Image im;
    im.width = kW;
    im.height = kH;
    im.rgba.assign(size_t(kW) * kH * 4, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (!PersonAt(x, y, shift)) continue;
            uint8_t* p = &im.rgba[(size_t(y) * kW + x) * 4];
            p[0] = uint8_t(120 + 100 * x / kW);
            p[1] = uint8_t(80 + 120 * y / kH);
            p[2] = 150;
            p[3] = 255;
        }
    return im;
}

class PluginGoldenHd : public GlTest {
  protected:
    static void TearDownTestSuite() {
        input_.Release();
        if (host_) host_->Unload();
        host_.reset();
    }

    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        if (!host_) {
            host_ = std::make_unique<PluginHost>(); // host clock: time comes from SET_TIME only
            ASSERT_TRUE(host_->Load(std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so", error))
                << error;
            ASSERT_TRUE(input_.Create(PersonPicture(0), 0, 0, error)) << error;
        } else {
            host_->Deinstantiate();
        }
        // A fresh instance per golden: its clocks, fields and debris start from nothing.
        ASSERT_TRUE(host_->Instantiate({0, 0, kW, kH}, error)) << error;
    }

    static void Set(const std::string& name, float value) {
        for (const auto& p : host_->Description().parameters)
            if (p.name == name) {
                EXPECT_EQ(host_->SetParameter(p.index, value), FF_SUCCESS) << name;
                return;
            }
        ADD_FAILURE() << "no parameter " << name;
    }

    // Frames 1/30 s apart from host time 1.0 with the person shifted by
    // shifts[i] pixels on frame i, `late` set from frame `lateFrom` on;
    // returns the last frame.
    static Image Render(const std::map<std::string, float>& params, const std::vector<int>& shifts,
                        const std::map<std::string, float>& late = {}, size_t lateFrom = 0) {
        for (const auto& p : host_->Description().parameters)
            host_->SetParameter(p.index, p.defaultValue);
        for (const auto& [name, value] : params)
            Set(name, value);
        std::string error;
        for (size_t i = 0; i < shifts.size(); ++i) {
            if (i == lateFrom)
                for (const auto& [name, value] : late)
                    Set(name, value);
            EXPECT_TRUE(input_.Update(PersonPicture(shifts[i]), error)) << error;
            host_->SetTime(1.0 + double(i) / 30.0);
            host_->SetBeatInfo(120.0f, float(std::fmod(0.15 + 0.0625 * double(i), 1.0)));
            EXPECT_TRUE(host_->ProcessFrame({&input_}, error)) << error;
        }
        for (const auto& v : host_->Violations())
            ADD_FAILURE() << v.ToString();
        host_->ClearViolations();
        return host_->ReadFrame8();
    }

    static std::unique_ptr<PluginHost> host_;
    static InputTexture input_;
};

std::unique_ptr<PluginHost> PluginGoldenHd::host_;
InputTexture PluginGoldenHd::input_;

// Tolerance: the same Mesa build renders these frames bit for bit the same
// (time, beat and every seed come from the host), so the comparison is
// tight: at most 0.05 % of the pixels (460) may differ, and by no more than
// 2/255 in any channel; that leaves room only for a hash that lands on the
// other side of a rounding step on another CPU's vector width. A changed
// formula of the look, the 3D light or the debris moves thousands of pixels
// by far more.
void CompareWithGolden(const std::string& name, const Image& actual) {
    const std::string golden = std::string(testpaths::kFixturesDir) + "/plugin_golden_hd_" + name + ".png";
    std::string error;
    const char* update = std::getenv("QEL_UPDATE_GOLDENS");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(ffglhost::SavePng(golden, actual, error)) << error;
        std::printf("updated %s\n", golden.c_str());
        return;
    }
    Image expected;
    ASSERT_TRUE(ffglhost::LoadPng(golden, expected, error))
        << error << " (run tests/fixtures/plugin_update_goldens.sh)";
    ASSERT_EQ(expected.width, actual.width);
    ASSERT_EQ(expected.height, actual.height);
    Image diff = actual;
    int differing = 0, worst = 0;
    for (size_t i = 0; i < actual.rgba.size(); i += 4) {
        int m = 0;
        for (int c = 0; c < 4; ++c)
            m = std::max(m, std::abs(int(actual.rgba[i + c]) - int(expected.rgba[i + c])));
        differing += m > 0 ? 1 : 0;
        worst = std::max(worst, m);
        diff.rgba[i] = diff.rgba[i + 1] = diff.rgba[i + 2] = uint8_t(std::min(255, m * 16));
        diff.rgba[i + 3] = 255;
    }
    const int allowed = kW * kH / 2000;
    EXPECT_LE(differing, allowed) << name << ": pixels that differ";
    EXPECT_LE(worst, 2) << name << ": largest channel difference";
    if (differing > allowed || worst > 2) {
        const std::string dir = std::string(testpaths::kBuildDir) + "/tests/plugin_look_failures";
        std::filesystem::create_directories(dir);
        ffglhost::SavePng(dir + "/hd_" + name + "_actual.png", actual, error);
        ffglhost::SavePng(dir + "/hd_" + name + "_diff.png", diff, error);
        ADD_FAILURE() << "actual and diff images written to " << dir;
    }
}

} // namespace

// The person crosses the picture at 480 pixels a second: sparks (what
// "Auto" picks for this effect) fly off its outline. Debris is switched on
// for the last two frames only (a debris frame at this size costs several
// seconds on llvmpipe), once the body's velocity has built up.
TEST_F(PluginGoldenHd, GoldenSparksFromAMovingPerson) {
    std::vector<int> shifts;
    for (int i = 0; i < 8; ++i)
        shifts.push_back(-128 + 16 * i);
    const Image frame = Render({{"Debris", 1.0f}, {"Flash", 0.0f}}, shifts, {{"Material", 1.0f}}, 6);
    CompareWithGolden("sparks", frame);
}

// The studio 3D look at full strength on neon lines over black, the person
// standing still.
TEST_F(PluginGoldenHd, GoldenStudio3DOverBlack) {
    const Image frame = Render(
        {{"Studio_3D", 1.0f}, {"Palette", 1.0f}, {"Background", 1.0f}, {"Lines", 30.0f}}, {0, 0, 0, 0});
    CompareWithGolden("studio3d", frame);
}
