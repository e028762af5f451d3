// Per-pass GPU timing, a developer switch: while the environment variable
// FX_PASS_TIMES is set at library load, the GPU time of each of the engine's
// eight pass groups is measured with time-elapsed queries and the averages
// over 30 frames are printed to standard error.
//
// One record serves the whole process: all instances mark into the same
// queries and sums, so with several instances a line averages over the frames
// of all of them. The queries belong to the context that is current at the
// first mark and are kept for the life of the process.
#pragma once

#include <GL/glew.h>

#include <cstdio>
#include <string>

namespace qel::diag {

constexpr int kPassGroups = 8;
constexpr int kFramesPerReport = 30;

// Label of each pass group, by index (stab, fields, hist, pre, state, main,
// blit, debris).
extern const char* const kPassGroupLabels[kPassGroups];

// The timing line for sums of 30 frames in milliseconds (each printed as
// sum / 30), ending with a newline.
std::string FormatPassTimesLine(const double (&sums)[kPassGroups]);

class PassTiming {
  public:
    // Switched off, nothing created.
    PassTiming() = default;

    // Switches the timing on or off and forgets all sums and the frame count.
    // Existing queries are kept (they may belong to a context that is not
    // current).
    void Reset(bool on);

    // Start of pass group `group` (0 ... 7): ends the running group's query
    // and starts this one's.
    void Mark(int group) {
        if (on_) mark(group);
    }
    // End of the frame: ends the running query, waits for and adds up every
    // result of the frame, and every 30 frames prints the averages.
    void Report() {
        if (on_) report();
    }

    bool On() const { return on_; }
    bool QueriesCreated() const { return queriesCreated_; }
    int FrameCount() const { return frames_; }
    // Where lines go (standard error unless set).
    void SetSink(std::FILE* sink) { sink_ = sink; }

  private:
    void mark(int group);
    void report();

    bool on_ = false;
    bool queriesCreated_ = false;
    GLuint queries_[kPassGroups] = {};
    bool pending_[kPassGroups] = {};
    int active_ = -1;
    double sums_[kPassGroups] = {};
    int frames_ = 0;
    std::FILE* sink_ = nullptr; // null: standard error
};

// The process-wide record. At library load it is reset with the switch read
// from FX_PASS_TIMES (set, whatever its value, means on); later changes of the
// variable have no effect.
PassTiming& ProcessPassTiming();

} // namespace qel::diag
