// Assembled programs completed with the SDK's header compile and link with
// the SDK's vertex stage; the pre and state wrappers store their results
// clamped; a program that does not compile reports where it failed.
#include "FrameworkParams.h"
#include "TestPaths.h"
#include "shaders_test_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using shaderstest::Uniform;

// A small effect in the style effects are written: it samples its fields
// through the library and defines all three entry points.
const char* const kFixtureEffect =
    "#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP( uv );\n"
    "vec4 fxPre( vec2 uv ) { return vec4( -1e6, 1e6, uv.x, -3.0 ); }\n"
    "vec4 fxState( vec2 uv ) { return vec4( -1.0, 1e6, uv.y, 2.0 ) + 0.0 * stateAt( uv ) * preCell( uv ); }\n"
    "void main()\n"
    "{\n"
    "    SETUP\n"
    "    float n = fbm3( vec3( P * 3.0, time ) ) + fbm2( P ) * maskAt( uv );\n"
    "    vec3 c = vol3D( grad4( n, vec3( 0 ), hex( 0x3366FF ), vec3( 1, 0.5, 0 ), vec3( 1 ) ), uv, 0.5 );\n"
    "    vec4 r = over( rimTube3( uv, 0.4, c, c, vec3( 1 ), 0.5, 0.0, 0.3 ), outPM( c, field( uv ).r ) );\n"
    "    fragColor = safePM( r + 0.0 * echoAt( 1, uv ) + vec4( sqrt( n ), pow( n, 2.0 ), atan( n, 1.0 ), 0.0 ) );\n"
    "}\n";

TEST_F(GlTest, AssembledProgramsCompileAndLink) {
    struct Case {
        const char* name;
        bool make3D, motion, brand;
    };
    for (const Case& c : {Case{"all sections", true, true, false}, Case{"no optional sections", false, false, false},
                          Case{"brand overlay", true, true, true}}) {
        qel::AssemblyOptions o;
        o.make3D = c.make3D;
        o.engineMotion = c.motion;
        o.brand = c.brand;
        o.preEnabled = true;
        o.stateEnabled = true;
        const qel::AssembledPrograms p = qel::AssembleEffectPrograms(kFixtureEffect, o);
        for (const std::string* text : {&p.effect, &p.pre, &p.state}) {
            const GLuint program = shaderstest::CompileAssembled(*text);
            EXPECT_NE(program, 0u) << c.name;
            glDeleteProgram(program);
        }
    }
}

TEST_F(GlTest, HalostrandsProgramsCompileAndLink) {
    // The shipped effect code, assembled as the plugin sets itself up: 3D on,
    // engine motion (no Motion_Sens of its own), a pre pass and no state pass
    // (its outline distance is the engine's).
    std::ifstream in(std::string(testpaths::kSourceDir) + "/plugin/halostrands.glsl", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream code;
    code << in.rdbuf();
    qel::AssemblyOptions o;
    o.make3D = true;
    o.engineMotion = true;
    o.preEnabled = true;
    o.stateEnabled = false;
    const qel::AssembledPrograms p = qel::AssembleEffectPrograms(code.str(), o);
    EXPECT_EQ(p.effect.rfind("#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n"
                             "#define FX_BRAND 0\n",
                             0),
              0u);

    // Its fifteen parameters, then the framework's, each one float uniform.
    std::vector<std::shared_ptr<ffglqs::Param>> params;
    for (const char* name : {"Lines", "Width", "Wobble", "Flow", "Reach", "Gaps", "Density", "Rim", "Glow", "Flash",
                             "Palette", "Background", "Bg_Dim", "Volume_3D", "Mix"})
        params.push_back(ffglqs::ParamRange::Create(name, 0.0f, {0.0f, 1.0f}));
    for (const qel::engine::FrameworkParam& f : qel::engine::FrameworkParams(true, true, 0))
        params.push_back(ffglqs::ParamRange::Create(f.name, f.defaultValue, {f.min, f.max}));
    ASSERT_EQ(params.size(), 30u);
    const std::string header = ffglqs::BuildFragmentHeader(params);
    EXPECT_TRUE(p.state.empty());
    for (const std::string* text : {&p.effect, &p.pre}) {
        const GLuint program = gltest::CompileProgram(ffglqs::Plugin::VertexShaderCode(), header + *text);
        EXPECT_NE(program, 0u) << (text == &p.effect ? "effect" : "pre") << " program";
        glDeleteProgram(program);
    }
}

TEST_F(GlTest, OptionalSectionsNeedNoParametersWhenOff) {
    // Without make3D and engine motion the effect has no Studio_3D, Motion_Mode
    // or Motion parameter: the wrapper must not name them.
    std::vector<std::shared_ptr<ffglqs::Param>> params;
    params.push_back(ffglqs::ParamRange::Create("Inertia", 1.0f, {0.0f, 2.0f}));
    params.push_back(ffglqs::ParamOption::Create("Scope", {"Full Frame", "Person"}, 1));
    params.push_back(ffglqs::ParamOption::Create("Mask_Source", {"Alpha (QelAlpha)", "Luma Key"}, 0));
    params.push_back(ffglqs::ParamRange::Create("Luma_Key", 0.12f, {0.0f, 1.0f}));
    const qel::AssembledPrograms p = qel::AssembleEffectPrograms(kFixtureEffect, {});
    const GLuint program = gltest::CompileProgram(ffglqs::Plugin::VertexShaderCode(),
                                                  ffglqs::BuildFragmentHeader(params) + p.effect);
    EXPECT_NE(program, 0u);
    glDeleteProgram(program);
}

TEST_F(GlTest, PreAndStateWrappersClampTheirResults) {
    qel::AssemblyOptions o;
    o.preEnabled = true;
    o.stateEnabled = true;
    const qel::AssembledPrograms p = qel::AssembleEffectPrograms(kFixtureEffect, o);
    gltest::Target target = gltest::CreateTarget(4, 2, GL_RGBA32F);
    struct Case {
        const std::string& text;
        float lo, hi; // clamp bounds of the wrapper
        bool passesU; // fxPre returns uv.x in blue, fxState uv.y
    };
    for (const Case& c : {Case{p.pre, -65000.0f, 65000.0f, true}, Case{p.state, 0.0f, 65000.0f, false}}) {
        const GLuint program = shaderstest::CompileAssembled(c.text);
        ASSERT_NE(program, 0u);
        // The wrappers hand the effect uv = i_uv / maxUV, 0..1 over the picture.
        Uniform(program, "maxUV", 0.5f, 0.25f);
        gltest::DrawQuad(program, target, false);
        const std::vector<float> got = gltest::ReadTarget(target);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const float* px = &got[(y * 4 + x) * 4];
                const float raw[4] = {-1.0f, 1e6f, c.passesU ? (x + 0.5f) / 4 : (y + 0.5f) / 2, c.passesU ? -3.0f : 2.0f};
                const float pre[4] = {-1e6f, 1e6f, raw[2], raw[3]};
                for (int k = 0; k < 4; ++k) {
                    const float v = c.passesU ? pre[k] : raw[k];
                    EXPECT_NEAR(px[k], std::min(std::max(v, c.lo), c.hi), 1e-6) << (c.passesU ? "pre" : "state")
                                                                                  << " channel " << k;
                }
            }
        glDeleteProgram(program);
    }
    gltest::DeleteTarget(target);
}

TEST_F(GlTest, CompileErrorReportsTheFailingLine) {
    // log of a vec2 has no guarded overload: the rewritten call cannot compile.
    const std::string code = "void main()\n{\n    float bad = log( vec2( 2.0 ) ).x;\n    fragColor = vec4( bad );\n}\n";
    const qel::AssembledPrograms p = qel::AssembleEffectPrograms(code, {});
    const std::string fragment = ffglqs::BuildFragmentHeader(shaderstest::FrameworkParams()) + p.effect;

    ffglex::Shader shader;
    testing::internal::CaptureStdout();
    const bool ok = shader.Compile(ffglqs::Plugin::VertexShaderCode(), fragment);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(shader.IsReady());

    ASSERT_NE(out.find("Fragment Shader error: "), std::string::npos) << out.substr(0, 400);
    // The failing line of the assembled text, as numbered in the listing.
    int failing = 0;
    {
        int n = 1;
        for (std::size_t pos = 0; pos < fragment.size(); ++n) {
            const std::size_t end = fragment.find('\n', pos);
            if (fragment.compare(pos, end - pos, "    float bad = fxLog( vec2( 2.0 ) ).x;") == 0)
                failing = n;
            pos = end == std::string::npos ? fragment.size() : end + 1;
        }
    }
    ASSERT_GT(failing, 0);
    // The compiler log names that line ("0:<line>(<column>): error: ...").
    std::smatch m;
    const std::string log = out.substr(0, out.find("Source:"));
    ASSERT_TRUE(std::regex_search(log, m, std::regex("0:([0-9]+)\\([0-9]+\\): error")))
        << log;
    EXPECT_EQ(std::stoi(m[1]), failing) << log;
    char numbered[64];
    std::snprintf(numbered, sizeof numbered, "%5d:     float bad = fxLog( vec2( 2.0 ) ).x;", failing);
    EXPECT_NE(out.find(numbered), std::string::npos) << "numbered listing lacks the failing line " << failing;
}

TEST_F(GlTest, EntryPointNotSpelledExactlyFailsToBuild) {
    // "void  main()" is not renamed: the program then has two main functions.
    const qel::AssembledPrograms p =
        qel::AssembleEffectPrograms("void  main() { fragColor = vec4( 1.0 ); }\n", {});
    ffglex::Shader shader;
    testing::internal::CaptureStdout();
    const bool ok =
        shader.Compile(ffglqs::Plugin::VertexShaderCode(), ffglqs::BuildFragmentHeader(shaderstest::FrameworkParams()) + p.effect);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("Fragment Shader error: "), std::string::npos);
}

} // namespace
