/*
 * Wraps the platform's library-loading and environment calls behind four free functions, with the
 * implementation chosen at compile time: Windows uses LoadLibraryW, GetProcAddress, FreeLibrary
 * and _putenv_s, and other systems use dlopen, dlsym, dlclose and setenv. The library handle
 * travels as a plain void*, so callers never see HMODULE. FindSymbol and CloseLibrary accept a
 * null handle and then do nothing, with FindSymbol returning null, so a failed OpenLibrary result
 * can be passed on unchecked.
 */
#include "HostOs.h"

#include <cstdlib>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace ffglhost {

#if defined(_WIN32)

void* OpenLibrary(const std::string& path, std::string& error) {
    // With length -1 and no buffer, the call returns the wide-character count needed, including
    // the terminating null.
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    // When conversion fails (n is 0), the string stays empty and LoadLibraryW receives an empty
    // name.
    std::wstring wide(n > 0 ? size_t(n) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n);
    HMODULE module = LoadLibraryW(wide.c_str());
    // GetLastError is read straight after the failed load, before other calls can replace the
    // code.
    if (!module) error = "cannot load " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(module);
}

void* FindSymbol(void* library, const char* name) {
    return library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}

void CloseLibrary(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

bool SetEnvironment(const char* name, const char* value) {
    // _putenv_s replaces any existing value and returns 0 on success.
    return _putenv_s(name, value) == 0;
}

#else

void* OpenLibrary(const std::string& path, std::string& error) {
    // RTLD_LOCAL keeps each plugin's symbols to itself, as separate modules are in a real host.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror returns null when no error has been recorded, so the path is used instead.
        const char* reason = dlerror();
        // dlerror names the path itself.
        error = std::string("cannot load plugin: ") + (reason ? reason : path.c_str());
    }
    return library;
}

void* FindSymbol(void* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

void CloseLibrary(void* library) {
    if (library) dlclose(library);
}

bool SetEnvironment(const char* name, const char* value) {
    // The third argument 1 makes setenv overwrite an existing value.
    return setenv(name, value, 1) == 0;
}

#endif

} // namespace ffglhost
