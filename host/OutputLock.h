// One writer per output: a hidden lock file beside the output (".NAME.lock"
// in the folder that holds the file, frame folder or numbered pattern),
// held for the whole render. A second render of the same output is refused
// while the first runs. The operating system drops the lock with the
// process, so a lock left by a killed render never blocks the next one.
#pragma once

#include <string>

namespace ffglhost {

class OutputLock {
  public:
    OutputLock() = default;
    ~OutputLock() { Release(); }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

    // Takes the lock of `output` (a file, a frame folder or a numbered
    // pattern; its folder must exist). False with one line when another
    // process holds it or the folder cannot be written.
    bool Take(const std::string& output, std::string& error);
    // Removes the lock file and lets go of it.
    void Release();
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// ".NAME.lock" beside `output`, in the real folder that holds it.
std::string LockPathFor(const std::string& output);

} // namespace ffglhost
