#!/usr/bin/env bash
# Cross-builds the plugin for Windows x64 with mingw-w64 and checks that the
# DLL exports exactly plugMain and SetLogCallback.
# Usage: bash tools/windows_build.sh [build dir]   (default build/mingw)
# With Wine installed (Debian: wine64), it also runs tools/windows_smoke.cpp:
# the OS layer's Windows branch and the DLL's GL-free plugMain calls.
#
# GLEW for mingw is not packaged in Debian. The build compiles against the
# system's GL/glew.h (the same header on every platform) and links against an
# import library for glew32.dll made here with dlltool from the symbols that
# header declares; the DLL therefore needs a glew32.dll beside it at run time,
# as a Windows GLEW install ships. opengl32 comes with mingw-w64.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/mingw}
prefix=x86_64-w64-mingw32
jobs=${JOBS:-2}

packages=(cmake g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 libglew-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# GLEW: header copy and import library, outside any system folder so that no
# Linux header reaches the cross compiler.
glew_header=/usr/include/GL/glew.h
[ -f "$glew_header" ] || { echo "windows_build: $glew_header is missing (libglew-dev)" >&2; exit 1; }
glew="$build/glew-mingw"
mkdir -p "$glew/include/GL" "$glew/lib"
cp "$glew_header" "$glew/include/GL/glew.h"
{
    echo "LIBRARY glew32.dll"
    echo "EXPORTS"
    # Entry-point pointers and extension flags are data; glew* are functions.
    sed -n -E 's/^GLEW_(FUN|VAR)_EXPORT [A-Za-z0-9_]+ ([A-Za-z0-9_]+);$/    \2 DATA/p' "$glew_header"
    sed -n -E 's/^GLEWAPI [A-Za-z0-9_]+ ([A-Za-z0-9_]+);$/    \1 DATA/p' "$glew_header"
    sed -n -E 's/^GLEWAPI .*[ *](glew[A-Za-z0-9_]+) \(.*$/    \1/p' "$glew_header"
} >"$glew/glew32.def"
grep -q "^    glewInit$" "$glew/glew32.def" || { echo "windows_build: no GLEW symbols found in $glew_header" >&2; exit 1; }
"$prefix-dlltool" --input-def "$glew/glew32.def" --dllname glew32.dll --output-lib "$glew/lib/libglew32.dll.a"

cmake -S . -B "$build" --toolchain "$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DQEL_BUILD_TESTS=OFF \
    -DGLEW_INCLUDE_DIR="$root/$glew/include" \
    -DGLEW_SHARED_LIBRARY_RELEASE="$root/$glew/lib/libglew32.dll.a" >/dev/null
cmake --build "$build" -j "$jobs" --target Qel_Halostrands

dll="$build/plugin/Qel_Halostrands.dll"
[ -f "$dll" ] || { echo "windows_build: $dll was not made" >&2; exit 1; }
"$prefix-objdump" -p "$dll" >"$build/Qel_Halostrands.dll.txt"
grep -q "^Magic.*20b" "$build/Qel_Halostrands.dll.txt" ||
    { echo "windows_build: $dll is not a 64-bit (PE32+) image" >&2; exit 1; }
# The export table: the lines after "[Ordinal/Name Pointer] Table" up to the next blank line.
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && NF==0 {on=0} on {print $NF}' \
    "$build/Qel_Halostrands.dll.txt" | sort | tr '\n' ' ')
if [ "$exports" != "SetLogCallback plugMain " ]; then
    echo "windows_build: $dll exports [${exports}], expected exactly plugMain and SetLogCallback" >&2
    exit 1
fi
imports=$(sed -n -E 's/^[[:space:]]*DLL Name: (.*)$/\1/p' "$build/Qel_Halostrands.dll.txt" | sort -f | tr '\n' ' ')
echo "Windows x64 DLL: $root/$dll"
echo "  exports: ${exports}"
echo "  imports: ${imports}"

# Smoke run under Wine, when it is there. The plugin is loaded beside a stub
# glew32.dll (null entry points, glewInit fails): enough for the calls that
# need no GL context, which is all this check makes.
wine=$(command -v wine64 || command -v wine || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } || true)
if [ -z "$wine" ]; then
    echo "windows_build: Wine is not installed (Debian: wine64): smoke run skipped"
    exit 0
fi
smoke="$build/smoke"
mkdir -p "$smoke"
{
    echo "// Generated stub of glew32.dll for the smoke run; not a GLEW."
    echo "#define S __declspec(dllexport)"
    sed -n -E 's/^    ([A-Za-z0-9_]+) DATA$/S void* \1 = 0;/p' "$glew/glew32.def"
    echo "S unsigned int __stdcall glewInit(void) { return 1; }"
    echo "S unsigned char __stdcall glewIsSupported(const char* n) { (void)n; return 0; }"
    echo "S unsigned char __stdcall glewGetExtension(const char* n) { (void)n; return 0; }"
    echo "S const unsigned char* __stdcall glewGetErrorString(unsigned int e) { (void)e; return (const unsigned char*)\"\"; }"
    echo "S const unsigned char* __stdcall glewGetString(unsigned int e) { (void)e; return (const unsigned char*)\"\"; }"
} >"$smoke/glew32_stub.c"
"$prefix-gcc" -shared -O1 -o "$smoke/glew32.dll" "$smoke/glew32_stub.c"
cp "$dll" "$smoke/"
"$prefix-g++" -std=c++17 -O1 -Wall -Wextra -Werror -municode -Iplatform -Isdk \
    tools/windows_smoke.cpp platform/Platform.cpp -static -o "$smoke/windows_smoke.exe"
export WINEPREFIX="$root/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
(cd "$smoke" && "$wine" windows_smoke.exe Qel_Halostrands.dll)
