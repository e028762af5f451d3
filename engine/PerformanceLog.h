// The on-demand performance log: each engine instance measures how long its
// frames take on the CPU and on the GPU and appends one summary line every
// 5 seconds to `perf.log` in a per-user "QelFX" folder. The log is on while
// the environment variable FX_PERF is set or a marker file `perf_on` exists
// in one of the candidate folders; both are looked at again every 3 seconds.
//
// The log never reports errors: a missing folder, file or query result simply
// produces no line.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

namespace qel::diag {

// ---- Candidate folders -----------------------------------------------------------

// The sources of the candidate folders; an empty text is a missing source.
struct FolderSources {
    std::string documents;   // the user's Documents folder (from the OS)
    std::string oneDrive;    // value of "OneDrive"
    std::string userProfile; // value of "USERPROFILE"
    std::string publicDir;   // value of "PUBLIC"
};

// Candidate folders, in order, each ending with `separator`:
// documents + "QelFX", then oneDrive, userProfile and publicDir each followed
// by "Documents" + "QelFX". Duplicates are kept.
std::vector<std::string> CandidateFoldersFrom(const FolderSources& sources, char separator);

// The process-wide candidate list, built on the first call from the OS's
// Documents folder (asked once per process) and the environment, and kept;
// while it is empty it is built again on the next call.
const std::vector<std::string>& CandidateFolders();

// ---- The switch ------------------------------------------------------------------

struct SwitchState {
    bool enabled = false;
    std::string folder; // folder that receives perf.log; empty for none
};

// The log is on when FX_PERF is set or a candidate folder holds the marker
// `perf_on`; the folder is the first candidate with the marker, else the
// first candidate. `exists` tells whether a path exists.
SwitchState EvaluateSwitch(bool fxPerfSet, const std::vector<std::string>& candidates,
                           bool (*exists)(const std::string& path));

// ---- The line ----------------------------------------------------------------------

struct LogLineValues {
    std::string dateTime; // "%Y-%m-%d %H:%M:%S"
    std::string name;     // plugin name
    int width = 0, height = 0;
    float scale = 1.0f;
    double fps = 0.0;
    double gpuAverage = -1.0, gpuMax = 0.0; // ms; average -1 without a GPU sample
    double cpuAverage = 0.0, cpuMax = 0.0;  // ms
};

// One log line, ending with a newline.
std::string FormatLogLine(const LogLineValues& v);

// The current local time as "%Y-%m-%d %H:%M:%S"; empty when unavailable.
std::string LocalDateTime();

// The plugin name from the registered plugin information (at most 15
// characters); empty when no plugin is registered.
std::string RegisteredPluginName();

// ---- The log of one instance ---------------------------------------------------------

class PerformanceLog {
  public:
    using Clock = double (*)(); // seconds, monotonic

    static constexpr int kSlots = 4;
    static constexpr double kCheckInterval = 3.0;
    static constexpr double kWriteInterval = 5.0;

    // Early in every frame, before any pass: evaluates the switch when due,
    // reads back finished GPU measurements and starts this frame's.
    void BeginFrame();
    // The frame's last step: ends the GPU measurement, counts the CPU time
    // and writes a line when one is due.
    void EndFrame(int width, int height, float scale);
    // Clean-up hook: deletes the GPU queries (the next logged frame creates
    // them again).
    void ReleaseQueries();

    bool Enabled() const { return enabled_; }
    const std::string& Folder() const { return folder_; }
    bool QueriesCreated() const { return queriesCreated_; }
    GLuint StartQuery(int slot) const { return queries_[slot][0]; }
    GLuint EndQuery(int slot) const { return queries_[slot][1]; }

    // The clock behind every time stamp (the monotonic clock by default).
    void SetClock(Clock clock) { clock_ = clock; }

    static double MonotonicSeconds();

  private:
    void evaluateSwitch(double now);
    void startWindow(double now);
    void collectGpuTimes();
    void writeLine(double now, int width, int height, float scale);

    Clock clock_ = &PerformanceLog::MonotonicSeconds;
    bool enabled_ = false;
    bool queriesCreated_ = false;
    GLuint queries_[kSlots][2] = {};
    bool pending_[kSlots] = {};
    int slot_ = 0;
    double nextCheck_ = 0.0;
    double nextWrite_ = 0.0;
    double windowStart_ = 0.0;
    double frameStart_ = 0.0;
    double cpuSum_ = 0.0, cpuMax_ = 0.0;
    double gpuSum_ = 0.0, gpuMax_ = 0.0;
    int cpuFrames_ = 0;
    int gpuSamples_ = 0;
    std::string folder_;
};

} // namespace qel::diag
