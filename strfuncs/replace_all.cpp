// Replace-all: every occurrence of one byte sequence in a string replaced by
// another, found left to right, never overlapping, never rescanned.
//
// The result is built in a private FastString. The occurrences are counted
// first, so that its buffer gets the exact result length before anything is
// copied; the unchanged stretches (read through the container view bound as
// the instance's source) and the replacements then go straight into the
// reserved room, with no host call and no growth per occurrence.
#include <emmintrin.h>

#include <cstring>

#include "charset/bindings.h"
#include "faststring/internals.h"
#include "search/primitives.h"
#include "strfuncs/string_functions.h"

namespace {

// Finds the occurrences of a pattern (at least one byte) in a text, left to
// right. Sixteen positions at a time are filtered on the pattern's first and
// last byte; only the candidates that pass are compared in full.
class MatchFinder {
public:
    MatchFinder(const uint8_t* text, int32_t textLength, const uint8_t* pattern, int32_t patternLength)
        : text_(text),
          pattern_(pattern),
          patternLength_(patternLength),
          lastStart_(textLength - patternLength),
          firstBytes_(_mm_set1_epi8(static_cast<char>(pattern[0]))),
          lastBytes_(_mm_set1_epi8(static_cast<char>(pattern[patternLength - 1]))) {}

    // The first occurrence that begins at or after from, or -1. from never
    // decreases from one call to the next, so the candidates left in the
    // block filtered last stay valid; only a new block costs a call.
    int32_t Next(int32_t from) {
        if (from < blockEnd_) {
            candidates_ &= ~0u << (from - blockStart_);
            while (candidates_ != 0) {
                int32_t candidate = blockStart_ + __builtin_ctz(candidates_);
                candidates_ &= candidates_ - 1;
                if (InnerBytesMatch(candidate)) return candidate;
            }
            from = blockEnd_;
        }
        return NextInLaterBlocks(from);
    }

private:
    // Filters block after block from start until a candidate matches. The
    // loop keeps everything in registers and writes the finder's state only
    // when a block has candidates.
    __attribute__((noinline)) int32_t NextInLaterBlocks(int32_t start) {
        const uint8_t* const text = text_;
        const int32_t lastOffset = patternLength_ - 1;
        const __m128i firstBytes = firstBytes_;
        const __m128i lastBytes = lastBytes_;
        // A block's last load ends at start + 15 + patternLength - 1.
        for (; start <= lastStart_ - 15; start += 16) {
            const __m128i atFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + start));
            const __m128i atLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + start + lastOffset));
            uint32_t candidates = static_cast<uint32_t>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(atFirst, firstBytes), _mm_cmpeq_epi8(atLast, lastBytes))));
            while (candidates != 0) {
                const int32_t candidate = start + __builtin_ctz(candidates);
                candidates &= candidates - 1;
                if (InnerBytesMatch(candidate)) {
                    blockStart_ = start;
                    blockEnd_ = start + 16;
                    candidates_ = candidates;
                    return candidate;
                }
            }
        }
        return NextInTail(start);
    }

    // The last positions, too close to the end for a full block.
    int32_t NextInTail(int32_t from) {
        for (int32_t position = from; position <= lastStart_; ++position) {
            if (text_[position] == pattern_[0] && text_[position + patternLength_ - 1] == pattern_[patternLength_ - 1] &&
                InnerBytesMatch(position)) {
                return position;
            }
        }
        return -1;
    }

    // The bytes between the first and the last, which the filter did not see.
    bool InnerBytesMatch(int32_t position) const {
        for (int32_t i = 1; i < patternLength_ - 1; ++i) {
            if (text_[position + i] != pattern_[i]) return false;
        }
        return true;
    }

    const uint8_t* text_;
    const uint8_t* pattern_;
    int32_t patternLength_;
    int32_t lastStart_;  // the last position where an occurrence can begin
    __m128i firstBytes_;
    __m128i lastBytes_;
    int32_t blockStart_ = 0;
    int32_t blockEnd_ = 0;  // no block filtered yet
    uint32_t candidates_ = 0;
};

// Copies count bytes; the short copies that dense replacements make are
// done in place, without a library call.
inline void CopyBytes(uint8_t* to, const uint8_t* from, int32_t count) {
    if (count > 16) {
        std::memcpy(to, from, static_cast<size_t>(count));
    } else if (count >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 4, from + count - 4, 4);
    } else if (count > 0) {
        to[0] = from[0];
        to[count / 2] = from[count / 2];
        to[count - 1] = from[count - 1];
    }
}

// Whether two occurrences of pattern can overlap: some proper prefix of it
// is also a suffix of it.
bool CanOverlapItself(const uint8_t* pattern, int32_t patternLength) {
    for (int32_t shift = 1; shift < patternLength; ++shift) {
        if (std::memcmp(pattern, pattern + shift, static_cast<size_t>(patternLength - shift)) == 0) return true;
    }
    return false;
}

// Occurrences of a pattern of one to three bytes that cannot overlap itself,
// from first on: then every occurrence counts, and comparing each of its
// bytes at sixteen positions at a time finds them all without a branch per
// occurrence.
int64_t CountShortOccurrences(const uint8_t* text, int32_t textLength, const uint8_t* pattern,
                              int32_t patternLength, int32_t first) {
    const int32_t lastStart = textLength - patternLength;
    const int32_t middle = patternLength > 1 ? 1 : 0;
    const __m128i firstBytes = _mm_set1_epi8(static_cast<char>(pattern[0]));
    const __m128i middleBytes = _mm_set1_epi8(static_cast<char>(pattern[middle]));
    const __m128i lastBytes = _mm_set1_epi8(static_cast<char>(pattern[patternLength - 1]));
    int64_t count = 0;
    int32_t position = first;
    while (position <= lastStart - 15) {
        // A match is -1 in its byte of the comparison, so subtracting adds one
        // to that lane. A lane holds at most 255: after 255 blocks the lanes
        // are summed into the count and start again from zero.
        __m128i lanes = _mm_setzero_si128();
        for (int32_t blocks = 0; blocks < 255 && position <= lastStart - 15; ++blocks, position += 16) {
            const uint8_t* at = text + position;
            const __m128i matches = _mm_and_si128(
                _mm_and_si128(
                    _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), firstBytes),
                    _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + middle)), middleBytes)),
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + patternLength - 1)), lastBytes));
            lanes = _mm_sub_epi8(lanes, matches);
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());  // two 16-bit sums, in bits 0 and 64
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
    for (; position <= lastStart; ++position) {
        count += text[position] == pattern[0] && text[position + middle] == pattern[middle] &&
                 text[position + patternLength - 1] == pattern[patternLength - 1];
    }
    return count;
}

// The length of the result: the occurrences counted with the same
// left-to-right, non-overlapping rule as the build. Computed in 64 bits,
// as it may not fit in 32.
int64_t ResultLength(const uint8_t* text, int32_t textLength, const uint8_t* find, int32_t findLength,
                     int32_t replacementLength, int32_t firstMatch) {
    int64_t matches = 0;
    if (findLength <= 3 && !CanOverlapItself(find, findLength)) {
        matches = CountShortOccurrences(text, textLength, find, findLength, firstMatch);
    } else {
        MatchFinder finder(text, textLength, find, findLength);
        for (int32_t match = firstMatch; match != -1; match = finder.Next(match + findLength)) ++matches;
    }
    return textLength + matches * (int64_t{replacementLength} - findLength);
}

// Sixteen bytes from from to to, whatever count of them the caller needs:
// the bytes past that are overwritten by the next write or lie beyond the
// result.
inline void Copy16(uint8_t* to, const uint8_t* from) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

// Whether the bytes at at match the pattern between its second and its last
// byte, which the filter below did not look at.
inline bool MiddleBytesMatch(const uint8_t* at, const uint8_t* pattern, int32_t patternLength) {
    for (int32_t i = 2; i < patternLength - 1; ++i) {
        if (at[i] != pattern[i]) return false;
    }
    return true;
}

// The part of the build away from both ends. The source is taken sixteen
// positions at a time, filtered on the pattern's first, second and last byte;
// every stretch and every replacement of up to sixteen bytes is written as one
// sixteen-byte store, its excess overwritten by what follows. Every store is
// checked against the room first. Stops, with next and out where the build
// stands, at the first block too close to the end of the source or the first
// write with less than sixteen bytes of room; the exact loop does the rest.
void BuildByBlocks(const uint8_t* source, int32_t sourceLength, const uint8_t* find, int32_t findLength,
                   const uint8_t* replacement, int32_t replacementLength, int32_t& next, uint8_t*& out,
                   const uint8_t* end) {
    // A block filters the positions base..base+15, its loads ending at
    // base + 15 + findLength - 1. Every copy starts at next <= base + 15 and
    // reads sixteen bytes, so it ends before base + 31: a block starting at
    // lastBase or before keeps every read inside the source.
    const int32_t lastBase = sourceLength - findLength - 32;
    const int32_t secondOffset = findLength > 1 ? 1 : 0;
    const int32_t lastOffset = findLength - 1;
    const __m128i firstBytes = _mm_set1_epi8(static_cast<char>(find[0]));
    const __m128i secondBytes = _mm_set1_epi8(static_cast<char>(find[secondOffset]));
    const __m128i lastBytes = _mm_set1_epi8(static_cast<char>(find[lastOffset]));
    // A short replacement held in a register, so that its store reads nothing
    // past the replacement's bytes.
    uint8_t padded[16] = {};
    if (replacementLength > 0 && replacementLength <= 16) {
        std::memcpy(padded, replacement, static_cast<size_t>(replacementLength));
    }
    const __m128i shortReplacement = _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded));
    const int32_t replacementRoom = replacementLength > 16 ? replacementLength : 16;

    while (next <= lastBase) {
        const int32_t base = next;
        const uint8_t* at = source + base;
        uint32_t candidates = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), firstBytes),
                          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + secondOffset)),
                                         secondBytes)),
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + lastOffset)), lastBytes))));
        while (candidates != 0) {
            const int32_t match = base + __builtin_ctz(candidates);
            candidates &= candidates - 1;
            // Inside the previous occurrence, or differing in a byte the
            // filter did not look at.
            if (match < next || !MiddleBytesMatch(source + match, find, findLength)) continue;
            // The stretch before the occurrence is shorter than sixteen bytes
            // (next and match both lie in this block), so its store and the
            // replacement after it fit in sixteen bytes plus the replacement's
            // room, checked before either is written.
            if (end - out < 16 + replacementRoom) return;
            Copy16(out, source + next);
            out += match - next;
            if (replacementLength <= 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), shortReplacement);
            } else {
                std::memcpy(out, replacement, static_cast<size_t>(replacementLength));
            }
            out += replacementLength;
            next = match + findLength;
        }
        // The rest of the block, when the last occurrence did not reach past it.
        if (next < base + 16) {
            if (end - out < 16) return;
            Copy16(out, source + next);
            out += base + 16 - next;
            next = base + 16;
        }
    }
}

// Writes the result into the free room of data, which holds at least the
// result's length: the source (the container) with every occurrence of find
// replaced. Every write is checked against the room, so that a count that
// disagreed with the build could never write past the block: false then, and
// the result is not used.
bool BuildResult(FastStringData* data, int32_t sourceLength, const uint8_t* find, int32_t findLength,
                 const uint8_t* replacement, int32_t replacementLength, int32_t firstMatch) {
    const uint8_t* source = data->sourceData;
    uint8_t* out = data->resultData + data->length;
    const uint8_t* const end = data->resultData + data->size;
    // The stretch before the first occurrence, then the blocks from there.
    if (firstMatch > end - out) return false;
    CopyBytes(out, source, firstMatch);
    out += firstMatch;
    int32_t next = firstMatch;  // the first source byte not yet copied
    BuildByBlocks(source, sourceLength, find, findLength, replacement, replacementLength, next, out, end);
    MatchFinder finder(source, sourceLength, find, findLength);
    for (int32_t match = finder.Next(next); match != -1; match = finder.Next(next)) {
        if (int64_t{match - next} + replacementLength > end - out) return false;
        CopyBytes(out, source + next, match - next);
        out += match - next;
        CopyBytes(out, replacement, replacementLength);
        out += replacementLength;
        next = match + findLength;
    }
    if (sourceLength - next > end - out) return false;
    CopyBytes(out, source + next, sourceLength - next);
    out += sourceLength - next;
    data->length = static_cast<int32_t>(out - data->resultData);
    return true;
}

}  // namespace

HostString FastReplaceAllB(HostString container, HostString from, HostString to) {
    const int32_t containerLength = StringLength(container);
    const int32_t fromLength = StringLength(from);
    const int32_t toLength = StringLength(to);

    // Nothing to replace, or a replacement equal to what it replaces: the
    // container itself, with one more reference for the caller.
    const int32_t firstMatch = FastInStrB(1, 0, container, from) - 1;
    if (firstMatch < 0 ||
        RangeEquals(StringText(to), toLength, 0, toLength - 1, StringText(from), fromLength, 0, fromLength - 1)) {
        if (container != nullptr) VESKLockString(container);
        return container;
    }
    const int64_t resultLength = ResultLength(StringText(container), containerLength, StringText(from), fromLength,
                                              toLength, firstMatch);
    if (resultLength > INT32_MAX) return nullptr;

    HostMemoryBlock findView = UseStringAsMemoryBlock(from);
    if (findView == nullptr) return nullptr;
    HostMemoryBlock containerView = UseStringAsMemoryBlock(container);
    HostObject instance = containerView != nullptr ? NewFastStringFromBytes(nullptr, 256) : nullptr;
    HostMemoryBlock replacementView = nullptr;
    HostString result = nullptr;
    if (instance != nullptr) {
        FastStringData* data = FastStringDataOf(instance);
        const int32_t needed = static_cast<int32_t>(resultLength);
        // The exact result length; if the host cannot make that block, one
        // growth as an append would make it, and failing that no result.
        if (data->size < needed) ResizeResult(data, needed);
        data->increment = 10240;
        SetSourceBlock(data, containerView);
        bool ready = to == nullptr || (replacementView = UseStringAsMemoryBlock(to)) != nullptr;
        if (ready && EnsureFree(data, needed) &&
            BuildResult(data, MemoryBlockSize(containerView), MemoryBlockData(findView), MemoryBlockSize(findView),
                        MemoryBlockData(replacementView), MemoryBlockSize(replacementView), firstMatch)) {
            result = SectionToString(data, 1, data->length);
        }
    }
    // The instance's destructor drops its result block and its reference on
    // the container view; the view's own reference goes next.
    if (instance != nullptr) VESKUnlockObject(instance);
    if (containerView != nullptr) VESKUnlockObject(containerView);
    VESKUnlockObject(findView);
    if (replacementView != nullptr) VESKUnlockObject(replacementView);
    return result;
}
