#!/bin/sh
# Reads the export and import tables of a built plug-in and fails on anything
# but the one entry point and the libraries it is allowed to need, or on code
# of ours that the loader would run before the entry point.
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
#
# Code run at load time: every entry of the ELF .init_array and .ctors, and of
# the PE constructor list (__CTOR_LIST__) and .CRT section (the C run time's
# initialisers and the TLS callbacks), is looked up in the symbol table and
# must be the toolchain's own start-up code (LOAD_TIME_TOOLCHAIN below).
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

# The start-up routines of the toolchain's run-time objects, as nm names them
# once leading underscores and a stdcall @n are dropped: crtbegin's
# frame_dummy; on MinGW the unwinding tables' registration, the C run time's
# initialiser and its TLS callbacks.
LOAD_TIME_TOOLCHAIN="frame_dummy register_frame_ctor pre_c_init dyn_tls_init dyn_tls_dtor"

# The 32-bit words that objdump -s shows from the given options on, as
# addresses (little-endian), one a line.
words() {
    LC_ALL=C "$objdump" -s "$@" "$file" 2>/dev/null | awk '/^ [0-9a-f]+ / {
        line = $0
        sub(/^ [0-9a-f]+ /, "", line)
        n = split(substr(line, 1, 35), word, " ")
        for (i = 1; i <= n; i++) {
            w = word[i]
            print substr(w, 7, 2) substr(w, 5, 2) substr(w, 3, 2) substr(w, 1, 2)
        }
    }'
}

# Each address, 0 and the -1 that ends or starts a list left out, must name a
# start-up routine of the toolchain.
check_load_time_entries() {
    for address in $1; do
        case "$address" in 00000000 | ffffffff) continue ;; esac
        symbol=$(echo "$symbols" | awk -v a="$address" '$1 == a && $2 ~ /^[tT]$/ && $3 !~ /^[.]/ { print $3; exit }')
        routine=$(echo "$symbol" | sed 's/^_*//; s/@[0-9]*$//')
        case " $LOAD_TIME_TOOLCHAIN " in
            *" $routine "*) pass "start-up code $routine" ;;
            *) fail "code at load time: ${symbol:-unnamed code at 0x$address}" ;;
        esac
    done
}

check_load_time_code() {
    symbols=$(LC_ALL=C "$nm" "$file" 2>/dev/null)
    case "$1" in
        ELF)
            check_load_time_entries "$(words -j .init_array; words -j .ctors)"
            ;;
        PE)
            start=$(echo "$symbols" | awk '$3 == "___CTOR_LIST__" || $3 == "__CTOR_LIST__" { print $1; exit }')
            if [ -n "$start" ]; then
                # From the list's -1 up to its closing 0.
                list=$(words --start-address=0x$start --stop-address=$(printf '0x%x' $((0x$start + 4096))) |
                    awk 'NR > 1 && $1 == "00000000" { exit } { print }')
                check_load_time_entries "$list"
            fi
            check_load_time_entries "$(words -j .CRT)"
            ;;
    esac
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
    case "$magic" in
        MZ*) check_load_time_code PE ;;
        177ELF) check_load_time_code ELF ;;
    esac
fi

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
