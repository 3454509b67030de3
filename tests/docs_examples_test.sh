#!/bin/sh
# Runs every code block of the manuals as a test and compares what it prints
# with what the manual shows.
#   docs_examples_test.sh WORKDIR PLUGINS DOC... -- PLUGHOST...
# A block's info string says what it is:
#   basic [PLUGIN...]  a program, run as script.bas with the plug-ins named
#                      (charset when none are) and --strict
#   sh                 POSIX shell commands that call plughost
#   cmd, powershell    command lines as typed in cmd.exe or PowerShell: each
#                      is split into arguments as the Windows C runtime
#                      splits them (double quotes group, "" inside them is a
#                      quote), then plughost runs with them
#   declaration ...    a declaration, checked by docs_declarations_test
# The next fenced block, with only blank lines between, is its "output":
# what it prints on standard output; an "error" block may follow it with
# what it prints on standard error, and then it must end with status 1, or
# else with 0 and nothing on standard error. Any other block is an error of
# the manual. PLUGINS lists the plug-ins that may be loaded here, separated
# by commas; an example that needs another is reported as skipped. Each
# example has a folder of its own that holds a copy of examples/words.txt;
# a program runs from the root folder, the commands from that folder, with
# nothing to read on standard input.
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

# Writes NAME.code, NAME.kind, NAME.out, NAME.plugins and maybe NAME.err for
# each example, and one line "NAME FILE:LINE" per example to the index; a
# malformed manual stops here.
for doc in $docs; do
    awk -v dir="$workdir" -v doc="$doc" -v base="$(basename "$doc" .md)" '
        function fail(message) { print doc ":" NR ": " message > "/dev/stderr"; failed = 1; exit 1 }
        function start(kind) {
            if (state == "await") fail("example of line " line " has no output block")
            count++
            name = base "_" count
            line = NR
            print kind > (dir "/" name ".kind")
            printf "" > (dir "/" name ".code")
            printf "" > (dir "/" name ".out")
            print name, doc ":" line >> (dir "/index")
            state = "code"
        }
        /^```/ {
            if (state == "code") { state = "await"; next }
            if (state == "output") { state = "outputted"; next }
            if (state == "error" || state == "other") { state = ""; next }
            info = substr($0, 4)
            split(info, words, " ")
            if (words[1] == "basic") {
                start("basic")
                plugins = ""
                for (i = 2; i in words; i++) plugins = plugins (plugins == "" ? "" : " ") words[i]
                if (plugins == "") plugins = "charset"
                print plugins > (dir "/" name ".plugins")
                next
            }
            if (words[1] == "sh" || words[1] == "cmd" || words[1] == "powershell") {
                start(words[1])
                print "charset" > (dir "/" name ".plugins")
                next
            }
            if (words[1] == "output") {
                if (state != "await") fail("output block without an example before it")
                state = "output"
                next
            }
            if (words[1] == "error") {
                if (state != "outputted") fail("error block without an example and its output before it")
                printf "" > (dir "/" name ".err")
                state = "error"
                next
            }
            if (state == "await") fail("example of line " line " has no output block")
            if (words[1] != "declaration") fail("a code block that is no example: \"" info "\"")
            state = "other"
            next
        }
        state == "code" { print > (dir "/" name ".code"); next }
        state == "output" { print > (dir "/" name ".out"); next }
        state == "error" { print > (dir "/" name ".err"); next }
        state == "await" && $0 != "" { fail("example of line " line " has no output block") }
        state == "outputted" && $0 != "" { state = "" }
        END {
            if (failed) exit 1
            if (state == "await" || state == "code") fail("example of line " line " has no output block")
            if (count == 0) fail("no examples")
        }
    ' "$doc"
done

# The plughost of the command line, as a command that the shell examples
# call by its name.
mkdir "$workdir/bin"
{
    printf '#!/bin/sh\nexec'
    for word in "$@"; do printf " '%s'" "$(printf '%s' "$word" | sed "s/'/'\\\\''/g")"; done
    printf ' "$@"\n'
} >"$workdir/bin/plughost"
chmod +x "$workdir/bin/plughost"
words=$(dirname "$0")/../examples/words.txt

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
    folder="$workdir/$name.run"
    mkdir "$folder"
    cp "$words" "$folder/words.txt"
    kind=$(cat "$workdir/$name.kind")
    case "$kind" in
        basic)
            cp "$workdir/$name.code" "$folder/script.bas"
            set -- plughost --strict $plugins "$folder/script.bas" ;;
        sh) set -- sh "$workdir/$name.code" ;;
        *) set -- python3 -c '
import subprocess, sys
for line in open(sys.argv[1]):
    words, word, quoted, i = [], None, False, 0
    while i < len(line.rstrip("\n")):
        c = line[i]
        if c == "\"" and quoted and line[i + 1:i + 2] == "\"":
            word, i = (word or "") + "\"", i + 1
        elif c == "\"":
            quoted, word = not quoted, word or ""
        elif c in " \t" and not quoted:
            if word is not None: words.append(word)
            word = None
        else:
            word = (word or "") + c
        i += 1
    if word is not None: words.append(word)
    if words and subprocess.call(["plughost"] + words[1:]) != 0: sys.exit(1)
' "$workdir/$name.code" ;;
    esac
    # A program runs from the root folder, so that the folder dialog's
    # examples start there; its messages name it script.bas.
    [ "$kind" = basic ] && from=/ || from=$folder
    if (cd "$from" && PATH="$workdir/bin:$PATH" "$@" </dev/null >"$workdir/$name.printed" 2>"$workdir/$name.errors"); then
        status=0
    else
        status=$?
    fi
    tr -d '\r' <"$workdir/$name.printed" >"$workdir/$name.got"
    tr -d '\r' <"$workdir/$name.errors" | awk -v folder="$folder/" '{
        while ((at = index($0, folder)) > 0) $0 = substr($0, 1, at - 1) substr($0, at + length(folder))
        print
    }' >"$workdir/$name.said"
    if [ -f "$workdir/$name.err" ]; then
        expected_status=1
    else
        expected_status=0
        : >"$workdir/$name.err"
    fi
    if [ "$status" -eq "$expected_status" ] && cmp -s "$workdir/$name.err" "$workdir/$name.said" &&
        cmp -s "$workdir/$name.out" "$workdir/$name.got"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $where (status $status)"
        diff -u "$workdir/$name.err" "$workdir/$name.said" | sed 's/^/    /' || true
        diff -u "$workdir/$name.out" "$workdir/$name.got" | sed 's/^/    /' || true
        failed=$((failed + 1))
    fi
done <"$workdir/index"

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
