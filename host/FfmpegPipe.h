// Child processes for the ffmpeg and ffprobe programs, started with an
// argument vector (posix_spawn, never a shell: file names with blanks,
// quotes or ';' stay file names) and connected by one pipe: we read the
// child's standard output (decoding) or write its standard input (encoding).
// The child's standard error goes to a temporary file so a failure can be
// reported with the program's own last line; its exit status is checked.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ffglhost {

// Full path of an executable `name` in $PATH; empty when there is none.
std::string FindProgram(const std::string& name);

// "the ffmpeg program is not installed (Debian package ffmpeg)".
std::string FfmpegMissingText();

class ChildProcess {
  public:
    enum class Direction { ReadOutput, WriteInput };

    ChildProcess() = default;
    ~ChildProcess(); // a child still running is terminated and reaped
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program's full path. Writing ignores SIGPIPE for the
    // process, so a child that dies early gives an error, not a kill.
    bool Start(const std::vector<std::string>& argv, Direction direction, std::string& error);
    // Reads exactly `bytes`; at a clean end of the stream before the first
    // byte returns false with `eof` set and no error.
    bool ReadExact(void* data, size_t bytes, bool& eof, std::string& error);
    bool WriteAll(const void* data, size_t bytes, std::string& error);
    // Closes the pipe and waits. False when the child failed; `error` then
    // holds its exit status and the last line it wrote on standard error.
    bool Finish(std::string& error);
    // Closes the pipe, ends the child (SIGTERM) and waits for it; its exit
    // status is not looked at. For stopping early, or giving up.
#if defined(_WIN32)
    void Stop() {} // the Windows build starts no child processes
#else
    void Stop();
#endif
    bool Running() const {
        return pid_ > 0;
    }
    // Everything the child wrote on standard error so far.
    std::string ErrorOutput() const;

  private:
    int pid_ = -1;
    int fd_ = -1;
    int errFd_ = -1;
    std::string program_;
    std::string LastErrorLine() const;
};

// Runs a program to its end, capturing its standard output (for ffprobe).
bool RunAndCapture(const std::vector<std::string>& argv, std::string& output, std::string& error);

} // namespace ffglhost
