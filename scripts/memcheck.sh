#!/bin/sh
# The GoogleTest suites of a linux-i386 build and the examples, run through
# its plughost, under valgrind's memcheck with a full leak check and the
# suppressions of scripts/charset.supp. A report the file does not suppress,
# a leak, a failing test or an example whose output differs from its .out
# fails the run. The logs land in BUILD/memcheck/.
#
#   sh scripts/memcheck.sh BUILD_DIR [JOBS]
set -u
root=$(cd "$(dirname "$0")/.." && pwd)

# One program under memcheck: NAME.log (valgrind's), NAME.out and NAME.err
# (the program's), and NAME.result: its exit status and seconds; an example
# whose output differs also leaves NAME.differs.
run_one() {
    name=$1 logs=$2
    shift 2
    started=$(date +%s.%N)
    valgrind --tool=memcheck --error-exitcode=97 --leak-check=full \
        --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
        --num-callers=40 --suppressions="$root/scripts/charset.supp" --log-file="$logs/$name.log" \
        "$@" >"$logs/$name.out" 2>"$logs/$name.err" </dev/null
    status=$?
    echo "$status $(echo "$started $(date +%s.%N)" | awk '{ printf "%.1f", $2 - $1 }')" >"$logs/$name.result"
}

if [ "${1:-}" = --one ]; then
    # A line of the job list: NAME KIND PROGRAM-OR-SCRIPT, with the build's
    # folder and the logs' folder before it.
    build=$2 logs=$3 name=$4 kind=$5 target=$6
    if [ "$kind" = suite ]; then
        cd "$build/tests" && run_one "$name" "$logs" "$target"
    else
        cd "$root" && run_one "$name" "$logs" "$build/tools/plughost/plughost" --strict charset "$target"
        # The example's output as CTest compares it: "timing:" lines left out.
        grep -v '^timing:' "$logs/$name.out" | cmp -s - "${target%.bas}.out" && [ ! -s "$logs/$name.err" ] ||
            : >"$logs/$name.differs"
    fi
    exit 0
fi

[ $# -ge 1 ] || { echo "usage: sh scripts/memcheck.sh BUILD_DIR [JOBS]" >&2; exit 2; }
build=$(cd "$1" && pwd) || exit 2
jobs=${2:-2}
logs=$build/memcheck
rm -rf "$logs" && mkdir -p "$logs" || exit 1
command -v valgrind >/dev/null || { echo "memcheck: valgrind is not installed (scripts/setup.sh)" >&2; exit 1; }

# The suites: the tests whose command is one program of BUILD/tests.
ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
folder = sys.argv[1] + "/tests/"
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command", [])
    if len(command) == 1 and command[0].startswith(folder):
        print(test["name"], "suite", command[0])
' "$build" >"$logs/jobs" || exit 1
for script in "$root"/examples/*.bas; do
    example=$(basename "$script" .bas)
    [ -f "$root/examples/$example.out" ] && echo "example_$example example $script" >>"$logs/jobs"
done

started=$(date +%s.%N)
xargs -P "$jobs" -L 1 sh "$0" --one "$build" "$logs" <"$logs/jobs"
seconds=$(echo "$started $(date +%s.%N)" | awk '{ printf "%.0f", $2 - $1 }')

passed=0 failed=0 errors=0 suppressed=0
printf '%-28s %8s %10s %8s  %s\n' program errors suppressed seconds outcome
while read -r name kind target; do
    read -r status time <"$logs/$name.result"
    # valgrind's closing line: "ERROR SUMMARY: N errors from M contexts (suppressed: S from T)".
    summary=$(grep 'ERROR SUMMARY' "$logs/$name.log" | tail -n 1)
    found=$(echo "$summary" | sed -n 's/.*SUMMARY: \([0-9]*\) errors.*/\1/p')
    hidden=$(echo "$summary" | sed -n 's/.*suppressed: \([0-9]*\) from.*/\1/p')
    outcome=passed
    if [ "$status" = 97 ]; then outcome="memcheck reports: $logs/$name.log"
    elif [ "$status" != 0 ]; then outcome="exit status $status: $logs/$name.out"
    elif [ -e "$logs/$name.differs" ]; then outcome="output differs from examples/${name#example_}.out: $logs/$name.out"
    fi
    [ -n "$found" ] || outcome="no valgrind summary: $logs/$name.log"
    errors=$((errors + ${found:-0})) suppressed=$((suppressed + ${hidden:-0}))
    if [ "$outcome" = passed ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    printf '%-28s %8s %10s %8s  %s\n' "$name" "${found:--}" "${hidden:--}" "$time" "$outcome"
done <"$logs/jobs"
echo "memcheck: $((passed + failed)) programs in ${seconds} s with $jobs jobs, $errors errors reported," \
    "$suppressed aligned reads suppressed"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
