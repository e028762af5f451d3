// The engine's calls that do GL work, made in a process where no GL entry
// point was ever loaded and no context is current (a caller that reaches the
// engine without plugMain, which loads them): each fails, and none calls
// through an entry point that is still null. Each call runs in a child
// process, so a crash fails its row and not the runner.
#include "VYRA_Halostrands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

TEST(EngineWithoutGl, CallsThatReachGlFailBeforeAnyGlCall) {
    ASSERT_EQ(glGenFramebuffers, nullptr) << "GL entry points are already loaded in this process";
    struct Row {
        const char* call;
        std::function<FFResult(FXBase&)> run;
    };
    const std::vector<Row> rows = {
        {"InitGL",
         [](FXBase& fx) {
             const FFGLViewportStruct viewport{0, 0, 64, 36};
             return fx.InitGL(&viewport);
         }},
        {"ProcessOpenGL",
         [](FXBase& fx) {
             FFGLTextureStruct input{64, 36, 64, 36, 1};
             FFGLTextureStruct* inputs[] = {&input};
             ProcessOpenGLStruct frame{1, inputs, 0};
             return fx.ProcessOpenGL(&frame);
         }},
        {"DeInitGL", [](FXBase& fx) { return fx.DeInitGL(); }},
    };
    for (const Row& row : rows) {
        EXPECT_EXIT(
            {
                VYRA_Halostrands fx;
                std::exit(row.run(fx) == FF_FAIL ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << row.call;
    }
}

} // namespace
