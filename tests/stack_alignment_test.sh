#!/bin/sh
# The host on 32-bit Windows keeps only 4-byte stack alignment at a call.
# Every function of the images that reads or writes the stack with an SSE
# instruction needing 16-byte alignment (movaps, movdqa, an SSE operation
# with a memory operand, ...) must realign its own frame (and $-16,%esp).
# A routine the CPU of the test machine never dispatches to is checked too.
#   stack_alignment_test.sh OBJDUMP IMAGE...
# Prints a line "UNALIGNED image: function: instruction" for each that does
# not, and fails then.
set -u
objdump=$1
shift
failures=0
for image in "$@"; do
    "$objdump" -d --no-show-raw-insn "$image" | awk -v image="$image" '
        function finish() {
            if (name != "" && first != "" && !realigned) {
                printf "UNALIGNED %s: %s: %s\n", image, name, first
                bad++
            }
        }
        /^[0-9a-f]+ <.*>:$/ { finish(); name = $2; first = ""; realigned = 0; next }
        /and +\$0xff+[ef]0,%esp/ { realigned = 1 }
        /%[xy]mm/ && /\((%esp|%ebp)/ {
            op = $2
            if (op ~ /^v?(movdqu|movups|movupd|movq|movd|movss|movsd|movlps|movhps|movlpd|movhpd|lddqu)$/) next
            if (op ~ /^v/ && op !~ /^v(movdqa|movaps|movapd|movntdq|movntps)$/) next
            if (first == "") { sub(/^[ \t]*[0-9a-f]+:[ \t]*/, ""); first = $0 }
        }
        END { finish(); exit bad > 0 }' || failures=$((failures + 1))
done
echo "stack alignment: $failures of $# images need an aligned stack without realigning it"
[ "$failures" -eq 0 ]
