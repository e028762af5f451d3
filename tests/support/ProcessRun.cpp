/*
 * Runs a command line through the shell and returns what it printed. Run joins the environment
 * assignments and the quoted arguments into one command and redirects standard output and error
 * into files in a fresh temporary folder. It waits through std::system, decodes the status, reads
 * both files back and then removes the folder.
 */
#include "ProcessRun.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testrun {

namespace {
// Single-quotes s and writes each quote as '\'', so a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
} // namespace

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string MakeTempDir(const std::string& stem) {
    static std::atomic<int> counter{0};
    // The process id and the counter keep names apart across parallel test processes and repeated
    // calls.
    const std::string dir = ::testing::TempDir() + "qel_" + stem + "_" + std::to_string(getpid()) + "_" +
                            std::to_string(counter++);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

Result Run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const std::string dir = MakeTempDir("run");
    std::string command;
    for (const std::string& e : env) {
        const size_t eq = e.find('=');
        // Only the value is quoted: MODE=a b becomes MODE='a b'.
        command += e.substr(0, eq + 1) + Quote(e.substr(eq + 1)) + " ";
    }
    for (const std::string& a : args)
        command += Quote(a) + " ";
    command += ">" + Quote(dir + "/out") + " 2>" + Quote(dir + "/err");
    const int status = std::system(command.c_str());
    Result r;
    // The shell reports a child killed by a signal as 128 + signal.
    if (status != -1 && WIFEXITED(status)) {
        r.exitCode = WEXITSTATUS(status);
        r.signaled = r.exitCode > 128;
    } else {
        // Here exitCode stays -1.
        r.signaled = true;
    }
    r.out = ReadFile(dir + "/out");
    r.err = ReadFile(dir + "/err");
    std::filesystem::remove_all(dir);
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    // "a\n\nb\n\n" gives "a", "", "b": inner empty lines are kept and trailing ones are dropped.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

} // namespace testrun
