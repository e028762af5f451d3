#!/usr/bin/env bash
# Checks a Windows x64 plugin DLL for shipping:
#  - a 64-bit (PE32+) image;
#  - exports exactly plugMain and SetLogCallback;
#  - imports only DLLs that every Windows installation has (a plugin that
#    imports anything else does not load on a clean PC: Windows looks for a
#    plugin's dependencies beside the host program, not beside the plugin);
#  - stripped (no symbol table).
# Usage: bash tools/windows_check_dll.sh PLUGIN.dll
# Prints the exports and imports; exits 1 with one line per fault otherwise.
set -euo pipefail
dll=${1:?usage: windows_check_dll.sh PLUGIN.dll}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
[ -f "$dll" ] || { echo "windows_check_dll: $dll: no such file" >&2; exit 1; }
dump=$("$objdump" -p "$dll") || { echo "windows_check_dll: $objdump cannot read $dll" >&2; exit 1; }

# Windows system DLLs the plugin may import. A name is compared without case,
# as the Windows loader does.
allowed="kernel32.dll msvcrt.dll opengl32.dll user32.dll gdi32.dll"

faults=()
grep -q "^Magic.*20b" <<<"$dump" || faults+=("not a 64-bit (PE32+) image")

# The export table: the lines after "[Ordinal/Name Pointer] Table" up to the next blank line.
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && NF==0 {on=0} on {print $NF}' <<<"$dump" |
    sort | tr '\n' ' ')
[ "$exports" = "SetLogCallback plugMain " ] ||
    faults+=("exports [${exports% }], expected exactly plugMain and SetLogCallback")

imports=$(sed -n -E 's/^[[:space:]]*DLL Name: (.*)$/\1/p' <<<"$dump" | sort -f | tr '\n' ' ')
[ -n "$imports" ] || faults+=("no import table")
for name in $imports; do
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$name")
    case " $allowed " in
        *" $lower "*) ;;
        *) faults+=("imports $name, which is not a Windows system DLL") ;;
    esac
done

# Stripped: the header says so and no debug section is left.
sections=$("$objdump" -h "$dll")
if ! grep -q "^[[:space:]]*symbols stripped" <<<"$dump" || grep -q " \.debug" <<<"$sections"; then
    faults+=("not stripped (symbol table or debug sections present)")
fi

echo "$dll"
echo "  exports: ${exports% }"
echo "  imports: ${imports% }"
if [ ${#faults[@]} -gt 0 ]; then
    printf 'windows_check_dll: %s: %s\n' "$dll" "${faults[@]}" >&2
    exit 1
fi
echo "  ok: PE32+, two exports, system imports only, stripped"
