#!/usr/bin/env bash
# Cross-builds the plugin and the ffgl-render host for Windows x64 with
# mingw-w64 and checks the shipped DLL (tools/windows_check_dll.sh): exactly
# the exports plugMain and SetLogCallback, only Windows system DLLs imported,
# no symbol table. The build fails when a check fails.
# Usage: bash tools/windows_build.sh [build dir]   (default build/mingw)
# Missing Debian packages are installed, unless QEL_NO_INSTALL=1 (then they
# are reported and the build fails).
#
# The DLL is self-contained: GLEW and the C/C++ runtime are linked in. GLEW
# and libpng (for the host's PNG frames) are not packaged for mingw in Debian;
# they are compiled here from Debian's own source packages (apt-get source,
# checked by apt against the archive's signed index) and cached in
# <build dir>/deps, keyed by the source version. zlib for mingw is a Debian
# package. Nothing else is downloaded.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/mingw}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
prefix=x86_64-w64-mingw32
jobs=${JOBS:-2}
started=$SECONDS
sysroot=/usr/$prefix

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

packages=(cmake g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 libz-mingw-w64-dev dpkg-dev xz-utils
          nlohmann-json3-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "${QEL_NO_INSTALL:-0}" = 1 ]; then
        echo "windows_build: missing Debian packages: ${missing[*]} (./run test installs them)" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- Debian source packages -------------------------------------------------

# Adds source entries for the release's main suites, made from the binary
# entries apt already uses (same archive, same signing key), when apt has none.
ensure_deb_src() {
    if apt-get source --print-uris -qq glew >/dev/null 2>&1; then return 0; fi
    local codename list=/etc/apt/sources.list.d/qel-deb-src.sources
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || { echo "windows_build: no VERSION_CODENAME in /etc/os-release" >&2; return 1; }
    local entries=""
    # deb822 files: every "Types: deb" stanza that carries the release suite.
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && [ "$f" != "$list" ] || continue
        entries+=$(awk -v RS= -v code="$codename" '
            /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ && $0 ~ ("(^|\n)Suites:[^\n]*[ \t]" code "([ \t]|\n|$)") {
                n = split($0, lines, "\n")
                for (i = 1; i <= n; i++) {
                    if (lines[i] ~ /^#/) continue
                    if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
                    if (lines[i] ~ /^Suites:/) {
                        m = split(substr(lines[i], 8), s, /[ \t]+/); out = "Suites:"
                        for (j = 1; j <= m; j++) if (s[j] == code || s[j] == code "-updates") out = out " " s[j]
                        lines[i] = out
                    }
                    print lines[i]
                }
                print ""
            }' "$f")$'\n'
    done
    # One-line sources.list entries.
    if [ -f /etc/apt/sources.list ]; then
        entries+=$(sed -n -E "s/^deb([[:space:]]+(\[[^]]*\]))?[[:space:]]+([^[:space:]]+)[[:space:]]+($codename|$codename-updates)[[:space:]]+(.*)$/deb-src \2 \3 \4 \5/p" \
            /etc/apt/sources.list)$'\n'
    fi
    if ! grep -q '[^[:space:]]' <<<"$entries"; then
        echo "windows_build: no apt entry for $codename to derive a source entry from" >&2
        return 1
    fi
    if grep -q '^Types:' <<<"$entries"; then
        printf '%s\n' "$entries" | "${sudo[@]}" tee "$list" >/dev/null
    else
        list=/etc/apt/sources.list.d/qel-deb-src.list
        printf '%s\n' "$entries" | "${sudo[@]}" tee "$list" >/dev/null
    fi
    echo "windows_build: added apt source entries in $list"
    "${sudo[@]}" apt-get update -qq
}

# The newest version of source package $1 that apt knows; empty when none.
source_version() {
    apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# Unpacks Debian's source package $1 (patches applied) under $deps/src and
# prints the folder.
fetch_source() {
    local package=$1 version dir
    version=$(source_version "$package")
    [ -n "$version" ] || { echo "windows_build: no source package $package" >&2; return 1; }
    dir="$deps/src/$package-$version"
    if [ ! -f "$dir/.unpacked" ]; then
        rm -rf "$dir" "$deps/src/tmp"
        mkdir -p "$deps/src/tmp"
        (cd "$deps/src/tmp" && apt-get source -qq "$package=$version" >/dev/null 2>"$deps/src/tmp/log" ||
            { cat "$deps/src/tmp/log" >&2; exit 1; })
        local unpacked
        unpacked=$(find "$deps/src/tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)
        [ -n "$unpacked" ] || { echo "windows_build: apt-get source $package unpacked nothing" >&2; return 1; }
        mv "$unpacked" "$dir"
        rm -rf "$deps/src/tmp"
        touch "$dir/.unpacked"
    fi
    echo "$dir"
}

deps="$build/deps"
mkdir -p "$deps/include/GL" "$deps/lib" "$deps/src"
stamp="$deps/stamp"
# The cache key: source versions and compiler. Without a source entry in apt
# the versions are unknown, the key differs, and the sources are fetched anew.
cache_key() {
    echo "glew=$(source_version glew) libpng1.6=$(source_version libpng1.6) $prefix-gcc=$($prefix-gcc -dumpversion)"
}
want=$(cache_key)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ] || [ ! -f "$deps/lib/libglew32s.a" ] ||
    [ ! -f "$deps/lib/libpng16.a" ] || [ ! -f "$deps/licences/GLEW.txt" ]; then
    ensure_deb_src
    echo "windows_build: building static GLEW and libpng from Debian's source packages"
    glew_src=$(fetch_source glew)
    png_src=$(fetch_source libpng1.6)
    obj="$deps/obj"
    rm -rf "$obj" && mkdir -p "$obj/glew" "$obj/png"

    # GLEW: one C file; GLEW_STATIC gives plain (not dllimport) symbols.
    cp "$glew_src/include/GL/glew.h" "$glew_src/include/GL/wglew.h" "$deps/include/GL/"
    "$prefix-gcc" -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I"$glew_src/include" -c "$glew_src/src/glew.c" \
        -o "$obj/glew/glew.o"
    rm -f "$deps/lib/libglew32s.a"
    "$prefix-ar" rcs "$deps/lib/libglew32s.a" "$obj/glew/glew.o"
    # GLEW is linked into the DLL: its licence travels with the release.
    mkdir -p "$deps/licences"
    cp "$glew_src/LICENSE.txt" "$deps/licences/GLEW.txt"

    # libpng: the library's C files with its prebuilt default configuration.
    cp "$png_src/scripts/pnglibconf.h.prebuilt" "$obj/png/pnglibconf.h"
    png_files=(png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio
               pngwrite pngwtran pngwutil)
    pids=()
    for f in "${png_files[@]}"; do
        "$prefix-gcc" -O2 -I"$obj/png" -I"$png_src" -c "$png_src/$f.c" -o "$obj/png/$f.o" &
        pids+=($!)
        if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
    done
    for p in "${pids[@]}"; do wait "$p"; done
    rm -f "$deps/lib/libpng16.a"
    for f in "${png_files[@]}"; do [ -f "$obj/png/$f.o" ] || { echo "windows_build: libpng $f.c failed" >&2; exit 1; }; done
    "$prefix-ar" rcs "$deps/lib/libpng16.a" $(printf "$obj/png/%s.o " "${png_files[@]}")
    cp "$png_src/png.h" "$png_src/pngconf.h" "$obj/png/pnglibconf.h" "$deps/include/"
    cache_key >"$stamp"
fi

# nlohmann's JSON reader (ffgl-render's presets) is header-only: its folder
# alone is copied from the Debian package, so the cross compiler never sees
# the rest of the build machine's /usr/include.
rm -rf "$deps/json" && mkdir -p "$deps/json" && cp -r /usr/include/nlohmann "$deps/json/"

# --- The cross build ----------------------------------------------------------

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" --toolchain "$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DQEL_BUILD_TESTS=OFF "${launcher[@]}" \
    -DGLEW_USE_STATIC_LIBS=ON \
    -DGLEW_INCLUDE_DIR="$deps/include" \
    -DGLEW_STATIC_LIBRARY_RELEASE="$deps/lib/libglew32s.a" \
    -DPNG_PNG_INCLUDE_DIR="$deps/include" \
    -DPNG_LIBRARY_RELEASE="$deps/lib/libpng16.a" \
    -DZLIB_INCLUDE_DIR="$sysroot/include" \
    -DZLIB_LIBRARY_RELEASE="$sysroot/lib/libz.a" \
    -DNLOHMANN_JSON_INCLUDE_DIR="$deps/json" >/dev/null
cmake --build "$build" -j "$jobs" --target Qel_Halostrands ffgl-render
# The OS-layer smoke check run under Wine by tools/windows_render_test.sh.
"$prefix-g++" -std=c++17 -O1 -Wall -Wextra -Werror -municode -Iplatform -Isdk \
    tools/windows_smoke.cpp platform/Platform.cpp -static -o "$build/windows_smoke.exe"

dll="$build/plugin/Qel_Halostrands.dll"
[ -f "$dll" ] || { echo "windows_build: $dll was not made" >&2; exit 1; }
bash "$root/tools/windows_check_dll.sh" "$dll"
echo "Windows x64 DLL: $dll ($(stat -c %s "$dll") bytes)"
echo "Windows host:    $build/host/ffgl-render.exe"
echo "windows_build: took $((SECONDS - started)) s"
