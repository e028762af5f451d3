// The performance log's switch: FX_PERF and the `perf_on` marker decide
// whether the log is on and which folder receives it.
#include "PerformanceLog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Paths the fake file system reports as present; each case replaces the whole set before its call,
// so no case sees another case's files.
std::set<std::string> g_existing;
// Existence check handed to EvaluateSwitch; it answers only from g_existing, so the test never
// touches the disk.
bool Exists(const std::string& path) {
    return g_existing.count(path) != 0;
}

struct SwitchCase {
    const char* what;
    bool fxPerf;
    std::vector<std::string> candidates;
    // Paths Exists reports for this case; a folder path alone is not its `perf_on` marker, as the
    // fifth case shows.
    std::set<std::string> existing;
    bool enabled;
    std::string folder;
};

TEST(DiagSwitch, MarkerOrVariableSwitchesOnAndPicksTheFolder) {
    const std::vector<std::string> three = {"/d/QelFX/", "/p/Documents/QelFX/", "/pub/Documents/QelFX/"};
    // The marker alone switches the log on and the first candidate holding one wins; FX_PERF
    // without any marker falls back to the first candidate, or to an empty folder when there is no
    // candidate.
    const SwitchCase cases[] = {
        {"neither marker nor variable: off", false, three, {"/d/QelFX/"}, false, ""},
        {"variable without marker: first candidate", true, three, {}, true, "/d/QelFX/"},
        {"marker only in the public folder, no variable",
         false,
         three,
         {"/pub/Documents/QelFX/perf_on"},
         true,
         "/pub/Documents/QelFX/"},
        {"first folder with a marker wins",
         true,
         three,
         {"/p/Documents/QelFX/perf_on", "/pub/Documents/QelFX/perf_on"},
         true,
         "/p/Documents/QelFX/"},
        {"a folder without the marker is not chosen",
         false,
         three,
         {"/d/QelFX/", "/p/Documents/QelFX/"},
         false,
         ""},
        {"variable, no candidate at all: on without a folder", true, {}, {}, true, ""},
        {"no variable, no candidate: off", false, {}, {}, false, ""},
    };
    for (const SwitchCase& c : cases) {
        g_existing = c.existing;
        const qel::diag::SwitchState s = qel::diag::EvaluateSwitch(c.fxPerf, c.candidates, &Exists);
        EXPECT_EQ(s.enabled, c.enabled) << c.what;
        EXPECT_EQ(s.folder, c.folder) << c.what;
    }
}

} // namespace
