// The few operating-system calls the host needs: loading a plugin library,
// finding its entry points, and setting an environment variable before the
// plugin reads it. Implemented in HostOs.cpp (POSIX dlopen / Windows
// LoadLibraryW behind one #ifdef each).
#pragma once

#include <string>

namespace ffglhost {

// Opaque library handle; null on failure with a one-line reason in `error`.
void* OpenLibrary(const std::string& path, std::string& error);
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);

// Sets (overwrites) an environment variable of this process.
bool SetEnvironment(const char* name, const char* value);

} // namespace ffglhost
