// The small OS layer: everything that differs between Windows and POSIX.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Writes text to the debugger output (OutputDebugStringA on Windows,
// standard error elsewhere). No line break is added.
void DebugOutput(const char* text);

// Monotonic clock in nanoseconds; only differences are meaningful.
int64_t MonotonicNanoseconds();

// Value of an environment variable; false when it is not set.
bool GetEnv(const char* name, std::string& value);

} // namespace platform
