// The small OS layer: everything that differs between Windows and POSIX.
//
// Paths are UTF-8 text everywhere in the engine. On Windows they are turned
// into wide paths right before a file call (UTF-8 with invalid sequences
// rejected, else the ANSI code page); on POSIX they are used as bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace platform {

// Separator between the parts of a path: '\\' on Windows, '/' elsewhere.
#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Writes text to the debugger output (OutputDebugStringA on Windows,
// standard error elsewhere). No line break is added.
void DebugOutput(const char* text);

// Monotonic clock in nanoseconds; only differences are meaningful.
int64_t MonotonicNanoseconds();

// Value of an environment variable; false when it is not set.
bool GetEnv(const char* name, std::string& value);

// The user's Documents folder, UTF-8, without a trailing separator.
// Windows: the shell's personal folder ("SHGetFolderPathW" from
// "shell32.dll", loaded at run time; current path, no token).
// POSIX stand-in: see DocumentsFolderFrom. False when there is none.
bool DocumentsFolder(std::string& utf8Path);

// The POSIX stand-in for the Documents folder, from the values of
// XDG_DOCUMENTS_DIR and HOME (null when unset): XDG_DOCUMENTS_DIR when it is
// an absolute path, else HOME + "/Documents" when HOME is an absolute path,
// else none. Pure, so that it can be checked on any system.
bool DocumentsFolderFrom(const char* xdgDocumentsDir, const char* home, std::string& path);

// True when a file or folder exists at the UTF-8 path (a stat succeeds).
bool PathExists(const std::string& utf8Path);

// Opens the UTF-8 path for appending, untranslated, creating the file but
// never its folder, never truncating it. Null on failure.
std::FILE* OpenForAppend(const std::string& utf8Path);

// Local calendar time of `t`; false when it cannot be converted.
bool LocalTime(std::time_t t, std::tm& out);

#if defined(_WIN32)
// UTF-8 text as a wide path: empty for empty text; UTF-8 with invalid
// sequences rejected, and when that fails the ANSI code page.
std::wstring WidePath(const std::string& text);
#endif

} // namespace platform
