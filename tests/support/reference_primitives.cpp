/*
 * Turns the caller's inclusive first and last into a half-open span of positions, then tries those
 * positions one at a time against a predicate until one qualifies. The set, byte, pattern and
 * value-range searches share these two steps and differ in the predicate they pass. The two set
 * searches also read the shared charSetCache, whose caching switch decides whether they look bytes
 * up in a table or scan the set. Range comparison checks its own bounds instead, and counting and
 * listing occurrences both rest on one left-to-right scan.
 */
#include "tests/support/reference_primitives.h"

#include <vector>

#include "search/charset_cache.h"

namespace reference {
namespace {

// The range rule over positions valid positions: the visited positions are
// start .. end - 1, none when start >= end.
struct Visit {
    int32_t start;
    int32_t end;
};

// A negative last, or one past the end, means up to the end, and a negative first means from 0.
// With 10 positions, 2 and 4 give start 2, end 5; -3 and 99 give 0 and 10; a first of 12 gives an
// empty visit.
Visit RangeRule(int32_t first, int32_t last, int32_t positions) {
    Visit visit;
    if (last < 0 || last >= positions) {
        visit.end = positions;
    } else {
        visit.end = last + 1;
    }
    if (first > 0) {
        visit.start = first;
    } else {
        visit.start = 0;
    }
    return visit;
}

// Visits the positions in the order of step and gives the first for which
// qualifies(position) holds, or -1.
template <typename Qualifies>
int32_t FirstVisited(Visit visit, int32_t step, Qualifies qualifies) {
    if (visit.start >= visit.end) return -1;
    // Step is a direction, not a stride: 1 goes forward, and every other value, 0 and 2 included,
    // goes backward one position at a time.
    if (step == 1) {
        for (int32_t position = visit.start; position <= visit.end - 1; ++position) {
            if (qualifies(position)) return position;
        }
    } else {
        // With start at 0 the loop ends when position reaches -1, so position must stay signed.
        for (int32_t position = visit.end - 1; position >= visit.start; --position) {
            if (qualifies(position)) return position;
        }
    }
    return -1;
}

}  // namespace

int32_t FindNotInSet(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, const uint8_t* set,
                     int32_t setLength, int32_t step) {
    // An empty set gives -1 here too, although no byte could be in it.
    if (dataLength < 1 || setLength < 1 || data == nullptr || set == nullptr) return -1;
    Visit visit = RangeRule(first, last, dataLength);
    if (charSetCache.cachingEnabled != 0) {
        const uint8_t* table = MembershipTable(set, setLength);
        return FirstVisited(visit, step, [&](int32_t p) { return table[data[p]] == 0; });
    }
    return FirstVisited(visit, step, [&](int32_t p) {
        for (int32_t i = 0; i < setLength; ++i) {
            if (data[p] == set[i]) return false;
        }
        return true;
    });
}

int32_t FindInSet(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, const uint8_t* set,
                  int32_t setLength, int32_t step, int32_t* matchIndex) {
    // Set before the argument checks, so that every early return leaves -1 behind.
    if (matchIndex != nullptr) *matchIndex = -1;
    if (dataLength < 1 || setLength < 1 || data == nullptr || set == nullptr) return -1;
    Visit visit = RangeRule(first, last, dataLength);
    if (charSetCache.cachingEnabled != 0) {
        // The table tells only whether a byte is a member, not where it stands in the set, so on
        // this path matchIndex stays -1 even when a position is found.
        const uint8_t* table = MembershipTable(set, setLength);
        return FirstVisited(visit, step, [&](int32_t p) { return table[data[p]] != 0; });
    }
    return FirstVisited(visit, step, [&](int32_t p) {
        for (int32_t i = 0; i < setLength; ++i) {
            if (data[p] == set[i]) {
                // The lowest index wins when the set repeats a byte: 'a' in "aba" reports 0.
                if (matchIndex != nullptr) *matchIndex = i;
                return true;
            }
        }
        return false;
    });
}

int32_t FindByte(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, int32_t value, int32_t step) {
    if (dataLength <= 0 || data == nullptr) return -1;
    // Only the low 8 bits count: 0x141 searches for 0x41, and -1 for 0xFF.
    uint8_t low8 = static_cast<uint8_t>(value & 0xFF);
    return FirstVisited(RangeRule(first, last, dataLength), step, [&](int32_t p) { return data[p] == low8; });
}

int32_t FindBytes(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, const uint8_t* pattern,
                  int32_t patternLength, int32_t patternFirst, int32_t patternLast, int32_t step) {
    // A patternLast equal to patternLength passes and means the whole rest of the pattern; one
    // more gives -1.
    if (dataLength < 1 || patternLast > patternLength || data == nullptr || pattern == nullptr) {
        return -1;
    }
    int32_t pStart = patternFirst > 0 ? patternFirst : 0;
    int32_t pEnd = (patternLast < 0 || patternLast >= patternLength) ? patternLength : patternLast + 1;
    // k in 64 bits: pEnd may be far below pStart.
    int64_t k = static_cast<int64_t>(pEnd) - pStart;
    if (k == 1) return FindByte(data, dataLength, first, last, pattern[pStart], step);
    // Counts the starts at which the whole pattern fits: 10 bytes and k = 3 give 8, positions 0 to
    // 7. So last limits where a match starts, not where it ends.
    int64_t positions = static_cast<int64_t>(dataLength) - k + 1;
    // Must come before the cast below: a negative k makes positions larger than dataLength,
    // possibly beyond 32 bits.
    if (positions < 1 || k < 1) return -1;
    Visit visit = RangeRule(first, last, static_cast<int32_t>(positions));
    return FirstVisited(visit, step, [&](int32_t p) {
        if (data[p] != pattern[pStart]) return false;
        for (int32_t i = 1; i < k; ++i) {
            if (data[p + i] != pattern[pStart + i]) return false;
        }
        return true;
    });
}

bool RangeEquals(const uint8_t* a, int32_t aLength, int32_t aFirst, int32_t aLast, const uint8_t* b, int32_t bLength,
                 int32_t bFirst, int32_t bLast) {
    if (a == nullptr || b == nullptr) return false;
    // A negative aLast does not mean up to the end here; it makes the range empty.
    if (aFirst < 0 || aFirst >= aLength || aLast >= aLength) return false;
    if (bFirst < 0 || bFirst >= bLength || bLast >= bLength) return false;
    // Subtracted in 64 bits because a last of INT32_MIN would overflow.
    if (static_cast<int64_t>(aLast) - aFirst != static_cast<int64_t>(bLast) - bFirst) return false;
    if (a + aFirst == b + bFirst) return true;
    // Reversed ranges hold no bytes, yet must be reversed by the same amount: 5..3 equals 4..2,
    // but not 4..3.
    if (aLast < aFirst) return true;
    for (int32_t i = 0; i <= aLast - aFirst; ++i) {
        if (a[aFirst + i] != b[bFirst + i]) return false;
    }
    return true;
}

int32_t FindOutOfRange(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, int32_t low,
                       int32_t high) {
    if (dataLength <= 0 || data == nullptr) return -1;
    return FirstVisited(RangeRule(first, last, dataLength), 1, [&](int32_t p) {
        int32_t v = data[p];
        // Both limits are in range themselves. With low above high, every byte qualifies.
        return v < low || v > high;
    });
}

namespace {

// Every occurrence from from on, left to right: after one, the search goes
// on at the byte that follows it.
std::vector<int32_t> Occurrences(const uint8_t* text, int32_t textLength, int32_t from, const uint8_t* pattern,
                                 int32_t patternLength) {
    std::vector<int32_t> found;
    if (text == nullptr || pattern == nullptr || patternLength < 1) return found;
    int64_t position = from > 0 ? from : 0;
    // The 64-bit position keeps this sum from overflowing when from is near INT32_MAX.
    while (position + patternLength <= textLength) {
        bool matches = true;
        for (int32_t i = 0; i < patternLength; ++i) {
            if (text[position + i] != pattern[i]) matches = false;
        }
        if (matches) {
            found.push_back(static_cast<int32_t>(position));
            // Matches never overlap: "aa" in "aaaa" is found at 0 and 2, not at 1.
            position += patternLength;
        } else {
            position += 1;
        }
    }
    return found;
}

}  // namespace

int32_t CountOccurrences(const uint8_t* text, int32_t textLength, int32_t from, const uint8_t* pattern,
                         int32_t patternLength) {
    return static_cast<int32_t>(Occurrences(text, textLength, from, pattern, patternLength).size());
}

int32_t FindOccurrences(const uint8_t* text, int32_t textLength, int32_t from, const uint8_t* pattern,
                        int32_t patternLength, int32_t* offsets, int32_t capacity) {
    std::vector<int32_t> found = Occurrences(text, textLength, from, pattern, patternLength);
    int32_t start = from > 0 ? from : 0;
    int32_t written = 0;
    while (written < capacity && written < static_cast<int32_t>(found.size())) {
        // Offsets count from the start of the search, not of the text: "abc" in "abcabc" from 2 is
        // found at 3 and stored as 1.
        offsets[written] = found[written] - start;
        ++written;
    }
    // The number stored, which capacity may hold below the number found.
    return written;
}

}  // namespace reference
