#!/usr/bin/env bash
# Renders the demo: the default Halostrands look on the built-in dancer,
# 640x360, 6 s at 24 fps, into out/demo.mp4 (or PNG frames in out/demo_frames
# when ffmpeg is not installed) and a contact sheet out/demo_sheet.png.
# Usage: bash tools/demo.sh [build dir]   (./run demo calls it after building)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/release}
tool="$build/host/ffgl-render"
plugin="$build/plugin/Qel_Halostrands.so"
for f in "$tool" "$plugin"; do
    [ -f "$f" ] || { echo "demo: $f is missing; build first (./run build)" >&2; exit 1; }
done
out=out
mkdir -p "$out"

# -y: a new run replaces the previous demo's files.
args=(--input demo:dancer --size 640x360 --fps 24 --duration 6 --bpm 124 -y
      --contact-sheet "$out/demo_sheet.png" --sheet-frames 12 --sheet-columns 4 --sheet-width 320)
if command -v ffmpeg >/dev/null 2>&1; then
    target="$out/demo.mp4"
else
    echo "demo: ffmpeg is not installed (Debian package ffmpeg): writing PNG frames instead of a video" >&2
    target="$out/demo_frames"
fi
start=$(date +%s%N)
"$tool" "$plugin" "${args[@]}" --out "$target"
ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "Demo rendered in $(( ms / 1000 )).$(( ms % 1000 / 100 )) s (144 frames at 640x360, $(( ms / 144 )) ms a frame):"
echo "  $root/$target"
echo "  $root/$out/demo_sheet.png"
