// The program builder's texts: the fragment header with the standard
// uniforms and one uniform per parameter, the supplied code appended as it is.
#include "FFGLQuickstart.h"

#include <gtest/gtest.h>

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
