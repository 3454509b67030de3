#!/bin/sh
# Reads the headers of the built plug-ins and fails when a hardening flag is
# missing.
#
#   hardening_test.sh READELF OBJDUMP PLUGIN...
#
# ELF plug-ins: immediate binding (BIND_NOW) with a RELRO segment (full
# RELRO), a GNU_STACK segment that is not executable, no text relocations;
# every compile unit built with -fstack-protector-strong (from the debug
# information's producer strings, where there is debug information); and,
# where optimised code calls the C library's memory or string functions, the
# checked versions of the fortified headers.
# PE plug-ins: DllCharacteristics with DYNAMIC_BASE (ASLR) and NX_COMPAT (DEP).
set -u

readelf=$1
objdump=$2
shift 2

failures=0
checks=0

pass() { checks=$((checks + 1)); echo "ok      $1: $2"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "MISSING $1: $2"; }

check_elf() {
    file=$1
    name=$(basename "$file")
    dynamic=$(LC_ALL=C "$readelf" -dW "$file")
    segments=$(LC_ALL=C "$readelf" -lW "$file")

    if echo "$dynamic" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW'; then
        pass "$name" "immediate binding (BIND_NOW)"
    else
        fail "$name" "immediate binding (BIND_NOW): link with -Wl,-z,now"
    fi
    if echo "$segments" | grep -q 'GNU_RELRO'; then
        pass "$name" "RELRO segment"
    else
        fail "$name" "RELRO segment: link with -Wl,-z,relro"
    fi
    stack=$(echo "$segments" | grep 'GNU_STACK')
    if [ -z "$stack" ]; then
        fail "$name" "GNU_STACK segment: link with -Wl,-z,noexecstack"
    elif echo "$stack" | grep -q 'RWE'; then
        fail "$name" "non-executable stack: GNU_STACK is RWE; link with -Wl,-z,noexecstack"
    else
        pass "$name" "non-executable stack (GNU_STACK RW)"
    fi
    if echo "$dynamic" | grep -q 'TEXTREL'; then
        fail "$name" "no text relocations: build position-independent code"
    else
        pass "$name" "no text relocations"
    fi

    producers=$(LC_ALL=C "$readelf" --debug-dump=info "$file" 2>/dev/null | grep 'DW_AT_producer' | grep 'GNU C')
    if [ -z "$producers" ]; then
        echo "skip    $name: no debug information, compile flags not readable"
        return
    fi
    unprotected=$(echo "$producers" | grep -Ev -- '-fstack-protector-(strong|all)' | wc -l)
    if [ "$unprotected" -eq 0 ]; then
        pass "$name" "stack protector in every compile unit"
    else
        fail "$name" "stack protector: $unprotected compile unit(s) without -fstack-protector-strong"
    fi
    if echo "$producers" | grep -Eq -- ' -O[123s]? | -O[123s]?$| -Ofast'; then
        calls=$(LC_ALL=C "$readelf" --dyn-syms -W "$file" |
            grep -Ec ' UND (memcpy|memmove|memset|strcpy|strncpy|strcat|sprintf|snprintf|vsnprintf)(@|$)')
        checked=$(LC_ALL=C "$readelf" --debug-dump=rawline "$file" 2>/dev/null | grep -Ec 'string_fortified\.h|stdio2\.h')
        if [ "$calls" -eq 0 ]; then
            echo "skip    $name: calls no fortifiable C library function"
        elif [ "$checked" -gt 0 ]; then
            pass "$name" "fortified memory and string calls (_FORTIFY_SOURCE)"
        else
            fail "$name" "fortified memory and string calls: compile with -D_FORTIFY_SOURCE=2"
        fi
    fi
}

check_pe() {
    file=$1
    name=$(basename "$file")
    header=$(LC_ALL=C "$objdump" -p "$file")
    for flag in DYNAMIC_BASE NX_COMPAT; do
        if echo "$header" | grep -Eq "^[[:space:]]+(IMAGE_DLL_CHARACTERISTICS_)?$flag\$"; then
            pass "$name" "DllCharacteristics $flag"
        else
            fail "$name" "DllCharacteristics $flag: link with -Wl,--dynamicbase -Wl,--nxcompat"
        fi
    done
}

for file in "$@"; do
    if [ ! -f "$file" ]; then
        fail "$file" "plug-in not built"
        continue
    fi
    magic=$(head -c 4 "$file" | od -An -c | tr -d ' ')
    case "$magic" in
        177ELF) check_elf "$file" ;;
        MZ*) check_pe "$file" ;;
        *) fail "$(basename "$file")" "neither ELF nor PE" ;;
    esac
done

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
