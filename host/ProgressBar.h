// A one-line progress bar on a terminal: frames done, frame rate and time
// left, redrawn in place on stderr. Silent when stderr is not a terminal (a
// log file or a pipe gets no control characters) or when disabled.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace ffglhost {

// "[#######.......]  37/144  3.2 fps  ETA 0:33"; total < 1 means unknown
// (no bar, no ETA).
std::string FormatProgress(int done, int total, double elapsedSeconds, int barWidth = 30);

class ProgressBar {
  public:
    ProgressBar(std::FILE* out, bool enabled, int total);
    static bool IsTerminal(std::FILE* file);
    void Update(int done);
    // Draws the final state and ends the line (only when something was drawn).
    void Finish(int done);
    // Wipes the line drawn so far, so a message can start on a clean line.
    void Clear();

  private:
    std::FILE* out_;
    bool enabled_;
    int total_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

} // namespace ffglhost
