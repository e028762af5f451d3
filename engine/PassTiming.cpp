/*
 * Measures the GPU time of each pass group with time-elapsed queries and prints running averages.
 * Mark closes the group that is running and opens the named one, so the groups of a frame time
 * back-to-back spans. Report closes the last span, blocks for every result the frame produced,
 * adds them to the sums and prints a line every kFramesPerReport frames. One static record serves
 * the process; it is reset from the environment when the library loads.
 */
#include "PassTiming.h"

#include <Platform.h>

#include <algorithm>

namespace qel::diag {

const char* const kPassGroupLabels[kPassGroups] = {"stab",  "fields", "hist", "pre",
                                                   "state", "main",   "blit", "debris"};

std::string FormatPassTimesLine(const double (&sums)[kPassGroups]) {
    double avg[kPassGroups];
    for (int k = 0; k < kPassGroups; ++k)
        avg[k] = sums[k] / double(kFramesPerReport);
    char line[512];
    // snprintf returns the length the full text would need, so it is clamped to the buffer below;
    // a negative value signals an encoding error and yields an empty line.
    const int n = std::snprintf(
        line, sizeof line,
        "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
        avg[0], avg[1], avg[2], avg[3], avg[4], avg[5], avg[6], avg[7]);
    if (n < 0) return std::string();
    return std::string(line, std::min(size_t(n), sizeof line - 1));
}

void PassTiming::Reset(bool on) {
    on_ = on;
    std::fill(std::begin(pending_), std::end(pending_), false);
    std::fill(std::begin(sums_), std::end(sums_), 0.0);
    active_ = -1;
    frames_ = 0;
}

void PassTiming::mark(int group) {
    // An out-of-range group is ignored and leaves the running query open, so its time goes on
    // counting into the previous group.
    if (group < 0 || group >= kPassGroups) return;
    if (!queriesCreated_) {
        glGenQueries(kPassGroups, queries_);
        queriesCreated_ = true;
    }
    // Only one time-elapsed query can be active at a time, so the running one is ended before the
    // next begins.
    if (active_ >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        active_ = -1;
    }
    glBeginQuery(GL_TIME_ELAPSED, queries_[group]);
    pending_[group] = true;
    active_ = group;
}

void PassTiming::report() {
    if (active_ >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        active_ = -1;
    }
    for (int k = 0; k < kPassGroups; ++k) {
        if (!pending_[k]) continue;
        // Waits until the GPU has the result: the switch trades frame time
        // for exact per-frame figures.
        GLuint64 ns = 0;
        glGetQueryObjectui64v(queries_[k], GL_QUERY_RESULT, &ns);
        sums_[k] += double(ns) / 1e6;
        pending_[k] = false;
    }
    ++frames_;
    // Only the sums restart after a line; frames_ keeps counting, so a line is printed at frame
    // 30, 60, 90 and so on.
    if (frames_ % kFramesPerReport == 0) {
        const std::string line = FormatPassTimesLine(sums_);
        std::FILE* out = sink_ ? sink_ : stderr;
        std::fputs(line.c_str(), out);
        std::fflush(out);
        std::fill(std::begin(sums_), std::end(sums_), 0.0);
    }
}

namespace {
PassTiming g_record;

// Library load: the switch is read once, here.
struct LoadSwitch {
    // Any presence of the variable switches the timing on; its value is ignored.
    LoadSwitch() {
        std::string ignored;
        g_record.Reset(platform::GetEnv("FX_PASS_TIMES", ignored));
    }
} g_loadSwitch;
} // namespace

PassTiming& ProcessPassTiming() {
    return g_record;
}

} // namespace qel::diag
