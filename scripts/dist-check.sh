#!/bin/sh
# Builds the release archives of the current commit twice, in two fresh
# clones in two different folders, one after the other and with a different
# umask and time zone, without a compiler cache; checks that the two sets of
# archives are byte for byte the same, that they hold what they should, that
# every binary's debugging information is split off and linked, and that
# the shipped plughost runs the tour with the shipped plug-in, under
# valgrind's memcheck clean with the shipped suppressions.
#   scripts/dist-check.sh [JOBS]
set -eu
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "dist-check: the uncommitted changes are left out; this checks $commit" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "dist-check: FAIL: $*"
    failures=$((failures + 1))
}

first=$work/first/charset-folderpick
second=$work/second/somewhere/else
for tree in "$first" "$second"; do
    git clone -q --no-checkout . "$tree"
    git -C "$tree" checkout -q --detach "$commit"
done
(CCACHE_DISABLE=1 sh "$first/scripts/dist.sh" "$jobs")
(umask 077 && CCACHE_DISABLE=1 TZ=Pacific/Kiritimati sh "$second/scripts/dist.sh" "$jobs")

# The same bytes, and where they differ, which members.
for archive in "$first"/dist/*; do
    name=$(basename "$archive")
    if cmp -s "$archive" "$second/dist/$name"; then
        continue
    fi
    fail "$name differs between the two builds"
    for side in first second; do
        eval "tree=\$$side"
        mkdir "$work/unpacked-$side"
        case "$name" in
            *.zip) unzip -q "$tree/dist/$name" -d "$work/unpacked-$side" ;;
            *.tar.gz) tar -xzf "$tree/dist/$name" -C "$work/unpacked-$side" ;;
        esac
    done
    diff -rq "$work/unpacked-first" "$work/unpacked-second" || true
    rm -rf "$work/unpacked-first" "$work/unpacked-second"
done

# What each archive holds.
version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\) .*/\1/p' "$first/CMakeLists.txt")
linux=charset-folderpick-$version-linux-i386
windows=charset-folderpick-$version-windows-i686
shared="LICENSE SHA256SUMS $(for manual in guide reference plughost; do echo "docs/$manual.md docs/$manual.html"; done)
    $(cd "$first" && ls -d examples/* | grep -v '\.cmake$')"
windows_programs=""
if cmake --build "$first/build/windows-i686" --target help | grep -q '^plughost:'; then
    windows_programs="plughost.exe plughost.exe.debug"
fi
expect() {
    for member in "$@"; do echo "$member"; done | LC_ALL=C sort
}
expect $shared charset.so charset.so.debug charset.supp folderpick.so folderpick.so.debug libshellsim.so libshellsim.so.debug \
    plughost plughost.debug | sed "s|^|$linux/|" >"$work/linux.expected"
expect $shared charset.dll charset.dll.debug folderpick.dll folderpick.dll.debug $windows_programs |
    sed "s|^|$windows/|" >"$work/windows.expected"
tar -tzf "$first/dist/$linux.tar.gz" | grep -v '/$' | LC_ALL=C sort >"$work/linux.members"
unzip -Z1 "$first/dist/$windows.zip" | LC_ALL=C sort >"$work/windows.members"
for archive in linux windows; do
    diff "$work/$archive.expected" "$work/$archive.members" >"$work/$archive.diff" ||
        fail "the $archive archive holds other files (- expected, + found): $(sed -n 's/^</-/p; s/^>/+/p' "$work/$archive.diff")"
done
(cd "$first/dist" && sha256sum -c --quiet SHA256SUMS) || fail "dist/SHA256SUMS does not match the archives"

# Unpacked elsewhere: the checksums hold, the binaries are stripped and name
# their debugging information, and the Linux plughost finds its plug-in.
mkdir "$work/unpacked"
tar -xzf "$first/dist/$linux.tar.gz" -C "$work/unpacked"
unzip -q "$first/dist/$windows.zip" -d "$work/unpacked"
for folder in "$linux" "$windows"; do
    (cd "$work/unpacked/$folder" && sha256sum -c --quiet SHA256SUMS) || fail "$folder/SHA256SUMS does not match"
done
# check_binary OBJDUMP OBJCOPY FILE
check_binary() {
    name=$(basename "$3")
    if "$1" -h "$3" | grep -q '\.debug_info'; then fail "$name still holds debugging information"; fi
    rm -f "$work/link"
    "$2" --dump-section .gnu_debuglink="$work/link" "$3" "$work/copy" 2>/dev/null || true
    [ -f "$work/link" ] && [ "$(tr '\0' '\n' <"$work/link" | head -n 1)" = "$name.debug" ] ||
        fail "$name does not link $name.debug"
    "$1" -h "$3.debug" | grep -q '\.debug_info' || fail "$name.debug holds no debugging information"
}
for binary in charset.so folderpick.so libshellsim.so plughost; do
    check_binary objdump objcopy "$work/unpacked/$linux/$binary"
done
for binary in charset.dll folderpick.dll $(echo "$windows_programs" | cut -d' ' -f1); do
    check_binary i686-w64-mingw32-objdump i686-w64-mingw32-objcopy "$work/unpacked/$windows/$binary"
done
for binary in charset.dll folderpick.dll; do
    i686-w64-mingw32-objdump -p "$work/unpacked/$windows/$binary" >"$work/headers"
    grep -q 'VESKPluginMain' "$work/headers" || fail "$binary exports no VESKPluginMain"
    grep -q 'Resource Directory \[\.rsrc\]' "$work/headers" || fail "$binary has no version resource"
done
(cd "$work/unpacked/$linux" && ./plughost --strict charset examples/tour.bas >"$work/tour.printed") ||
    fail "the shipped plughost does not run the tour"
cmp -s "$work/tour.printed" "$work/unpacked/$linux/examples/tour.out" || fail "the shipped tour prints other output"
# Byte searches over blocks of 1 to 16 bytes load the aligned blocks around
# them, which hold heap bytes beside some of them; the searches mask those
# lanes off before anything depends on them, in a way memcheck follows, so
# the stripped plug-in (named through charset.so.debug) runs clean without
# charset.supp. The run with it checks the shipped file itself: valgrind
# stops at once on a suppression it cannot read.
memcheck() {
    (cd "$work/unpacked/$linux" && valgrind -q --error-exitcode=97 "$@" ./plughost --strict charset \
        -e 'For size As Integer = 1 To 16' 'Dim mb As New MemoryBlock(size)' \
        'Print mb.InRevByte(0, -1, 122), mb.InByte(0, -1, 122)' 'Next') >"$work/memcheck.out" 2>&1
}
memcheck || fail "memcheck reports the shipped plug-in without charset.supp: $(cat "$work/memcheck.out")"
memcheck --suppressions=charset.supp || fail "memcheck reports the shipped plug-in with charset.supp: $(cat "$work/memcheck.out")"

if [ "$failures" -ne 0 ]; then
    echo "dist-check: $failures failures"
    exit 1
fi
echo "dist-check: two builds of $commit in two folders give the same archives: $(cd "$first/dist" && ls | tr '\n' ' ')"
