// What a host learns from the real plugin library before it creates an
// instance, asked through plugMain exactly as a host asks. No GL context
// exists in this process: the parameter-description instance must be made
// without one.
#include "TestPaths.h"

#include <FFGL.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using PlugMain = FFMixed (*)(uint32_t, FFMixed, void*);

// Loads the plugin library once for the whole suite and hands each test the raw plugMain entry, so
// every query reaches the plugin exactly as a host's would, with no instance and no GL context.
class PluginMetadata : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string path = std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so";
        // RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here rather
        // than midway through a test; RTLD_LOCAL keeps the plugin's symbols out of the
        // process-wide namespace.
        library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        plugMain_ = reinterpret_cast<PlugMain>(dlsym(library_, "plugMain"));
        ASSERT_NE(plugMain_, nullptr);
    }
    static void TearDownTestSuite() {
        // Deinitialise is sent only when plugMain was found, and always before dlclose, because
        // the plugin's code is gone once the library is closed.
        if (plugMain_) Call(FF_DEINITIALISE, 0u);
        if (library_) dlclose(library_);
        // Both handles are reset, so a later SetUpTestSuite starts from nothing and SetUp's null
        // check catches a library that failed to load.
        library_ = nullptr;
        plugMain_ = nullptr;
    }
    // An ASSERT in SetUpTestSuite only ends that function, so each test checks the entry again
    // instead of calling through a null pointer.
    void SetUp() override { ASSERT_NE(plugMain_, nullptr); }

    static FFMixed Call(uint32_t code, uint32_t value) {
        // Clearing the pointer first zeroes the whole union, so on 64-bit builds the bytes past
        // the 32-bit value are zero rather than stack leftovers.
        FFMixed in;
        in.PointerValue = nullptr;
        in.UIntValue = value;
        // The instance argument is null: every query in this file is a global one, asked before
        // any instance exists.
        return plugMain_(code, in, nullptr);
    }
    static FFMixed CallPtr(uint32_t code, void* pointer) {
        FFMixed in;
        in.PointerValue = pointer;
        return plugMain_(code, in, nullptr);
    }

    static void* library_;
    static PlugMain plugMain_;
};

void* PluginMetadata::library_ = nullptr;
PlugMain PluginMetadata::plugMain_ = nullptr;

TEST_F(PluginMetadata, InformationRecordHoldsIdNameTypeAndApiVersion) {
    // The record is read as raw bytes at fixed offsets, so the test checks the binary layout a
    // host depends on, not just the struct's field names.
    const auto* info = static_cast<const PluginInfoStruct*>(Call(FF_GET_INFO, 0).PointerValue);
    ASSERT_NE(info, nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(info);
    uint32_t u32;
    // memcpy reads each 32-bit word without relying on the pointer's alignment or type.
    std::memcpy(&u32, bytes + 0, 4);
    EXPECT_EQ(u32, 2u); // API 2.1
    std::memcpy(&u32, bytes + 4, 4);
    EXPECT_EQ(u32, 1u);
    // Four ID characters and no terminator: the name starts right after.
    EXPECT_EQ(std::memcmp(bytes + 8, "QH07", 4), 0);
    // The name fills its 16 bytes: 15 characters and one zero byte.
    EXPECT_EQ(std::memcmp(bytes + 12, "Qel Halostrands\0", 16), 0);
    // Offset 28 is 8 + 4 ID bytes + 16 name bytes, the word right after the name.
    std::memcpy(&u32, bytes + 28, 4);
    EXPECT_EQ(u32, 0u); // effect
}

// The release version is kept in the file VERSION alone ("MAJOR.MINOR"); the
// plugin must report exactly that to hosts.
TEST_F(PluginMetadata, ExtendedInformationCarriesTheVersionFileWithEmptyTexts) {
    std::ifstream file(std::string(testpaths::kSourceDir) + "/VERSION");
    std::string line;
    ASSERT_TRUE(std::getline(file, line)) << "no VERSION file in the source tree";
    unsigned major = 0, minor = 0;
    char tail = 0;
    // sscanf returns 2 only when both numbers parse and nothing follows; "2.1x" or a trailing
    // carriage return gives 3, and "2" gives 1.
    ASSERT_EQ(std::sscanf(line.c_str(), "%u.%u%c", &major, &minor, &tail), 2)
        << "VERSION holds '" << line << "'";

    const auto* info = static_cast<const PluginInfoStruct*>(Call(FF_GET_INFO, 0).PointerValue);
    // The extended record comes from a separate call, but its address is checked against the fixed
    // record's.
    const auto* ext = static_cast<const PluginExtendedInfoStruct*>(Call(FF_GET_EXTENDED_INFO, 0).PointerValue);
    ASSERT_NE(ext, nullptr);
    // The extended record directly follows the fixed one in the same object.
    EXPECT_EQ(reinterpret_cast<const char*>(ext), reinterpret_cast<const char*>(info) + sizeof(PluginInfoStruct));
    EXPECT_EQ(ext->PluginMajorVersion, major);
    EXPECT_EQ(ext->PluginMinorVersion, minor);
    ASSERT_NE(ext->Description, nullptr);
    ASSERT_NE(ext->About, nullptr);
    EXPECT_STREQ(ext->Description, "");
    EXPECT_STREQ(ext->About, "");
    EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(ext->FreeFrameExtendedDataBlock, nullptr);
}

TEST_F(PluginMetadata, CapabilitiesAreOneInputAndSetTime) {
    // Minimum and maximum input frames are both 1: exactly one input texture per frame.
    EXPECT_EQ(Call(FF_GET_PLUGIN_CAPS, FF_CAP_MINIMUM_INPUT_FRAMES).UIntValue, 1u);
    EXPECT_EQ(Call(FF_GET_PLUGIN_CAPS, FF_CAP_MAXIMUM_INPUT_FRAMES).UIntValue, 1u);
    EXPECT_EQ(Call(FF_GET_PLUGIN_CAPS, FF_CAP_SET_TIME).UIntValue, FF_TRUE);
    EXPECT_EQ(Call(FF_GET_PLUGIN_CAPS, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION).UIntValue, FF_FALSE);
    // Each of the other listed codes must answer FF_FALSE, so the plugin claims no capability
    // beyond the four checked above.
    for (uint32_t other : {0u, 1u, 2u, 3u, 4u, 6u, 12u, 15u, 17u, 100u})
        EXPECT_EQ(Call(FF_GET_PLUGIN_CAPS, other).UIntValue, FF_FALSE) << "capability " << other;
}

// One row of the table the plugin must reproduce, in host index order; a non-empty label list
// makes the parameter an option with one entry per label.
struct ExpectedParam {
    const char* name;
    const char* display;
    float min, max, def;
    std::vector<const char*> labels; // empty for a range
};

// The effect's fifteen parameters, then the framework's fifteen (3D look on,
// keyed person input, no motion sensitivity of its own).
const std::vector<ExpectedParam>& Expected() {
    // A function-local static is built on the first call and shared by every later one.
    static const std::vector<ExpectedParam> params = {
        {"Lines", "Lines", 6.0f, 80.0f, 22.0f, {}},
        {"Width", "Width", 0.5f, 6.0f, 1.8f, {}},
        {"Wobble", "Wobble", 0.0f, 2.5f, 1.3f, {}},
        {"Flow", "Flow", -2.0f, 2.0f, 0.15f, {}},
        {"Reach", "Reach", 0.1f, 1.5f, 1.0f, {}},
        {"Gaps", "Gaps", 0.0f, 1.0f, 0.15f, {}},
        {"Density", "Density", 0.0f, 1.0f, 0.6f, {}},
        {"Rim", "Rim", 0.0f, 1.0f, 0.8f, {}},
        {"Glow", "Glow", 0.0f, 1.0f, 0.5f, {}},
        {"Flash", "Flash", 0.0f, 1.0f, 0.1f, {}},
        {"Palette", "Palette", 0.0f, 4.0f, 0.0f, {"Club", "Neon", "Fire", "Ice", "Mono"}},
        {"Background", "Background", 0.0f, 2.0f, 0.0f, {"Transparent", "Black", "Source Dim"}},
        {"Bg_Dim", "Bg Dim", 0.0f, 1.0f, 0.35f, {}},
        {"Volume_3D", "Volume 3D", 0.0f, 1.0f, 0.0f, {}},
        {"Mix", "Mix", 0.0f, 1.0f, 1.0f, {}},
        {"Motion_Mode", "Motion Mode", 0.0f, 1.0f, 0.0f, {"No Motion", "Motion"}},
        {"Motion", "Motion", 0.0f, 1.0f, 1.0f, {}},
        {"Motion_Sens", "Motion Sens", 0.0f, 1.0f, 0.6f, {}},
        {"Motion_Decay", "Motion Decay", 0.0f, 0.99f, 0.92f, {}},
        {"Studio_3D", "Studio 3D", 0.0f, 1.0f, 0.0f, {}},
        {"Debris", "Debris", 0.0f, 1.0f, 0.35f, {}},
        {"Collide", "Collide", 0.0f, 1.0f, 1.0f, {}},
        {"Ground", "Ground", 0.0f, 1.0f, 1.0f, {}},
        {"Material", "Material", 0.0f, 11.0f, 0.0f,
         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
          "Sand Dust", "Digital"}},
        {"Edge_Smooth", "Edge Smooth", 0.0f, 1.0f, 0.8f, {}},
        {"Inertia", "Inertia", 0.0f, 2.0f, 1.0f, {}},
        {"Scope", "Scope", 0.0f, 1.0f, 1.0f, {"Full Frame", "Person"}},
        {"Mask_Source", "Mask Source", 0.0f, 1.0f, 0.0f, {"Alpha (QelAlpha)", "Luma Key"}},
        {"Luma_Key", "Luma Key", 0.0f, 1.0f, 0.12f, {}},
        {"Render_Scale", "Render Scale", 0.0f, 3.0f, 0.0f, {"Auto", "Full", "75%", "50%"}},
    };
    return params;
}

TEST_F(PluginMetadata, ParametersInHostOrderWithNamesRangesDefaultsAndLabels) {
    const auto& expected = Expected();
    // The count is asserted first, so the loop never asks about an index the plugin does not
    // report.
    ASSERT_EQ(Call(FF_GET_NUM_PARAMETERS, 0).UIntValue, uint32_t(expected.size()));
    for (uint32_t i = 0; i < expected.size(); ++i) {
        const ExpectedParam& e = expected[i];
        SCOPED_TRACE(std::string("parameter ") + std::to_string(i) + " " + e.name);

        const char* name = static_cast<const char*>(Call(FF_GET_PARAMETER_NAME, i).PointerValue);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, e.name);

        char display[64] = {};
        // The size handed to the plugin is 63, one less than the buffer, so a name that fills
        // every allowed character still leaves a zero terminator.
        GetStringStruct s{i, display, sizeof display - 1};
        EXPECT_EQ(CallPtr(FF_GET_PARAM_DISPLAY_NAME, &s).UIntValue, FF_SUCCESS);
        EXPECT_STREQ(display, e.display);

        const bool option = !e.labels.empty();
        // The expected type follows from the labels: options for labelled parameters, standard
        // ranges for the rest.
        EXPECT_EQ(Call(FF_GET_PARAMETER_TYPE, i).UIntValue, option ? uint32_t(FF_TYPE_OPTION) : uint32_t(FF_TYPE_STANDARD));

        // Min and max are preset to -1, which no expected value equals, so a call that writes
        // nothing fails the range checks.
        GetRangeStruct range{i, {-1.0f, -1.0f}};
        EXPECT_EQ(CallPtr(FF_GET_RANGE, &range).UIntValue, FF_SUCCESS);
        EXPECT_FLOAT_EQ(range.range.min, e.min);
        EXPECT_FLOAT_EQ(range.range.max, e.max);
        // The default comes back as the float's bit pattern in UIntValue; ffBitsFloat turns it
        // back into a float.
        EXPECT_FLOAT_EQ(ffBitsFloat(Call(FF_GET_PARAMETER_DEFAULT, i).UIntValue), e.def);

        // Asserted, so the label loop below never queries elements the plugin does not have.
        ASSERT_EQ(Call(FF_GET_NUM_PARAMETER_ELEMENTS, i).UIntValue, uint32_t(e.labels.size()));
        for (uint32_t k = 0; k < e.labels.size(); ++k) {
            // The element is addressed by parameter index i and entry k.
            GetParameterElementNameStruct el{i, k};
            const char* label = static_cast<const char*>(CallPtr(FF_GET_PARAMETER_ELEMENT_NAME, &el).PointerValue);
            ASSERT_NE(label, nullptr) << "element " << k;
            EXPECT_STREQ(label, e.labels[k]);
            // Selecting entry k sets the option to its index k.
            EXPECT_FLOAT_EQ(ffBitsFloat(CallPtr(FF_GET_PARAMETER_ELEMENT_VALUE, &el).UIntValue), float(k));
        }
    }
    // Nothing past the end (a failed pointer query answers 0xFFFFFFFF).
    EXPECT_EQ(Call(FF_GET_PARAMETER_NAME, uint32_t(expected.size())).UIntValue, FF_FAIL);
}

} // namespace
