#!/bin/sh
# Runs every example of the manuals through plughost and compares what it
# prints with the output the manual shows.
#   docs_examples_test.sh WORKDIR PLUGINS DOC... -- PLUGHOST...
# An example is a fenced block whose info string is "basic", optionally
# followed by the plug-ins it needs (charset when none are named), and the
# next fenced block, with only blank lines between, is its "output".
# PLUGINS lists the plug-ins that may be loaded here, separated by commas;
# an example that needs another is reported as skipped. The examples run
# from the root folder, with nothing to read on standard input.
set -eu

workdir=$1
available=$2
shift 2
docs=""
while [ "$1" != "--" ]; do
    docs="$docs $1"
    shift
done
shift

rm -rf "$workdir"
mkdir -p "$workdir"

# Writes NAME.bas, NAME.out and NAME.plugins for each example, and one line
# "NAME FILE:LINE" per example to the index; a malformed manual stops here.
for doc in $docs; do
    awk -v dir="$workdir" -v doc="$doc" -v base="$(basename "$doc" .md)" '
        function fail(message) { print doc ":" NR ": " message > "/dev/stderr"; failed = 1; exit 1 }
        /^```/ {
            if (state == "basic") { state = "await"; next }
            if (state == "output" || state == "other") { state = ""; next }
            info = substr($0, 4)
            split(info, words, " ")
            if (words[1] == "basic") {
                if (state == "await") fail("example of line " line " has no output block")
                count++
                name = base "_" count
                line = NR
                plugins = ""
                for (i = 2; i in words; i++) plugins = plugins (plugins == "" ? "" : " ") words[i]
                if (plugins == "") plugins = "charset"
                print plugins > (dir "/" name ".plugins")
                printf "" > (dir "/" name ".bas")
                printf "" > (dir "/" name ".out")
                print name, doc ":" line >> (dir "/index")
                state = "basic"
                next
            }
            if (words[1] == "output") {
                if (state != "await") fail("output block without an example before it")
                state = "output"
                next
            }
            if (state == "await") fail("example of line " line " has no output block")
            state = "other"
            next
        }
        state == "basic" { print > (dir "/" name ".bas"); next }
        state == "output" { print > (dir "/" name ".out"); next }
        state == "await" && $0 != "" { fail("example of line " line " has no output block") }
        END {
            if (failed) exit 1
            if (state == "await" || state == "basic") fail("example of line " line " has no output block")
            if (count == 0) fail("no examples")
        }
    ' "$doc"
done

passed=0
failed=0
skipped=0
while read -r name where; do
    plugins=$(cat "$workdir/$name.plugins")
    missing=""
    for plugin in $plugins; do
        case ",$available," in
            *",$plugin,"*) ;;
            *) missing="$missing $plugin" ;;
        esac
    done
    if [ -n "$missing" ]; then
        echo "skipped: $where (needs$missing)"
        skipped=$((skipped + 1))
        continue
    fi
    # shellcheck disable=SC2086
    if (cd / && "$@" --strict $plugins "$workdir/$name.bas" </dev/null >"$workdir/$name.printed" 2>"$workdir/$name.errors"); then
        status=0
    else
        status=$?
    fi
    tr -d '\r' <"$workdir/$name.printed" >"$workdir/$name.got"
    if [ "$status" -eq 0 ] && [ ! -s "$workdir/$name.errors" ] && cmp -s "$workdir/$name.out" "$workdir/$name.got"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $where (status $status)"
        cat "$workdir/$name.errors"
        diff -u "$workdir/$name.out" "$workdir/$name.got" | sed 's/^/    /' || true
        failed=$((failed + 1))
    fi
done <"$workdir/index"

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
