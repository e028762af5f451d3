// The headless host driving the PassThrough test plugin through plugMain:
// information, capabilities, parameter metadata, exact pass-through renders
// (padded input textures, offset viewports, resize) with the GL state check
// passing on every call.
#include "GlTest.h"
#include "PluginHost.h"
#include "TestImages.h"
#include "TestPaths.h"

#include <cmath>
#include <cstring>

namespace {

using ffglhost::Image;
using ffglhost::InputTexture;
using ffglhost::PluginHost;

// Module path shared by the fixture's SetUp and the float test, which loads the same plugin into a
// second host with its own options.
std::string PassThroughPath() {
    return std::string(testpaths::kTestPluginsDir) + "/PassThrough.so";
}

// Each test gets a host with the module loaded but no instance; tests instantiate for themselves
// because their viewports differ, and TearDown turns every recorded state-check violation into a
// failure.
class HostPassThrough : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(host_.Load(PassThroughPath(), error)) << error;
    }
    void TearDown() override {
        if (IsSkipped()) return;
        // Unloading before the violation loop makes the unload's own calls part of what is
        // checked.
        host_.Unload();
        // Load, every call of the test and the unload ran with the state check on.
        EXPECT_GT(host_.CallCount(), 0u);
        for (const auto& v : host_.Violations())
            ADD_FAILURE() << v.ToString();
    }

    // Renders `image` (allocated at allocW x allocH) into `viewport`; returns the viewport area.
    Image Render(const Image& image, uint32_t allocW, uint32_t allocH) {
        // A fresh texture per render, released once the frame is read back, so nothing of one
        // render's input survives into the next.
        InputTexture texture;
        std::string error;
        // allocW and allocH of 0 allocate the used size, as the cases below use them.
        EXPECT_TRUE(texture.Create(image, allocW, allocH, error)) << error;
        EXPECT_TRUE(host_.ProcessFrame({&texture}, error)) << error;
        Image out = host_.ReadFrame8();
        texture.Release();
        return out;
    }

    PluginHost host_;
};

TEST_F(HostPassThrough, InfoAndCapabilities) {
    const ffglhost::PluginDescription& d = host_.Description();
    EXPECT_EQ(d.uniqueId, "QPT1");
    EXPECT_EQ(d.name, "PassThrough");
    EXPECT_EQ(d.info.APIMajorVersion, 2u);
    EXPECT_EQ(d.info.APIMinorVersion, 1u);
    EXPECT_EQ(d.info.PluginType, FF_EFFECT);
    EXPECT_EQ(d.pluginMajor, 1u);
    EXPECT_EQ(d.pluginMinor, 0u);
    EXPECT_EQ(d.description, "Draws its input unchanged");
    EXPECT_TRUE(d.supportsSetTime);
    EXPECT_EQ(d.minInputs, 1u);
    EXPECT_EQ(d.maxInputs, 1u);
    EXPECT_FALSE(d.topLeftTextureOrientation);
    EXPECT_EQ(host_.Call(FF_GET_PLUGIN_CAPS, 99u).UIntValue, FF_FALSE); // unknown capability
}

TEST_F(HostPassThrough, ParameterMetadataAsAHostReadsIt) {
    const auto& params = host_.Description().parameters;
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].name, "Gain");
    EXPECT_EQ(params[0].type, uint32_t(FF_TYPE_STANDARD));
    EXPECT_EQ(params[0].min, 0.0f);
    EXPECT_EQ(params[0].max, 2.0f);
    EXPECT_EQ(params[0].defaultValue, 1.0f);
    EXPECT_TRUE(params[0].optionLabels.empty());
    EXPECT_EQ(params[1].name, "Mode");
    EXPECT_EQ(params[1].type, uint32_t(FF_TYPE_OPTION));
    EXPECT_EQ(params[1].defaultValue, 0.0f);
    EXPECT_EQ(params[1].optionLabels, (std::vector<std::string>{"Normal", "Invert"}));
    EXPECT_EQ(params[1].optionValues, (std::vector<float>{0.0f, 1.0f}));
    // The option parameter reports its two entries; the ranged one reports none.
    EXPECT_EQ(host_.Call(FF_GET_NUM_PARAMETER_ELEMENTS, 1u).UIntValue, 2u);
    EXPECT_EQ(host_.Call(FF_GET_NUM_PARAMETER_ELEMENTS, 0u).UIntValue, 0u);

    // Display names (51) and value texts (7) need an instance.
    std::string error;
    ASSERT_TRUE(host_.Instantiate({0, 0, 64, 36}, error)) << error;
    EXPECT_EQ(host_.Description().parameters[0].displayName, "Input Gain");
    EXPECT_EQ(host_.Description().parameters[1].displayName, "Mode");
    // Code 51 copies at most maxToWrite bytes and no terminator.
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // Parameter 0 with maxToWrite 5: of "Input Gain" only the five bytes "Input" are copied, so
    // the three '#' bytes after them stay as memset left them.
    GetStringStruct s{0, buffer, 5};
    EXPECT_EQ(host_.CallPointer(FF_GET_PARAM_DISPLAY_NAME, &s, host_.Instance()).UIntValue, FF_SUCCESS);
    EXPECT_EQ(std::string(buffer, 8), "Input###");

    // Ranged values show with three decimals and options by their label: 1.5 reads "1.500", Mode
    // 1.0 reads "Invert".
    EXPECT_EQ(host_.GetParameterDisplay(0), "1.000");
    EXPECT_EQ(host_.GetParameterDisplay(1), "Normal");
    EXPECT_EQ(host_.SetParameter(0, 1.5f), FF_SUCCESS);
    EXPECT_EQ(host_.SetParameter(1, 1.0f), FF_SUCCESS);
    EXPECT_EQ(host_.GetParameter(0), 1.5f);
    EXPECT_EQ(host_.GetParameter(1), 1.0f);
    EXPECT_EQ(host_.GetParameterDisplay(0), "1.500");
    EXPECT_EQ(host_.GetParameterDisplay(1), "Invert");
    // A ranged value outside its range is clamped into it.
    EXPECT_EQ(host_.SetParameter(0, 7.0f), FF_SUCCESS);
    // 7.0 lies above Gain's max of 2.0 and comes back as exactly 2.0.
    EXPECT_EQ(host_.GetParameter(0), 2.0f);
}

TEST_F(HostPassThrough, FrameEqualsInputExactly) {
    struct Case {
        const char* what;
        int width, height;       // input used size
        uint32_t allocW, allocH; // allocated size (0 = used size)
        FFGLViewportStruct viewport;
    };
    // Padding and offsets vary per case, so texture coordinates must scale the used size against
    // the allocation and the output must land at the viewport's origin; "odd sizes" allocates
    // 40x31 for 33x17.
    const Case cases[] = {
        {"plain", 64, 36, 0, 0, {0, 0, 64, 36}},
        {"padded input", 64, 36, 128, 64, {0, 0, 64, 36}},
        {"padded input, offset viewport", 50, 30, 64, 64, {7, 5, 50, 30}},
        {"odd sizes", 33, 17, 40, 31, {1, 2, 33, 17}},
    };
    std::string error;
    // Incremented per case, so each case renders a different random image.
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(host_.Instantiate(c.viewport, error)) << error;
        // Time and beat are set on each new instance; a pass-through must give the same pixels
        // whatever they are.
        EXPECT_EQ(host_.SetTime(0.5), FF_SUCCESS);
        EXPECT_EQ(host_.SetBeatInfo(120.0f, 0.25f), FF_SUCCESS);
        const Image input = testimages::RandomPremultiplied(c.width, c.height, seed++);
        const Image output = Render(input, c.allocW, c.allocH);
        // An empty string means every byte matched.
        EXPECT_EQ(testimages::FirstDifference(input, output), "");
        if (c.viewport.x > 0 || c.viewport.y > 0) {
            // Nothing is drawn outside the viewport: the host framebuffer's
            // column left of it is still the clear colour.
            const Image left = host_.Framebuffer().Read8(0, 0, c.viewport.x, host_.Framebuffer().height);
            // For the offset case that region is 7 columns by the framebuffer height, for "odd
            // sizes" 1 column; every byte, alpha included, must be 0.
            for (uint8_t v : left.rgba)
                ASSERT_EQ(v, 0);
        }
        // Deinstantiated at the end of each case, so the next Instantiate starts a new instance
        // with its own viewport.
        host_.Deinstantiate();
    }
}

TEST_F(HostPassThrough, ResizeRendersAtTheNewSize) {
    std::string error;
    ASSERT_TRUE(host_.Instantiate({0, 0, 64, 36}, error)) << error;
    const Image first = testimages::RandomPremultiplied(64, 36, 11);
    EXPECT_EQ(testimages::FirstDifference(first, Render(first, 0, 0)), "");
    // The resized viewport is smaller and offset, and the next input is padded (40x24 used in
    // 48x32), so both the output size and the texture scaling must follow the resize.
    ASSERT_TRUE(host_.Resize({3, 2, 40, 24}, error)) << error;
    const Image second = testimages::RandomPremultiplied(40, 24, 12);
    EXPECT_EQ(testimages::FirstDifference(second, Render(second, 48, 32)), "");
}

TEST_F(HostPassThrough, ParametersChangeTheFrame) {
    std::string error;
    ASSERT_TRUE(host_.Instantiate({0, 0, 32, 18}, error)) << error;
    const Image input = testimages::RandomPremultiplied(32, 18, 21);
    // Invert: premultiplied rgb' = a - rgb (8-bit rounding allows 1).
    ASSERT_EQ(host_.SetParameter(1, 1.0f), FF_SUCCESS);
    Image inverted = Render(input, 0, 0);
    ASSERT_EQ(inverted.rgba.size(), input.rgba.size());
    for (size_t i = 0; i < input.rgba.size(); ++i) {
        // Alpha bytes (i % 4 == 3) are kept; a colour byte is subtracted from its pixel's alpha at
        // i - i % 4 + 3, e.g. a=200 and r=50 give 150.
        const int expected = (i % 4 == 3) ? input.rgba[i] : input.rgba[i - i % 4 + 3] - input.rgba[i];
        ASSERT_LE(std::abs(int(inverted.rgba[i]) - expected), 1) << "byte " << i;
    }
    // Gain 0 in Normal mode: black with the input's alpha.
    ASSERT_EQ(host_.SetParameter(1, 0.0f), FF_SUCCESS);
    ASSERT_EQ(host_.SetParameter(0, 0.0f), FF_SUCCESS);
    const Image dark = Render(input, 0, 0);
    ASSERT_EQ(dark.rgba.size(), input.rgba.size());
    for (size_t i = 0; i < input.rgba.size(); ++i)
        ASSERT_EQ(dark.rgba[i], i % 4 == 3 ? input.rgba[i] : 0) << "byte " << i;
}

TEST_F(HostPassThrough, FloatFramebufferReadsBackTheInputValues) {
    // The fixture's host lets go of the module before a second host, built with a float
    // framebuffer format, loads it.
    host_.Unload();
    PluginHost::Options options;
    options.framebufferFormat = GL_RGBA32F;
    PluginHost floatHost(options);
    std::string error;
    ASSERT_TRUE(floatHost.Load(PassThroughPath(), error)) << error;
    ASSERT_TRUE(floatHost.Instantiate({0, 0, 16, 8}, error)) << error;
    ffglhost::ImageF input;
    input.width = 16;
    input.height = 8;
    for (int i = 0; i < 16 * 8; ++i) {
        const float a = float(i % 5) / 4.0f;
        // Alpha cycles 0, 0.25, 0.5, 0.75, 1 and each colour is scaled by it, so the input stays
        // premultiplied; pixel 7 gets a=0.5 and {0.15, 0.3, 0, 0.5}.
        const float v[4] = {a * 0.3f, a * 0.6f, a * float(i % 7) / 7.0f, a};
        input.rgba.insert(input.rgba.end(), v, v + 4);
    }
    InputTexture texture;
    // Allocated 20x10 for the 16x8 used part, so the plugin must scale texture coordinates.
    ASSERT_TRUE(texture.CreateFloat(input, GL_RGBA32F, 20, 10, error)) << error;
    ASSERT_TRUE(floatHost.ProcessFrame({&texture}, error)) << error;
    const ffglhost::ImageF out = floatHost.ReadFrameFloat();
    texture.Release();
    ASSERT_EQ(out.rgba.size(), input.rgba.size());
    // The input is sampled linearly at texel centres: the neighbours' weights
    // are zero up to the interpolation's float rounding (about 1e-6 seen).
    for (size_t i = 0; i < out.rgba.size(); ++i)
        ASSERT_NEAR(out.rgba[i], input.rgba[i], 1e-5f) << "value " << i;
    // TearDown only checks the fixture's host, so this host's violations are reported here after
    // its own unload.
    floatHost.Unload();
    for (const auto& v : floatHost.Violations())
        ADD_FAILURE() << v.ToString();
}

} // namespace
