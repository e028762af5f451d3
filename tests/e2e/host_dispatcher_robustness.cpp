// plugMain refuses bad calls with FAIL and does not crash: unknown and retired
// codes, out-of-range indices, null pointers, non-finite values, bad instance
// handles. The instance keeps working afterwards.
#include "GlTest.h"
#include "PluginHost.h"
#include "TestImages.h"
#include "TestPaths.h"

#include "HostOs.h"
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using ffglhost::PluginHost;

// Fixture for the dispatcher tests. Each test gets a fresh PassThrough instance at 32x18. After
// the test, every state violation the host recorded becomes a test failure.
class HostDispatcher : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        // Without a GL context, or after a fatal failure in the base setup, loading is skipped, so
        // no test body runs against a half-built host.
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(host_.Load(std::string(testpaths::kTestPluginsDir) + "/PassThrough.so", error)) << error;
        ASSERT_TRUE(host_.Instantiate({0, 0, 32, 18}, error)) << error;
    }
    // TearDown also runs when SetUp stopped early. Unloading on a skipped test would touch a host
    // that has no GL context.
    void TearDown() override {
        if (IsSkipped()) return;
        // Unload comes before the violation check, so anything the plugin breaks while
        // deinstantiating or unloading is reported too.
        host_.Unload();
        for (const auto& v : host_.Violations())
            ADD_FAILURE() << v.ToString();
    }

    // A failure is the whole union set to 0xFFFFFFFF (also the failure pointer).
    static bool IsFail(FFMixed r) {
        // The whole pointer-width value must equal FF_FAIL. A reply that sets the low 32 bits but
        // leaves other bits set does not count as a failure on a 64-bit build.
        return reinterpret_cast<uintptr_t>(r.PointerValue) == uintptr_t(FF_FAIL);
    }

    PluginHost host_;
};

TEST_F(HostDispatcher, BadCallsFailWithoutCrashing) {
    // inst is the handle the host got from instantiating. bogus is a readable address the plugin
    // never handed out, so refusing it needs a check, not a lucky null test.
    void* const inst = host_.Instance();
    int notAnInstance = 0;
    void* const bogus = &notAnInstance;
    // Element index 2 is one past the last of Mode's two elements (0 and 1).
    GetParameterElementNameStruct badElement{1, 2}; // Mode has 2 elements
    // Parameter 9 lies beyond the plugin's parameters, whose indices 0 and 1 are valid.
    GetParameterElementNameStruct badParamElement{9, 0};
    GetRangeStruct badRange{9, {0, 0}};
    char buffer[16] = {};
    // Each GetStringStruct isolates one fault. badString has a good buffer but index 9, zeroLength
    // has a valid index but room for 0 bytes, and nullAddress has a valid index and size but no
    // buffer.
    GetStringStruct badString{9, buffer, sizeof buffer};
    GetStringStruct zeroLength{0, buffer, 0};
    GetStringStruct nullAddress{0, nullptr, 8};
    SetParameterStruct badIndex{9, {}};
    // The value 0.5 is valid, so only the index 9 can cause the refusal.
    badIndex.NewParameterValue.UIntValue = ffFloatBits(0.5f);
    FFGLViewportStruct viewport{0, 0, 32, 18};
    double time = 1.0;
    // Zero inputs with a null input array. This is used with bogus and missing instances, and last
    // with the real instance, where an effect without its input must still be refused.
    ProcessOpenGLStruct noInputs{0, nullptr, 0};

    struct Case {
        const char* what;
        uint32_t code;
        FFMixed input;
        void* instance;
    };
    // PointerValue is cleared first so that the bits UIntValue does not cover are zero, and a
    // refusal can come only from the value under test.
    auto u = [](uint32_t v) {
        FFMixed m;
        m.PointerValue = nullptr;
        m.UIntValue = v;
        return m;
    };
    auto p = [](void* ptr) {
        FFMixed m;
        m.PointerValue = ptr;
        return m;
    };
    // Each row gives a label, the function code, the union argument and the instance argument.
    // Global queries pass a null instance, per-instance calls pass inst or a bad handle.
    const Case cases[] = {
        // unknown codes
        {"code 24", 24, u(0), nullptr},
        {"code 30", 30, u(0), inst},
        {"code 43", 43, u(0), nullptr},
        {"code 52", 52, u(0), inst},
        {"code 1000", 1000, u(0), nullptr},
        {"code 0xFFFFFFFF", 0xFFFFFFFFu, u(0), inst},
        // retired 1.x codes, with and without an instance
        {"retired 1", 1, u(0), nullptr},
        {"retired 3", 3, p(buffer), inst},
        {"retired 11", 11, p(&viewport), nullptr},
        {"retired 12", 12, u(0), inst},
        {"retired 14", 14, p(buffer), inst},
        // out-of-range indices
        {"name of parameter 2", FF_GET_PARAMETER_NAME, u(2), nullptr},
        {"name of parameter 0xFFFFFFFF", FF_GET_PARAMETER_NAME, u(0xFFFFFFFFu), nullptr},
        {"default of parameter 2", FF_GET_PARAMETER_DEFAULT, u(2), nullptr},
        {"type of parameter 2", FF_GET_PARAMETER_TYPE, u(2), nullptr},
        {"elements of parameter 2", FF_GET_NUM_PARAMETER_ELEMENTS, u(2), nullptr},
        {"element 2 of Mode", FF_GET_PARAMETER_ELEMENT_NAME, p(&badElement), nullptr},
        {"element value 2 of Mode", FF_GET_PARAMETER_ELEMENT_VALUE, p(&badElement), nullptr},
        {"element of parameter 9", FF_GET_PARAMETER_ELEMENT_NAME, p(&badParamElement), nullptr},
        {"range of parameter 9", FF_GET_RANGE, p(&badRange), nullptr},
        {"display of parameter 9", FF_GET_PARAMETER_DISPLAY, u(9), inst},
        {"get parameter 9", FF_GET_PARAMETER, u(9), inst},
        {"set parameter 9", FF_SET_PARAMETER, p(&badIndex), inst},
        {"input status 1", FF_GET_INPUT_STATUS, u(1), inst},
        {"group of parameter 9", FF_GET_PARAM_GROUP, p(&badString), nullptr},
        {"display name of parameter 9", FF_GET_PARAM_DISPLAY_NAME, p(&badString), inst},
        {"display name, maxToWrite 0", FF_GET_PARAM_DISPLAY_NAME, p(&zeroLength), inst},
        {"display name, null address", FF_GET_PARAM_DISPLAY_NAME, p(&nullAddress), inst},
        // null pointers
        {"null element name", FF_GET_PARAMETER_ELEMENT_NAME, p(nullptr), nullptr},
        {"null element value", FF_GET_PARAMETER_ELEMENT_VALUE, p(nullptr), nullptr},
        {"null range", FF_GET_RANGE, p(nullptr), nullptr},
        {"null group", FF_GET_PARAM_GROUP, p(nullptr), nullptr},
        {"null display name", FF_GET_PARAM_DISPLAY_NAME, p(nullptr), inst},
        {"null set parameter", FF_SET_PARAMETER, p(nullptr), inst},
        {"null process", FF_PROCESS_OPENGL, p(nullptr), inst},
        {"null instantiate viewport", FF_INSTANTIATE_GL, p(nullptr), nullptr},
        {"null time", FF_SET_TIME, p(nullptr), inst},
        {"null beat info", FF_SET_BEATINFO, p(nullptr), inst},
        {"null resize viewport", FF_RESIZE, p(nullptr), inst},
        {"null parameter events", FF_GET_PARAMETER_EVENTS, p(nullptr), inst},
        // bad instance handles
        {"process, bogus instance", FF_PROCESS_OPENGL, p(&noInputs), bogus},
        {"process, no instance", FF_PROCESS_OPENGL, p(&noInputs), nullptr},
        {"set time, bogus instance", FF_SET_TIME, p(&time), bogus},
        {"get parameter, bogus instance", FF_GET_PARAMETER, u(0), bogus},
        {"display, no instance", FF_GET_PARAMETER_DISPLAY, u(0), nullptr},
        {"resize, bogus instance", FF_RESIZE, p(&viewport), bogus},
        {"deinstantiate, bogus instance", FF_DEINSTANTIATE_GL, u(0), bogus},
        {"deinstantiate, no instance", FF_DEINSTANTIATE_GL, u(0), nullptr},
        // an effect without its input
        {"process without input", FF_PROCESS_OPENGL, p(&noInputs), inst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row must come back as the failure value. The scoped trace names the row when one
        // does not.
        EXPECT_TRUE(IsFail(host_.Call(c.code, c.input, c.instance)));
    }
    // A null log callback is ignored.
    auto setLog =
        reinterpret_cast<void (*)(FFLogCallback)>(ffglhost::FindSymbol(host_.Library(), "SetLogCallback"));
    // SetLogCallback is looked up as an exported symbol of the loaded library. The assert stops
    // the test before a null function pointer would be called.
    ASSERT_NE(setLog, nullptr);
    // If a null callback were stored and later called, the process would crash instead of reaching
    // the render check below.
    setLog(nullptr);

    // The instance survived: it still renders its input exactly.
    ffglhost::InputTexture texture;
    std::string error;
    // Seed 3 at 32x18 matches the instance's viewport. PassThrough at its default settings copies
    // the input, so the read-back must match it exactly.
    const ffglhost::Image input = testimages::RandomPremultiplied(32, 18, 3);
    ASSERT_TRUE(texture.Create(input, 0, 0, error)) << error;
    ASSERT_TRUE(host_.ProcessFrame({&texture}, error)) << error;
    // FirstDifference returns an empty string when the two images agree.
    EXPECT_EQ(testimages::FirstDifference(input, host_.ReadFrame8()), "");
    texture.Release();
}

TEST_F(HostDispatcher, NonFiniteValuesAreRefusedAndTheOldValueKept) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // Known values are set first: 1.25 for parameter 0 and 1.0 for parameter 1. They must survive
    // every refused write below.
    ASSERT_EQ(host_.SetParameter(0, 1.25f), FF_SUCCESS);
    ASSERT_EQ(host_.SetParameter(1, 1.0f), FF_SUCCESS);
    for (float value : bad) {
        SCOPED_TRACE(value);
        EXPECT_EQ(host_.SetParameter(0, value), FF_FAIL);
        EXPECT_EQ(host_.SetParameter(1, value), FF_FAIL);
        // Exact float equality: a refused set must not even nudge the stored value.
        EXPECT_EQ(host_.GetParameter(0), 1.25f);
        EXPECT_EQ(host_.GetParameter(1), 1.0f);
        // Converting to double keeps NaN and the infinities, so FF_SET_TIME also receives a
        // non-finite time.
        double t = double(value);
        EXPECT_EQ(host_.CallPointer(FF_SET_TIME, &t, host_.Instance()).UIntValue, FF_FAIL);
        // Only the first field is non-finite; the 0.5 beside it is valid, so the refusal comes
        // from that field alone.
        SetBeatinfoStruct beat{value, 0.5f};
        EXPECT_EQ(host_.CallPointer(FF_SET_BEATINFO, &beat, host_.Instance()).UIntValue, FF_FAIL);
    }
}

TEST_F(HostDispatcher, OnlyTheLowBitsOfIntegerInputsAreRead) {
    // A host may leave garbage in the upper half of the union.
    FFMixed in;
    // The pointer is filled with a pattern in its upper half, and then only UIntValue is written.
    // The bits outside UIntValue keep the pattern, as an untidy host would leave them.
    in.PointerValue = reinterpret_cast<void*>(uintptr_t(0xDEADBEEF00000000ull));
    in.UIntValue = 0; // parameter 0
    const FFMixed name = host_.Call(FF_GET_PARAMETER_NAME, in, nullptr);
    ASSERT_FALSE(IsFail(name));
    // Parameter 0 is named Gain, so the plugin read index 0 despite the upper bits.
    EXPECT_STREQ(static_cast<const char*>(name.PointerValue), "Gain");
    in.UIntValue = FF_CAP_MAXIMUM_INPUT_FRAMES;
    // The capability query with the same junk still answers 1 for the maximum number of input
    // frames.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(host_.Call(FF_GET_PLUGIN_CAPS, in, nullptr).PointerValue), 1u);
}

} // namespace
