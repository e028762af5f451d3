// Windows smoke check of the cross-built plugin, run under a Windows loader
// (Wine on Linux) by tools/windows_render_test.sh.
//  - The OS layer's Windows branch, linked in directly: wide paths, append-only
//    files in a folder with a non-ASCII name, Documents folder, local time.
//  - The DLL through the loader: its two exports and the plugMain calls that
//    need no GL context (info, parameters, refusal of retired codes).
// Usage: windows_smoke.exe <path of Qel_Halostrands.dll>
// Prints one line per failed check and "N passed, N failed".
#include "FFGL.h"
#include "Platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
int g_passed = 0, g_failed = 0;

void Check(bool ok, const char* what) {
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        std::printf("FAILED: %s\n", what);
    }
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &text[0], n, nullptr, nullptr);
    return text;
}

std::string ReadAll(const std::wstring& path) {
    std::string text;
    if (std::FILE* f = _wfopen(path.c_str(), L"rb")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

void CheckPlatform() {
    Check(platform::WidePath("").empty(), "WidePath of empty text is empty");
    // "Café ∂" in UTF-8 becomes the same characters in UTF-16.
    Check(platform::WidePath("Caf\xC3\xA9 \xE2\x88\x82") == L"Caf\u00E9 \u2202", "WidePath decodes UTF-8");
    // Invalid UTF-8 falls back to the ANSI code page: one byte, one character.
    Check(platform::WidePath("a\xE9z").size() == 3, "WidePath falls back to the ANSI code page");
    Check(platform::kPathSeparator == '\\', "path separator is a backslash");
    // Environment values reach the layer as UTF-8, whatever the code page.
    Check(SetEnvironmentVariableW(L"QEL_SMOKE_ENV", L"C:\\Users\\\u0416\u00E9") != 0, "set a non-ASCII variable");
    std::string env;
    Check(platform::GetEnv("QEL_SMOKE_ENV", env) && env == "C:\\Users\\\xD0\x96\xC3\xA9",
          "GetEnv returns the value as UTF-8");
    Check(!platform::GetEnv("QEL_SMOKE_UNSET_VARIABLE", env), "GetEnv of an unset variable is false");
    Check(SetEnvironmentVariableW(L"QEL_SMOKE_EMPTY", L"") != 0 && platform::GetEnv("QEL_SMOKE_EMPTY", env) &&
              env.empty(),
          "GetEnv of an empty variable is true and empty, as on POSIX");

    wchar_t temp[MAX_PATH + 1] = {};
    Check(GetTempPathW(MAX_PATH, temp) > 0, "temporary folder");
    const std::wstring folderWide = std::wstring(temp) + L"qel smoke \u00E9\u2202" + std::to_wstring(GetCurrentProcessId());
    Check(CreateDirectoryW(folderWide.c_str(), nullptr) != 0, "make a folder with a non-ASCII name");
    const std::string folder = Utf8(folderWide);
    const std::string file = folder + "\\perf.log";
    Check(!platform::PathExists(file), "PathExists is false before the file exists");
    Check(platform::PathExists(folder), "PathExists sees the non-ASCII folder");
    for (const char* text : {"first\n", "second\n"}) {
        std::FILE* f = platform::OpenForAppend(file);
        Check(f != nullptr, "OpenForAppend opens the UTF-8 path");
        if (f) {
            std::fputs(text, f);
            std::fclose(f);
        }
    }
    // Appending, untranslated ("\n" stays one byte), never truncating.
    Check(ReadAll(folderWide + L"\\perf.log") == "first\nsecond\n", "OpenForAppend appends bytes unchanged");
    Check(platform::PathExists(file), "PathExists sees the file");
    Check(platform::OpenForAppend(folder + "\\missing\\perf.log") == nullptr,
          "OpenForAppend never creates a folder");
    Check(platform::OpenForAppend("") == nullptr, "OpenForAppend refuses an empty path");
    DeleteFileW((folderWide + L"\\perf.log").c_str());
    RemoveDirectoryW(folderWide.c_str());

    std::string documents;
    const bool found = platform::DocumentsFolder(documents);
    Check(found && !documents.empty() && documents.back() != '\\', "DocumentsFolder through SHGetFolderPathW");
    if (found) std::printf("Documents folder: %s\n", documents.c_str());

    std::tm local{};
    Check(platform::LocalTime(86400 * 366, local) && local.tm_year == 71 && local.tm_mon == 0,
          "LocalTime converts a time");
    const int64_t t0 = platform::MonotonicNanoseconds();
    Sleep(2);
    Check(platform::MonotonicNanoseconds() > t0, "monotonic clock advances");
    platform::DebugOutput("qel windows smoke: debug output\n");
}

void CheckPlugin(const wchar_t* dllPath) {
    HMODULE dll = LoadLibraryW(dllPath);
    Check(dll != nullptr, "LoadLibraryW loads the plugin DLL");
    if (!dll) {
        std::printf("  LoadLibraryW error %lu\n", GetLastError());
        return;
    }
    const auto plugMain = reinterpret_cast<FF_Main_FuncPtr>(reinterpret_cast<void*>(GetProcAddress(dll, "plugMain")));
    const auto setLog =
        reinterpret_cast<void (*)(FFLogCallback)>(reinterpret_cast<void*>(GetProcAddress(dll, "SetLogCallback")));
    Check(plugMain != nullptr, "plugMain is exported by that name");
    Check(setLog != nullptr, "SetLogCallback is exported by that name");
    if (!plugMain || !setLog) return;
    setLog(nullptr); // ignored

    FFMixed none{};
    FFMixed r = plugMain(FF_GET_INFO, none, nullptr);
    const auto* info = static_cast<const PluginInfoStruct*>(r.PointerValue);
    Check(info != nullptr && uintptr_t(info) != 0xFFFFFFFFu, "FF_GET_INFO returns the info");
    if (info && uintptr_t(info) != 0xFFFFFFFFu) {
        Check(info->APIMajorVersion == 2 && info->APIMinorVersion == 1, "API version 2.1");
        Check(std::memcmp(info->PluginUniqueID, "QH07", 4) == 0, "unique ID");
        Check(std::strncmp(info->PluginName, "Qel Halostrands", 16) == 0, "plugin name");
        Check(info->PluginType == FF_EFFECT, "effect type");
    }
    r = plugMain(FF_GET_EXTENDED_INFO, none, nullptr);
    const auto* ext = static_cast<const PluginExtendedInfoStruct*>(r.PointerValue);
    Check(ext != nullptr && uintptr_t(ext) != 0xFFFFFFFFu, "FF_GET_EXTENDED_INFO returns the record");
    // The release checks compare this line with the file VERSION.
    if (ext && uintptr_t(ext) != 0xFFFFFFFFu)
        std::printf("plugin version %u.%u\n", ext->PluginMajorVersion, ext->PluginMinorVersion);
    r = plugMain(FF_GET_NUM_PARAMETERS, none, nullptr);
    Check(r.UIntValue > 0 && r.UIntValue != FF_FAIL, "parameters are described");
    FFMixed index{};
    index.UIntValue = 0;
    r = plugMain(FF_GET_PARAMETER_NAME, index, nullptr);
    Check(r.PointerValue != nullptr && uintptr_t(r.PointerValue) != 0xFFFFFFFFu, "first parameter has a name");
    for (uint32_t retired : {1u, 3u, 11u, 12u, 14u})
        Check(plugMain(retired, none, nullptr).UIntValue == FF_FAIL, "retired 1.x code fails");
    FreeLibrary(dll);
}
} // namespace

int wmain(int argc, wchar_t** argv) {
    CheckPlatform();
    if (argc > 1) CheckPlugin(argv[1]);
    else Check(false, "usage: windows_smoke.exe <plugin dll>");
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
