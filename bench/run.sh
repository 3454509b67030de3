#!/bin/sh
# Runs every benchmark of the linux-i386 build and the timing program on both
# targets (natively, and the Windows build under Wine), then writes the
# summary of ratios to build/linux-i386/bench/summary.md and draws it as
# charts (PNG files beside it); the JSON and text output stays beside it in
# results/. A program that fails (a wrong result,
# a crash) is named with its exit status and the others still run; the
# summary is still made where their output can be read, and the script then
# fails.
#   BENCH_MIN_TIME  seconds each row runs at least (default 0.2)
#   TIMING_RUNS     runs of the timing program on each target (default 3)
#   BASELINE        another linux-i386 build tree (an older commit's): each
#                   of its benchmark programs runs too, just before ours, and
#                   the summary sets the rows of the same names side by side
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
linux=$root/build/linux-i386
windows=$root/build/windows-i686
results=$linux/bench/results
min_time=${BENCH_MIN_TIME:-0.2}
timing_runs=${TIMING_RUNS:-3}
mkdir -p "$results"

failed=""

# check NAME STATUS: notes a program that failed.
check() {
    if [ "$2" -ne 0 ]; then
        echo "bench: $1 failed with exit status $2" >&2
        failed="$failed $1"
    fi
}

# run NAME COMMAND...: one benchmark program, its rows to results/NAME.json.
run() {
    name=$1
    shift
    echo "bench: $name" >&2
    status=0
    "$@" --benchmark_min_time="$min_time" --benchmark_out="$results/$name.json" \
        --benchmark_out_format=json >/dev/null || status=$?
    check "$name" "$status"
}

# bench NAME PROGRAM [VARIABLE=VALUE...]: ours, rows to results/NAME.json;
# with BASELINE the old build's program of the same name runs just before,
# on the same settings, and the summary sets the two side by side.
compare=""
# (sh has no local variables: run's own are name and status.)
bench() {
    bench_name=$1
    bench_program=$2
    shift 2
    if [ -n "${BASELINE:-}" ] && [ -x "$BASELINE/bench/$bench_program" ]; then
        run "old_$bench_name" env "$@" "$BASELINE/bench/$bench_program"
        compare="$compare --compare old_and_new_$bench_name $results/old_$bench_name.json $results/$bench_name.json"
    fi
    run "$bench_name" env "$@" "$linux/bench/$bench_program"
}
bench primitives primitives_bench
bench calls calls_bench
bench text_search text_search_bench
bench faststring faststring_bench
bench replace_all_fresh replace_all_bench
bench replace_all_reused replace_all_bench REPLACE_BENCH_REUSE=1

# The timing program natively and under Wine, one run after the other, the
# runs of each target in one file; the summary takes each row's best.
wine_run="sh $root/scripts/wine-run.sh $windows/wine-prefix"
$wine_run start
trap '$wine_run stop' EXIT
: >"$results/timing_native.txt"
: >"$results/timing_wine.txt"
run_number=1
while [ "$run_number" -le "$timing_runs" ]; do
    echo "bench: host_timing, run $run_number of $timing_runs" >&2
    status=0
    "$linux/bench/host_timing" "$linux/charset.so" "$root/bench/english.txt" >>"$results/timing_native.txt" ||
        status=$?
    check host_timing "$status"
    echo "bench: host_timing.exe under Wine, run $run_number of $timing_runs" >&2
    status=0
    $wine_run run "$windows/bench/host_timing.exe" "Z:$windows/charset.dll" "Z:$root/bench/english.txt" \
        >>"$results/timing_wine.txt" || status=$?
    check host_timing.exe "$status"
    run_number=$((run_number + 1))
done
$wine_run stop
trap - EXIT

echo "bench: plughost and Python 3" >&2
status=0
sh "$root/bench/script_speed.sh" "$linux/tools/plughost/plughost" "$linux/charset.so" "$results/script_speed.md" ||
    status=$?
check script_speed.sh "$status"

status=0
python3 "$root/bench/summarize.py" \
    --section "Range primitives, direct (primitives_bench)" "$results/primitives.json" \
    --section "Routines as the host calls them (calls_bench)" "$results/calls.json" \
    --section "Words and sets in English text (text_search_bench)" "$results/text_search.json" \
    --section "FastString appends (faststring_bench)" "$results/faststring.json" --implementation-first \
    --section "Replace-all, fresh memory for every result" "$results/replace_all_fresh.json" --implementation-first \
    --section "Replace-all, memory reused (REPLACE_BENCH_REUSE)" "$results/replace_all_reused.json" --implementation-first \
    --timing "$results/timing_native.txt" "$results/timing_wine.txt" \
    $compare >"$linux/bench/summary.md" || status=$?
check summarize.py "$status"
# The charts need matplotlib, which Debian's python3-matplotlib gives the
# system's python3.
chart_python=python3
if [ -x /usr/bin/python3 ]; then chart_python=/usr/bin/python3; fi
status=0
"$chart_python" "$root/bench/charts.py" "$linux/bench" \
    --section primitives "$results/primitives.json" \
    --section calls "$results/calls.json" \
    --section text_search "$results/text_search.json" \
    --section faststring "$results/faststring.json" --implementation-first \
    --section replace_all_fresh "$results/replace_all_fresh.json" --implementation-first \
    --section replace_all_reused "$results/replace_all_reused.json" --implementation-first >/dev/null || status=$?
check charts.py "$status"
if [ -s "$results/script_speed.md" ]; then
    printf '\n## plughost and Python 3, whole processes (script_speed.sh)\n\n' >>"$linux/bench/summary.md"
    cat "$results/script_speed.md" >>"$linux/bench/summary.md"
fi
if [ -n "$failed" ]; then
    echo "bench: failed:$failed" >&2
    exit 1
fi
echo "bench: summary in $linux/bench/summary.md, charts beside it" >&2
