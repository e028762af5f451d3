// What the real plugin answers to every plugMain code while an instance is
// live, in one table: the value, the pointer or the failure a host gets back,
// and what the call wrote into the host's structures. The expectations are
// those of the binary interface and of the parameter list as a host sees it
// (Reach is parameter 4, a range 0.1..1.5; Palette is parameter 10, five
// entries valued by their index; Bg_Dim is parameter 12, shown "Bg Dim").
#include "GlTest.h"
#include "PluginHost.h"
#include "TestPaths.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using ffglhost::PluginHost;

// Indices into the plugin's 30 parameters; the table's expected names, types, ranges and texts
// depend on them.
constexpr uint32_t kReach = 4, kPalette = 10, kBgDim = 12;

// Every test starts with the real plugin loaded and one 64x36 instance; TearDown unloads and then
// reports any state-check violation, so every table call is covered by the check.
class PluginDispatchAnswers : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(host_.Load(std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so", error)) << error;
        ASSERT_TRUE(host_.Instantiate({0, 0, 64, 36}, error)) << error;
    }
    void TearDown() override {
        if (IsSkipped()) return;
        host_.Unload();
        for (const auto& v : host_.Violations())
            ADD_FAILURE() << v.ToString();
    }
    PluginHost host_;
};

// PointerValue is cleared first so the bytes of the union that UIntValue does not cover are zero,
// not leftovers.
FFMixed U(uint32_t v) {
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = v;
    return m;
}
// A pointer argument fills the whole union.
FFMixed P(void* p) {
    FFMixed m;
    m.PointerValue = p;
    return m;
}

TEST_F(PluginDispatchAnswers, EveryCodeOnALiveInstanceGivesItsAnswer) {
    // Cases marked live get this handle; the others pass nullptr.
    void* const inst = host_.Instance();
    ASSERT_NE(inst, nullptr);

    // Reach is set to its lower bound 0.1; the table sets it before it reads it back as
    // ffFloatBits(0.1f) and "0.100", so the case order matters.
    SetParameterStruct setReach{kReach, {}};
    setReach.NewParameterValue.UIntValue = ffFloatBits(0.1f);
    // Entry 2 of Palette: the table expects the name "Fire" and, entries being valued by their
    // index, the value 2.0; the set-element call on it must fail.
    GetParameterElementNameStruct fire{kPalette, 2};
    GetParameterElementValueStruct fireValue{kPalette, 2};
    SetParameterElementValueStruct setElement{kPalette, 2, {}};
    setElement.NewParameterValue.UIntValue = ffFloatBits(1.0f);
    // Pre-filled with -7 so the checks after the loop prove the plugin wrote 0.1 and 1.5.
    GetRangeStruct reachRange{kReach, {-7.0f, -7.0f}};
    GetThumbnailStruct thumbnail{16, 16, nullptr};
    ParamEventStruct eventSlots[4] = {};
    // Room for 3 events in a 4-slot array; the plugin reports the number it wrote back in
    // numEvents.
    GetParamEventsStruct events{3, eventSlots};
    // Palette has no separators, so the index query answers 0xFFFFFFFF.
    GetSeparatorElementIndexStruct separator{kPalette, 0};
    SetHostinfoStruct hostInfo{"a host", "1.0"};
    double time = 12.5;
    SetBeatinfoStruct beat{128.0f, 0.25f};
    FFGLViewportStruct viewport{0, 0, 80, 45};
    // Filled with '#' so any single written byte would show; group[0] must still be '#' after the
    // group query for Reach.
    char group[8];
    std::memset(group, '#', sizeof group);
    GetStringStruct groupOfReach{kReach, group, sizeof group};
    char display[16];
    std::memset(display, '#', sizeof display);
    // maxToWrite 6 in a 16-byte buffer: "Bg Dim" is exactly 6 bytes, so no terminator may be
    // written and byte 6 keeps its '#'.
    GetStringStruct displayOfBgDim{kBgDim, display, 6};

    // Value compares UIntValue; Fail compares the whole pointer-width union with FF_FAIL; Null and
    // NonNull test the pointer; Text also reads it as a zero-terminated string.
    enum class Answer { Value, Fail, Null, NonNull, Text };
    struct Case {
        const char* what;
        uint32_t code;
        FFMixed input;
        bool live; // called with the instance, else with no instance
        Answer answer;
        uint32_t value = 0;    // Value
        const char* text = ""; // Text: the zero-terminated text the pointer shows
    };
    // Cases run in order on one instance, so earlier ones set the state later ones see: the
    // parameter set to 0.1, the time, the beat and the 80x45 resize.
    const Case cases[] = {
        {"information record", FF_GET_INFO, U(0), false, Answer::NonNull},
        {"retired initialise", 1, U(0), false, Answer::Fail},
        {"retired frame processing", FF_PROCESS_FRAME_RETIRED, U(0), true, Answer::Fail},
        {"parameter count", FF_GET_NUM_PARAMETERS, U(0), false, Answer::Value, 30},
        {"parameter name", FF_GET_PARAMETER_NAME, U(kReach), false, Answer::Text, 0, "Reach"},
        {"parameter default", FF_GET_PARAMETER_DEFAULT, U(kReach), false, Answer::Value, ffFloatBits(1.0f)},
        {"set a parameter to its lower bound", FF_SET_PARAMETER, P(&setReach), true, Answer::Value,
         FF_SUCCESS},
        {"its value", FF_GET_PARAMETER, U(kReach), true, Answer::Value, ffFloatBits(0.1f)},
        {"its value as text", FF_GET_PARAMETER_DISPLAY, U(kReach), true, Answer::Text, 0, "0.100"},
        {"an option's value as text", FF_GET_PARAMETER_DISPLAY, U(kPalette), true, Answer::Text, 0, "Club"},
        {"capability: set time", FF_GET_PLUGIN_CAPS, U(FF_CAP_SET_TIME), false, Answer::Value, FF_TRUE},
        {"capability: unknown", FF_GET_PLUGIN_CAPS, U(3), false, Answer::Value, FF_FALSE},
        {"retired instantiate", FF_INSTANTIATE_RETIRED, U(0), false, Answer::Fail},
        {"retired deinstantiate", FF_DEINSTANTIATE_RETIRED, U(0), true, Answer::Fail},
        {"extended information record", FF_GET_EXTENDED_INFO, U(0), false, Answer::NonNull},
        {"retired frame copy", FF_PROCESS_FRAME_COPY_RETIRED, U(0), true, Answer::Fail},
        {"type of a range", FF_GET_PARAMETER_TYPE, U(kReach), false, Answer::Value, FF_TYPE_STANDARD},
        {"type of an option", FF_GET_PARAMETER_TYPE, U(kPalette), false, Answer::Value, FF_TYPE_OPTION},
        {"the one input is in use", FF_GET_INPUT_STATUS, U(0), true, Answer::Value, 1},
        {"a second input does not exist", FF_GET_INPUT_STATUS, U(1), true, Answer::Fail},
        {"a frame without its description", FF_PROCESS_OPENGL, P(nullptr), true, Answer::Fail},
        {"host time", FF_SET_TIME, P(&time), true, Answer::Value, FF_SUCCESS},
        {"connect", FF_CONNECT, U(0), true, Answer::Value, FF_SUCCESS},
        {"disconnect", FF_DISCONNECT, U(0), true, Answer::Value, FF_SUCCESS},
        {"resize", FF_RESIZE, P(&viewport), true, Answer::Value, FF_SUCCESS},
        {"option entries", FF_GET_NUM_PARAMETER_ELEMENTS, U(kPalette), false, Answer::Value, 5},
        {"usage of a parameter", FF_GET_PARAMETER_USAGE, U(kReach), false, Answer::Value, 0},
        {"short name", FF_GET_PLUGIN_SHORT_NAME, U(0), false, Answer::Null},
        {"initialise", FF_INITIALISE_V2, U(0), false, Answer::Value, FF_SUCCESS},
        {"option entry name", FF_GET_PARAMETER_ELEMENT_NAME, P(&fire), false, Answer::Text, 0, "Fire"},
        {"option entry value", FF_GET_PARAMETER_ELEMENT_VALUE, P(&fireValue), false, Answer::Value,
         ffFloatBits(2.0f)},
        {"option entry values are not changed", FF_SET_PARAMETER_ELEMENT_VALUE, P(&setElement), true,
         Answer::Fail},
        {"beat", FF_SET_BEATINFO, P(&beat), true, Answer::Value, FF_SUCCESS},
        {"host information", FF_SET_HOSTINFO, P(&hostInfo), true, Answer::Value, FF_SUCCESS},
        {"no host information", FF_SET_HOSTINFO, P(nullptr), true, Answer::Fail},
        {"sample rate", FF_SET_SAMPLERATE, U(48000), true, Answer::Value, FF_SUCCESS},
        {"range", FF_GET_RANGE, P(&reachRange), false, Answer::Value, FF_SUCCESS},
        {"no thumbnail", FF_GET_THUMBNAIL, P(&thumbnail), false, Answer::Fail},
        {"visible", FF_GET_PARAMETER_VISIBILITY, U(kBgDim), false, Answer::Value, FF_TRUE},
        {"parameter events", FF_GET_PARAMETER_EVENTS, P(&events), true, Answer::Value, FF_SUCCESS},
        {"element separators", FF_GET_NUM_ELEMENT_SEPARATORS, U(kPalette), false, Answer::Value, 0},
        {"separator element index", FF_GET_SEPARATOR_ELEMENT_INDEX, P(&separator), false, Answer::Value,
         0xFFFFFFFFu},
        {"enable the set-time capability", FF_ENABLE_PLUGIN_CAP, U(FF_CAP_SET_TIME), true, Answer::Value,
         FF_SUCCESS},
        {"enable the top-left orientation", FF_ENABLE_PLUGIN_CAP, U(FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION),
         true, Answer::Fail},
        {"parameter group", FF_GET_PARAM_GROUP, P(&groupOfReach), false, Answer::Value, FF_SUCCESS},
        {"display name", FF_GET_PARAM_DISPLAY_NAME, P(&displayOfBgDim), true, Answer::Value, FF_SUCCESS},
        {"a code between the ranges", 27, U(0), true, Answer::Fail},
        {"a code past the last", 52, U(0), true, Answer::Fail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (code " + std::to_string(c.code) + ")");
        // Each case is a single call judged by its Answer kind alone; what the calls wrote into
        // the structures is checked after the loop.
        const FFMixed r = host_.Call(c.code, c.input, c.live ? inst : nullptr);
        // The pointer-width view of the answer: a failure whose upper bits were left set would not
        // equal FF_FAIL here.
        const uintptr_t bits = reinterpret_cast<uintptr_t>(r.PointerValue);
        switch (c.answer) {
        case Answer::Value:
            EXPECT_EQ(r.UIntValue, c.value);
            break;
        case Answer::Fail:
            // The whole union, the pointer too, is the failure value.
            EXPECT_EQ(bits, uintptr_t(FF_FAIL));
            break;
        case Answer::Null:
            EXPECT_EQ(r.PointerValue, nullptr);
            break;
        case Answer::NonNull:
            EXPECT_NE(r.PointerValue, nullptr);
            // A non-null answer must also not be the failure value, which as a pointer is non-null
            // too.
            EXPECT_NE(bits, uintptr_t(FF_FAIL));
            break;
        case Answer::Text:
            // Asserted, so the string compare never reads through a null or failure pointer.
            ASSERT_NE(r.PointerValue, nullptr);
            ASSERT_NE(bits, uintptr_t(FF_FAIL));
            EXPECT_STREQ(static_cast<const char*>(r.PointerValue), c.text);
            break;
        }
    }

    // What the calls wrote for the host.
    EXPECT_EQ(reachRange.parameterNumber, kReach);
    // Reach's range as the header gives it, written over the -7 prefill.
    EXPECT_FLOAT_EQ(reachRange.range.min, 0.1f);
    EXPECT_FLOAT_EQ(reachRange.range.max, 1.5f);
    EXPECT_EQ(events.numEvents, 0u) << "no parameter changed by itself";
    EXPECT_EQ(group[0], '#') << "no group: nothing copied";
    // The display name, cut at the six bytes the host allowed, without a terminator.
    EXPECT_EQ(std::string(display, 7), std::string("Bg Dim#"));
}

} // namespace
