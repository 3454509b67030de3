#!/bin/bash
# Applies each deliberate fault of the list below, one at a time, to a
# scratch copy of the tracked files, builds the linux-i386 preset, runs its
# suites and prints which faults a test caught. A fault the linux-i386 suites
# miss is tried again on linux-i386-asan. Fails when a fault survives both,
# does not build, or its text is not found exactly once in its file (the code
# moved: the list needs updating).
#
#   scripts/mutants.sh [NAME_FRAGMENT]   only the faults whose name contains it
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
only=${1:-}
jobs=${JOBS:-6}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

names=() files=() finds=() replacements=()
# mutant NAME FILE FIND REPLACEMENT: FIND must occur exactly once in FILE.
mutant() {
    names+=("$1") files+=("$2") finds+=("$3") replacements+=("$4")
}

# The file's text exactly, final newlines included.
read_exactly() {
    local text
    text=$(cat "$1"; printf x)
    printf '%s' "${text%x}"
}

occurrences() {
    local text=$1 find=$2
    local without=${text//"$find"/}
    echo $(((${#text} - ${#without}) / ${#find}))
}

build() {
    cmake --build --preset "$1" -j "$jobs" >"$scratch/build.log" 2>&1
}

# Runs a preset's suites; prints the failed tests' names, one per line.
failing_tests() {
    ctest --preset "$1" -j "$jobs" --timeout 300 >"$scratch/ctest.log" 2>&1
    sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (.*/\1/p' "$scratch/ctest.log"
}

define_mutants() {
mutant "room for 1 byte, 2 written (AppendHexByte)" faststring/editing.cpp \
$'    const uint8_t digits[2] = {HexDigit(high), HexDigit(low)};\n    AppendBytes(FastStringDataOf(instance), digits, 2);' \
$'    const uint8_t digits[2] = {HexDigit(high), HexDigit(low)};\n    FastStringData* data = FastStringDataOf(instance);\n    if (!EnsureFree(data, 1)) return;\n    std::memmove(data->resultData + data->length, digits, 2);\n    data->length += 2;'

mutant "<= for < in a range check (RangeEquals accepts last == length)" search/primitives.cpp \
$'aFirst >= aLength || aLast >= aLength ||' \
$'aFirst >= aLength || aLast > aLength ||'

mutant "replaced Result not released (Result setter)" faststring/faststring.cpp \
$'    VESKLockObject(mb);\n    AdoptResultBlock(FastStringDataOf(instance), mb);' \
$'    VESKLockObject(mb);\n    FastStringData* data = FastStringDataOf(instance);\n    data->resultBlock = mb;\n    data->resultData = MemoryBlockData(mb);\n    data->size = MemoryBlockSize(mb);\n    if (data->size < data->length) data->length = data->size;'

mutant "Source string not locked (UseStringAsSource)" faststring/internals.cpp \
$'    VESKLockString(s);\n    AdoptSourceBlock(data, StringView(s));' \
$'    AdoptSourceBlock(data, StringView(s));'

mutant "signed byte where unsigned (FastString GetByte)" faststring/reading.cpp \
$'    return at != nullptr ? at[0] : 0;' \
$'    return at != nullptr ? static_cast<int8_t>(at[0]) : 0;'

mutant "unsigned 16 bits where signed (FastString GetShort)" faststring/reading.cpp \
$'static_cast<int16_t>(at[0] | at[1] << 8)' \
$'static_cast<uint16_t>(at[0] | at[1] << 8)'

mutant "bounds check skipped (MemoryBlock ColorValue setter)" memoryblock/memoryblock_extension.cpp \
$'void SetColorValue(HostMemoryBlock instance, int32_t offset, HostColor value) {\n    uint8_t* bytes = BytesAt(instance, offset, sizeof value);' \
$'void SetColorValue(HostMemoryBlock instance, int32_t offset, HostColor value) {\n    uint8_t* bytes = MemoryBlockData(instance) + offset;'

mutant "reverse search starts one past the end (set search through the membership table)" search/kernels_sse2.cpp \
$'                                                                  const uint8_t* memberTable) {\n    int32_t i = count;' \
$'                                                                  const uint8_t* memberTable) {\n    int32_t i = count + 1;'

mutant "a set of 17 bytes searched in an image of 16 (one byte left out)" search/primitives.h \
$'    return setLength <= short_path::kImageMembers && count <= range;' \
$'    return setLength <= short_path::kImageMembers + 1 && count <= range;'

mutant "double release when the replacement's view is refused (replace-all)" strfuncs/replace_all.cpp \
$'        bool ready = to == nullptr || (replacementView = UseStringAsMemoryBlock(to)) != nullptr;' \
$'        bool ready = to == nullptr || (replacementView = UseStringAsMemoryBlock(to)) != nullptr;\n        if (!ready) VESKUnlockObject(containerView);'

mutant "Increment not kept at 1 or more" faststring/faststring.cpp \
$'    FastStringDataOf(instance)->increment = value > 1 ? value : 1;' \
$'    FastStringDataOf(instance)->increment = value;'

mutant "insert shifts one byte too many" faststring/internals.cpp \
$'static_cast<size_t>(data->length - destPos + 1));' \
$'static_cast<size_t>(data->length - destPos + 2));'

mutant "section of the source read one byte past its end (AppendSectSource)" faststring/reading.cpp \
$'    if (length < 1 || !SectionInside(startPos, length, MemoryBlockSize(data->sourceBlock))) return;' \
$'    if (length < 1 || !SectionInside(startPos, length, MemoryBlockSize(data->sourceBlock) + 1)) return;'

mutant "same Source block bound again unlocks its string" faststring/internals.cpp \
$'    if (s == nullptr || Views(data->sourceBlock, s) || Views(data->resultBlock, s)) return;' \
$'    if (s == nullptr || Views(data->resultBlock, s)) return;'

mutant "a result that is the source string's view does not keep it locked (Source setter)" faststring/internals.cpp \
$'    if (s == nullptr || Views(data->sourceBlock, s) || Views(data->resultBlock, s)) return;' \
$'    if (s == nullptr || Views(data->sourceBlock, s)) return;'

mutant "a view of the bound string appended to its result is read after the string is let go" faststring/internals.cpp \
$'    HostString viewed = Views(mb, data->sourceString) ? data->sourceString : nullptr;' \
$'    HostString viewed = nullptr;'

mutant "copy between blocks as memcpy (CopyToMemBlock onto itself)" memoryblock/memoryblock_extension.cpp \
$'    uint8_t* destination = BytesAt(destinationBlock, destinationOffset, byteCount);\n    if (source != nullptr && destination != nullptr) {\n        std::memmove(' \
$'    uint8_t* destination = BytesAt(destinationBlock, destinationOffset, byteCount);\n    if (source != nullptr && destination != nullptr) {\n        std::memcpy('

mutant "debug view rewrites one byte past the text (DebugDataView)" memoryblock/memoryblock_extension.cpp \
$'    for (int32_t i = 0; i < length; ++i) {\n        if (text[i] == \'\\r\'' \
$'    for (int32_t i = 0; i <= length; ++i) {\n        if (text[i] == \'\\r\''
}

define_mutants

# The scratch copy: the tracked files as they are in the working tree.
mkdir "$scratch/src"
(cd "$root" && git ls-files -z | xargs -0 cp --parents -t "$scratch/src") || exit 1
cd "$scratch/src" || exit 1

problems=0
for i in "${!names[@]}"; do
    file=${files[$i]}
    [ -f "$file" ] || { echo "MUTANT TEXT NOT FOUND: ${names[$i]}: no file $file"; problems=$((problems + 1)); continue; }
    count=$(occurrences "$(read_exactly "$file")" "${finds[$i]}")
    if [ "$count" -ne 1 ]; then
        echo "MUTANT TEXT NOT FOUND: ${names[$i]}: its text occurs $count times in $file, not once"
        problems=$((problems + 1))
    fi
done
[ "$problems" -eq 0 ] || exit 1

for preset in linux-i386 linux-i386-asan; do
    cmake --preset "$preset" >/dev/null || exit 1
done
if ! build linux-i386; then echo "the unchanged copy does not build:"; tail -20 "$scratch/build.log"; exit 1; fi
if [ -n "$(failing_tests linux-i386)" ]; then
    echo "the unchanged copy fails its own suites:"; tail -20 "$scratch/ctest.log"; exit 1
fi
asan_built=no

rows=()
survivors=0
for i in "${!names[@]}"; do
    name=${names[$i]} file=${files[$i]}
    case "$name" in *"$only"*) ;; *) continue ;; esac
    original=$(read_exactly "$file")
    cp -p "$file" "$scratch/original"
    printf '%s' "${original/"${finds[$i]}"/"${replacements[$i]}"}" >"$file"
    caught="" preset_caught=""
    for preset in linux-i386 linux-i386-asan; do
        if [ "$preset" = linux-i386-asan ] && [ "$asan_built" = no ]; then
            # The asan tree is built from the unchanged copy once, so that
            # only the mutant's objects are rebuilt for each fault.
            cp -p "$scratch/original" "$file"
            build linux-i386-asan || { echo "the unchanged copy does not build on asan"; exit 1; }
            asan_built=yes
            printf '%s' "${original/"${finds[$i]}"/"${replacements[$i]}"}" >"$file"
        fi
        if ! build "$preset"; then
            caught="DOES NOT BUILD"
            break
        fi
        caught=$(failing_tests "$preset" | tr '\n' ' ')
        if [ -n "$caught" ]; then
            preset_caught=$preset
            break
        fi
    done
    cp -p "$scratch/original" "$file"
    touch "$file"
    if [ -z "$caught" ] || [ "$caught" = "DOES NOT BUILD" ]; then
        survivors=$((survivors + 1))
        rows+=("| $name | $file | ${caught:-NOT CAUGHT} | |")
    else
        rows+=("| $name | $file | $preset_caught | $caught|")
    fi
    echo "${rows[-1]}"
done

echo
echo "| fault | file | caught on | failing tests |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
[ "$survivors" -eq 0 ]
