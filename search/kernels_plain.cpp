// The plain kernels: the readable definition of what every faster kernel
// computes, one byte at a time.
#include "search/charset_cache.h"
#include "search/search_kernels.h"

namespace {

// Whether byte is a member: one of the few members where the bitmap has
// them, else by the table.
bool IsMember(const uint8_t* memberTable, const SetBitmap& bitmap, uint8_t byte) {
    // The table is read only for larger sets, so memberTable may be null when the bitmap holds few
    // members; FindByUncachedSet passes nullptr in that case.
    if (!FewMembers(bitmap)) return memberTable[byte] != 0;
    // All three entries are compared whatever the size of the set, so with one or two members the
    // spare entries have to repeat a real member.
    return byte == bitmap.members[0] || byte == bitmap.members[1] || byte == bitmap.members[2];
}

int32_t FindByteForwardPlain(const uint8_t* begin, int32_t count, uint8_t value) {
    for (int32_t i = 0; i < count; ++i) {
        if (begin[i] == value) return i;
    }
    return -1;
}

int32_t FindByteReversePlain(const uint8_t* begin, int32_t count, uint8_t value) {
    for (int32_t i = count - 1; i >= 0; --i) {
        if (begin[i] == value) return i;
    }
    return -1;
}

// count is a number of start positions, not of bytes: the last one tried still needs k readable
// bytes from begin + count - 1. The two unnamed parameters are the anchor and probe, which only
// steer the faster kernels and cannot change the result.
int32_t FindSectionForwardPlain(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t,
                                int32_t) {
    for (int32_t i = 0; i < count; ++i) {
        if (SectionAt(begin + i, section, k)) return i;
    }
    return -1;
}

int32_t FindSectionReversePlain(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t,
                                int32_t) {
    for (int32_t i = count - 1; i >= 0; --i) {
        if (SectionAt(begin + i, section, k)) return i;
    }
    return -1;
}

int32_t FindOutOfRangePlain(const uint8_t* begin, int32_t count, uint8_t low, uint8_t span) {
    for (int32_t i = 0; i < count; ++i) {
        // The cast wraps the difference modulo 256, so one comparison covers both bounds. With low
        // 48 and span 9, byte 57 gives 9 and is inside, 58 gives 10 and 47 gives 255, both
        // outside.
        if (static_cast<uint8_t>(begin[i] - low) > span) return i;
    }
    return -1;
}

}  // namespace

__attribute__((noinline)) int32_t FindSetForwardPlain(const uint8_t* begin, int32_t count, const uint8_t* memberTable,
                                                      const SetBitmap& bitmap, bool member) {
    for (int32_t i = 0; i < count; ++i) {
        if (IsMember(memberTable, bitmap, begin[i]) == member) return i;
    }
    return -1;
}

__attribute__((noinline)) int32_t FindSetReversePlain(const uint8_t* begin, int32_t count, const uint8_t* memberTable,
                                                      const SetBitmap& bitmap, bool member) {
    for (int32_t i = count - 1; i >= 0; --i) {
        if (IsMember(memberTable, bitmap, begin[i]) == member) return i;
    }
    return -1;
}

int32_t CountOccurrencesPlain(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k) {
    int32_t found = 0;
    for (int32_t i = 0; i < count;) {
        if (SectionAt(begin + i, section, k)) {
            ++found;
            // Skipping k bytes keeps occurrences from overlapping: "aa" in "aaaa" has 3 positions,
            // hits at 0 and 2, and counts 2. k must be at least 1, or a hit would never advance.
            i += k;
        } else {
            ++i;
        }
    }
    return found;
}

int32_t FindOccurrencesPlain(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t* offsets,
                             int32_t capacity) {
    int32_t found = 0;
    // Testing capacity before each turn keeps the write below inside offsets, and a capacity of 0
    // writes nothing.
    for (int32_t i = 0; i < count && found < capacity;) {
        if (SectionAt(begin + i, section, k)) {
            offsets[found++] = i;
            i += k;
        } else {
            ++i;
        }
    }
    return found;
}

// The false at the end turns off FindSectionIn's inline test of the first positions for a two-byte
// section.
const SearchKernels plainKernels = {
    FindByteForwardPlain,
    FindByteReversePlain,
    FindSetForwardPlain,
    FindSetReversePlain,
    FindSetUncachedByTable<FindSetForwardPlain, FindSetReversePlain>,
    nullptr,
    0,
    0,
    0,
    FindSectionForwardPlain,
    FindSectionReversePlain,
    FindOutOfRangePlain,
    CountOccurrencesPlain,
    FindOccurrencesPlain,
    false,
};
