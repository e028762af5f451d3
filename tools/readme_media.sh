#!/usr/bin/env bash
# Renders the pictures at the top of the README into docs/media/ with
# ffgl-render: a short animation of the default look on the dancer, a
# full-size still, and a before/after pair. Usage: bash tools/readme_media.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/release}
tool="$build/host/ffgl-render"
plugin="$build/plugin/Qel_Halostrands.so"
media=docs/media
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$media"

# Animation: 3 s of the dancer at 12 fps, 320x180, as an animated WebP
# (a GIF of the same frames is several times larger: the glow needs more
# than 256 colours).
"$tool" "$plugin" --size 320x180 --fps 12 --duration 3 --time-offset 1 --bpm 124 --quiet -y \
    --background black --out "$tmp/anim"
ffmpeg -nostdin -loglevel error -y -framerate 12 -i "$tmp/anim/frame_%05d.png" -c:v libwebp_anim \
    -lossless 0 -quality 40 -loop 0 "$media/halostrands.webp"
# Still at 1280x720: the sixth frame, once the effect has settled.
"$tool" "$plugin" --size 1280x720 --fps 24 --frames 6 --time-offset 2.5 --bpm 124 --quiet -y \
    --background black --out "$tmp/still_%02d.png"
cp "$tmp/still_05.png" "$media/still_1280x720.png"
# Before/after: the input beside the effect, 640x360 each.
"$tool" "$plugin" --size 640x360 --fps 24 --frames 6 --time-offset 2.5 --bpm 124 --quiet -y \
    --background black --compare side --out "$tmp/pair_%02d.png"
cp "$tmp/pair_05.png" "$media/before_after.png"
ls -l "$media"
