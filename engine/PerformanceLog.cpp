/*
 * Decides whether an instance logs performance and measures its frame times for that log. The
 * switch is on when a candidate folder holds the marker file or FX_PERF is set. It is checked
 * again every kCheckInterval seconds. CPU time runs from BeginFrame to EndFrame. GPU time comes
 * from a pair of timestamp queries per frame, kept in a ring of kSlots slots and read without
 * waiting. Every kWriteInterval one line of averages is appended to perf.log in the chosen folder.
 * Each frame needs BeginFrame, then EndFrame, with the same GL context current.
 */
#include "PerformanceLog.h"

#include <FFGLPluginInfo.h>
#include <Platform.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace qel::diag {

namespace {
constexpr const char* kSubFolder = "QelFX";
constexpr const char* kMarker = "perf_on";
constexpr const char* kLogFile = "perf.log";
} // namespace

// ---- Candidate folders -----------------------------------------------------------

std::vector<std::string> CandidateFoldersFrom(const FolderSources& sources, char separator) {
    // Each entry ends in the separator so that file names can be appended directly: with '\' and a
    // documents folder "D", the entry is "D\QelFX\"; with a OneDrive root "O", it is
    // "O\Documents\QelFX\".
    const std::string sub = std::string(kSubFolder) + separator;
    const std::string documentsSub = std::string("Documents") + separator + sub;
    std::vector<std::string> list;
    if (!sources.documents.empty()) list.push_back(sources.documents + separator + sub);
    // An empty variable is treated as unset: it would otherwise turn into a
    // folder at the root of the current drive.
    for (const std::string* root : {&sources.oneDrive, &sources.userProfile, &sources.publicDir})
        if (!root->empty()) list.push_back(*root + separator + documentsSub);
    return list;
}

const std::vector<std::string>& CandidateFolders() {
    // Process-wide, built lazily on the render thread; no lock (the engine
    // runs on the host's GL thread only).
    static std::vector<std::string> list;
    static bool documentsAsked = false;
    static std::string documents;
    // An empty list is not cached, so the environment is read again on later calls. The documents
    // folder is asked for once only.
    if (!list.empty()) return list;
    if (!documentsAsked) {
        documentsAsked = true;
        if (!platform::DocumentsFolder(documents)) documents.clear();
    }
    FolderSources sources;
    sources.documents = documents;
    platform::GetEnv("OneDrive", sources.oneDrive);
    platform::GetEnv("USERPROFILE", sources.userProfile);
    platform::GetEnv("PUBLIC", sources.publicDir);
    list = CandidateFoldersFrom(sources, platform::kPathSeparator);
    return list;
}

// ---- The switch ------------------------------------------------------------------

SwitchState EvaluateSwitch(bool fxPerfSet, const std::vector<std::string>& candidates,
                           bool (*exists)(const std::string& path)) {
    SwitchState state;
    // The first candidate that holds the marker wins, in the order documents, OneDrive, user
    // profile, public.
    for (const std::string& folder : candidates)
        if (exists(folder + kMarker)) {
            state.folder = folder;
            break;
        }
    if (state.folder.empty() && !fxPerfSet) return state; // off
    // With FX_PERF set and no marker, the first candidate is used. With no candidates at all, the
    // state is enabled with an empty folder, and writeLine then drops every line.
    if (state.folder.empty() && !candidates.empty()) state.folder = candidates.front();
    state.enabled = true;
    return state;
}

// ---- The line ----------------------------------------------------------------------

std::string FormatLogLine(const LogLineValues& v) {
    // The format is a constant; names and paths only ever enter as arguments.
    char line[512];
    const int n =
        std::snprintf(line, sizeof line,
                      "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  "
                      "cpu %5.2f ms (max %5.2f)\n",
                      v.dateTime.c_str(), v.name.c_str(), v.width, v.height, double(v.scale) * 100.0, v.fps,
                      v.gpuAverage, v.gpuMax, v.cpuAverage, v.cpuMax);
    if (n < 0) return std::string();
    // Output longer than the buffer is cut to 511 characters and loses its newline.
    return std::string(line, std::min(size_t(n), sizeof line - 1));
}

std::string LocalDateTime() {
    std::tm local{};
    // If the local time cannot be read, the line's date field is empty.
    if (!platform::LocalTime(std::time(nullptr), local)) return std::string();
    char text[64];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

std::string RegisteredPluginName() {
    const CFFGLPluginInfo* info = ffglRegisteredPluginInfo();
    if (!info) return std::string();
    const char* field = info->GetPluginInfo()->PluginName;
    // The 16-byte field, zero-terminated even when it is full.
    char name[17] = {};
    // All 16 bytes are copied whether or not the field has a terminator; name[16] stays zero.
    std::copy(field, field + 16, name);
    return std::string(name);
}

// ---- The log of one instance ---------------------------------------------------------

double PerformanceLog::MonotonicSeconds() {
    return double(platform::MonotonicNanoseconds()) * 1e-9;
}

void PerformanceLog::BeginFrame() {
    const double now = clock_();
    // The switch is looked at only once nextCheck_ is reached; between checks a disabled log
    // returns at once.
    if (now >= nextCheck_) {
        evaluateSwitch(now);
        if (!enabled_) return;
    } else if (!enabled_) {
        return;
    }
    frameStart_ = now;

    // Queries are made in the context that is current on the first enabled frame. [i][0] is a
    // slot's start stamp and [i][1] its end stamp.
    if (!queriesCreated_) {
        glGenQueries(kSlots * 2, &queries_[0][0]);
        queriesCreated_ = true;
        std::fill(std::begin(pending_), std::end(pending_), false);
        slot_ = 0;
    }
    // Finished slots are collected first, so a slot whose result came back this frame can take a
    // new start stamp.
    collectGpuTimes();
    // A slot whose last measurement has not come back yet gives this frame
    // no GPU measurement.
    if (!pending_[slot_]) glQueryCounter(queries_[slot_][0], GL_TIMESTAMP);
}

void PerformanceLog::evaluateSwitch(double now) {
    nextCheck_ = now + kCheckInterval;
    std::string ignored;
    const bool fxPerf = platform::GetEnv("FX_PERF", ignored);
    const SwitchState state = EvaluateSwitch(fxPerf, CandidateFolders(), &platform::PathExists);
    folder_ = state.folder;
    if (!state.enabled) {
        enabled_ = false;
        return;
    }
    // The window starts again only when the switch turns on, so sums from before a pause are not
    // mixed in.
    if (!enabled_) startWindow(now);
    enabled_ = true;
}

void PerformanceLog::startWindow(double now) {
    cpuFrames_ = 0;
    gpuSamples_ = 0;
    nextWrite_ = now + kWriteInterval;
    windowStart_ = now;
    cpuSum_ = cpuMax_ = gpuSum_ = gpuMax_ = 0.0;
}

void PerformanceLog::collectGpuTimes() {
    for (int i = 0; i < kSlots; ++i) {
        if (!pending_[i]) continue;
        GLint available = 0;
        // Only the end stamp's availability is checked; it is issued after the start, and that is
        // taken to cover both.
        glGetQueryObjectiv(queries_[i][1], GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) continue; // asked again next frame
        GLuint64 start = 0, end = 0;
        glGetQueryObjectui64v(queries_[i][0], GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(queries_[i][1], GL_QUERY_RESULT, &end);
        pending_[i] = false;
        // A pair with end not after start is discarded, but the slot is still freed.
        if (end > start) {
            const double ms = double(end - start) / 1e6;
            ++gpuSamples_;
            gpuSum_ += ms;
            gpuMax_ = std::max(gpuMax_, ms);
        }
    }
}

void PerformanceLog::EndFrame(int width, int height, float scale) {
    if (!enabled_) return;
    const double now = clock_();
    // A stamp is written only when BeginFrame wrote a start into this slot. The slot advances only
    // after its end, so one frame's pair stays in one slot.
    if (queriesCreated_ && !pending_[slot_]) {
        glQueryCounter(queries_[slot_][1], GL_TIMESTAMP);
        pending_[slot_] = true;
        slot_ = (slot_ + 1) % kSlots;
    }
    const double cpuMs = (now - frameStart_) * 1000.0;
    ++cpuFrames_;
    cpuSum_ += cpuMs;
    cpuMax_ = std::max(cpuMax_, cpuMs);
    if (now >= nextWrite_) {
        writeLine(now, width, height, scale);
        // The window restarts even when writeLine drops the line.
        startWindow(now);
    }
}

void PerformanceLog::writeLine(double now, int width, int height, float scale) {
    // Without a folder there is nowhere to write: the line is dropped rather
    // than landing in the host's working directory.
    if (folder_.empty()) return;
    LogLineValues v;
    v.name = RegisteredPluginName();
    v.dateTime = LocalDateTime();
    v.width = width;
    v.height = height;
    v.scale = scale;
    // For example, 300 frames over a window of 5 s gives 60 fps; the 1 ms floor avoids dividing by
    // zero.
    v.fps = double(cpuFrames_) / std::max(now - windowStart_, 0.001);
    // -1 marks a window in which no GPU measurement came back.
    v.gpuAverage = gpuSamples_ > 0 ? gpuSum_ / double(gpuSamples_) : -1.0;
    v.gpuMax = gpuMax_;
    v.cpuAverage = cpuSum_ / double(cpuFrames_ > 0 ? cpuFrames_ : 1);
    v.cpuMax = cpuMax_;
    // The file is opened and closed for each line, so nothing stays open between writes.
    std::FILE* file = platform::OpenForAppend(folder_ + kLogFile);
    if (!file) return;
    const std::string line = FormatLogLine(v);
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

void PerformanceLog::ReleaseQueries() {
    // Deleting queries needs the context that made them to be current. Zeroed handles and cleared
    // slots let the next enabled BeginFrame create them again.
    if (queriesCreated_) glDeleteQueries(kSlots * 2, &queries_[0][0]);
    std::fill(&queries_[0][0], &queries_[0][0] + kSlots * 2, 0u);
    queriesCreated_ = false;
    std::fill(std::begin(pending_), std::end(pending_), false);
}

} // namespace qel::diag
