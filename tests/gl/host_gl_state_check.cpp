// The host's GL state comparison: every watched piece of state is noticed
// when it changes, named in the report, and put back by RestoreGlState.
#include "GlStateCheck.h"
#include "GlTest.h"

#include <functional>

using ffglhost::CaptureGlState;
using ffglhost::CompareGlState;
using ffglhost::GlStateSnapshot;

namespace {

// One watched state change: the text its report entry must contain and the call that makes it.
struct Change {
    const char* what; // text the report must contain
    std::function<void()> apply;
};

// SetUp makes one of each GL object the changes bind and leaves a non-default framebuffer and
// viewport bound; TearDown rebinds framebuffer 0 before deleting them.
class HostGlStateCheck : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        // With the base setup skipped or failed, no GL objects are made.
        if (IsSkipped() || HasFatalFailure()) return;
        target_ = gltest::CreateTarget(16, 16, GL_RGBA8);
        texture_ = gltest::CreateTexture(4, 4, GL_RGBA8, nullptr);
        program_ = gltest::CompileProgram(gltest::kQuadVertexShader,
                                          "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1); }\n");
        glGenVertexArrays(1, &vao_);
        glGenBuffers(1, &buffer_);
        glGenSamplers(1, &sampler_);
        // A host-like state with non-zero bindings, so "reset to 0" is a change too.
        glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo);
        // The viewport change in the test keeps this width and height and moves only the origin,
        // so the comparison must notice the origin alone.
        glViewport(3, 2, 10, 9);
    }
    void TearDown() override {
        if (IsSkipped()) return;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gltest::DeleteTarget(target_);
        glDeleteTextures(1, &texture_);
        glDeleteProgram(program_);
        glDeleteVertexArrays(1, &vao_);
        glDeleteBuffers(1, &buffer_);
        glDeleteSamplers(1, &sampler_);
    }

    gltest::Target target_;
    GLuint texture_ = 0, program_ = 0, vao_ = 0, buffer_ = 0, sampler_ = 0;
};

TEST_F(HostGlStateCheck, EveryWatchedStateChangeIsReportedAndRestored) {
    const Change changes[] = {
        {"draw framebuffer", [&] { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0); }},
        {"read framebuffer", [&] { glBindFramebuffer(GL_READ_FRAMEBUFFER, 0); }},
        {"viewport", [&] { glViewport(0, 0, 10, 9); }},
        {"program", [&] { glUseProgram(program_); }},
        {"active texture unit 3", [&] { glActiveTexture(GL_TEXTURE3); }},
        {"texture 2D on unit 0", [&] { glBindTexture(GL_TEXTURE_2D, texture_); }},
        {"texture 2D on unit 15",
         [&] {
             // Switching back to unit 0 leaves the active unit as it began, so only the unit 15
             // binding differs and the report holds one entry.
             glActiveTexture(GL_TEXTURE15);
             glBindTexture(GL_TEXTURE_2D, texture_);
             glActiveTexture(GL_TEXTURE0);
         }},
        {"vertex array", [&] { glBindVertexArray(vao_); }},
        {"array buffer", [&] { glBindBuffer(GL_ARRAY_BUFFER, buffer_); }},
        {"pixel unpack buffer", [&] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer_); }},
        {"sampler on unit 4", [&] { glBindSampler(4, sampler_); }},
        {"blend", [&] { glEnable(GL_BLEND); }},
        {"depth test", [&] { glEnable(GL_DEPTH_TEST); }},
        {"stencil test", [&] { glEnable(GL_STENCIL_TEST); }},
        {"cull face", [&] { glEnable(GL_CULL_FACE); }},
        {"scissor test", [&] { glEnable(GL_SCISSOR_TEST); }},
        {"colour mask", [&] { glColorMask(1, 1, 1, 0); }},
    };
    // Each change is checked from a fresh snapshot and restored before the next, so the changes do
    // not pile up and each report can be expected to hold exactly one entry.
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const GlStateSnapshot before = CaptureGlState();
        EXPECT_TRUE(CompareGlState(before, CaptureGlState()).empty())
            << "capturing must not change the state";
        change.apply();
        const std::vector<std::string> report = CompareGlState(before, CaptureGlState());
        // A change that is missed, or reported as several differences, ends the whole test here.
        ASSERT_EQ(report.size(), 1u);
        EXPECT_NE(report[0].find(change.what), std::string::npos) << report[0];
        ffglhost::RestoreGlState(before);
        EXPECT_TRUE(CompareGlState(before, CaptureGlState()).empty());
    }
}

TEST_F(HostGlStateCheck, GlErrorsAreDrainedAndNamed) {
    // Binding a name never returned by glGenTextures is GL_INVALID_OPERATION in a core profile
    // context.
    glBindTexture(GL_TEXTURE_2D, 0xBAD0BAD); // not a texture name
    const std::vector<std::string> errors = ffglhost::DrainGlErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "GL_INVALID_OPERATION");
    // The first drain took every pending error, so a second finds none.
    EXPECT_TRUE(ffglhost::DrainGlErrors().empty());
}

} // namespace
