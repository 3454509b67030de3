#!/bin/sh
# Builds the release archives into dist/:
#   charset-folderpick-VERSION-windows-i686.zip    charset.dll, folderpick.dll, plughost.exe
#   charset-folderpick-VERSION-linux-i386.tar.gz   charset.so, folderpick.so with libshellsim.so, plughost,
#                                                  charset.supp (valgrind's suppressions for charset.so)
# and dist/SHA256SUMS of the two. Each archive holds one folder of its own
# name with the stripped binaries, their debugging information in separate
# .debug files that the binaries name in .gnu_debuglink, the guide, the
# reference and the manual of plughost (each also as an HTML page), the
# examples, the licence, and SHA256SUMS of every file in it.
# The archives depend on the commit alone: every time stamp in them is the
# commit's (SOURCE_DATE_EPOCH, unless it is set already), members are sorted,
# owned by 0 and have fixed modes. The builds themselves run without
# SOURCE_DATE_EPOCH, so that they match the everyday builds of the presets
# (the linker would stamp the Windows files with it rather than with 0);
# objcopy and strip, which stamp the Windows files they write with the
# current time otherwise, run with it.
# plughost.exe is included when the windows-i686 preset builds it.
#   scripts/dist.sh [JOBS]
set -eu
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}

version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
    echo "dist: no project version in CMakeLists.txt" >&2
    exit 1
fi
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}

# build PRESET TARGET...
build() {
    preset=$1
    shift
    env -u SOURCE_DATE_EPOCH cmake --preset "$preset" >/dev/null
    env -u SOURCE_DATE_EPOCH cmake --build --preset "$preset" -j "$jobs" --target "$@"
}

# ship OBJCOPY STRIP FOLDER FILE...: copies each binary into FOLDER, moves its
# debugging information into FILE.debug and links the two.
ship() {
    objcopy=$1
    strip=$2
    folder=$3
    shift 3
    for file in "$@"; do
        name=$(basename "$file")
        cp "$file" "$folder/$name"
        (
            cd "$folder"
            "$objcopy" --only-keep-debug "$name" "$name.debug"
            "$strip" --strip-debug --strip-unneeded "$name"
            "$objcopy" --add-gnu-debuglink="$name.debug" "$name"
        )
    done
}

# documents FOLDER: the licence, the manuals (each also as one HTML page)
# and the examples with their outputs and data (not the script that CTest
# compares them with).
documents() {
    mkdir -p "$1/docs" "$1/examples"
    cp LICENSE "$1/"
    cp docs/guide.md docs/reference.md docs/plughost.md "$1/docs/"
    sh scripts/manuals-html.sh "$1/docs"
    for file in examples/*; do
        case "$file" in
            *.cmake) ;;
            *) cp "$file" "$1/examples/" ;;
        esac
    done
}

# seal FOLDER: fixed modes and times, and SHA256SUMS of every file.
seal() {
    find "$1" -type d -exec chmod 755 {} +
    find "$1" -type f -exec chmod 644 {} +
    for binary in "$1"/*.so "$1"/*.dll "$1"/*.exe "$1"/plughost; do
        if [ -e "$binary" ]; then chmod 755 "$binary"; fi
    done
    (cd "$1" && find . -type f ! -name SHA256SUMS | sed "s|^\./||" | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
    chmod 644 "$1/SHA256SUMS"
    find "$1" -exec touch -h -d "@$epoch" {} +
}

build linux-i386 charset folderpick plughost
build windows-i686 charset folderpick
windows_programs=""
if cmake --build --preset windows-i686 --target help | grep -q '^plughost:'; then
    build windows-i686 plughost
    windows_programs=build/windows-i686/tools/plughost/plughost.exe
else
    echo "dist: the windows-i686 preset builds no plughost.exe; the Windows archive goes without it" >&2
fi

SOURCE_DATE_EPOCH=$epoch
export SOURCE_DATE_EPOCH
rm -rf dist
mkdir -p dist/stage
linux=charset-folderpick-$version-linux-i386
windows=charset-folderpick-$version-windows-i686

mkdir "dist/stage/$linux"
ship objcopy strip "dist/stage/$linux" build/linux-i386/charset.so build/linux-i386/folderpick.so \
    build/linux-i386/libshellsim.so build/linux-i386/tools/plughost/plughost
documents "dist/stage/$linux"
cp scripts/charset.supp "dist/stage/$linux/"
seal "dist/stage/$linux"

mkdir "dist/stage/$windows"
ship i686-w64-mingw32-objcopy i686-w64-mingw32-strip "dist/stage/$windows" \
    build/windows-i686/charset.dll build/windows-i686/folderpick.dll $windows_programs
documents "dist/stage/$windows"
seal "dist/stage/$windows"

(cd dist/stage && tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
    --format=gnu -cf - "$linux") | gzip -9n >"dist/$linux.tar.gz"
(cd dist/stage && find "$windows" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 "../$windows.zip" -@)
rm -rf dist/stage
(cd dist && sha256sum "$windows.zip" "$linux.tar.gz" >SHA256SUMS)
echo "dist: $(cd dist && ls "$windows.zip" "$linux.tar.gz" | tr '\n' ' ')in dist/"
