// Runs a command line through the shell and captures its standard output,
// standard error and exit status (for tests of command-line tools). POSIX.
#pragma once

#include <string>
#include <vector>

namespace testrun {

struct Result {
    int exitCode = -1;     // the process's exit status; -1 when it did not exit normally
    bool signaled = false; // killed by a signal (a crash)
    std::string out;
    std::string err;
};

// Arguments are quoted for the shell; `env` entries ("NAME=value") are
// prefixed to the command.
Result Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// Lines of a text, without empty trailing lines.
std::vector<std::string> Lines(const std::string& text);

// A fresh empty folder under the gtest temp dir, unique per call.
std::string MakeTempDir(const std::string& stem);

// Whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);

} // namespace testrun
