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
    "$tool" "$plugin" --size 480x270 --fps 12 --duration 8 --bpm 124 --quiet -y \
        --contact-sheet "docs/tuning/$name.png" --sheet-frames 4 --sheet-columns 4 --sheet-width 180 "$@"
    echo "docs/tuning/$name.png  $(stat -c %s "docs/tuning/$name.png") bytes"
}

# The recipes are the preset files in presets/.
sheet default
sheet neon_tight --preset presets/neon_tight.ini
sheet fire_wild --preset presets/fire_wild.ini
sheet ice_halo --preset presets/ice_halo.ini
sheet mono_relief --preset presets/mono_relief.json
sheet luma_key --input demo:dancer-luma --preset presets/luma_key.ini
