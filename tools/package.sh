#!/usr/bin/env bash
# Makes the release archives from built plugins:
#   OUT/Qel_Halostrands-<version>-win64.zip          the Windows x64 DLL
#   OUT/Qel_Halostrands-<version>-linux-x86_64.tar.gz the Linux .so
#   OUT/SHA256SUMS                                   checksums of the two archives
# Each archive holds one folder named like the archive with the plugin, a
# short README.txt, LICENCE.txt, presets/ and SHA256SUMS.txt (a checksum of
# every other file in it); the Windows one also licences/ of the third-party
# code linked into the DLL. The version is the file VERSION.
# Usage: bash tools/package.sh MINGW_BUILD LINUX_PLUGIN.so OUT
# MINGW_BUILD is the folder tools/windows_build.sh built. ./run package
# builds both plugins and calls this with OUT = dist.
# File times in the archives are the last commit's (or SOURCE_DATE_EPOCH),
# so the same tree gives the same archives.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: package.sh MINGW_BUILD LINUX_PLUGIN.so OUT" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
mingw=$(readlink -f "$1") linux_plugin=$(readlink -f "$2") out=$(readlink -m "$3")

version=$(head -n 1 "$root/VERSION")
[[ "$version" =~ ^[0-9]+\.[0-9]+$ ]] || { echo "package: VERSION holds '$version', not MAJOR.MINOR" >&2; exit 1; }
dll="$mingw/plugin/Qel_Halostrands.dll"
glew_licence="$mingw/deps/licences/GLEW.txt"
mingw_licence=/usr/share/doc/mingw-w64-x86-64-dev/copyright
for f in "$dll" "$glew_licence" "$mingw_licence" "$linux_plugin"; do
    [ -f "$f" ] || { echo "package: $f is missing" >&2; exit 1; }
done
for tool in zip sha256sum; do
    command -v "$tool" >/dev/null || { echo "package: $tool is missing (./run package installs it)" >&2; exit 1; }
done
# The shipped DLL must pass the same check as the build.
bash "$root/tools/windows_check_dll.sh" "$dll" >/dev/null

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# stage_common DIR: the files both archives hold.
stage_common() {
    local dir=$1
    mkdir -p "$dir/presets"
    sed "s/@VERSION@/$version/" "$root/docs/release/README.txt" >"$dir/README.txt"
    cp "$root/LICENCE" "$dir/LICENCE.txt"
    find "$root/presets" -maxdepth 1 -type f -exec cp {} "$dir/presets/" \;
}

# seal DIR: the checksum file, then fixed times and permissions.
seal() {
    local dir=$1
    (cd "$dir" && find . -type f ! -name SHA256SUMS.txt -printf '%P\n' | LC_ALL=C sort |
        xargs -d '\n' sha256sum >SHA256SUMS.txt)
    find "$dir" -type d -exec chmod 755 {} +
    find "$dir" -type f -exec chmod 644 {} +
    find "$dir" -exec touch -h -d "@$epoch" {} +
}

win_name="Qel_Halostrands-$version-win64"
linux_name="Qel_Halostrands-$version-linux-x86_64"

win="$stage/$win_name"
stage_common "$win"
cp "$dll" "$win/"
mkdir -p "$win/licences"
cp "$glew_licence" "$win/licences/GLEW.txt"
cp "$mingw_licence" "$win/licences/mingw-w64-runtime.txt"
seal "$win"

linux="$stage/$linux_name"
stage_common "$linux"
cp "$linux_plugin" "$linux/Qel_Halostrands.so"
chmod 644 "$linux/Qel_Halostrands.so"
seal "$linux"

mkdir -p "$out"
# Written under temporary names and renamed, so a failed run leaves no
# half-written archive under the final name.
(cd "$stage" && find "$win_name" | LC_ALL=C sort | TZ=UTC zip -q -X -D -@ "$stage/win.zip")
tar -C "$stage" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner -cf - "$linux_name" |
    gzip -n -9 >"$stage/linux.tar.gz"
mv -f "$stage/win.zip" "$out/$win_name.zip"
mv -f "$stage/linux.tar.gz" "$out/$linux_name.tar.gz"
(cd "$out" && sha256sum "$win_name.zip" "$linux_name.tar.gz" >SHA256SUMS)
echo "package: $out/$win_name.zip ($(stat -c %s "$out/$win_name.zip") bytes)"
echo "package: $out/$linux_name.tar.gz ($(stat -c %s "$out/$linux_name.tar.gz") bytes)"
echo "package: $out/SHA256SUMS"
