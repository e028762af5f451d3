/*
 * Implements the OS layer for Windows and POSIX behind one set of functions, chosen at compile
 * time by _WIN32. On Windows every UTF-8 path or name goes through WidePath before a
 * wide-character call, and results come back as UTF-8 through Utf8. On POSIX the bytes go to the C
 * calls unchanged. DocumentsFolderFrom sits outside the platform branches, so it is built
 * everywhere, while only the POSIX DocumentsFolder calls it.
 */
#include "Platform.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX // libstdc++ of mingw-w64 defines it already
#define NOMINMAX
#endif
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

void DebugOutput(const char* text) {
    // Null text is ignored, so callers can pass a message that may be missing without checking it
    // first.
    if (!text) return;
#if defined(_WIN32)
    OutputDebugStringA(text);
#else
    std::fputs(text, stderr);
    // Flushed at once, so the text is out before any later output or an abrupt exit.
    std::fflush(stderr);
#endif
}

int64_t MonotonicNanoseconds() {
    using namespace std::chrono;
    // steady_clock never goes backwards, unlike the wall clock, and a signed 64-bit count of
    // nanoseconds spans about 292 years.
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

bool GetEnv(const char* name, std::string& value) {
    if (!name) return false;
#if defined(_WIN32)
    // The narrow environment is in the ANSI code page, which cannot hold every
    // user name; read UTF-16 and pass UTF-8 on, which WidePath decodes again.
    const std::wstring wideName = WidePath(name);
    // A first call with no buffer returns the size needed, with the terminator included.
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) return false; // unset
    if (size == 1) {             // set to the empty text
        value.clear();
        return true;
    }
    std::wstring wide(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), &wide[0], size);
    // The second call returns the length without the terminator. A result of 0, or a length not
    // below the buffer size, means the value changed between the two calls.
    if (length == 0 || length >= size) return false;
    wide.resize(length);
    // Two passes again: the first sizes the UTF-8 text and the second fills it. Passing the
    // explicit length keeps the terminator out.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), int(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    std::string text(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), int(length), &text[0], n, nullptr, nullptr);
    value = text;
#else
    const char* v = std::getenv(name);
    if (!v) return false;
    value = v;
#endif
    return true;
}

bool DocumentsFolderFrom(const char* xdgDocumentsDir, const char* home, std::string& path) {
    // Only absolute paths: a relative one would name a folder below whatever
    // the host's working directory happens to be.
    if (xdgDocumentsDir && xdgDocumentsDir[0] == '/') {
        path = xdgDocumentsDir;
        return true;
    }
    // An empty or relative XDG value falls through to HOME.
    if (home && home[0] == '/') {
        path = home;
        // Example: "/home/u" and "/home/u/" both give "/home/u/Documents", because a slash is
        // added only when one is missing.
        if (path.back() != '/') path += '/';
        path += "Documents";
        return true;
    }
    return false;
}

#if defined(_WIN32)

std::wstring WidePath(const std::string& text) {
    // An empty result also stands for a failed conversion, which callers check for.
    if (text.empty()) return std::wstring();
    const int length = int(text.size());
    UINT codePage = CP_UTF8;
    DWORD flags = MB_ERR_INVALID_CHARS;
    // MB_ERR_INVALID_CHARS makes the UTF-8 pass fail on any malformed sequence instead of
    // inserting replacement characters. Text that is not UTF-8 then falls through to the ANSI code
    // page.
    int wideLength = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
    if (wideLength <= 0) {
        codePage = CP_ACP;
        flags = 0;
        wideLength = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
        if (wideLength <= 0) return std::wstring();
    }
    // The filling pass must use the same code page and flags that produced the length.
    std::wstring wide(size_t(wideLength), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), length, &wide[0], wideLength);
    return wide;
}

namespace {
std::string Utf8(const wchar_t* wide) {
    // With a length of -1 the count includes the terminator, so 1 means empty text and 0 means
    // failure.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return std::string();
    std::string text(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], bytes, nullptr, nullptr);
    text.resize(size_t(bytes - 1)); // without the terminator
    return text;
}
} // namespace

bool DocumentsFolder(std::string& utf8Path) {
    // The shell is loaded only for this call; a missing library or export
    // simply means there is no Documents folder.
    typedef HRESULT(WINAPI * GetFolderPathW)(HWND, int, HANDLE, DWORD, LPWSTR);
    const int kPersonalFolder = 0x0005; // CSIDL_PERSONAL
    const DWORD kCurrentPath = 0;       // SHGFP_TYPE_CURRENT
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell) return false;
    bool found = false;
    const GetFolderPathW getFolderPath =
        reinterpret_cast<GetFolderPathW>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
    if (getFolderPath) {
        wchar_t path[MAX_PATH + 1] = {};
        if (SUCCEEDED(getFolderPath(nullptr, kPersonalFolder, nullptr, kCurrentPath, path))) {
            utf8Path = Utf8(path);
            found = !utf8Path.empty();
        }
    }
    // The library is freed whenever it was loaded, whether or not the lookup and the call
    // succeeded.
    FreeLibrary(shell);
    return found;
}

bool PathExists(const std::string& utf8Path) {
    const std::wstring wide = WidePath(utf8Path);
    // An empty wide path covers both empty input and text that neither code page could convert.
    if (wide.empty()) return false;
    struct _stat64 info;
    return _wstat64(wide.c_str(), &info) == 0;
}

std::FILE* OpenForAppend(const std::string& utf8Path) {
    const std::wstring wide = WidePath(utf8Path);
    if (wide.empty()) return nullptr;
    // The "b" mode keeps line endings untranslated.
    return _wfopen(wide.c_str(), L"ab");
}

// The reentrant forms fill the caller's tm rather than a shared static one. localtime_s reports
// success as 0.
bool LocalTime(std::time_t t, std::tm& out) {
    return localtime_s(&out, &t) == 0;
}

#else

bool DocumentsFolder(std::string& utf8Path) {
    // getenv gives null for an unset variable, and DocumentsFolderFrom handles that.
    return DocumentsFolderFrom(std::getenv("XDG_DOCUMENTS_DIR"), std::getenv("HOME"), utf8Path);
}

bool PathExists(const std::string& utf8Path) {
    if (utf8Path.empty()) return false;
    struct stat info;
    return ::stat(utf8Path.c_str(), &info) == 0;
}

std::FILE* OpenForAppend(const std::string& utf8Path) {
    if (utf8Path.empty()) return nullptr;
    // Append-only and close-on-exec; an existing file is never truncated.
    const int fd = ::open(utf8Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "ab");
    // Without this close, a failed fdopen would leak the descriptor.
    if (!file) ::close(fd);
    return file;
}

bool LocalTime(std::time_t t, std::tm& out) {
    // localtime_r signals failure by returning null, not an error code.
    return ::localtime_r(&t, &out) != nullptr;
}

#endif

} // namespace platform
