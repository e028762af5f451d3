#!/usr/bin/env bash
# Makes docs/media/ffgl_view.png: the ffgl-view window (the effect on the
# dancer with the parameter panel open) on an X server of its own (Xvfb),
# captured by the viewer itself (W key). Needs xvfb and xdotool.
# Usage: bash tools/viewer_screenshot.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/release}
viewer="$build/host/ffgl-view"
plugin="$build/plugin/Qel_Halostrands.so"
tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "viewer_screenshot: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"

# Neon on a checkerboard (B), the Palette parameter chosen (highlighted) in
# the panel; fixed time steps, so the effect moves the same on every run.
"$viewer" "$plugin" --window 1100x620 --size 640x360 --fixed-time --fps 24 --time-offset 2.5 --bpm 124 \
    --param Palette=Neon --shots "$tmp" >"$tmp/log" &
viewer_pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^ffgl-view')
xdotool windowfocus --sync "$window"
keys=(b)
for _ in $(seq 10); do keys+=(Down); done
keys+=(w)
xdotool key --delay 20 "${keys[@]}"
for _ in $(seq 100); do grep -q 'window ' "$tmp/log" && break; sleep 0.1; done
xdotool key Escape
wait "$viewer_pid"
mkdir -p docs/media
cp "$tmp/window_00001.png" docs/media/ffgl_view.png
ls -l docs/media/ffgl_view.png
