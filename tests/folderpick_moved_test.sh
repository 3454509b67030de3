#!/bin/sh
# folderpick.so and the stand-in shell moved together to another folder:
# the plug-in finds the shell beside itself ($ORIGIN), not in the build tree.
#   folderpick_moved_test.sh READELF PLUGHOST FOLDERPICK SHELLSIM
set -u
readelf=$1
plughost=$2
folderpick=$3
shellsim=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { failed=$((failed + 1)); echo "FAILED: $1"; }

runpath=$(LC_ALL=C "$readelf" -dW "$folderpick" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
[ "$runpath" = '$ORIGIN' ] || fail "RUNPATH is [$runpath], expected [\$ORIGIN]"

mkdir "$work/moved"
cp "$folderpick" "$shellsim" "$work/moved/"
out=$(printf 'cancel\n' | LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" \
    "$plughost" "$work/moved/folderpick.so" -e 'Print SelectFolder' 2>"$work/err")
status=$?
[ "$status" -eq 0 ] || { fail "plughost ended with status $status"; cat "$work/err"; }
# The stand-in dialog prompts on the same output; the printed value ends it.
[ "${out##* }" = "Nil" ] || fail "SelectFolder cancelled printed [$out], expected it to end in Nil"
loaded=$(cat "$work"/ld.* 2>/dev/null | sed -n 's/.*calling init: \(.*libshellsim\.so\)$/\1/p')
[ "$loaded" = "$work/moved/libshellsim.so" ] ||
    fail "the shell loaded is [$loaded], expected the one beside the moved plug-in"

[ "$failed" -eq 0 ] && echo "the moved plug-in loads the shell beside it"
exit "$failed"
