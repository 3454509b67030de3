#!/bin/sh
# Fails when plug-in code includes a header from a higher floor, or from a
# folder of the same floor other than its own.
#
#   floors_test.sh ROOT
#
# The floors, from the bottom: host/ and shell/ (the boundaries to the host
# and the shell), search/, faststring/ and memoryblock/, strfuncs/, and the
# plug-ins charset/ and folderpick/. A file may include headers of its own
# folder and of lower floors only; plug-in code includes nothing else of the
# repository.
set -u

root=$1

floor() {
    case $1 in
    host | shell) echo 0 ;;
    search) echo 1 ;;
    faststring | memoryblock) echo 2 ;;
    strfuncs) echo 3 ;;
    charset | folderpick) echo 4 ;;
    *) echo none ;;
    esac
}

faults=0
files=0
for folder in host shell search faststring memoryblock strfuncs charset folderpick; do
    [ -d "$root/$folder" ] || continue
    own=$(floor "$folder")
    for file in "$root/$folder"/*.h "$root/$folder"/*.cpp; do
        [ -f "$file" ] || continue
        files=$((files + 1))
        for included in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
            target=${included%%/*}
            [ "$target" = "$folder" ] && continue
            other=$(floor "$target")
            if [ "$other" = none ]; then
                fault=OUTSIDE
            elif [ "$other" -gt "$own" ]; then
                fault=UPWARD
            elif [ "$other" -eq "$own" ]; then
                fault=SIDEWAYS
            else
                continue
            fi
            faults=$((faults + 1))
            echo "$fault $folder/${file##*/}: includes $included"
        done
    done
done
echo "$files files, $faults includes out of place"
[ "$files" -gt 0 ] && [ "$faults" -eq 0 ]
