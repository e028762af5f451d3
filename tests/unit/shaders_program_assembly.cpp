// Assembly of the effect, pre and state program texts from an effect's code
// and the fixed texts.
#include "ProgramAssembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qel::AssembledPrograms;
using qel::AssembleEffectPrograms;
using qel::AssemblyOptions;

// The search resumes one past each hit, so overlapping matches count: "aa" occurs twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The size check comes first. Otherwise text.size() − suffix.size() would wrap around as an
    // unsigned value, and compare would throw on the huge position.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The effect code as it appears in a program: the text between the end of
// the (rewritten) library and the start of the (rewritten) wrapper.
std::string CodeSection(const std::string& program, const std::string& wrapper) {
    // The library and wrapper are searched in their rewritten form, because that is how the
    // assembled program carries them.
    const std::string lib = qel::RewriteSafeCalls(qel::CommonLibrary());
    const std::size_t begin = program.find(lib);
    const std::string wrap = qel::RewriteSafeCalls(wrapper);
    // A marker text is returned instead of throwing, so a failing EXPECT_EQ prints a readable
    // mismatch.
    if (begin == std::string::npos || !EndsWith(program, wrap))
        return "<library or wrapper missing>";
    const std::size_t from = begin + lib.size();
    // The length runs from the end of the library up to where the wrapper begins.
    return program.substr(from, program.size() - wrap.size() - from);
}

// The code uses i_uv, pow and sqrt, and defines fxPre and fxState, so the same text can feed the
// effect, pre and state programs.
const char* const kSimpleEffect =
    "void main()\n"
    "{\n"
    "    vec2 uv = i_uv / maxUV;\n"
    "    fragColor = safePM( vec4( pow( uv.x, 2.0 ) ) );\n"
    "}\n"
    "vec4 fxPre( vec2 uv ) { return vec4( sqrt( uv.x ) ); }\n"
    "vec4 fxState( vec2 uv ) { return stateAt( uv ); }\n";

// Brand stays at its default, which the prologue below shows as FX_BRAND 0.
AssemblyOptions AllOn() {
    AssemblyOptions o;
    o.make3D = true;
    o.engineMotion = true;
    o.preEnabled = true;
    o.stateEnabled = true;
    return o;
}

TEST(FixedTexts, ExactWrappersAndHeads) {
    // The pre pass clamps its output to ±65000 and the state pass to [0, 65000]. Both sample at
    // i_uv / maxUV.
    EXPECT_STREQ(qel::PreWrapper(),
                 "\nvoid main() { fragColor = clamp( fxPre( i_uv / maxUV ), vec4( -65000.0 ), vec4( 65000.0 ) ); }\n");
    EXPECT_STREQ(qel::StateWrapper(),
                 "\nvoid main() { fragColor = clamp( fxState( i_uv / maxUV ), vec4( 0.0 ), vec4( 65000.0 ) ); }\n");
    EXPECT_STREQ(qel::SharedDeclarations(), "\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n");
    // The + 1 skips the leading newline of SharedDeclarations, so each head is its define line
    // followed directly by the declarations.
    EXPECT_EQ(std::string(qel::PreHead()), std::string("#define FX_PRE 1\n") + (qel::SharedDeclarations() + 1));
    EXPECT_EQ(std::string(qel::StateHead()), std::string("#define FX_STATE 1\n") + (qel::SharedDeclarations() + 1));
}

TEST(FixedTexts, EachJoinedTextOpensAndEndsWithANewline) {
    for (const char* t : {qel::SafeMathBlock(), qel::CommonLibrary(), qel::MainWrapper(), qel::PreWrapper(),
                          qel::StateWrapper(), qel::SharedDeclarations()}) {
        const std::string s(t);
        // Texts that open and close with '\n' can be joined end to end without two lines running
        // together. A carriage return anywhere fails.
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.front(), '\n') << s.substr(0, 60);
        EXPECT_EQ(s.back(), '\n') << s.substr(0, 60);
        EXPECT_EQ(s.find('\r'), std::string::npos) << s.substr(0, 60);
    }
}

TEST(FixedTexts, SafeMathBlockHasOneFunctionPerLine) {
    const std::string block = qel::SafeMathBlock();
    std::size_t lines = 0;
    std::size_t start = 1; // after the opening newline
    // The block ends with '\n', so start reaches its size exactly after the last line and the loop
    // stops.
    while (start < block.size()) {
        const std::size_t end = block.find('\n', start);
        const std::string line = block.substr(start, end - start);
        // The first "fx" must begin right after the first space. This holds each line to the form
        // "<type> fxName(", with the whole function ending in '}' on that line.
        EXPECT_EQ(line.find("fx"), line.find(' ') + 1) << line; // "<type> fxName( ..."
        EXPECT_EQ(line.back(), '}') << line;
        ++lines;
        start = end + 1;
    }
    // pow 4, sqrt 4, log 2, log2 2, atan 2, normalize 3, smoothstep 7.
    EXPECT_EQ(lines, 24u);
}

TEST(FixedTexts, CommonLibraryDeclaresInOrderAndHasNoMain) {
    const std::string lib = qel::CommonLibrary();
    EXPECT_NE(lib.find("QelFX common"), std::string::npos);
    // "main" may not appear anywhere in the library, not even inside a longer word.
    EXPECT_EQ(lib.find("main"), std::string::npos);
    const std::vector<std::string> order = {
        "uniform vec2 maxUV;", "uniform sampler2D maskField;", "uniform vec2 fieldTexel;",
        "uniform float beatClock;", "uniform sampler2D motionField;", "uniform sampler2D physField;",
        "uniform sampler2D stateTex;", "uniform vec2 stateTexel;", "uniform float stateDt;",
        "uniform int stateIter;", "uniform sampler2D echoTex0;", "uniform sampler2D echoTex1;",
        "uniform sampler2D echoTex2;", "uniform sampler2D echoTex3;", "uniform vec4 echoAge;",
        "uniform int echoCount;", "uniform sampler2D preTex;", "uniform vec2 preTexel;",
        "#define PI 3.14159265359", "#define TAU 6.28318530718",
        "vec4 motionAt(", "vec2 bodyVel(", "vec2 inertiaD(", "vec4 echoAt(", "vec4 stateAt(",
        "vec4 stateCell(", "vec4 preAt(", "vec4 preCell(", "float ASPECT(", "float PX(", "vec2 toP(",
        "vec2 toUV(", "mat2 rot2(", "float hash11(", "float hash21(", "vec2 hash22(", "vec3 hash32(",
        "float vnoise(", "vec3 _m289(", "vec4 _perm(", "vec4 _tis(", "float snoise(", "float fbm2(",
        "float fbm3(", "float luma(", "vec4 srcPM(", "vec3 srcRGB(", "float maskAt(", "vec4 field(",
        "vec3 vol3D(", "vec4 vol3DPM(", "vec2 fieldGrad(", "vec3 grad4(", "vec3 hex(", "vec4 outPM(",
        "vec4 safePM(", "vec4 over(", "vec2 bodyVelP(", "vec2 inertiaP(", "vec4 rimTube3(",
        "vec4 make3DPM(", "void hudOver(",
        // The brand overlay section closes the library.
        "uniform sampler2D brandTex;", "uniform vec4 brandRow[16];", "uniform int brandLines;",
        "uniform sampler2D brandLogo;", "uniform vec4 brandLogoInfo;", "uniform vec4 brandLogoPos;",
        "float brandW(", "float brandInk(", "float brandText(", "bool brandHasLogo(", "bool brandWithText(",
        "float brandLogoAsp(", "vec4 brandLogoPML(", "float brandLogoLod(", "vec4 brandLogoPM(",
        "vec4 brandLogoAt(", "float brandLogoGap(", "vec4 brandLogoBeside(", "vec4 brandLogoAfter(",
        "float brandL(", "float brandR(", "float brandC(", "float brandLB(", "float brandRB(",
        "vec4 brandScreen(",
    };
    // find returns the first occurrence, so each entry is placed by its first mention. EXPECT_GT
    // with last starting at 0 also keeps the first entry off position 0, which the leading newline
    // allows.
    std::size_t last = 0;
    for (const std::string& name : order) {
        const std::size_t pos = lib.find(name);
        ASSERT_NE(pos, std::string::npos) << name;
        EXPECT_GT(pos, last) << name << " is out of order";
        last = pos;
    }
}

TEST(EffectProgram, PrologueThenSafeMathThenRewrittenBody) {
    const AssembledPrograms p = AssembleEffectPrograms(kSimpleEffect, AllOn());
    // The four define lines come first, then the shared declarations, then the safe math block
    // unrewritten, so that its fx functions can call the real built-ins.
    const std::string prologue = "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n"
                                 "#define FX_BRAND 0\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n";
    ASSERT_TRUE(StartsWith(p.effect, prologue + qel::SafeMathBlock()));
    EXPECT_TRUE(p.genericInertia);
    // The safe math block keeps the real built-ins; everything after it is rewritten.
    const std::string body = p.effect.substr(prologue.size() + std::string(qel::SafeMathBlock()).size());
    EXPECT_TRUE(StartsWith(body, qel::RewriteSafeCalls(qel::CommonLibrary())));
    EXPECT_TRUE(EndsWith(body, qel::RewriteSafeCalls(qel::MainWrapper())));
    // Rewriting the body again changes nothing: it holds no raw call left to rewrite.
    EXPECT_EQ(qel::RewriteSafeCalls(body), body);
    // The leading spaces keep longer names that end in these letters from being counted.
    for (const char* raw : {"smoothstep(", "normalize(", " sqrt(", "pow(", " atan(", " log2(", " log("})
        EXPECT_EQ(Count(body, raw), 0u) << raw;
    EXPECT_GT(Count(body, "fxSmoothstep("), 0u);

    // In the code section, main becomes fxMainQel, i_uv becomes fxUV, and pow and sqrt become
    // their fx forms. stateAt is left alone.
    const std::string code = CodeSection(p.effect, qel::MainWrapper());
    EXPECT_EQ(code,
              "void fxMainQel()\n"
              "{\n"
              "    vec2 uv = fxUV / maxUV;\n"
              "    fragColor = safePM( vec4( fxPow( uv.x, 2.0 ) ) );\n"
              "}\n"
              "vec4 fxPre( vec2 uv ) { return vec4( fxSqrt( uv.x ) ); }\n"
              "vec4 fxState( vec2 uv ) { return stateAt( uv ); }\n");
}

TEST(EffectProgram, RenamesOnlyTheFirstExactMain) {
    const std::string code = "void main() { fragColor = vec4(0.0); }\n// void main() once more\n";
    // Only the first exact "void main()" is renamed. The later copy inside a comment stays as
    // written.
    const AssembledPrograms p = AssembleEffectPrograms(code, {});
    EXPECT_EQ(CodeSection(p.effect, qel::MainWrapper()),
              "void fxMainQel() { fragColor = vec4(0.0); }\n// void main() once more\n");

    // Not spelled exactly: nothing is renamed, the effect's main stays.
    for (const char* variant : {"void  main() {}\n", "void main( ) {}\n", "void main(void) {}\n"}) {
        const AssembledPrograms q = AssembleEffectPrograms(variant, {});
        EXPECT_EQ(CodeSection(q.effect, qel::MainWrapper()), variant);
        // fxMainQel() then occurs only once, in the wrapper's call, because the code supplies no
        // definition under that name.
        EXPECT_EQ(Count(q.effect, "fxMainQel()"), 1u) << variant; // only the wrapper's call
    }
}

TEST(EffectProgram, ReplacesIUvEverywhereInTheEffectCodeOnly) {
    const std::string code = "void main() { vec2 my_i_uvX = i_uv; /* i_uv */ fragColor = vec4(my_i_uvX, 0, 1); }\n";
    const AssembledPrograms p = AssembleEffectPrograms(code, {});
    // i_uv is replaced as plain text, even inside the identifier my_i_uvX and inside a comment.
    EXPECT_EQ(CodeSection(p.effect, qel::MainWrapper()),
              "void fxMainQel() { vec2 my_fxUVX = fxUV; /* fxUV */ fragColor = vec4(my_fxUVX, 0, 1); }\n");
    // The wrapper keeps the real i_uv.
    EXPECT_NE(p.effect.find("vec2 uv0 = i_uv / maxUV;"), std::string::npos);
}

// defines holds four digits, one each for FX_GENERIC_INERTIA, FX_MAKE_3D, FX_MOTION_REVEAL and
// FX_BRAND, in that order.
struct DefineCase {
    const char* what;
    const char* code;
    AssemblyOptions options;
    const char* defines;
};

TEST(EffectProgram, PrologueDefines) {
    AssemblyOptions none;
    AssemblyOptions make3D;
    make3D.make3D = true;
    AssemblyOptions motion;
    motion.engineMotion = true;
    AssemblyOptions brand;
    brand.brand = true;
    // Generic inertia is 0 as soon as the code contains "inertia" or "bodyVel" as a case-sensitive
    // substring, even in a comment or inside a longer word. "Inertia" and "BodyVel" do not count.
    const DefineCase cases[] = {
        {"nothing used", "void main() {}\n", none, "1000"},
        {"bodyVel call", "void main() { vec2 v = bodyVel( i_uv ); }\n", none, "0000"},
        {"inertia in a comment", "// follows inertia\nvoid main() {}\n", none, "0000"},
        {"inertia inside a longer word", "void main() { float myinertiaX = 0.0; }\n", none, "0000"},
        {"inertiaP call", "void main() { vec2 d = inertiaP( i_uv ); }\n", none, "0000"},
        {"case-sensitive: Inertia uniform only", "void main() { float k = Inertia; }\n", none, "1000"},
        {"case-sensitive: BodyVel", "// BodyVel\nvoid main() {}\n", none, "1000"},
        {"make3D", "void main() {}\n", make3D, "1100"},
        {"engine motion", "void main() {}\n", motion, "1010"},
        {"brand", "void main() {}\n", brand, "1001"},
    };
    for (const DefineCase& c : cases) {
        const AssembledPrograms p = AssembleEffectPrograms(c.code, c.options);
        const std::string d = c.defines;
        const std::string expected = "#define FX_GENERIC_INERTIA " + d.substr(0, 1) + "\n#define FX_MAKE_3D " +
                                     d.substr(1, 1) + "\n#define FX_MOTION_REVEAL " + d.substr(2, 1) +
                                     "\n#define FX_BRAND " + d.substr(3, 1) + "\n";
        EXPECT_TRUE(StartsWith(p.effect, expected)) << c.what << "\n" << p.effect.substr(0, 120);
        // The lean text is the same program with FX_LEAN defined in front.
        EXPECT_EQ(p.effectLean, "#define FX_LEAN\n" + p.effect) << c.what;
        EXPECT_EQ(p.genericInertia, d[0] == '1') << c.what;
        // UsesBodyMotion is exactly the opposite of the generic inertia flag in every case.
        EXPECT_EQ(qel::UsesBodyMotion(c.code), d[0] == '0') << c.what;
    }
}

TEST(PassPrograms, BuiltOnlyForEnabledPasses) {
    AssemblyOptions preOnly;
    preOnly.preEnabled = true;
    AssemblyOptions stateOnly;
    stateOnly.stateEnabled = true;

    // The effect program is always built. The pre text and its lean form, and the state text, stay
    // empty unless their pass is enabled.
    const AssembledPrograms none = AssembleEffectPrograms(kSimpleEffect, {});
    EXPECT_FALSE(none.effect.empty());
    EXPECT_TRUE(none.pre.empty());
    EXPECT_TRUE(none.preLean.empty());
    EXPECT_TRUE(none.state.empty());

    const AssembledPrograms pre = AssembleEffectPrograms(kSimpleEffect, preOnly);
    EXPECT_FALSE(pre.pre.empty());
    // The lean pre text is the same program with FX_LEAN defined in front.
    EXPECT_EQ(pre.preLean, "#define FX_LEAN\n" + pre.pre);
    EXPECT_TRUE(pre.state.empty());

    const AssembledPrograms state = AssembleEffectPrograms(kSimpleEffect, stateOnly);
    EXPECT_TRUE(state.pre.empty());
    EXPECT_TRUE(state.preLean.empty());
    EXPECT_FALSE(state.state.empty());
}

TEST(PassPrograms, UseTheUnchangedCodeWithAnUnusedMain) {
    const std::string code = std::string("// uses inertia\n") + kSimpleEffect + "// void main() twice\n";
    // For the pass programs, main becomes fxUnusedMainQel and i_uv is kept, while safe calls are
    // still rewritten. The comment mentioning inertia stays in the code.
    const AssembledPrograms p = AssembleEffectPrograms(code, AllOn());
    const std::string expectedCode =
        "// uses inertia\n"
        "void fxUnusedMainQel()\n"
        "{\n"
        "    vec2 uv = i_uv / maxUV;\n"
        "    fragColor = safePM( vec4( fxPow( uv.x, 2.0 ) ) );\n"
        "}\n"
        "vec4 fxPre( vec2 uv ) { return vec4( fxSqrt( uv.x ) ); }\n"
        "vec4 fxState( vec2 uv ) { return stateAt( uv ); }\n"
        "// void main() twice\n";

    // The fields refer to p's strings, which outlive the loop.
    struct {
        const std::string& program;
        const char* head;
        const char* wrapper;
    } passes[] = {{p.pre, qel::PreHead(), qel::PreWrapper()}, {p.state, qel::StateHead(), qel::StateWrapper()}};
    for (const auto& pass : passes) {
        EXPECT_TRUE(StartsWith(pass.program, std::string(pass.head) + qel::SafeMathBlock()));
        EXPECT_TRUE(EndsWith(pass.program, pass.wrapper));
        EXPECT_EQ(CodeSection(pass.program, pass.wrapper), expectedCode);
        // The effect program's define lines and main wrapper are not part of it.
        EXPECT_EQ(pass.program.find("FX_GENERIC_INERTIA"), std::string::npos);
        EXPECT_EQ(pass.program.find("fxMainQel"), std::string::npos);
    }
    // Neither pass program carries the other pass's define.
    EXPECT_EQ(p.pre.find("FX_STATE"), std::string::npos);
    EXPECT_EQ(p.state.find("FX_PRE"), std::string::npos);
}

} // namespace
