#!/bin/sh
# Every declaration that the plug-ins register appears in the reference
# manual exactly once, and nothing else there claims to be one.
#   docs_declarations_test.sh REFERENCE PLUGIN... -- PLUGHOST...
# The registry is read from "plughost --list PLUGIN". In the manual a
# declaration is a line of a fenced block whose info string is
# "declaration OWNER", where OWNER is the plug-in for global functions and
# the class name for class methods and properties; a property is written
# "Name as Type". Both sides become lines "OWNER: DECLARATION", compared as
# sorted lists.
set -eu

reference=$1
shift
plugins=""
while [ "$1" != "--" ]; do
    plugins="$plugins $1"
    shift
done
shift

registered=$(mktemp)
documented=$(mktemp)
trap 'rm -f "$registered" "$documented"' EXIT

for plugin in $plugins; do
    "$@" --list "$plugin" | tr -d '\r' | awk -v plugin="$plugin" '
        /^global methods$/ { owner = plugin; next }
        /^class extension / { owner = $3; next }
        /^class / { owner = $2; next }
        /^  / {
            entry = substr($0, 3)
            sub(/ \((assignable|read-only)\)$/, "", entry)
            if (owner != plugin) {
                if (entry !~ /^(method|property) /) { print "unexpected registry line: " $0 > "/dev/stderr"; exit 1 }
                sub(/^(method|property) /, "", entry)
            }
            print owner ": " entry
        }
    '
done | LC_ALL=C sort >"$registered"

awk '
    /^```/ {
        if (inblock) { inblock = 0; next }
        split(substr($0, 4), words, " ")
        inblock = 1
        owner = words[1] == "declaration" ? words[2] : ""
        if (words[1] == "declaration" && owner == "") { print FILENAME ":" NR ": declaration block without owner" > "/dev/stderr"; exit 1 }
        next
    }
    inblock && owner != "" && $0 != "" { print owner ": " $0 }
' "$reference" | LC_ALL=C sort >"$documented"

if [ ! -s "$registered" ]; then
    echo "the registry lists nothing"
    exit 1
fi
if ! cmp -s "$registered" "$documented"; then
    echo "registered declarations (-) and those in $reference (+) differ:"
    diff "$registered" "$documented" | sed -n 's/^</-/p; s/^>/+/p'
    exit 1
fi
echo "$(wc -l <"$registered") declarations, each documented once"
