// The two diagnostics lines, character for character.
#include "PassTiming.h"
#include "PerformanceLog.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// Baseline values; the other tests copy them and change only the field they probe.
qel::diag::LogLineValues Example() {
    qel::diag::LogLineValues v;
    v.dateTime = "2025-01-31 18:04:05";
    v.name = "Qel Halostrands";
    v.width = 1920;
    v.height = 1080;
    v.scale = 1.0f;
    v.fps = 59.9;
    v.gpuAverage = 3.10;
    v.gpuMax = 4.52;
    v.cpuAverage = 0.84;
    v.cpuMax = 2.10;
    return v;
}

TEST(DiagLogLine, FullHdLinePadsEveryField) {
    EXPECT_EQ(
        qel::diag::FormatLogLine(Example()),
        "2025-01-31 18:04:05  Qel Halostrands    1920x1080  scale 100%   59.9 fps  gpu   3.10 ms (max   "
        "4.52)  cpu  0.84 ms (max  2.10)\n");
}

// The expected line pads an empty name to its full width, prints scale 0.5 as 50% and a negative
// GPU average as -1.00, and lets 100.00 widen its field rather than be cut.
TEST(DiagLogLine, NoGpuSampleAndSmallViewport) {
    qel::diag::LogLineValues v = Example();
    v.name = "";
    v.width = 64;
    v.height = 36;
    v.scale = 0.5f;
    v.fps = 2.2;
    v.gpuAverage = -1.0;
    v.gpuMax = 0.0;
    v.cpuAverage = 12.345;
    v.cpuMax = 100.0;
    EXPECT_EQ(qel::diag::FormatLogLine(v),
              "2025-01-31 18:04:05                       64x36    scale  50%    2.2 fps  "
              "gpu  -1.00 ms (max   0.00)  cpu 12.35 ms (max 100.00)\n");
}

// Every % in the name must come out as written, followed by the usual padding before the size.
TEST(DiagLogLine, NameWithFormatCharactersIsPrintedAsText) {
    qel::diag::LogLineValues v = Example();
    v.name = "%s%n%d%%";
    const std::string line = qel::diag::FormatLogLine(v);
    EXPECT_NE(line.find("  %s%n%d%%           1920x1080"), std::string::npos) << line;
}

// Only the layout is checked: a four-digit year and two digits for every other part.
TEST(DiagLogLine, LocalDateTimeHasTheLogFormat) {
    EXPECT_TRUE(
        std::regex_match(qel::diag::LocalDateTime(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")))
        << qel::diag::LocalDateTime();
}

// Each sum covers 30 frames and is printed divided by 30 with three decimals: 3.0 gives 0.100,
// 300.0 gives 10.000, and 0.0003 gives 0.00001, shown as 0.000.
TEST(DiagPassTimesLine, AveragesOverThirtyFramesInGroupOrder) {
    const double sums[qel::diag::kPassGroups] = {3.0, 30.0, 0.0, 0.0003, 1.5, 45.0, 0.03, 300.0};
    EXPECT_EQ(
        qel::diag::FormatPassTimesLine(sums),
        "passes ms: stab 0.100 fields 1.000 hist 0.000 pre 0.000 state 0.050 main 1.500 blit 0.001 debris "
        "10.000\n");
}

} // namespace
