// Per-pass GPU timing: the switch is read from FX_PASS_TIMES once at load, so
// the engine runs in a child process (this executable, running its disabled
// child test) with and without the variable; the record itself is also
// driven directly on a GL context to check that each group's time is its own.
#include "PassTiming.h"
#include "ProcessRun.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

using enginetest::Config;
using enginetest::Host;
using enginetest::ProbeEffect;

namespace {

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

// The child: runs QEL_DIAG_FRAMES frames of a small effect without pre, state
// or history passes and writes "frame N" to standard error after each, so
// that the parent sees where the timing lines fall. With QEL_DIAG_SET_LATE=1
// it sets FX_PASS_TIMES after load, before the first frame.
TEST(DiagPassTimingChild, DISABLED_RunFrames) {
    if (EnvInt("QEL_DIAG_SET_LATE", 0)) setenv("FX_PASS_TIMES", "1", 1);
    std::string error;
    ASSERT_TRUE(gltest::EnsureContext(&error)) << error;
    // A wide, low viewport keeps the analysis fields at their 16-row minimum.
    Host host(160, 4);
    host.SetUniformInput(160, 4, 0.5f, 0.5f, 0.5f, 1.0f);
    ProbeEffect fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    const int frames = EnvInt("QEL_DIAG_FRAMES", 0);
    for (int i = 1; i <= frames; ++i) {
        ASSERT_EQ(host.Frame(fx, i / 60.0), FF_SUCCESS);
        std::fprintf(stderr, "frame %d\n", i);
    }
    std::fprintf(stderr, "queries %s\n",
                 qel::diag::ProcessPassTiming().QueriesCreated() ? "created" : "none");
    host.DeInit(fx);
}

std::string ThisExecutable() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

testrun::Result RunChild(int frames, std::vector<std::string> env) {
    // The child inherits this process's environment: FX_PASS_TIMES only as given.
    unsetenv("FX_PASS_TIMES");
    env.push_back("QEL_DIAG_FRAMES=" + std::to_string(frames));
    return testrun::Run({ThisExecutable(), "--gtest_also_run_disabled_tests",
                         "--gtest_filter=DiagPassTimingChild.DISABLED_RunFrames"},
                        env);
}

const std::regex
    kTimingLine(R"(passes ms: stab (\S+) fields (\S+) hist (\S+) pre (\S+) state (\S+) main (\S+) )"
                R"(blit (\S+) debris (\S+))");

TEST(DiagPassTiming, SwitchedOnAtLoadPrintsAfterEveryThirtiethFrame) {
    const testrun::Result r = RunChild(61, {"FX_PASS_TIMES=1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> lines;
    for (const std::string& line : testrun::Lines(r.err))
        if (line.rfind("frame ", 0) == 0 || line.rfind("passes", 0) == 0) lines.push_back(line);
    // 61 frame lines; frames 30 and 60 print a timing line before their own.
    ASSERT_EQ(lines.size(), 63u) << r.err;
    EXPECT_EQ(lines[28], "frame 29");
    EXPECT_EQ(lines[30], "frame 30");
    EXPECT_EQ(lines[59], "frame 59");
    EXPECT_EQ(lines[61], "frame 60");
    EXPECT_EQ(lines[62], "frame 61");
    for (const std::string& line : {lines[29], lines[60]}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m,
                                     std::regex(R"(passes ms: stab \d+\.\d{3} fields \d+\.\d{3} )"
                                                R"(hist \d+\.\d{3} pre \d+\.\d{3} state \d+\.\d{3} )"
                                                R"(main \d+\.\d{3} blit \d+\.\d{3} debris \d+\.\d{3})")))
            << line;
        ASSERT_TRUE(std::regex_match(line, m, kTimingLine));
        // The effect has no history, pre or state pass: those groups hold only
        // the stretch between two marks, far less than the analysis fields.
        const double fields = std::stod(m[2].str());
        EXPECT_GT(fields, 0.0) << line;
        for (int group : {3, 4, 5}) // hist, pre, state
            EXPECT_LT(std::stod(m[group].str()), fields)
                << qel::diag::kPassGroupLabels[group - 1] << ": " << line;
    }
    EXPECT_NE(r.err.find("queries created"), std::string::npos);
}

TEST(DiagPassTiming, UnsetAtLoadCreatesAndPrintsNothingEvenWhenSetLater) {
    for (const bool setLate : {false, true}) {
        const testrun::Result r = RunChild(31, {setLate ? "QEL_DIAG_SET_LATE=1" : "QEL_DIAG_SET_LATE=0"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.err.find("frame 31\n"), std::string::npos) << "the child ran: " << r.err;
        EXPECT_EQ(r.err.find("passes"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("queries none"), std::string::npos) << r.err;
    }
}

// ---- The record on its own ----------------------------------------------------------

class DiagPassTimingRecord : public GlTest {};

// A fragment program that keeps llvmpipe busy for a while.
constexpr const char* kBusyProgram = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
void main() {
    float a = uv.x;
    for (int i = 0; i < 400; ++i)
        a = fract(sin(a * 12.9898 + float(i)) * 43758.5453);
    fragColor = vec4(a);
}
)";

TEST_F(DiagPassTimingRecord, EachGroupMeasuresItsOwnWorkAndEachLineItsOwnThirtyFrames) {
    const GLuint program = gltest::CompileProgram(gltest::kQuadVertexShader, kBusyProgram);
    ASSERT_NE(program, 0u);
    gltest::Target target = gltest::CreateTarget(64, 64, GL_RGBA8);
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);

    qel::diag::PassTiming timing;
    timing.SetSink(sink);
    timing.Mark(0);
    EXPECT_FALSE(timing.QueriesCreated()) << "off: a mark does nothing";
    timing.Reset(true);

    auto readSink = [&] {
        std::fflush(sink);
        std::rewind(sink);
        std::string text;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, sink))
            text += buffer;
        return text;
    };
    // Frames 1 ... 30: "main" does the work; frames 31 ... 60: "stab" does.
    for (int frame = 1; frame <= 60; ++frame) {
        const int busy = frame <= 30 ? 5 : 0;
        for (int group = 0; group < qel::diag::kPassGroups; ++group) {
            timing.Mark(group);
            if (group == busy) gltest::DrawQuad(program, target);
        }
        timing.Report();
        if (frame == 29) {
            EXPECT_EQ(readSink(), "") << "nothing before the 30th frame";
        }
        if (frame == 30) {
            EXPECT_EQ(timing.FrameCount(), 30);
        }
    }
    // One line per 30 frames, each with the figures of its own frames: the
    // busy group of its frames stands out, and the second line keeps nothing
    // of the first.
    const std::vector<std::string> lines = testrun::Lines(readSink());
    ASSERT_EQ(lines.size(), 2u);
    std::smatch first, second;
    ASSERT_TRUE(std::regex_match(lines[0], first, kTimingLine)) << lines[0];
    ASSERT_TRUE(std::regex_match(lines[1], second, kTimingLine)) << lines[1];
    const double main = std::stod(first[6].str()), stab = std::stod(second[1].str());
    EXPECT_GT(main, 0.0) << lines[0];
    EXPECT_GT(stab, 0.0) << lines[1];
    for (int group : {1, 2, 3, 4, 5, 7, 8})
        EXPECT_LT(std::stod(first[group].str()), main) << lines[0];
    for (int group : {2, 3, 4, 5, 6, 7, 8})
        EXPECT_LT(std::stod(second[group].str()), stab) << lines[1];
    EXPECT_LT(std::stod(second[6].str()), main / 2) << "the second line carries the first one's main pass";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    std::fclose(sink);
    gltest::DeleteTarget(target);
    glDeleteProgram(program);
}

} // namespace
