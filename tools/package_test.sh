#!/usr/bin/env bash
# Checks the release archives as a user receives them:
#  - tools/package.sh makes them from this tree's builds;
#  - each archive unpacks to one folder named after it, holding exactly the
#    expected files; every checksum in its SHA256SUMS.txt matches and every
#    file is listed; the archives' own SHA256SUMS matches; the plugin is
#    byte-identical to the build's;
#  - the Linux .so from the tarball loads in ffgl-render;
#  - under Wine, the DLL from the unpacked zip reports the version in the file
#    VERSION (tools/windows_smoke.cpp), the Windows ffgl-render.exe lists its
#    parameters and renders two frames equal to the Linux build's.
# Usage: bash tools/package_test.sh MINGW_BUILD LINUX_FFGL_RENDER LINUX_PLUGIN FRAME_COMPARE WORK_DIR
set -euo pipefail
[ $# -eq 5 ] || { echo "usage: package_test.sh MINGW_BUILD LINUX_FFGL_RENDER LINUX_PLUGIN FRAME_COMPARE WORK_DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
mingw=$(readlink -f "$1") linux_render=$(readlink -f "$2") linux_plugin=$(readlink -f "$3")
compare=$(readlink -f "$4") work=$(readlink -m "$5")
version=$(head -n 1 "$root/VERSION")
fail() { echo "package_test: $*" >&2; exit 1; }

for tool in unzip sha256sum; do
    command -v "$tool" >/dev/null || fail "$tool is missing (./run test installs it)"
done
rm -rf "$work"
mkdir -p "$work"
bash "$root/tools/package.sh" "$mingw" "$linux_plugin" "$work/dist"

win_name="Qel_Halostrands-$version-win64"
linux_name="Qel_Halostrands-$version-linux-x86_64"
presets=$(cd "$root/presets" && find . -maxdepth 1 -type f -printf 'presets/%P\n')
common="LICENCE.txt README.txt SHA256SUMS.txt $presets"

(cd "$work/dist" && sha256sum -c --strict --quiet SHA256SUMS) || fail "dist/SHA256SUMS does not match the archives"
[ "$(ls -A "$work/dist" | LC_ALL=C sort | tr '\n' ' ')" = "$linux_name.tar.gz $win_name.zip SHA256SUMS " ] ||
    fail "dist/ holds: $(ls -A "$work/dist" | tr '\n' ' ')"

# check_folder DIR EXPECTED...: DIR holds exactly the EXPECTED files, all
# checksums match and every file but the checksum file is listed.
check_folder() {
    local dir=$1
    shift
    local want have listed
    want=$(printf '%s\n' "$@" | LC_ALL=C sort)
    have=$(cd "$dir" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    [ "$have" = "$want" ] || fail "$dir holds"$'\n'"$have"$'\n'"instead of"$'\n'"$want"
    (cd "$dir" && sha256sum -c --strict --quiet SHA256SUMS.txt) || fail "$dir: a checksum does not match"
    listed=$(sed -E 's/^[0-9a-f]{64}  //' "$dir/SHA256SUMS.txt" | LC_ALL=C sort)
    [ "$listed" = "$(grep -vx SHA256SUMS.txt <<<"$want")" ] || fail "$dir/SHA256SUMS.txt lists"$'\n'"$listed"
    grep -q "^Qel Halostrands $version\$" "$dir/README.txt" || fail "$dir/README.txt does not name version $version"
}

mkdir -p "$work/unzipped" "$work/untarred"
unzip -q "$work/dist/$win_name.zip" -d "$work/unzipped"
[ "$(ls -A "$work/unzipped")" = "$win_name" ] || fail "the zip does not hold one folder $win_name"
# shellcheck disable=SC2086
check_folder "$work/unzipped/$win_name" $common Qel_Halostrands.dll licences/GLEW.txt licences/mingw-w64-runtime.txt
cmp "$mingw/plugin/Qel_Halostrands.dll" "$work/unzipped/$win_name/Qel_Halostrands.dll" ||
    fail "the zip's DLL differs from the build's"

tar -xzf "$work/dist/$linux_name.tar.gz" -C "$work/untarred"
[ "$(ls -A "$work/untarred")" = "$linux_name" ] || fail "the tarball does not hold one folder $linux_name"
# shellcheck disable=SC2086
check_folder "$work/untarred/$linux_name" $common Qel_Halostrands.so
cmp "$linux_plugin" "$work/untarred/$linux_name/Qel_Halostrands.so" || fail "the tarball's .so differs from the build's"
"$linux_render" "$work/untarred/$linux_name/Qel_Halostrands.so" --list-params >"$work/linux_params.txt"
grep -q '^QH07  Qel Halostrands  (FFGL 2.1, 30 parameters)$' "$work/linux_params.txt" ||
    fail "ffgl-render does not list the tarball's plugin: $(head -n 1 "$work/linux_params.txt")"

# --- The zip's DLL under Wine ----------------------------------------------------
wine=$(command -v wine64 || command -v wine || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } || true)
[ -n "$wine" ] || fail "Wine is missing (Debian package wine64; ./run test installs it)"
command -v xvfb-run >/dev/null || fail "xvfb-run is missing (Debian packages xvfb, xauth)"
wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
winpath() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

frame_args=(--size 64x36 --frames 2 --fps 30 --time-offset 2.0 --quiet)
mkdir -p "$work/host" "$work/linux" "$work/windows"
cp "$mingw/host/ffgl-render.exe" "$mingw/windows_smoke.exe" "$work/host/"
"$linux_render" "$linux_plugin" "${frame_args[@]}" --out "$work/linux"

export WINEPREFIX
WINEPREFIX=$(readlink -f "$mingw")/wineprefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
cd "$work"
dll_win=$(winpath "$work/unzipped/$win_name/Qel_Halostrands.dll")
status=0
xvfb-run -a -s "-screen 0 320x240x24" bash -c '
    set -u
    wine=$1 wineserver=$2 dll=$3 out=$4
    shift 4
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        "$wine" wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
        "$wineserver" -w
    fi
    "$wine" host/windows_smoke.exe "$dll" >smoke.txt || { cat smoke.txt; "$wineserver" -k; exit 1; }
    "$wine" host/ffgl-render.exe "$dll" --list-params >windows_params.txt || { "$wineserver" -k; exit 1; }
    "$wine" host/ffgl-render.exe "$dll" "$@" --out "$out"
    rc=$?
    "$wineserver" -w
    exit $rc
' _ "$wine" "$wineserver" "$dll_win" "$(winpath "$work/windows")" "${frame_args[@]}" || status=$?
[ "$status" -eq 0 ] || fail "the Windows run of the zip's DLL failed (exit $status)"
tr -d '\r' <smoke.txt | grep -qx "plugin version $version" ||
    fail "the zip's DLL does not report version $version: $(grep '^plugin version' smoke.txt || echo none)"
# The Windows listing must be the Linux one (line ends aside).
tr -d '\r' <windows_params.txt | diff -q - linux_params.txt >/dev/null ||
    fail "the Windows parameter list differs from the Linux one"
"$compare" "$work/linux" "$work/windows" 2 0 || fail "the zip's DLL renders other frames than the Linux build"
echo "package_test: $win_name.zip and $linux_name.tar.gz checked; the zip's DLL reports $version and renders under Wine"
