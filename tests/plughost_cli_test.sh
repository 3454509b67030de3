#!/bin/sh
# plughost as a program: exit statuses, standard input in a pipe, -e,
# scripts, --strict, --list and the messages of each failure.
#   plughost_cli_test.sh PLUGHOST PROBE_PLUGIN
set -u
plughost=$1
probe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# check NAME STATUS STDOUT STDERR_FRAGMENT STDIN ARGUMENT...
check() {
    name=$1 status=$2 out=$3 fragment=$4 input=$5
    shift 5
    printf '%s' "$input" | "$plughost" "$@" >"$work/out" 2>"$work/err"
    got=$?
    ok=yes
    [ "$got" -eq "$status" ] || ok=no
    [ "$(cat "$work/out")" = "$out" ] || ok=no
    if [ -n "$fragment" ]; then grep -qF -- "$fragment" "$work/err" || ok=no; else [ ! -s "$work/err" ] || ok=no; fi
    if [ "$ok" = yes ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name: status $got (expected $status)"
        echo "--- stdout:"; cat "$work/out"
        echo "--- stderr:"; cat "$work/err"
    fi
}

printf 'Print 1\n\nPrint AddIntegers(1)\nPrint 3\n' >"$work/broken.bas"
printf 'Dim n As Integer = 41\nIncrement(n)\nPrint n\n' >"$work/good.bas"

check "-e runs each statement" 0 "$(printf '3\nab')" "" "" \
    "$probe" -e 'Print AddIntegers(1, 2)' 'Print Concat("a", "b")'
check "a script runs line by line" 0 "42" "" "" "$probe" "$work/good.bas"
check "a failing script line stops the run" 1 "1" "broken.bas:3: error: wrong number of arguments" "" \
    "$probe" "$work/broken.bas"
check "the failing statement is shown" 1 "1" "    Print AddIntegers(1)" "" "$probe" "$work/broken.bas"
check "-e numbers its statements" 1 "" "-e:2: error: expected a value" "" "$probe" -e 'x = 1' 'Print x +'
check "standard input shows the value of each call" 0 "$(printf '3\n6')" "" \
    "$(printf 'AddIntegers(1, 2)\nn = 5\nIncrement(n)\nn\n')" "$probe"
check "in a pipe the first error stops the run" 1 "1" "stdin:2: error: unknown name nope" \
    "$(printf 'Print 1\nnope\nPrint 2\n')" "$probe"
check "--strict fails on a leak and says what leaked" 1 "" "1 object was not released at the end" "" \
    --strict "$probe" -e 'LeakBlock(4)'
check "without --strict a leak is reported only" 0 "" "made by newMemoryBlock" "" "$probe" -e 'LeakBlock(4)'
check "a plug-in that cannot be loaded" 1 "" "cannot load the plug-in $work/none.so" "" "$work/none.so" -e 'Print 1'
check "a script that cannot be read" 1 "" "cannot read the script $work/missing.bas" "" "$probe" "$work/missing.bas"
check "an unknown option" 2 "" "unknown option --frobnicate" "" --frobnicate "$probe"
check "a script and -e together" 2 "" "either a script or -e" "" "$probe" "$work/good.bas" -e 'Print 1'
"$plughost" --list "$probe" >"$work/list"
for line in "interface version 5" "global methods" "  AddIntegers(a as Integer, b as integer) as Integer" \
    "class extension MemoryBlock" "  method FirstByte() as Integer" "class Probe (8 bytes of data)" \
    "  method Scaled(factor as Integer) as Integer (assignable)" "  property Value as Integer"; do
    if grep -qxF -- "$line" "$work/list"; then passed=$((passed + 1)); else
        failed=$((failed + 1)); echo "FAILED: --list lacks the line: $line"; fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
