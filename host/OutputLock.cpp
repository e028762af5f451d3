/*
 * Lets only one render at a time write a given output by holding a lock file "dir/.NAME.lock" in
 * the output's resolved folder. On POSIX the lock is an flock on that file. The holder writes its
 * process id into the file for the refusal message and unlinks the file before closing it. On
 * Windows an unshared handle opened with delete-on-close does the same job. Take first releases
 * any lock the object already holds, and Release only clears the path when nothing is held.
 */
#include "OutputLock.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ffglhost {

namespace fs = std::filesystem;

// "renders/clip.mp4" gives "<resolved renders>/.clip.mp4.lock", and "frames/" gives "<resolved
// .>/.frames.lock". Resolving the folder gives two spellings of one folder the same lock. If
// resolution fails, the folder is used as written.
std::string LockPathFor(const std::string& output) {
    fs::path path(output);
    // "frames/" names the folder "frames".
    if (!path.has_filename()) path = path.parent_path();
    std::error_code ec;
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const fs::path real = fs::weakly_canonical(folder, ec);
    if (!ec) folder = real;
    return (folder / ("." + path.filename().string() + ".lock")).string();
}

#if defined(_WIN32)

bool OutputLock::Take(const std::string& output, std::string& error) {
    Release();
    path_ = LockPathFor(output);
    // No sharing, deleted when closed: Windows closes it with the process.
    HANDLE h = CreateFileA(path_.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = code == ERROR_SHARING_VIOLATION ? "another render is writing " + output + " (lock " + path_ +
                                                      "); wait for it or choose another name"
                                                : "cannot write beside " + output + " (lock " + path_ +
                                                      ", Windows error " + std::to_string(code) + ")";
        path_.clear();
        return false;
    }
    handle_ = h;
    const std::string pid = std::to_string(_getpid()) + "\n";
    DWORD written = 0;
    WriteFile(h, pid.data(), DWORD(pid.size()), &written, nullptr);
    return true;
}

void OutputLock::Release() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    path_.clear();
}

#else

bool OutputLock::Take(const std::string& output, std::string& error) {
    Release();
    const std::string path = LockPathFor(output);
    // The lock is an flock on the file. A holder removes the file before it
    // lets go, so a process that locked a file no longer at `path` tries again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = "cannot write beside " + output + " (lock " + path + "): " + std::strerror(errno);
            return false;
        }
        // LOCK_NB makes a held lock fail at once instead of waiting for the other render.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            char pid[32] = {};
            // The holder's pid is read for the message only; the trailing newline and spaces are
            // trimmed below.
            const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
            ::close(fd);
            std::string holder = n > 0 ? std::string(pid, size_t(n)) : std::string();
            while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' '))
                holder.pop_back();
            error = "another render" + (holder.empty() ? std::string() : " (process " + holder + ")") +
                    " is writing " + output + "; wait for it to end or choose another name";
            return false;
        }
        struct stat held {
        }, named{};
        // The holder unlinks the file before unlocking, so a process may lock an old file that no
        // longer has the name. Matching inode and device against what `path` names now shows the
        // lock is on the live file.
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            const std::string pid = std::to_string(::getpid()) + "\n";
            // Truncating first keeps a shorter pid from leaving digits of an earlier one.
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
                error = "cannot write beside " + output + " (lock " + path + "): " + std::strerror(errno);
                ::unlink(path.c_str());
                ::close(fd);
                return false;
            }
            fd_ = fd;
            path_ = path;
            return true;
        }
        ::close(fd);
    }
    error = "cannot take the lock " + path + " of " + output;
    return false;
}

void OutputLock::Release() {
    if (fd_ >= 0) {
        ::unlink(path_.c_str());
        ::close(fd_);
    }
    fd_ = -1;
    path_.clear();
}

#endif

} // namespace ffglhost
