// The Halostrands library reads FX_PASS_TIMES when the host loads it and then
// prints one timing line to standard error every 30 frames.
#include "GlTest.h"
#include "ProcessRun.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class DiagPluginPassTimes : public GlTest {};

TEST_F(DiagPluginPassTimes, LibraryLoadedWithTheVariablePrintsOneLinePerThirtyFrames) {
    const std::string dir = testrun::MakeTempDir("diag_plugin");
    // A wide, low picture keeps the analysis fields at their minimum height.
    const testrun::Result r = testrun::Run({std::string(testpaths::kHostToolsDir) + "/ffgl-render",
                                            std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so",
                                            "--size", "160x4", "--frames", "45", "--out", dir + "/frames"},
                                           {"FX_PASS_TIMES=yes"});
    std::filesystem::remove_all(dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int timingLines = 0;
    for (const std::string& line : testrun::Lines(r.err))
        if (line.rfind("passes ms: stab ", 0) == 0) {
            ++timingLines;
            EXPECT_NE(line.find(" fields "), std::string::npos) << line;
            EXPECT_NE(line.find(" debris "), std::string::npos) << line;
        }
    EXPECT_EQ(timingLines, 1) << r.err;
}

} // namespace
