// The program builder's texts: the fragment header with the standard
// uniforms and one uniform per parameter, the supplied code appended as it is.
#include "FFGLQuickstart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class TextProbe : public ffglqs::Effect {
  public:
    TextProbe() {
        AddParam(ffglqs::ParamRange::Create("Line_Width", 0.5f, {0.0f, 4.0f}));
        AddParam(ffglqs::ParamOption::Create("Mask_Source", {"Alpha", "Luma"}, 1));
        AddParam(ffglqs::ParamBool::Create("Show", false));
    }
    FFResult Render(ProcessOpenGLStruct*) override { return FF_SUCCESS; }
};

TEST(SdkProgramTexts, HeaderThenParameterUniformsThenTheCode) {
    const TextProbe probe;
    const std::string code = "void main() { fragColor = texture( inputTexture, i_uv ); }\n";
    EXPECT_EQ(probe.BuildFragmentProgram(code),
              "#version 410 core\n"
              "out vec4 fragColor;\n"
              "uniform vec2 resolution;\n"
              "uniform float time;\n"
              "uniform float deltaTime;\n"
              "uniform int frame;\n"
              "uniform float bpm;\n"
              "uniform float phase;\n"
              "in vec2 i_uv;\n"
              "uniform sampler2D inputTexture;\n"
              "uniform float Line_Width;\n"
              "uniform float Mask_Source;\n"
              "uniform bool Show;\n" +
                  code);
}

} // namespace

// The programs' `time`: seconds within the hour of the plugin's clock, for
// any clock a host can send.
TEST(ProgramTime, IsTheClockWithinTheHour) {
    const struct {
        double clock, expected;
    } cases[] = {
        {0.0, 0.0},          {59.25, 59.25},    {3600.0, 0.0},       {36000.0 - 0.5, 3599.5},
        {86400.5, 0.5},      {-1.0, 3599.0},    {1e9 + 0.125, std::fmod(1e9, 3600.0) + 0.125},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ffglqs::ProgramTime(c.clock), c.expected, 2.5e-4) << c.clock;
    for (double odd : {1e300, -1e300, 1e18 + 0.3}) {
        const float t = ffglqs::ProgramTime(odd);
        EXPECT_GE(t, 0.0f) << odd;
        EXPECT_LT(t, 3600.0f) << odd;
    }
    EXPECT_EQ(ffglqs::ProgramTime(std::numeric_limits<double>::quiet_NaN()), 0.0f);
    EXPECT_EQ(ffglqs::ProgramTime(std::numeric_limits<double>::infinity()), 0.0f);
}
