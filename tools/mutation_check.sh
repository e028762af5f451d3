#!/usr/bin/env bash
# Developer aid (not part of CI): applies deliberate breakages to a scratch
# copy of the sources one at a time, builds what the listed tests need, runs
# those tests and prints which breakages no test noticed.
#
#   tools/mutation_check.sh [list] [name-pattern]
#     list          breakage list (default tools/breakages.txt)
#     name-pattern  only breakages whose name matches this grep pattern
#
# Each line of the list is one breakage, fields separated by " | ":
#   name | file | exact text | replacement | test [test ...]
# The exact text must occur exactly once in the file (\n in either text is a
# newline). A test is a test executable of the build, optionally with a
# gtest filter: gl_shaders_main_wrapper:MainWrapper.*  Lines starting with #
# and blank lines are ignored.
#
# Environment: MUTATION_SCRATCH (default /tmp/qel-mutation-$USER) holds the
# copy and its build; it is refreshed from the working tree on every run and
# kept for the next one, so later runs build incrementally (a refreshed file
# whose content changed gets a new time stamp, so whatever an earlier run's
# last breakage left built from it is rebuilt). The tests read their
# standard input from /dev/null. MUTATION_JOBS
# (default 2) build jobs. Output: one line per breakage,
#   caught   <name>  by <failed tests>
#   SURVIVED <name>
#   BROKEN   <name>  (did not apply or did not build)
# and a summary; the exit status is 1 when any breakage survived.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
list=${1:-$root/tools/breakages.txt}
pattern=${2:-}
scratch=${MUTATION_SCRATCH:-/tmp/qel-mutation-${USER:-$(id -un)}}
jobs=${MUTATION_JOBS:-2}
[ -f "$list" ] || { echo "no breakage list: $list" >&2; exit 2; }

# Fresh copy of the sources (not the build trees, not .git), keeping the
# scratch build directory; a second copy stays untouched so that each
# breakage starts from, and is undone to, the sources as they were at start.
rm -rf "$scratch/pristine"
mkdir -p "$scratch/src" "$scratch/pristine"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$scratch/pristine" -xf -
# The working copy is brought to the pristine sources by content: a file that
# differs is rewritten now (a time stamp newer than any object built from it,
# unlike a copy that keeps the original's older time stamp), the others keep
# theirs, and files gone from the sources are removed.
python3 - "$scratch/pristine" "$scratch/src" <<'PY' || exit 2
import filecmp, os, shutil, sys
pristine, src = sys.argv[1], sys.argv[2]
for top, dirs, files in os.walk(pristine):
    rel = os.path.relpath(top, pristine)
    os.makedirs(os.path.join(src, rel), exist_ok=True)
    for f in files:
        a, b = os.path.join(top, f), os.path.join(src, rel, f)
        if os.path.islink(a) or os.path.islink(b):
            if os.path.lexists(b) and (not os.path.islink(a) or not os.path.islink(b) or os.readlink(a) != os.readlink(b)):
                os.remove(b)
            if not os.path.lexists(b):
                shutil.copy2(a, b, follow_symlinks=False)
            continue
        if not os.path.isfile(b) or not filecmp.cmp(a, b, shallow=False):
            if os.path.lexists(b):
                os.remove(b)
            shutil.copyfile(a, b)
            shutil.copymode(a, b)
for top, dirs, files in os.walk(src, topdown=False):
    rel = os.path.relpath(top, src)
    for f in files:
        if not os.path.lexists(os.path.join(pristine, rel, f)):
            os.remove(os.path.join(top, f))
    for d in dirs:
        p = os.path.join(top, d)
        if not os.path.lexists(os.path.join(pristine, rel, d)) and not os.listdir(p):
            os.rmdir(p)
PY
src=$scratch/src
pristine=$scratch/pristine
build=$scratch/build
export CCACHE_BASEDIR=$scratch
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null || exit 2

# Replaces the one occurrence of $2 by $3 in file $1; fails when the text
# occurs zero or several times.
replace_once() {
    python3 - "$1" "$2" "$3" <<'PY'
import sys
path, old, new = sys.argv[1], sys.argv[2].replace("\\n", "\n"), sys.argv[3].replace("\\n", "\n")
text = open(path).read()
n = text.count(old)
if n != 1:
    sys.stderr.write(f"{path}: text found {n} times: {old!r}\n")
    sys.exit(1)
open(path, "w").write(text.replace(old, new))
PY
}

trim() { local s="$1"; s="${s#"${s%%[![:space:]]*}"}"; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

survived=0 caught=0 broken=0
log=$scratch/last_run.log
: >"$log"
while IFS= read -r line || [ -n "$line" ]; do
    [[ -z "${line// }" || "$line" =~ ^[[:space:]]*# ]] && continue
    sep=$'\x1f'
    IFS=$sep read -r f_name f_file f_old f_new f_tests <<<"${line// | /$sep}"
    name=$(trim "$f_name")
    file=$(trim "$f_file")
    tests=$(trim "$f_tests")
    [ -n "$pattern" ] && ! grep -q -- "$pattern" <<<"$name" && continue

    cp "$pristine/$file" "$src/$file"
    if ! replace_once "$src/$file" "$f_old" "$f_new" 2>>"$log"; then
        echo "BROKEN   $name (text not found once in $file)"
        broken=$((broken + 1))
        continue
    fi
    targets=()
    for t in $tests; do targets+=("${t%%:*}"); done
    # Tests that load the plugin library need it rebuilt too.
    if ! nice -n 5 cmake --build "$build" -j "$jobs" --target "${targets[@]}" Qel_Halostrands >>"$log" 2>&1 </dev/null; then
        echo "BROKEN   $name (does not build)"
        broken=$((broken + 1))
        cp "$pristine/$file" "$src/$file"
        continue
    fi
    failed=()
    for t in $tests; do
        exe=${t%%:*}
        filter='*'
        [[ "$t" == *:* ]] && filter=${t#*:}
        out=$(cd "$build/tests" && QEL_REQUIRE_GL=1 timeout 900 "./$exe" --gtest_filter="$filter" 2>&1 </dev/null)
        status=$?
        echo "== $name: $exe --gtest_filter=$filter (exit $status)" >>"$log"
        echo "$out" | grep -E '^\[  FAILED  \]|Failure$' >>"$log"
        if [ $status -ne 0 ]; then
            names=$(echo "$out" | sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_./]*\) (.*/\1/p' | sort -u | tr '\n' ' ')
            failed+=("${names:-$exe (exit $status)}")
        fi
    done
    cp "$pristine/$file" "$src/$file"
    if [ ${#failed[@]} -gt 0 ]; then
        echo "caught   $name  by ${failed[*]}"
        caught=$((caught + 1))
    else
        echo "SURVIVED $name"
        survived=$((survived + 1))
    fi
done <"$list"

echo "-- $caught caught, $survived survived, $broken broken (details: $log)"
[ $survived -eq 0 ]
