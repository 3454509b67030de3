#!/bin/sh
# plughost as a program: exit statuses, standard input in a pipe, -e,
# scripts, --strict, --list and the messages of each failure.
#   plughost_cli_test.sh PLUGHOST PROBE_PLUGIN VERSION
set -u
plughost=$1
probe=$2
version=$3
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

# check_fed NAME STATUS STDOUT STDERR_FRAGMENT PRODUCER ARGUMENT...: as check,
# with standard input the output of the shell command PRODUCER.
check_fed() {
    name=$1 status=$2 out=$3 fragment=$4 producer=$5
    shift 5
    sh -c "$producer" | "$plughost" "$@" >"$work/out" 2>"$work/err"
    got=$?
    ok=yes
    [ "$got" -eq "$status" ] || ok=no
    [ "$(cat "$work/out")" = "$out" ] || ok=no
    grep -qF -- "$fragment" "$work/err" || ok=no
    if [ "$ok" = yes ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name: status $got (expected $status)"
        echo "--- stdout:"; head -c 2000 "$work/out"
        echo "--- stderr:"; head -c 2000 "$work/err"
    fi
}

printf 'Print 1\n\nPrint AddIntegers(1)\nPrint 3\n' >"$work/broken.bas"
printf '\177ELF and more' >"$work/fake.so"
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
printf 'Print Twice(4)\nFunction Twice(n As Integer) As Integer\n  Return n * 2\nEnd Function\n' >"$work/later.bas"
check "a Function is callable above its definition" 0 "8" "" "" "$probe" "$work/later.bas"
check "a script in a pipe is read whole" 0 "8" "" "$(cat "$work/later.bas")" "$probe" /dev/stdin
# A mapped script that fills its last page to the end: nothing is read past it.
{ printf 'Print 3\n'; head -c 4088 /dev/zero | tr '\0' ' '; } >"$work/page.bas"
check "a script that ends with its page" 0 "3" "" "" "$probe" "$work/page.bas"
check "a directory is no script" 1 "" "cannot read the script $work: it is a directory" "" "$probe" "$work"
check "a library that is no plug-in says so" 1 "" "$work/fake.so is not a plug-in" "" "$work/fake.so" -e 'Print 1'
check "the same plug-in twice is refused" 2 "" "is given twice" "" "$probe" "$probe" -e 'Print 1'
check "a decimal beyond a Double is an error, as an Integer beyond 32 bits is" 1 "" \
    "-e:1: error: number 1e400 does not fit in a Double" "" "$probe" -e 'Print 1e400'
check "raw bytes in a message are shown as Print shows them" 1 "" 'unexpected character "\x01"' "" \
    "$probe" -e "$(printf 'Print \001')"
check "an expression nested too deeply" 1 "" "-e:1: error: expression nested too deeply" "" \
    "$probe" -e "Print $(printf '(%.0s' $(seq 1 300))1$(printf ')%.0s' $(seq 1 300))"
check "a chain of 10000 operators is no nesting" 0 "10001" "" "" \
    "$probe" -e "Print 1$(printf '+1%.0s' $(seq 1 10000))"
check "a syntax error is reported before anything runs" 1 "" "-e:2: error: expected a value" "" \
    "$probe" -e 'Print "ran first"' 'n = (1 +' 'Print "after"'
printf '\357\273\277Print "after the mark"\n' >"$work/marked.bas"
check "a script saved with a byte-order mark runs" 0 "after the mark" "" "" "$probe" "$work/marked.bas"
check "recursion too deep" 1 "" "-e:2: error: recursion too deep" "" \
    "$probe" -e 'Sub Again()' '  Again' 'End Sub' 'Again'
check "a block typed in a pipe runs when it closes" 0 "$(printf '1\n2')" "" \
    "$(printf 'For i = 1 To 2\nPrint i\nNext\n')" "$probe"
check "input that ends inside a block fails" 1 "" "stdin:1: error: expected Next to close the For" \
    "$(printf 'For i = 1 To 2\nPrint i\n')" "$probe"
check "--version" 0 "plughost $version" "" "" --version

# A view that outlives its string: the text stays readable, a warning names
# both, and --strict fails the run. A view that goes with its string at the
# end of one statement is no fault.
check "a view that outlives its string is warned of" 0 "97" "warning: a view outlived its string: the host frees this text under the view" "" \
    "$probe" -e 'Dim v As MemoryBlock = ViewOf(Concat("a", "bc"))' 'Print v.FirstByte()'
check "the warning names the string and the view" 0 "97" "made by VESKBuildString went while MemoryBlock view" "" \
    "$probe" -e 'Dim v As MemoryBlock = ViewOf(Concat("a", "bc"))' 'Print v.FirstByte()'
check "--strict fails on a view that outlived its string" 1 "97" "a view outlived its string" "" \
    --strict "$probe" -e 'Dim v As MemoryBlock = ViewOf(Concat("a", "bc"))' 'Print v.FirstByte()'
check "a view that goes with its string is no fault" 0 "97" "" "" \
    --strict "$probe" -e 'Print ViewOf(Concat("a", "bc")).FirstByte()'

# Input without end or bound: each is an error with status 1 that names the
# limit, never an abort, and never taken for the end of the input.
truncate -s 1G "$work/sparse.bas"
truncate -s 300M "$work/nul.bas"
head -c 2097152 /dev/zero >"$work/longline.bas"
{ printf 'Print 1\nPrint "'; head -c 2000000 /dev/zero | tr '\0' a; printf '"\n'; } >"$work/longtext.bas"
too_large="it is longer than 64 MiB, the most a script may have"
too_long="the line is longer than 1048576 bytes, the most a line may have"
check "a device without end as the script" 1 "" "cannot read the script /dev/zero: $too_large" "" "$probe" /dev/zero
check "random bytes without end as the script" 1 "" "cannot read the script /dev/urandom: $too_large" "" \
    "$probe" /dev/urandom
check "a sparse file of 1 GiB" 1 "" "cannot read the script $work/sparse.bas: $too_large" "" "$probe" "$work/sparse.bas"
check "300 MiB of NUL bytes" 1 "" "cannot read the script $work/nul.bas: $too_large" "" "$probe" "$work/nul.bas"
check "a script line of 2 MiB of NUL bytes" 1 "" "longline.bas:1: error: $too_long" "" "$probe" "$work/longline.bas"
# A comment of exactly the longest line, and one byte more on the next line.
{ printf 'Print 1\n'; printf "'"; head -c 1048575 /dev/zero | tr '\0' c; printf '\nPrint 2\n'; } >"$work/longest.bas"
{ printf 'Print 1\n'; printf "'"; head -c 1048576 /dev/zero | tr '\0' c; printf '\nPrint 2\n'; } >"$work/past.bas"
{ printf 'Print 1\n'; printf "'"; head -c 1048576 /dev/zero | tr '\0' c; } >"$work/pastlast.bas"
check "a line of exactly the longest length" 0 "$(printf '1\n2')" "" "" "$probe" "$work/longest.bas"
check "one byte past the longest line" 1 "" "past.bas:2: error: $too_long" "" "$probe" "$work/past.bas"
check "one byte past, on the last line without its line feed" 1 "" "pastlast.bas:2: error: $too_long" "" \
    "$probe" "$work/pastlast.bas"
check "a long line is quoted in part" 1 "" "$(printf '    \\x00\\x00')" "" "$probe" "$work/longline.bas"
check "a long line of text is quoted in part, with an ellipsis" 1 "" \
    "$(printf '    Print "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\342\200\246')" "" \
    "$probe" "$work/longtext.bas"
if [ "$(wc -c <"$work/err")" -le 200 ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAILED: the message about a long line is $(wc -c <"$work/err") bytes long"; fi
check_fed "a pipe without end as the script" 1 "" "cannot read the script /dev/stdin: $too_large" \
    "yes 'Print 1'" "$probe" /dev/stdin
check_fed "300 MiB of NUL bytes in a pipe" 1 "" "stdin:1: error: $too_long" "head -c 300M /dev/zero" "$probe"
check_fed "a line without end on standard input" 1 "" "stdin:1: error: $too_long" "cat /dev/zero" "$probe"
"$plughost" "$probe" </dev/zero >"$work/out" 2>"$work/err"
if [ $? -eq 1 ] && grep -qF "stdin:1: error: $too_long" "$work/err"; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAILED: standard input from /dev/zero:"; head -c 500 "$work/err"; fi
"$plughost" "$probe" </ >"$work/out" 2>"$work/err"
if [ $? -eq 1 ] && grep -qF "cannot read standard input" "$work/err"; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAILED: a read of standard input that fails is taken for its end"; cat "$work/err"; fi

# A plug-in's name mistyped is said to be one, with the known ones named.
mistyped="charst is neither a known plug-in nor a library: the known plug-ins are charset and folderpick"
check "a mistyped plug-in before a script" 2 "" "$mistyped" "" charst "$work/good.bas"
check "a mistyped plug-in with -e" 2 "" "$mistyped" "" charst -e 'Print 1'
check "a mistyped plug-in after another" 2 "" "$mistyped" "" "$probe" charst "$work/good.bas"
check "two scripts that exist are two scripts" 2 "" "more than one script" "" "$probe" "$work/good.bas" "$work/later.bas"

# NaN and the infinities print alike on every platform.
check "NaN and the infinities" 0 "Infinity -Infinity NaN Infinity" "" "" \
    "$probe" -e 'Dim big As Double = Val("1e400")' 'Print big, -big, big - big, Str(big)'
check "Val reads decimal numbers only" 0 "0 0 0 -1500 12" "" "" \
    "$probe" -e 'Print Val("nan"), Val("inf"), Val("0x10"), Val(" -1.5e3x"), Val("12abc")'

# The prompt says how to leave it; Ctrl-D leaves it, Ctrl-C ends with a
# status that is not 0. A terminal of its own, through Python's pty.
prompt() {
    python3 - "$plughost" "$probe" "$@" <<'PYTHON'
import os, pty, select, sys, time
plughost, probe, keys = sys.argv[1], sys.argv[2], sys.argv[3:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(plughost, [plughost, probe])
seen = b""
def read(seconds):
    global seen
    end = time.time() + seconds
    while time.time() < end:
        if select.select([fd], [], [], 0.05)[0]:
            try:
                data = os.read(fd, 4096)
            except OSError:
                return
            if not data:
                return
            seen += data
for key in keys:
    read(0.5)
    os.write(fd, key.encode().decode("unicode_escape").encode("latin-1"))
read(2)
_, status = os.waitpid(pid, 0)
sys.stdout.write(seen.decode("latin-1").replace("\r", ""))
sys.exit(0 if os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0 else 1)
PYTHON
}
prompt 'Print 1\r' '\x04' >"$work/out"
if [ $? -eq 0 ] && grep -qF "Ctrl-D ends" "$work/out" && grep -qx "1" "$work/out"; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAILED: the prompt does not say how to leave it, or Ctrl-D does not:"; cat "$work/out"; fi
if prompt 'Print 1\r' '\x03' >"$work/out"; then
    failed=$((failed + 1)); echo "FAILED: Ctrl-C at the prompt ends with status 0:"; cat "$work/out"
else passed=$((passed + 1)); fi
"$plughost" --help | grep -q "Exit status: 0" && passed=$((passed + 1)) || { failed=$((failed + 1)); echo "FAILED: --help lacks the exit statuses"; }
if "$plughost" "$probe" -e 'Print 1' >/dev/full 2>"$work/err"; then
    failed=$((failed + 1)); echo "FAILED: a write error on the output gives status 0"
elif grep -qF "cannot write the output" "$work/err"; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAILED: a write error on the output is not reported"; cat "$work/err"; fi
printf 'For i = 1 To 100000\nPrint "a line of output"\nNext\nPrint "not reached"\n' >"$work/many.bas"
if "$plughost" "$probe" "$work/many.bas" >/dev/full 2>"$work/err"; then
    failed=$((failed + 1)); echo "FAILED: printing into a full device gives status 0"
elif grep -qF "many.bas:2: error: cannot write the output" "$work/err"; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAILED: a write error does not stop the script at its Print"; cat "$work/err"; fi
"$plughost" --list Scaled "$probe" >"$work/narrow"
if grep -qF "  method Scaled(factor as Integer) as Integer (assignable)" "$work/narrow" &&
    ! grep -qF "AddIntegers" "$work/narrow" && ! grep -qF "property Value" "$work/narrow"; then
    passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: --list Scaled lists:"; cat "$work/narrow"; fi
"$plughost" --list "$probe" >"$work/list"
for line in "interface version 5" "global methods" "  AddIntegers(a as Integer, b as integer) as Integer" \
    "class extension MemoryBlock" "  method FirstByte() as Integer" "class Probe (8 bytes of data)" \
    "  method Scaled(factor as Integer) as Integer (assignable)" "  property Value as Integer"; do
    if grep -qxF -- "$line" "$work/list"; then passed=$((passed + 1)); else
        failed=$((failed + 1)); echo "FAILED: --list lacks the line: $line"; fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
