#include "Platform.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#endif

namespace platform {

void DebugOutput(const char* text) {
    if (!text) return;
#if defined(_WIN32)
    OutputDebugStringA(text);
#else
    std::fputs(text, stderr);
    std::fflush(stderr);
#endif
}

int64_t MonotonicNanoseconds() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

bool GetEnv(const char* name, std::string& value) {
    const char* v = name ? std::getenv(name) : nullptr;
    if (!v) return false;
    value = v;
    return true;
}

} // namespace platform
