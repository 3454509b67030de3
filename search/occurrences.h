// The occurrences of a pattern in a text as replace-all takes them: found
// left to right without overlapping, so that after an occurrence the next
// one is looked for at the byte that follows it.
//
// Both look from the 0-based index from (a negative from counts as 0) and
// find nothing in nil or empty text or pattern. Neither allocates or reads a
// byte outside text[0 .. textLength-1] and pattern[0 .. patternLength-1].
// They scan with the SIMD kernels of search/search_kernels.h, chosen with the
// primitives' and giving exactly the plain kernels' results.
#pragma once

#include <cstdint>

// How many occurrences there are.
int32_t CountOccurrences(const uint8_t* text, int32_t textLength, int32_t from, const uint8_t* pattern,
                         int32_t patternLength);

// The first occurrences, at most capacity (1 or more) of them, written to
// offsets[0 ..] as offsets from the first index looked at (from, or 0 for a
// negative from); gives how many were written, fewer than capacity only when
// there are no more.
int32_t FindOccurrences(const uint8_t* text, int32_t textLength, int32_t from, const uint8_t* pattern,
                        int32_t patternLength, int32_t* offsets, int32_t capacity);
