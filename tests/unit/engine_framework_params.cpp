// SetupEffect: framework parameters, display names, configuration members
// and the program texts it stores. Construction makes no GL call.
#include "FXBase.h"
#include "FrameworkParams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Program text given to SetupEffect in every probe; it defines fxPre and fxState, so probes that
// enable the pre or state pass have those functions in their source.
constexpr const char* kCode = "void main() { fragColor = vec4(1.0); }\n"
                              "vec4 fxPre(vec2 uv) { return vec4(uv, 0.0, 1.0); }\n"
                              "vec4 fxState(vec2 uv) { return vec4(uv, 0.0, 1.0); }\n";

// Test-only effect that opens FXBase's protected accessors; each constructor flag selects one
// branch of SetupEffect's parameter and source assembly.
class SetupProbe : public FXBase {
public:
    // Line_Width, the optional Motion_Sens and the EnablePre/EnableState switches all come before
    // SetupEffect, because the tests expect framework parameters after the effect's own and
    // sources that reflect the enabled passes.
    SetupProbe(bool ownMotionSens, bool make3D, int autoMaterial, int inputMode, bool pre, bool state) {
        AddParam(ffglqs::ParamRange::Create("Line_Width", 0.5f, {0.0f, 1.0f}));
        if (ownMotionSens)
            AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.5f, {0.0f, 1.0f}));
        if (pre)
            EnablePre();
        if (state)
            EnableState(0.5f, 10);
        SetupEffect(kCode, make3D, autoMaterial, inputMode);
    }
    using FXBase::AutoMaterial;
    using FXBase::EngineMotion;
    using FXBase::PreSource;
    using FXBase::StateSource;

    // Parameter names in registration order, which the order test compares as a whole.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& p : GetParams())
            names.push_back(p->GetName());
        return names;
    }
    float Default(const std::string& name) const { return GetParam(name)->GetDefault(); }

protected:
    // Never reached: the tests only construct probes, and construction must make no GL call.
    FFResult Render(ProcessOpenGLStruct*) override { return FF_FAIL; }
};

// Framework parameters appended after the motion and 3D group in every configuration, in this
// exact order.
const std::vector<std::string> kAlways = {"Debris",  "Collide", "Ground",      "Material", "Edge_Smooth",
                                          "Inertia", "Scope",   "Mask_Source", "Luma_Key", "Render_Scale"};

// `a` is taken by value, so the caller's list is copied and then extended.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// Without its own Motion_Sens and with make3D on, the engine adds its motion group and Studio_3D;
// an effect that declares Motion_Sens gets neither, and its built program has no Studio_3D
// uniform.
TEST(FrameworkParams, OrderDependsOnMotionAnd3D) {
    SetupProbe full(false, true, 7, 0, true, true);
    EXPECT_EQ(full.Names(), Join({"Line_Width", "Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay", "Studio_3D"},
                                 kAlways));
    EXPECT_TRUE(full.EngineMotion());

    SetupProbe own(true, false, 7, 0, false, false);
    EXPECT_EQ(own.Names(), Join({"Line_Width", "Motion_Sens"}, kAlways));
    EXPECT_FALSE(own.EngineMotion());
    EXPECT_EQ(own.GetParam("Studio_3D"), nullptr);
    EXPECT_EQ(own.BuildFragmentProgram(own.GetFragmentShader()).find("uniform float Studio_3D;"), std::string::npos);
    EXPECT_NE(full.BuildFragmentProgram(full.GetFragmentShader()).find("uniform float Studio_3D;"), std::string::npos);
}

// Motion_Decay stops at 0.99 and Inertia reaches 2; Material, Mask_Source and Render_Scale are
// option lists whose maximum is their last index (11, 1 and 3).
TEST(FrameworkParams, RangesOptionsAndDefaults) {
    SetupProbe fx(false, true, 0, 0, false, false);
    struct Case { const char* name; float def, min, max; };
    const Case cases[] = {
        {"Motion_Mode", 0, 0, 1}, {"Motion", 1, 0, 1},       {"Motion_Sens", 0.6f, 0, 1}, {"Motion_Decay", 0.92f, 0, 0.99f},
        {"Studio_3D", 0, 0, 1},   {"Debris", 0.35f, 0, 1},   {"Collide", 1, 0, 1},        {"Ground", 1, 0, 1},
        {"Material", 0, 0, 11},   {"Edge_Smooth", 0.8f, 0, 1}, {"Inertia", 1, 0, 2},      {"Scope", 1, 0, 1},
        {"Mask_Source", 0, 0, 1}, {"Luma_Key", 0.12f, 0, 1}, {"Render_Scale", 0, 0, 3},
    };
    for (const Case& c : cases) {
        const auto p = fx.GetParam(c.name);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_FLOAT_EQ(p->GetDefault(), c.def) << c.name;
        EXPECT_FLOAT_EQ(p->GetMin(), c.min) << c.name;
        EXPECT_FLOAT_EQ(p->GetMax(), c.max) << c.name;
    }
    const auto material = std::dynamic_pointer_cast<ffglqs::ParamOption>(fx.GetParam("Material"));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetLabels().front(), "None");
    EXPECT_EQ(material->GetLabels().back(), "Digital");
    const auto source = std::dynamic_pointer_cast<ffglqs::ParamOption>(fx.GetParam("Mask_Source"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetLabels(), (std::vector<std::string>{"Alpha (QelAlpha)", "Luma Key"}));
    const auto scale = std::dynamic_pointer_cast<ffglqs::ParamOption>(fx.GetParam("Render_Scale"));
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->GetLabels(), (std::vector<std::string>{"Auto", "Full", "75%", "50%"}));
}

// Only inputMode 2 clears Scope and only 1 selects the luma key as Mask_Source; 5 and -1 get the
// same defaults as 0.
TEST(FrameworkParams, InputModeChoosesPersonDefaults) {
    struct Case { int mode; float scope, source; };
    const Case cases[] = {{0, 1, 0}, {1, 1, 1}, {2, 0, 0}, {5, 1, 0}, {-1, 1, 0}};
    for (const Case& c : cases) {
        SetupProbe fx(false, false, 0, c.mode, false, false);
        EXPECT_FLOAT_EQ(fx.Default("Scope"), c.scope) << "inputMode " << c.mode;
        EXPECT_FLOAT_EQ(fx.Default("Mask_Source"), c.source) << "inputMode " << c.mode;
    }
}

// Display names replace underscores with blanks for every parameter, the effect's own included,
// while the uniform in the built program keeps the underscored name.
TEST(FrameworkParams, DisplayNamesUseBlanksAndUniformsKeepUnderscores) {
    SetupProbe fx(false, true, 0, 0, false, false);
    for (unsigned i = 0; i < fx.GetNumParams(); ++i) {
        const std::string name = fx.GetParamName(i);
        EXPECT_EQ(std::string(fx.GetParamDisplayName(i)), qel::engine::DisplayName(name));
    }
    EXPECT_EQ(qel::engine::DisplayName("Mask_Source"), "Mask Source");
    EXPECT_EQ(qel::engine::DisplayName("Render_Scale"), "Render Scale");
    EXPECT_EQ(qel::engine::DisplayName("Line_Width"), "Line Width"); // the effect's own too
    EXPECT_NE(fx.BuildFragmentProgram(fx.GetFragmentShader()).find("uniform float Mask_Source;"), std::string::npos);
}

TEST(FrameworkParams, AutoMaterialIsClampedAndTextsFollowEnabledPasses) {
    struct Case { int in, stored; };
    // The stored auto material is clamped into 0..9: 12 becomes 9, -3 becomes 0, 7 stays 7.
    for (const Case c : {Case{12, 9}, Case{-3, 0}, Case{7, 7}}) {
        SetupProbe fx(false, false, c.in, 0, false, false);
        EXPECT_EQ(fx.AutoMaterial(), c.stored);
    }
    // A pre source exists only after EnablePre and carries FX_PRE; the state source likewise needs
    // EnableState.
    SetupProbe preOnly(false, false, 0, 0, true, false);
    EXPECT_FALSE(preOnly.PreSource().empty());
    EXPECT_TRUE(preOnly.StateSource().empty());
    EXPECT_NE(preOnly.PreSource().find("#define FX_PRE 1"), std::string::npos);

    SetupProbe both(false, false, 0, 0, true, true);
    EXPECT_NE(both.StateSource().find("#define FX_STATE 1"), std::string::npos);
    // FX_MOTION_REVEAL is 1 when the engine owns motion (no Motion_Sens of the effect's own) and 0
    // when the effect declares it.
    EXPECT_NE(both.GetFragmentShader().find("#define FX_MOTION_REVEAL 1"), std::string::npos);

    SetupProbe none(true, false, 0, 0, false, false);
    EXPECT_TRUE(none.PreSource().empty());
    EXPECT_NE(none.GetFragmentShader().find("#define FX_MOTION_REVEAL 0"), std::string::npos);
}
