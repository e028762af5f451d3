#!/usr/bin/env bash
# Tests tools/windows_check_dll.sh: small fixture DLLs with one fault each
# must fail it (a non-system import, here the glew32.dll the plugin once
# needed; a third export; a symbol table left in), a sound one must pass, and
# so must the real plugin DLL.
# Usage: bash tools/windows_check_dll_test.sh WORK_DIR PLUGIN.dll
set -euo pipefail
work=$1 plugin=$2
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=x86_64-w64-mingw32
check="$root/tools/windows_check_dll.sh"
rm -rf "$work" && mkdir -p "$work"
cd "$work"

cat >fixture.c <<'C'
__declspec(dllexport) unsigned plugMain(unsigned code, void* input, unsigned instance) {
    (void)input; (void)instance;
#ifdef USE_GLEW
    extern unsigned __stdcall glewInit(void);
    if (code == 12345) return glewInit();
#endif
    return code;
}
__declspec(dllexport) void SetLogCallback(void* callback) { (void)callback; }
#ifdef EXTRA_EXPORT
__declspec(dllexport) int extraExport(void) { return 1; }
#endif
C
printf 'LIBRARY glew32.dll\nEXPORTS\n    glewInit\n' >glew32.def
"$prefix-dlltool" --input-def glew32.def --dllname glew32.dll --output-lib libglew32.dll.a

cc() { "$prefix-gcc" -shared -O1 "$@"; }
cc -s -o sound.dll fixture.c
cc -s -DUSE_GLEW -o glew_import.dll fixture.c -L. -lglew32
cc -s -DEXTRA_EXPORT -o extra_export.dll fixture.c
cc -g -o unstripped.dll fixture.c

failed=0
# name | expected result | text the failure must name
while IFS='|' read -r dll expect reason; do
    if out=$(bash "$check" "$dll" 2>&1); then result=pass; else result=fail; fi
    if [ "$result" != "$expect" ]; then
        echo "FAILED: $dll: check gave $result, expected $expect"
        echo "$out" | sed 's/^/    /'
        failed=1
    elif [ -n "$reason" ] && ! grep -q "$reason" <<<"$out"; then
        echo "FAILED: $dll: the check failed without naming '$reason'"
        echo "$out" | sed 's/^/    /'
        failed=1
    else
        echo "ok: $dll -> $result${reason:+ ($reason)}"
    fi
done <<EOF_CASES
sound.dll|pass|
glew_import.dll|fail|imports glew32.dll, which is not a Windows system DLL
extra_export.dll|fail|exports \[SetLogCallback extraExport plugMain\]
unstripped.dll|fail|not stripped
$plugin|pass|
EOF_CASES
exit "$failed"
