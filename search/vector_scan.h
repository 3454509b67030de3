// The scanning loops that every SIMD kernel shares, generic over the vector
// width. A kernel file includes this after choosing its instruction set, so
// that the loops and the tests they call are compiled, and inlined, for it;
// the anonymous namespace keeps each file's copy its own.
//
// Vector gives Lanes (the register type), kWidth (bytes per register),
// Load(at) (an unaligned load), Mask(lanes) (the top bit of each byte lane)
// and Or(a, b); the section and occurrence filters also Broadcast(value),
// And(a, b) and Equal(a, b) (see search/vector16.h).
#pragma once

#include <cstdint>

#include "search/search_kernels.h"

namespace {

// The first address at or above at that is a multiple of the vector width.
template <typename Vector>
const uint8_t* AlignUp(const uint8_t* at) {
    return at + ((0u - reinterpret_cast<uintptr_t>(at)) & (Vector::kWidth - 1));
}

// The lowest (highest) set bit of mask whose position, offset plus the
// bit's index, accept confirms; -1 when there is none.
template <typename Accept>
int32_t LowestAccepted(unsigned mask, int32_t offset, Accept accept) {
    for (; mask != 0; mask &= mask - 1) {
        int32_t position = offset + __builtin_ctz(mask);
        if (accept(position)) return position;
    }
    return -1;
}

template <typename Accept>
int32_t HighestAccepted(unsigned mask, int32_t offset, Accept accept) {
    while (mask != 0) {
        int32_t bit = 31 - __builtin_clz(mask);
        if (accept(offset + bit)) return offset + bit;
        mask &= ~(1u << bit);
    }
    return -1;
}

// For kernels whose test alone decides.
inline bool AnyCandidate(int32_t) { return true; }

// Whether the section (k bytes) lies at at, given that the filter of the
// occurrence kernels has matched its first, second and last byte there.
inline bool InnerBytesMatch(const uint8_t* at, const uint8_t* section, int32_t k) {
    for (int32_t i = 2; i < k - 1; ++i) {
        if (at[i] != section[i]) return false;
    }
    return true;
}

// The occurrence kernels' last positions, from base on (fewer than a vector),
// after found of them were written: the plain kernel's answers there, as
// offsets from begin. Gives the total written.
inline int32_t FindLastOccurrences(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t base,
                                   int32_t* offsets, int32_t found, int32_t capacity) {
    if (base >= count) return found;
    const int32_t more = FindOccurrencesPlain(begin + base, count - base, section, k, offsets + found,
                                              capacity - found);
    for (int32_t i = found; i < found + more; ++i) offsets[i] += base;
    return found + more;
}

// Ranges of fewer than kWidth positions, for kernels whose test looks at one
// byte per lane: classify(lanes) gives 0xFF in each lane of loaded bytes
// that qualifies. The one or two aligned vectors that hold the range are
// loaded: an aligned vector never crosses a page, so no page is touched that
// the range does not touch, and the lanes outside the range are dropped from
// the mask; AddressSanitizer is told not to check these loads, which may
// cover bytes beside the range.
template <typename Vector, typename Classify>
__attribute__((no_sanitize_address)) unsigned AlignedBlocksMask(const uint8_t* begin, int32_t count,
                                                                Classify classify) {
    constexpr int32_t width = Vector::kWidth;
    static_assert(width <= 16, "the mask of two vectors must fit 32 bits");
    const int32_t skip = static_cast<int32_t>(reinterpret_cast<uintptr_t>(begin) & (width - 1));
    // Loaded here, not through Vector::Load, so that the loads are this
    // function's own and go unchecked.
    const typename Vector::Lanes* block = reinterpret_cast<const typename Vector::Lanes*>(begin - skip);
    unsigned mask = Vector::Mask(classify(block[0])) >> skip;
    if (skip + count > width) mask |= Vector::Mask(classify(block[1])) << (width - skip);
    return mask & ((1u << count) - 1);
}

template <typename Vector, typename Classify>
int32_t ShortScanForward(const uint8_t* begin, int32_t count, Classify classify) {
    unsigned mask = AlignedBlocksMask<Vector>(begin, count, classify);
    return mask != 0 ? __builtin_ctz(mask) : -1;
}

template <typename Vector, typename Classify>
int32_t ShortScanReverse(const uint8_t* begin, int32_t count, Classify classify) {
    unsigned mask = AlignedBlocksMask<Vector>(begin, count, classify);
    return mask != 0 ? 31 - __builtin_clz(mask) : -1;
}

// Ranges of fewer than 2 * kWidth positions with such a test: below kWidth
// as above, from kWidth on a vector at each end covers the range.
template <typename Vector, typename Classify>
unsigned TwoVectorsMask(const uint8_t* begin, int32_t count, Classify classify) {
    constexpr int32_t width = Vector::kWidth;
    if (count < width) return AlignedBlocksMask<Vector>(begin, count, classify);
    return Vector::Mask(classify(Vector::Load(begin))) |
           (Vector::Mask(classify(Vector::Load(begin + count - width))) << (count - width));
}

template <typename Vector, typename Classify>
int32_t TwoVectorsScanForward(const uint8_t* begin, int32_t count, Classify classify) {
    unsigned mask = TwoVectorsMask<Vector>(begin, count, classify);
    return mask != 0 ? __builtin_ctz(mask) : -1;
}

template <typename Vector, typename Classify>
int32_t TwoVectorsScanReverse(const uint8_t* begin, int32_t count, Classify classify) {
    unsigned mask = TwoVectorsMask<Vector>(begin, count, classify);
    return mask != 0 ? 31 - __builtin_clz(mask) : -1;
}

// Both scans take count >= kWidth positions. test(at) gives 0xFF in each
// lane whose position, at .. at + kWidth - 1, is a candidate; accept(offset)
// confirms a candidate. The first vector starts at begin, the following ones
// are aligned, and the last one ends at the last position, overlapping
// positions already rejected; so no position outside the range is tested.
// alignedTest(at) is test for the aligned vectors (one that may load with an
// aligned load, which SSE2 folds into the comparison).
template <typename Vector, typename Test, typename AlignedTest, typename Accept>
int32_t ScanForward(const uint8_t* begin, int32_t count, Test test, AlignedTest alignedTest, Accept accept) {
    constexpr int32_t width = Vector::kWidth;
    const uint8_t* end = begin + count;
    int32_t found = LowestAccepted(Vector::Mask(test(begin)), 0, accept);
    if (found >= 0) return found;
    const uint8_t* p = AlignUp<Vector>(begin + 1);
    for (; end - p >= 4 * width; p += 4 * width) {
        typename Vector::Lanes a = alignedTest(p), b = alignedTest(p + width), c = alignedTest(p + 2 * width),
                               d = alignedTest(p + 3 * width);
        if (Vector::Mask(Vector::Or(Vector::Or(a, b), Vector::Or(c, d))) == 0) continue;
        int32_t offset = static_cast<int32_t>(p - begin);
        if ((found = LowestAccepted(Vector::Mask(a), offset, accept)) >= 0) return found;
        if ((found = LowestAccepted(Vector::Mask(b), offset + width, accept)) >= 0) return found;
        if ((found = LowestAccepted(Vector::Mask(c), offset + 2 * width, accept)) >= 0) return found;
        if ((found = LowestAccepted(Vector::Mask(d), offset + 3 * width, accept)) >= 0) return found;
    }
    for (; end - p >= width; p += width) {
        found = LowestAccepted(Vector::Mask(alignedTest(p)), static_cast<int32_t>(p - begin), accept);
        if (found >= 0) return found;
    }
    if (p == end) return -1;
    return LowestAccepted(Vector::Mask(test(end - width)), count - width, accept);
}

template <typename Vector, typename Test, typename AlignedTest, typename Accept>
int32_t ScanReverse(const uint8_t* begin, int32_t count, Test test, AlignedTest alignedTest, Accept accept) {
    constexpr int32_t width = Vector::kWidth;
    const uint8_t* end = begin + count;
    int32_t found = HighestAccepted(Vector::Mask(test(end - width)), count - width, accept);
    if (found >= 0) return found;
    const uint8_t* q = AlignUp<Vector>(end - width);  // positions from q on are done
    for (; q - begin >= 4 * width; q -= 4 * width) {
        const uint8_t* p = q - 4 * width;
        typename Vector::Lanes a = alignedTest(p), b = alignedTest(p + width), c = alignedTest(p + 2 * width),
                               d = alignedTest(p + 3 * width);
        if (Vector::Mask(Vector::Or(Vector::Or(a, b), Vector::Or(c, d))) == 0) continue;
        int32_t offset = static_cast<int32_t>(p - begin);
        if ((found = HighestAccepted(Vector::Mask(d), offset + 3 * width, accept)) >= 0) return found;
        if ((found = HighestAccepted(Vector::Mask(c), offset + 2 * width, accept)) >= 0) return found;
        if ((found = HighestAccepted(Vector::Mask(b), offset + width, accept)) >= 0) return found;
        // Passed over only in the section searches, a template instance gcovr does not count apart; the
        // primitives test FindBytesGoesOnPastCandidatesThatDoNotMatch takes it. GCOVR_EXCL_BR_START
        if ((found = HighestAccepted(Vector::Mask(a), offset, accept)) >= 0) return found;
        // GCOVR_EXCL_BR_STOP
    }
    for (; q - begin >= width; q -= width) {
        found = HighestAccepted(Vector::Mask(alignedTest(q - width)), static_cast<int32_t>(q - width - begin), accept);
        if (found >= 0) return found;
    }
    if (q == begin) return -1;
    return HighestAccepted(Vector::Mask(test(begin)), 0, accept);
}

// For kernels whose test alone decides, with a test of a whole block of
// kBlock aligned vectors, anyIn(at): whether one of the block's positions
// qualifies, in fewer operations than the block's tests, as it need not
// tell which. How many positions a forward scan may pass over: from
// (kBlock + 2) * kWidth positions on, when the first vector holds none that
// qualifies, that vector and the blocks after it that anyIn clears; else
// none. At least kWidth positions are left. The reverse form counts from
// the end, with the last vector and the blocks before it.
template <typename Vector, int32_t kBlock, typename Test, typename AnyIn>
int32_t PassedBlocks(const uint8_t* begin, int32_t count, const Test& test, AnyIn anyIn) {
    constexpr int32_t width = Vector::kWidth;
    if (count < (kBlock + 2) * width || Vector::Mask(test(begin)) != 0) return 0;
    const uint8_t* end = begin + count;
    const uint8_t* p = AlignUp<Vector>(begin + 1);
    while (end - p >= (kBlock + 1) * width && !anyIn(p)) p += kBlock * width;
    return static_cast<int32_t>(p - begin);
}

template <typename Vector, int32_t kBlock, typename Test, typename AnyIn>
int32_t PassedBlocksReverse(const uint8_t* begin, int32_t count, const Test& test, AnyIn anyIn) {
    constexpr int32_t width = Vector::kWidth;
    if (count < (kBlock + 2) * width || Vector::Mask(test(begin + count - width)) != 0) return 0;
    const uint8_t* q = AlignUp<Vector>(begin + count - width);  // positions from q on are passed
    while (q - begin >= (kBlock + 1) * width && !anyIn(q - kBlock * width)) q -= kBlock * width;
    return count - static_cast<int32_t>(q - begin);
}

// The forward pass for tests that also tell whether any of the 2 * kWidth
// positions from an aligned address qualifies (AnyIn2).
template <typename Vector, typename Test>
int32_t PassedPairs(const uint8_t* begin, int32_t count, const Test& test) {
    return PassedBlocks<Vector, 2>(begin, count, test, [&](const uint8_t* at) { return test.AnyIn2(at); });
}

// The block test of tests that give 0xFF lanes: whether one of the kBlock
// vectors from at has one.
template <typename Vector, int32_t kBlock, typename AlignedTest>
bool AnyInBlock(const uint8_t* at, AlignedTest alignedTest) {
    typename Vector::Lanes any = alignedTest(at);
#pragma GCC unroll 16
    for (int32_t i = 1; i < kBlock; ++i) any = Vector::Or(any, alignedTest(at + i * Vector::kWidth));
    return Vector::Mask(any) != 0;
}

// The section's first, second and last byte, in every lane: the filter of
// the occurrence kernels. A section of one byte has the same one in all three.
template <typename Vector>
struct OccurrenceTest {
    using Lanes = typename Vector::Lanes;
    Lanes first, second, last;
    int32_t secondOffset, lastOffset;

    OccurrenceTest(const uint8_t* section, int32_t k)
        : first(Vector::Broadcast(section[0])),
          second(Vector::Broadcast(section[k > 1 ? 1 : 0])),
          last(Vector::Broadcast(section[k - 1])),
          secondOffset(k > 1 ? 1 : 0),
          lastOffset(k - 1) {}

    Lanes operator()(const uint8_t* at) const {
        return Vector::And(Vector::And(Vector::Equal(Vector::Load(at), first),
                                       Vector::Equal(Vector::Load(at + secondOffset), second)),
                           Vector::Equal(Vector::Load(at + lastOffset), last));
    }
};

// The occurrence kernels' loop: kWidth positions at a time through test,
// the level's filter of the section's first, second and last byte. A
// candidate is confirmed on the bytes between the second and the last,
// unless it lies inside the occurrence found before it. A pattern of up to
// three bytes that cannot overlap itself needs neither: its candidates are
// written as they come.
template <typename Vector, typename Test>
int32_t FindOccurrencesByVectors(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k,
                                 int32_t* offsets, int32_t capacity, Test test) {
    constexpr int32_t width = Vector::kWidth;
    const bool exact = ShortAndUnoverlapping(section, k);  // the filter sees every byte
    int32_t found = 0;
    int32_t next = 0;  // the first position where an occurrence may begin
    int32_t base = 0;
    while (base <= count - width) {
        unsigned candidates = Vector::Mask(test(begin + base));
        // Every candidate is an occurrence, and none overlaps another.
        if (exact && candidates != 0 && capacity - found >= width) {
            next = base + 31 - __builtin_clz(candidates) + k;
            for (; candidates != 0; candidates &= candidates - 1) offsets[found++] = base + __builtin_ctz(candidates);
            if (found == capacity) return found;
            base = next > base + width ? next : base + width;
            continue;
        }
        for (; candidates != 0; candidates &= candidates - 1) {
            const int32_t position = base + __builtin_ctz(candidates);
            if (position < next || !InnerBytesMatch(begin + position, section, k)) continue;
            offsets[found++] = position;
            if (found == capacity) return found;
            next = position + k;
        }
        base = next > base + width ? next : base + width;
    }
    return FindLastOccurrences(begin, count, section, k, base, offsets, found, capacity);
}

// The scans for tests that load as they like.
template <typename Vector, typename Test, typename Accept>
int32_t ScanForward(const uint8_t* begin, int32_t count, Test test, Accept accept) {
    return ScanForward<Vector>(begin, count, test, test, accept);
}

template <typename Vector, typename Test, typename Accept>
int32_t ScanReverse(const uint8_t* begin, int32_t count, Test test, Accept accept) {
    return ScanReverse<Vector>(begin, count, test, test, accept);
}

}  // namespace
