#!/usr/bin/env bash
# Renders the dancer through the Windows build under Wine and compares the
# frames with the Linux build's frames of the same tree, input and times.
#  - The plugin DLL sits alone in a folder; the Windows ffgl-render.exe loads
#    it from there by full path with plain LoadLibrary, on a WGL core context
#    (Wine's WGL on Mesa, on an Xvfb display).
#  - Both hosts set FX_CLOCK=host, so the plugin's time is the host time.
#  - The OS-layer smoke check (tools/windows_smoke.cpp) runs first.
# Usage: bash tools/windows_render_test.sh MINGW_BUILD LINUX_FFGL_RENDER LINUX_PLUGIN FRAME_COMPARE WORK_DIR
# MINGW_BUILD is the folder tools/windows_build.sh built; its wineprefix/
# folder holds the Wine prefix, made at the first run and reused.
# Missing Wine or Xvfb is a failure (./run test installs them).
set -euo pipefail
[ $# -eq 5 ] || { echo "usage: windows_render_test.sh MINGW_BUILD LINUX_FFGL_RENDER LINUX_PLUGIN FRAME_COMPARE WORK_DIR" >&2; exit 2; }
# Absolute paths: the Windows run happens from inside the work folder.
mingw=$(readlink -f "$1") linux_render=$(readlink -f "$2") linux_plugin=$(readlink -f "$3")
compare=$(readlink -f "$4") work=$(readlink -m "$5")
started=$(date +%s.%N)
elapsed() { awk -v s="$started" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }'; }

frames=4 size=160x90 fps=30 offset=2.0
args=(--size "$size" --frames "$frames" --fps "$fps" --time-offset "$offset" --quiet)

wine=$(command -v wine64 || command -v wine || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } || true)
[ -n "$wine" ] || { echo "windows_render_test: Wine is missing (Debian package wine64; ./run test installs it)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "windows_render_test: xvfb-run is missing (Debian packages xvfb, xauth)" >&2; exit 1; }
wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
for f in "$mingw/plugin/Qel_Halostrands.dll" "$mingw/host/ffgl-render.exe" "$mingw/windows_smoke.exe" \
    "$linux_render" "$linux_plugin" "$compare"; do
    [ -f "$f" ] || { echo "windows_render_test: $f is missing" >&2; exit 1; }
done

# Wine takes Windows paths; the Unix file system is drive Z:.
winpath() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

rm -rf "$work"
mkdir -p "$work/plugin" "$work/host" "$work/linux" "$work/windows"
cp "$mingw/plugin/Qel_Halostrands.dll" "$work/plugin/"
cp "$mingw/host/ffgl-render.exe" "$mingw/windows_smoke.exe" "$work/host/"
listing=$(ls -A "$work/plugin")
[ "$listing" = "Qel_Halostrands.dll" ] || { echo "windows_render_test: plugin folder holds more: $listing" >&2; exit 1; }

"$linux_render" "$linux_plugin" "${args[@]}" --out "$work/linux"

export WINEPREFIX
WINEPREFIX=$(readlink -f "$mingw")/wineprefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# Run from a folder that is neither the plugin's nor the host's.
cd "$work"
status=0
dll_win=$(winpath "$work/plugin/Qel_Halostrands.dll")
xvfb-run -a -s "-screen 0 320x240x24" bash -c '
    set -u
    wine=$1 wineserver=$2 dll=$3
    shift 2
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "windows_render_test: making the Wine prefix $WINEPREFIX (first run only)"
        "$wine" wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
        "$wineserver" -w
    fi
    echo "windows_render_test: OS layer smoke check"
    "$wine" host/windows_smoke.exe "$dll" || { "$wineserver" -k; exit 1; }
    echo "windows_render_test: ffgl-render.exe $*"
    "$wine" host/ffgl-render.exe "$@"
    rc=$?
    "$wineserver" -w
    exit $rc
' _ "$wine" "$wineserver" "$dll_win" "${args[@]}" --out "$(winpath "$work/windows")" || status=$?
if [ "$status" -ne 0 ]; then
    echo "windows_render_test: the Windows run failed (exit $status) after $(elapsed) s" >&2
    exit 1
fi

"$compare" "$work/linux" "$work/windows" "$frames" 0 || status=$?
echo "windows_render_test: Windows step took $(elapsed) s ($frames frames at $size under Wine)"
exit "$status"
