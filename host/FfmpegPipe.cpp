/*
 * Spawns helper programs with posix_spawn, connected by one pipe in the direction the caller
 * picks, with standard error sent to an unlinked temporary file. Start comes first; ReadExact or
 * WriteAll then move the data. Finish closes the pipe, reaps the child and turns a non-zero exit
 * or a signal into a message; Stop terminates the child without judging it. pid_, fd_ and errFd_
 * use -1 for "none", which lets Finish, Stop and the destructor all be called safely whatever
 * state the object is in.
 */
#include "FfmpegPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Passed to posix_spawn so the child inherits this process's environment unchanged.
extern char** environ;

namespace ffglhost {

// Names that are empty or contain a slash are refused, so only bare names are searched. An empty
// PATH entry means the current directory: with PATH "/bin:" the loop tries /bin/name and then
// ./name, because the trailing colon leaves one last empty entry.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string::npos) return {};
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        // Once end reaches dirs.size(), start becomes size + 1 and the loop ends.
        start = end + 1;
    }
    return {};
}

std::string FfmpegMissingText() {
    return "the ffmpeg program is not installed (Debian package ffmpeg)";
}

namespace {

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An unlinked temporary file for the child's standard error.
int TempFile() {
    // The file is unlinked at once, so it disappears when the last descriptor closes.
    // Close-on-exec keeps it out of other children; the child's dup2 copy on fd 2 does not carry
    // that flag.
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/ffgl-render-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) {
        ::unlink(name.data());
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return fd;
}

} // namespace

ChildProcess::~ChildProcess() {
    Stop();
    if (errFd_ >= 0) ::close(errFd_);
}

// The pipe is closed before the signal. waitpid is retried on EINTR so the child is always reaped
// and never left as a zombie.
void ChildProcess::Stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, Direction direction, std::string& error) {
    // A second Start while a child is still running would orphan the first pid.
    if (argv.empty() || pid_ > 0) {
        error = "internal error: bad child process start";
        return false;
    }
    program_ = BaseName(argv[0]);
    // This is process-wide and is never restored, so a write to a dead child fails with EPIPE
    // instead of killing the whole program.
    if (direction == Direction::WriteInput) ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    // O_CLOEXEC closes both original pipe ends in the child after the dup2 copies are made; the
    // copies on fds 0 and 1 stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = "cannot create a pipe for " + program_ + ": " + std::strerror(errno);
        return false;
    }
    if (errFd_ >= 0) ::close(errFd_); // a child started again reports afresh
    errFd_ = TempFile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (direction == Direction::ReadOutput) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    } else {
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // Without a temporary file, standard error is discarded and Finish can only report the exit
    // status.
    if (errFd_ >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd_, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // Its own process group: Ctrl-C on the terminal reaches ffgl-render only,
    // which stops the child itself once the frame in hand is done (a child
    // killed first would make its stop look like a failure). SIGPIPE, which
    // ffgl-render ignores, is the default again in the child.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    // argv[0] is used as a path, not looked up in PATH, which is why callers resolve it with
    // FindProgram first.
    const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's end of the pipe. If it kept the write end open, read would
    // never return 0 after the child exits and ReadExact would never see end of file.
    const bool reading = direction == Direction::ReadOutput;
    ::close(reading ? fds[1] : fds[0]);
    fd_ = reading ? fds[0] : fds[1];
    if (rc != 0) {
        ::close(fd_);
        fd_ = -1;
        error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    pid_ = int(pid);
    return true;
}

// Short reads are joined together until the full count arrives. With 12 bytes requested, getting 5
// bytes and then 0 is an error, while getting 0 bytes straight away only sets eof.
bool ChildProcess::ReadExact(void* data, size_t bytes, bool& eof, std::string& error) {
    eof = false;
    size_t done = 0;
    auto* p = static_cast<char*>(data);
    while (done < bytes) {
        const ssize_t n = ::read(fd_, p + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "reading from " + program_ + " failed: " + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            if (done == 0) {
                eof = true;
                return false;
            }
            error = program_ + " stopped in the middle of a frame";
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool ChildProcess::WriteAll(const void* data, size_t bytes, std::string& error) {
    size_t done = 0;
    const auto* p = static_cast<const char*>(data);
    while (done < bytes) {
        const ssize_t n = ::write(fd_, p + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write is also treated as failure so the loop cannot spin. Finish reaps the
        // child here, so a later Finish call returns true.
        if (n <= 0) {
            // The child is gone: its own message says why.
            std::string reason;
            Finish(reason);
            error = reason.empty() ? program_ + " stopped accepting frames" : reason;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// pread leaves the file offset untouched, and that offset is shared with the child's fd 2, so the
// child's later writes still append in the right place.
std::string ChildProcess::ErrorOutput() const {
    if (errFd_ < 0) return {};
    std::string text;
    char buffer[4096];
    ssize_t n;
    for (off_t at = 0; (n = ::pread(errFd_, buffer, sizeof buffer, at)) > 0; at += n)
        text.append(buffer, size_t(n));
    return text;
}

// Trailing line breaks and blanks are trimmed first. Splitting on '\r' as well as '\n' picks the
// last carriage-return-updated line, such as a progress line.
std::string ChildProcess::LastErrorLine() const {
    std::string text = ErrorOutput();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const size_t nl = text.find_last_of("\r\n");
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

// When pid_ <= 0 there is nothing to wait for, so the call counts as success. Example: a child
// exiting with 1 gives "ffmpeg failed with exit status 1: " followed by its last standard-error
// line.
bool ChildProcess::Finish(std::string& error) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    std::string how = r < 0               ? "could not be waited for"
                      : WIFEXITED(status) ? "failed with exit status " + std::to_string(WEXITSTATUS(status))
                                          : "was killed by signal " + std::to_string(WTERMSIG(status));
    const std::string line = LastErrorLine();
    error = program_ + " " + how + (line.empty() ? "" : ": " + line);
    return false;
}

bool RunAndCapture(const std::vector<std::string>& argv, std::string& output, std::string& error) {
    ChildProcess child;
    if (!child.Start(argv, ChildProcess::Direction::ReadOutput, error)) return false;
    output.clear();
    char buffer[4096];
    for (;;) {
        bool eof = false;
        // Read whatever arrives, a byte at a time is enough for short answers.
        if (!child.ReadExact(buffer, 1, eof, error)) {
            if (!eof) return false;
            break;
        }
        output.push_back(buffer[0]);
        // The capture stops once it passes 1 MiB, at 1048577 bytes, and Finish then waits for the
        // child.
        if (output.size() > (1u << 20)) break;
    }
    return child.Finish(error);
}

} // namespace ffglhost
