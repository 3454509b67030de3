#!/bin/sh
# Static analysis of the plug-ins, hostsim, shellsim and plughost: clang-tidy
# with the checks of .clang-tidy and cppcheck with the suppressions of
# .cppcheck-suppressions, both against the compile database of a build tree
# (made by CMake with CMAKE_EXPORT_COMPILE_COMMANDS). Exits non-zero on any
# finding.
#
#   lint.sh BUILD_DIR JOBS FOLDER...
set -eu
cd "$(dirname "$0")/.."
build=$1
jobs=$2
shift 2
lint=build/lint
mkdir -p "$lint/cppcheck"

# The database narrowed to the checked folders, each file once (a source
# that two targets compile is checked once).
python3 - "$build/compile_commands.json" "$lint/compile_commands.json" "$@" <<'PYTHON'
import json, os, sys
source, target, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
entries, seen = [], set()
for entry in json.load(open(source)):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]))
    if path in seen or not any(path.startswith(folder + "/") for folder in folders):
        continue
    seen.add(path)
    entries.append(entry)
json.dump(entries, open(target, "w"), indent=1)
print("lint: %d files in %s" % (len(entries), " ".join(folders)))
PYTHON

status=0

echo "lint: clang-tidy"
if ! run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p "$lint" -j "$jobs" -quiet > "$lint/clang-tidy.log" 2>&1; then
    status=1
fi
# Without the colours, the per-file command lines and the counts of
# diagnostics suppressed in system headers.
sed -e 's/\x1b\[[0-9;]*m//g' "$lint/clang-tidy.log" |
    grep -Ev '^clang-tidy-14 |^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$' || true

echo "lint: cppcheck"
if ! cppcheck --project="$lint/compile_commands.json" --cppcheck-build-dir="$lint/cppcheck" -j "$jobs" --quiet \
    --enable=warning,style,performance,portability --inline-suppr --suppressions-list=.cppcheck-suppressions \
    --error-exitcode=1 --template='{file}:{line}:{column}: {severity}: {message} [{id}]'; then
    status=1
fi

if [ "$status" -eq 0 ]; then
    echo "lint: no findings"
fi
exit "$status"
