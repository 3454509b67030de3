#include "search/primitives.h"

#include <cstring>

#include "search/charset_cache.h"

namespace {

// The visited positions start .. end - 1 of the range rule.
struct VisitRange {
    int32_t start;
    int32_t end;
    int32_t count;  // positions visited, 0 when start >= end

    // The i-th visited position in the direction of step.
    int32_t At(int32_t i, int32_t step) const { return step > 0 ? start + i : end - 1 - i; }
};

VisitRange ApplyRangeRule(int32_t first, int32_t last, int32_t positions) {
    VisitRange range;
    range.end = (last < 0 || last >= positions) ? positions : last + 1;
    range.start = first > 0 ? first : 0;
    range.count = range.start < range.end ? range.end - range.start : 0;
    return range;
}

bool InSetPlain(uint8_t byte, const uint8_t* set, int32_t setLength, int32_t* setIndex) {
    for (int32_t i = 0; i < setLength; ++i) {
        if (set[i] == byte) {
            *setIndex = i;
            return true;
        }
    }
    return false;
}

}  // namespace

int32_t FindNotInSet(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last,
                     const uint8_t* set, int32_t setLength, int32_t step) {
    if (dataLength < 1 || setLength < 1 || data == nullptr || set == nullptr) return -1;
    VisitRange range = ApplyRangeRule(first, last, dataLength);
    const uint8_t* table = charSetCache.cachingEnabled ? MembershipTable(set, setLength) : nullptr;
    for (int32_t i = 0; i < range.count; ++i) {
        int32_t position = range.At(i, step);
        int32_t setIndex;
        bool member = table ? table[data[position]] != 0
                            : InSetPlain(data[position], set, setLength, &setIndex);
        if (!member) return position;
    }
    return -1;
}

int32_t FindInSet(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last,
                  const uint8_t* set, int32_t setLength, int32_t step, int32_t* matchIndex) {
    if (matchIndex != nullptr) *matchIndex = -1;
    if (dataLength < 1 || setLength < 1 || data == nullptr || set == nullptr) return -1;
    VisitRange range = ApplyRangeRule(first, last, dataLength);
    const uint8_t* table = charSetCache.cachingEnabled ? MembershipTable(set, setLength) : nullptr;
    for (int32_t i = 0; i < range.count; ++i) {
        int32_t position = range.At(i, step);
        if (table != nullptr) {
            if (table[data[position]] != 0) return position;
            continue;
        }
        int32_t setIndex;
        if (InSetPlain(data[position], set, setLength, &setIndex)) {
            if (matchIndex != nullptr) *matchIndex = setIndex;
            return position;
        }
    }
    return -1;
}

int32_t FindByte(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last,
                 int32_t value, int32_t step) {
    if (dataLength <= 0 || data == nullptr) return -1;
    VisitRange range = ApplyRangeRule(first, last, dataLength);
    uint8_t wanted = static_cast<uint8_t>(value);
    for (int32_t i = 0; i < range.count; ++i) {
        int32_t position = range.At(i, step);
        if (data[position] == wanted) return position;
    }
    return -1;
}

int32_t FindBytes(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last,
                  const uint8_t* pattern, int32_t patternLength, int32_t patternFirst,
                  int32_t patternLast, int32_t step) {
    if (dataLength < 1 || patternLast > patternLength || data == nullptr || pattern == nullptr) {
        return -1;
    }
    int32_t sectionStart = patternFirst > 0 ? patternFirst : 0;
    int32_t sectionEnd =
        (patternLast < 0 || patternLast >= patternLength) ? patternLength : patternLast + 1;
    if (sectionEnd <= sectionStart) return -1;
    int32_t k = sectionEnd - sectionStart;
    const uint8_t* section = pattern + sectionStart;
    if (k == 1) return FindByte(data, dataLength, first, last, section[0], step);
    if (k > dataLength) return -1;
    VisitRange range = ApplyRangeRule(first, last, dataLength - k + 1);
    for (int32_t i = 0; i < range.count; ++i) {
        int32_t position = range.At(i, step);
        if (data[position] == section[0] &&
            std::memcmp(data + position + 1, section + 1, static_cast<size_t>(k - 1)) == 0) {
            return position;
        }
    }
    return -1;
}

bool RangeEquals(const uint8_t* a, int32_t aLength, int32_t aFirst, int32_t aLast,
                 const uint8_t* b, int32_t bLength, int32_t bFirst, int32_t bLast) {
    if (a == nullptr || b == nullptr || aFirst < 0 || aFirst >= aLength || aLast >= aLength ||
        bFirst < 0 || bFirst >= bLength || bLast >= bLength) {
        return false;
    }
    // Spans in 64 bits: a negative last minus a large first would overflow.
    int64_t aSpan = static_cast<int64_t>(aLast) - aFirst;
    int64_t bSpan = static_cast<int64_t>(bLast) - bFirst;
    if (aSpan != bSpan) return false;
    if (a + aFirst == b + bFirst || aSpan < 0) return true;
    return std::memcmp(a + aFirst, b + bFirst, static_cast<size_t>(aSpan + 1)) == 0;
}

int32_t FindOutOfRange(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last,
                       int32_t low, int32_t high) {
    if (dataLength <= 0 || data == nullptr) return -1;
    VisitRange range = ApplyRangeRule(first, last, dataLength);
    for (int32_t position = range.start; position < range.end; ++position) {
        int32_t value = data[position];
        if (value < low || value > high) return position;
    }
    return -1;
}
