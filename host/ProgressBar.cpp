/*
 * Formats and draws a single progress line that is redrawn in place with a carriage return and an
 * erase-to-end-of-line escape. FormatProgress builds the text from frames done, the total and the
 * elapsed time; ProgressBar limits how often it redraws and keeps track of whether a line is on
 * screen, so Clear and Finish know whether there is anything to wipe or end.
 */
#include "ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace ffglhost {

std::string FormatProgress(int done, int total, double elapsed, int barWidth) {
    char buffer[160];
    const double fps = elapsed > 0 ? done / elapsed : 0.0;
    std::string line;
    if (total > 0) {
        // With a width of 30 and 37 of 144 frames done, 30*37/144 = 7.7, giving 7 '#' and 23 '.';
        // the clamp covers done above the total or below zero.
        const int filled = std::clamp(int(double(barWidth) * done / total), 0, barWidth);
        line = "[" + std::string(size_t(filled), '#') + std::string(size_t(barWidth - filled), '.') + "] ";
        std::snprintf(buffer, sizeof buffer, "%d/%d frames  %.1f fps", done, total, fps);
        line += buffer;
        if (fps > 0 && done < total) {
            // Seconds left, rounded and printed as m:ss: 107 frames at 3.2 fps is 33 s, shown as
            // "0:33".
            const long left = std::lround((total - done) / fps);
            std::snprintf(buffer, sizeof buffer, "  ETA %ld:%02ld", left / 60, left % 60);
            line += buffer;
        } else if (done >= total) {
            const long took = std::lround(elapsed);
            std::snprintf(buffer, sizeof buffer, "  done in %ld:%02ld", took / 60, took % 60);
            line += buffer;
        }
    } else {
        std::snprintf(buffer, sizeof buffer, "%d frames  %.1f fps", done, fps);
        line = buffer;
    }
    return line;
}

// start_ is declared before last_, so last_ can be initialised from it; a null stream turns
// drawing off.
ProgressBar::ProgressBar(std::FILE* out, bool enabled, int total)
    : out_(out), enabled_(enabled && out), total_(total), start_(std::chrono::steady_clock::now()),
      last_(start_) {}

bool ProgressBar::IsTerminal(std::FILE* file) {
    return file && ::isatty(::fileno(file)) == 1;
}

// The first draw after construction or Clear is never held back by the rate limit.
void ProgressBar::Update(int done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // At most ten redraws a second.
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // \r back to the start, \033[K clears what a longer previous line left.
    std::fprintf(out_, "\r%s\033[K", FormatProgress(done, total_, elapsed).c_str());
    std::fflush(out_);
    drawn_ = true;
}

void ProgressBar::Clear() {
    if (!enabled_ || !drawn_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    drawn_ = false;
}

void ProgressBar::Finish(int done) {
    if (!enabled_) return;
    drawn_ = false; // force the last draw
    Update(done);
    std::fputc('\n', out_);
    std::fflush(out_);
}

} // namespace ffglhost
