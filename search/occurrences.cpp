/*
 * Turns a text, a start index and a pattern into a number of start positions and hands the scan to
 * the active kernels. Unusable arguments and ranges too short for the pattern return 0 first, so a
 * kernel gets at least one position and a pattern of at least one byte.
 */
#include "search/occurrences.h"

#include "search/search_kernels.h"

namespace {

// The positions where an occurrence may begin, from start on; 0 when there
// are none. In 64 bits: the text's length may be any signed value.
int32_t PositionsFrom(int32_t textLength, int32_t start, int32_t patternLength) {
    // A text of 10 bytes, start 4 and a pattern of 3 give 4 positions, 4 to 7. A start beyond the
    // last fit gives 0 or less.
    const int64_t positions = int64_t{textLength} - patternLength - start + 1;
    return positions > 0 ? static_cast<int32_t>(positions) : 0;
}

}  // namespace

int32_t CountOccurrences(const uint8_t* text, int32_t textLength, int32_t from, const uint8_t* pattern,
                         int32_t patternLength) {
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
