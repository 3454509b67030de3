#!/bin/sh
# Reads the export and import tables of a built plug-in and fails on anything
# but the one entry point and the libraries it is allowed to need.
#
#   plugin_exports_test.sh OBJDUMP NM PLUGIN ALLOWED_LIBRARY...
#
# The plug-in must export exactly VESKPluginMain, undecorated (no leading
# underscore, no @n of stdcall), and nothing by ordinal alone; every library it
# needs at run time must be one of ALLOWED_LIBRARY (DLL names compared without
# regard to case, as Windows does).
# PE plug-ins are read from objdump -p: the export address and name tables and
# the "DLL Name" entries. ELF plug-ins from nm -D --defined-only (the dynamic
# symbols they define) and objdump -p (the NEEDED entries).
set -u

objdump=$1
nm=$2
file=$3
shift 3
allowed=$(printf '%s\n' "$@")
name=$(basename "$file")

failures=0
checks=0

pass() { checks=$((checks + 1)); echo "ok         $name: $1"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "UNEXPECTED $name: $1"; }

check_exports() {
    exports=$1
    address_entries=$2
    found=no
    for symbol in $exports; do
        if [ "$symbol" = VESKPluginMain ]; then
            found=yes
            pass "export VESKPluginMain"
        else
            fail "export $symbol"
        fi
    done
    [ "$found" = yes ] || fail "no export VESKPluginMain"
    if [ "$address_entries" -gt 1 ]; then
        fail "$address_entries entries in the export address table"
    fi
}

check_imports() {
    for library in $1; do
        if echo "$allowed" | grep -Fqix -- "$library"; then
            pass "import $library"
        else
            fail "import $library"
        fi
    done
}

if [ ! -f "$file" ]; then
    fail "plug-in not built"
else
    header=$(LC_ALL=C "$objdump" -p "$file") || fail "$objdump cannot read it"
    magic=$(head -c 4 "$file" | od -An -c | tr -d ' ')
    case "$magic" in
        MZ*)
            exports=$(echo "$header" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p')
            address_entries=$(echo "$header" | sed -n '/^Export Address Table -- /,/^$/p' | grep -c '^[[:space:]]*\[ *[0-9]*\]')
            imports=$(echo "$header" | sed -n 's/^[[:space:]]*DLL Name: //p')
            ;;
        177ELF)
            exports=$(LC_ALL=C "$nm" -D --defined-only "$file" | awk '{ print $NF }')
            address_entries=0
            imports=$(echo "$header" | awk '$1 == "NEEDED" { print $2 }')
            ;;
        *)
            exports=""
            address_entries=0
            imports=""
            fail "neither ELF nor PE"
            ;;
    esac
    check_exports "$exports" "$address_entries"
    check_imports "$imports"
fi

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
