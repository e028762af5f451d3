// The host's GL state check against a plugin that leaves state behind, and
// the host clock reaching the plugin's `time`, `phase` and `bpm` uniforms.
#include "GlTest.h"
#include "PluginHost.h"
#include "TestImages.h"
#include "TestPaths.h"

#include <cmath>

namespace {

using ffglhost::PluginHost;

// Parameter indices of LeakyPlugin.
constexpr uint32_t kLeak = 2;
constexpr uint32_t kShow = 3;

class HostLeakyPlugin : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(host_.Load(std::string(testpaths::kTestPluginsDir) + "/LeakyPlugin.so", error)) << error;
        ASSERT_EQ(host_.Description().parameters.size(), 4u);
        ASSERT_EQ(host_.Description().parameters[kLeak].name, "Leak");
        ASSERT_EQ(host_.Description().parameters[kShow].name, "Show");
        // A viewport with an offset: a plugin that resets it to 0,0 would be caught too.
        ASSERT_TRUE(host_.Instantiate({4, 3, 32, 18}, error)) << error;
        ASSERT_TRUE(texture_.Create(testimages::RandomPremultiplied(32, 18, 5), 40, 20, error)) << error;
    }
    void TearDown() override {
        if (IsSkipped()) return;
        texture_.Release();
        host_.Unload();
    }

    bool Frame() {
        std::string error;
        const bool ok = host_.ProcessFrame({&texture_}, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    PluginHost host_;
    ffglhost::InputTexture texture_;
};

TEST_F(HostLeakyPlugin, StateCheckCatchesLeftBindingsAndNamesTheCall) {
    struct Case {
        float leak;
        std::vector<std::string> expected; // substrings of the reported differences
    };
    const Case cases[] = {
        {0.0f, {}},
        {1.0f, {"draw framebuffer", "read framebuffer"}},
        {2.0f, {"texture 2D on unit 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Leak " << c.leak);
        host_.ClearViolations();
        ASSERT_EQ(host_.SetParameter(kLeak, c.leak), FF_SUCCESS);
        ASSERT_TRUE(Frame());
        const auto& violations = host_.Violations();
        ASSERT_EQ(violations.size(), c.expected.size());
        for (size_t i = 0; i < violations.size(); ++i) {
            EXPECT_EQ(violations[i].functionCode, uint32_t(FF_PROCESS_OPENGL));
            EXPECT_EQ(violations[i].call, "PROCESS_OPENGL (17)");
            EXPECT_NE(violations[i].detail.find(c.expected[i]), std::string::npos) << violations[i].detail;
        }
        // The host put its state back: the next clean frame reports nothing new.
        host_.ClearViolations();
        ASSERT_EQ(host_.SetParameter(kLeak, 0.0f), FF_SUCCESS);
        ASSERT_TRUE(Frame());
        EXPECT_TRUE(host_.Violations().empty()) << host_.Violations()[0].ToString();
    }
}

TEST_F(HostLeakyPlugin, HostTimeAndBeatReachTheProgram) {
    // FX_CLOCK=host (set by the host before loading): `time` is the host time.
    ASSERT_EQ(host_.SetParameter(kShow, 1.0f), FF_SUCCESS);
    const struct {
        double time;
        float bpm, phase;
    } frames[] = {{0.0, 120.0f, 0.0f}, {2.25, 128.0f, 0.5f}, {7.625, 90.0f, 0.75f}, {3.5, 174.0f, 0.25f}};
    for (const auto& f : frames) {
        SCOPED_TRACE(testing::Message() << "time " << f.time);
        ASSERT_EQ(host_.SetTime(f.time), FF_SUCCESS);
        ASSERT_EQ(host_.SetBeatInfo(f.bpm, f.phase), FF_SUCCESS);
        ASSERT_TRUE(Frame());
        const ffglhost::Image out = host_.ReadFrame8();
        ASSERT_FALSE(out.rgba.empty());
        // One pixel suffices: the probe draws one colour. 8-bit rounding: 1 step.
        const double fraction = f.time - std::floor(f.time);
        EXPECT_NEAR(out.rgba[0], fraction * 255.0, 1.0);
        EXPECT_NEAR(out.rgba[1], f.phase * 255.0, 1.0);
        EXPECT_NEAR(out.rgba[2], f.bpm / 1000.0 * 255.0, 1.0);
        EXPECT_EQ(out.rgba[3], 255);
    }
    EXPECT_TRUE(host_.Violations().empty());
}

} // namespace
