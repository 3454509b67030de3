#!/bin/sh
# plughost against Python 3 on the same work, whole processes timed by
# hyperfine: a script of 1,000,000 InByte statements, a For loop of
# 1,000,000 InByte calls, and Python looping over the same number of
# bytes.find calls on the same bytes (each Python 3 found: the one on PATH
# and the system's). Writes hyperfine's Markdown table to OUTPUT.
#   script_speed.sh PLUGHOST PLUGIN OUTPUT
set -eu
plughost=$1
plugin=$2
output=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PYTHON'
import sys
work = sys.argv[1]
head = 'Dim s As String = "hello, world, hello"\nDim n As Integer\n'
with open(work + "/lines.bas", "w") as f:
    f.write(head + "n = InByte(1, -1, s, 119)\n" * 1000000)
with open(work + "/loop.bas", "w") as f:
    f.write(head + "For i As Integer = 1 To 1000000\n  n = InByte(1, -1, s, 119)\nNext\n")
with open(work + "/loop.py", "w") as f:
    f.write('s = b"hello, world, hello"\nfor i in range(1000000):\n    n = s.find(b"w", 0)\n')
PYTHON

set -- "$plughost $plugin $work/lines.bas" "$plughost $plugin $work/loop.bas"
# Each interpreter is timed by its own path, not through a wrapper on PATH
# (a version manager's shim) that starts it.
for python in "$(python3 -c 'import sys; print(sys.executable)')" /usr/bin/python3; do
    case " $* " in *" $python $work/loop.py "*) continue ;; esac
    [ -x "$python" ] && set -- "$@" "$python $work/loop.py"
done
hyperfine -N --warmup 1 --runs 10 --export-markdown "$output" "$@" >/dev/null
sed -i "s|$work/||g" "$output"
