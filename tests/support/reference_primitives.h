// The six range primitives and the two occurrence routines written step by
// step from their rules, for the tests and benchmarks to compare the real
// ones with. Slow on purpose: one
// byte at a time, nothing but the rules.
#pragma once

#include <cstdint>

namespace reference {

int32_t FindNotInSet(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, const uint8_t* set,
                     int32_t setLength, int32_t step);
int32_t FindInSet(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, const uint8_t* set,
                  int32_t setLength, int32_t step, int32_t* matchIndex);
int32_t FindByte(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, int32_t value, int32_t step);
int32_t FindBytes(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, const uint8_t* pattern,
                  int32_t patternLength, int32_t patternFirst, int32_t patternLast, int32_t step);
bool RangeEquals(const uint8_t* a, int32_t aLength, int32_t aFirst, int32_t aLast, const uint8_t* b, int32_t bLength,
                 int32_t bFirst, int32_t bLast);
int32_t FindOutOfRange(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, int32_t low, int32_t high);
int32_t CountOccurrences(const uint8_t* text, int32_t textLength, int32_t from, const uint8_t* pattern,
                         int32_t patternLength);
int32_t FindOccurrences(const uint8_t* text, int32_t textLength, int32_t from, const uint8_t* pattern,
                        int32_t patternLength, int32_t* offsets, int32_t capacity);

}  // namespace reference
