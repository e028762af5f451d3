// A steady frame of the real plugin asks GL for one thing only, the host's
// viewport: every call that returns data (glGet*, glIs*, completeness
// checks, glGetError, query results) makes a driver that runs GL on a worker
// thread finish the queued work before it answers. Counted through the same
// call wrappers as pass_cost. The checks that read state run once when the
// input or the host framebuffer changes; the frames after that read nothing
// else again.
#include "BenchClip.h"
#include "GlCalls.h"
#include "HostOs.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Listed(const std::map<std::string, long>& queries) {
    std::string out;
    for (const auto& [name, n] : queries)
        out += name + " x" + std::to_string(n) + " ";
    return out;
}

TEST(PluginFrameQueries, SteadyFramesReadOnlyTheHostViewport) {
    // The per-pass timing reads its query results and the exact mode reads
    // the host's state: both are switched off for this count.
    ASSERT_EQ(std::getenv("FX_PASS_TIMES"), nullptr);
    ASSERT_EQ(std::getenv("FX_EXACT_HOST_STATE"), nullptr);
    struct Case {
        const char* what;
        int width, height;
        std::vector<std::pair<std::string, float>> params;
    };
    const Case cases[] = {
        {"default parameters", 96, 54, {}},
        {"3D volume, black background, half render scale, no debris",
         80,
         48,
         {{"Volume_3D", 1.0f}, {"Background", 1.0f}, {"Render_Scale", 3.0f}, {"Debris", 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        bench::ClipRun run;
        bench::ForgetPrograms();
        ASSERT_TRUE(run.Start(QEL_PLUGIN_PATH, c.width, c.height, error)) << error;
        ASSERT_TRUE(run.SetParameters(c.params, error)) << error;
        bench::InstallGlWrappers(); // after the plugin's GLEW initialisation
        for (int frame = 0; frame < 8; ++frame) {
            ASSERT_TRUE(run.Upload(frame, error)) << error;
            // Frame 0 creates the targets and runs the input checks.
            bench::ResetTally();
            bench::Arm(frame > 0);
            ASSERT_TRUE(run.Process(frame, error)) << error;
            bench::Arm(false);
            const std::map<std::string, long> expected = {{"glGetIntegerv(GL_VIEWPORT)", 1}};
            if (frame > 0) {
                EXPECT_EQ(bench::CurrentTally().queries, expected)
                    << "frame " << frame << ": " << Listed(bench::CurrentTally().queries);
            }
        }
        EXPECT_GT(run.Read().width, 0);
    }
}

} // namespace
