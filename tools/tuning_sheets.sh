#!/usr/bin/env bash
# Renders the contact sheets of the README's tuning recipes into docs/tuning/
# (small PNGs meant to be committed). Usage: bash tools/tuning_sheets.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/release}
tool="$build/host/ffgl-render"
plugin="$build/plugin/Qel_Halostrands.so"
mkdir -p docs/tuning

# Four frames spread over the dancer's 8 s cycle: dancing, walking, arms up (still), walking back.
sheet() {
    local name=$1
    shift
    "$tool" "$plugin" --size 480x270 --fps 12 --duration 8 --bpm 124 --quiet \
        --contact-sheet "docs/tuning/$name.png" --sheet-frames 4 --sheet-columns 4 --sheet-width 180 "$@"
    echo "docs/tuning/$name.png  $(stat -c %s "docs/tuning/$name.png") bytes"
}

sheet default
sheet neon_tight --param Palette=Neon --param Lines=40 --param Width=1.2 --param Wobble=0.5
sheet fire_wild --param Palette=Fire --param Wobble=2.4 --param Flow=1.2 --param Gaps=0.5
sheet ice_halo --param Palette=Ice --param Reach=0.5 --param Rim=1 --param Glow=1 --param Density=0.9
sheet mono_relief --param Palette=Mono --param Background=Black --param "Volume 3D=0.8" --param "Studio 3D=0.6"
sheet luma_key --input demo:dancer-luma --param "Mask Source=Luma Key" --param Palette=Neon
