/*
 * Counts or lists the non-overlapping occurrences of a pattern, taken greedily from the left. The
 * two public searches check their arguments, turn the text length into a number of start positions
 * and hand those to the active kernels. A kernel's count is therefore in positions, not bytes: it
 * may read k - 1 bytes past the last position, which PositionsFrom keeps inside the text.
 */
#include "search/occurrences.h"

#include "search/search_kernels.h"

namespace {

bool OccurrenceAt(const uint8_t* at, const uint8_t* section, int32_t k) {
    for (int32_t i = 0; i < k; ++i) {
        if (at[i] != section[i]) return false;
    }
    return true;
}

// The positions where an occurrence may begin, from start on; 0 when there
// are none. In 64 bits: the text's length may be any signed value.
int32_t PositionsFrom(int32_t textLength, int32_t start, int32_t patternLength) {
    // Length 10, start 2 and pattern length 3 give 6 positions, 2 to 7; the last match would end
    // at byte 9.
    const int64_t positions = int64_t{textLength} - patternLength - start + 1;
    return positions > 0 ? static_cast<int32_t>(positions) : 0;
}

}  // namespace

// The plain kernels: the readable definition of what the faster ones compute.

int32_t CountOccurrencesPlain(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k) {
    int32_t found = 0;
    for (int32_t i = 0; i < count;) {
        if (OccurrenceAt(begin + i, section, k)) {
            ++found;
            // Skipping the whole match prevents overlaps: "aa" in "aaaa" has 3 positions, matches
            // at 0 and 2, and i = 4 ends the loop.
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
    for (int32_t i = 0; i < count && found < capacity;) {
        if (OccurrenceAt(begin + i, section, k)) {
            offsets[found++] = i;
            i += k;
        } else {
            ++i;
        }
    }
    return found;
}

int32_t CountByFinding(int32_t (*find)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*, int32_t),
                       const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k) {
    constexpr int32_t kBatch = 256;
    int32_t offsets[kBatch];
    int32_t total = 0;
    int32_t start = 0;
    // A full batch that ends the text is followed by one that finds none. GCOVR_EXCL_BR_START
    while (start < count) {
        // GCOVR_EXCL_BR_STOP
        int32_t found = find(begin + start, count - start, section, k, offsets, kBatch);
        total += found;
        // A batch that is not full means find ran out of positions, not of room.
        if (found < kBatch) break;
        // Offsets are relative to this batch's start, so the next batch begins at the byte after
        // the last match, just as one unbroken scan would.
        start += offsets[kBatch - 1] + k;
    }
    return total;
}

int32_t CountOccurrences(const uint8_t* text, int32_t textLength, int32_t from, const uint8_t* pattern,
                         int32_t patternLength) {
    // A length of 0 must not reach the kernels: it would match everywhere and i += k would never
    // advance.
    if (text == nullptr || pattern == nullptr || patternLength < 1) return 0;
    const int32_t start = from > 0 ? from : 0;
    const int32_t positions = PositionsFrom(textLength, start, patternLength);
    if (positions == 0) return 0;
    return ActiveSearchKernels().countOccurrences(text + start, positions, pattern, patternLength);
}

int32_t FindOccurrences(const uint8_t* text, int32_t textLength, int32_t from, const uint8_t* pattern,
                        int32_t patternLength, int32_t* offsets, int32_t capacity) {
    if (text == nullptr || pattern == nullptr || patternLength < 1 || capacity < 1) return 0;
    const int32_t start = from > 0 ? from : 0;
    const int32_t positions = PositionsFrom(textLength, start, patternLength);
    if (positions == 0) return 0;
    return ActiveSearchKernels().findOccurrences(text + start, positions, pattern, patternLength, offsets, capacity);
}
