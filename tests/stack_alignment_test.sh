#!/bin/sh
# The host on 32-bit Windows keeps only 4-byte stack alignment at a call.
# A function of the images that reads or writes the stack with an SSE
# instruction needing 16-byte alignment (movaps, movdqa, an SSE operation
# with a memory operand, ...) must run on an aligned stack: it realigns its
# own frame (and $-16,%esp), or every call of it comes from functions that
# do (the compiler's own calls of a local function keep the alignment; a
# tail jump keeps the caller's incoming stack). A function that nothing in
# the image calls directly is called from outside or through a pointer and
# must realign itself. Routines the CPU of the test machine never dispatches
# to are checked too.
#   stack_alignment_test.sh OBJDUMP IMAGE...
# Prints a line "UNALIGNED image: function: instruction" for each that may
# run on a misaligned stack, and fails then.
set -u
objdump=$1
shift
failures=0
for image in "$@"; do
    "$objdump" -d --no-show-raw-insn "$image" | awk -v image="$image" '
        /^[0-9a-f]+ <.*>:$/ { name = $2; names[name] = 1; next }
        name == "" { next }
        /and +\$0xff+[ef]0,%esp/ { realigned[name] = 1 }
        ($2 == "call" || $2 == "jmp") && $4 ~ /^<[^+]*>$/ {
            target = $4 ":"
            if (target != name) { edges[++edgeCount] = name; targets[edgeCount] = target; kinds[edgeCount] = $2 }
        }
        /%[xy]mm/ && /\((%esp|%ebp)/ {
            op = $2
            if (op ~ /^v?(movdqu|movups|movupd|movq|movd|movss|movsd|movlps|movhps|movlpd|movhpd|lddqu)$/) next
            if (op ~ /^v/ && op !~ /^v(movdqa|movaps|movapd|movntdq|movntps)$/) next
            if (!(name in first)) { line = $0; sub(/^[ \t]*[0-9a-f]+:[ \t]*/, "", line); first[name] = line }
        }
        END {
            # entered[f]: f is entered on an aligned stack, as its callers keep it.
            for (f in names) { callers[f] = 0; entered[f] = 0 }
            for (e = 1; e <= edgeCount; e++) callers[targets[e]]++
            for (changed = 1; changed;) {
                changed = 0
                for (f in names) {
                    if (entered[f] || callers[f] == 0) continue
                    all = 1
                    for (e = 1; e <= edgeCount && all; e++) {
                        if (targets[e] != f) continue
                        c = edges[e]
                        if (!(entered[c] || (kinds[e] == "call" && (c in realigned)))) all = 0
                    }
                    if (all) { entered[f] = 1; changed = 1 }
                }
            }
            for (f in first) {
                if ((f in realigned) || entered[f]) continue
                printf "UNALIGNED %s: %s %s\n", image, f, first[f]
                bad++
            }
            exit bad > 0
        }' || failures=$((failures + 1))
done
echo "stack alignment: $failures of $# images may run SSE code on a misaligned stack"
[ "$failures" -eq 0 ]
