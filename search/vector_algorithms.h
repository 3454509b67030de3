// The algorithms of the SIMD kernels, each written once, generic over the
// vector record (search/vectors.h): the candidate-bit loops, the
// aligned-block read of ranges shorter than a vector, the confirmation of a
// section's candidates, the scans, the section scans, the occurrence loop and
// count, the set tests and how the levels with a byte shuffle search a set
// with caching off. A level's file instantiates them with its record.
//
// A kernel file includes, in this order: search/search_kernels.h and the
// other headers of search/ it needs (compiled for the baseline, the same code
// in every file), its target pragma, and then this header, whose code is
// then compiled, and inlined, for the level's instruction set. Everything
// here sits in an unnamed namespace, so that each file has its own copy and
// no kernel reaches code compiled for a higher level.
//
// Most algorithms take a test: test(at) or test(lanes) gives 0xFF in each
// lane whose position qualifies (or is a candidate), 0 in the others.
#pragma once

#include <cstdint>
#include <cstring>

#include "search/charset_cache.h"
#include "search/search_kernels.h"
#include "search/short_path.h"
#include "search/vectors.h"

namespace {

// --- Candidates -------------------------------------------------------------

// The first address at or above at that is a multiple of the vector width.
template <typename Vector>
const uint8_t* AlignUp(const uint8_t* at) {
    return at + ((0u - reinterpret_cast<uintptr_t>(at)) & (Vector::kWidth - 1));
}

// The lowest (highest) set bit of mask whose position, offset plus the bit's
// index, accept confirms: whether there is one, and its position. (Whether
// apart from the position keeps the scans' loops as tight as a loop of their
// own: a position or -1 alone measured slower in the reverse section scans.)
// Inlined always: a call for each candidate would cost more than its test.
struct Accepted {
    bool any;
    int32_t position;  // -1 where there is none
};

template <typename Accept>
__attribute__((always_inline)) inline Accepted LowestAccepted(unsigned mask, int32_t offset, Accept accept) {
    for (; mask != 0; mask &= mask - 1) {
        const int32_t position = offset + __builtin_ctz(mask);
        if (accept(position)) return {true, position};
    }
    return {false, -1};
}

template <typename Accept>
__attribute__((always_inline)) inline Accepted HighestAccepted(unsigned mask, int32_t offset, Accept accept) {
    for (; mask != 0; mask &= ~(0x80000000u >> __builtin_clz(mask))) {
        const int32_t position = offset + 31 - __builtin_clz(mask);
        if (accept(position)) return {true, position};
    }
    return {false, -1};
}

// Whether section[0 .. k-1] lies at a candidate. Two loads of one width (1,
// 2, 4, 8 or 16 bytes, the widest that fits k) cover the section from its head
// and its tail, overlapping where k is not twice the width; only a section
// longer than 32 bytes compares the bytes between them through memcmp. So
// nothing outside the candidate or the section is read, and the common short
// sections are confirmed without a call. The section's own head and tail are
// loaded once, when the kernel starts.
class SectionMatch {
public:
    SectionMatch(const uint8_t* section, int32_t k) : section_(section), k_(k) {
        if (k >= 16) {
            head_ = Load16(section);
            tail_ = Load16(section + k - 16);
        } else if (k >= 8) {
            head_ = Ends8(section, k);
        } else {
            headWord_ = Word(section, k);
            tailWord_ = Word(section + k - Width(k), k);
        }
    }

    bool operator()(const uint8_t* at) const {
        if (k_ >= 16) {
            const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(Load16(at), head_),
                                               _mm_cmpeq_epi8(Load16(at + k_ - 16), tail_));
            if (_mm_movemask_epi8(same) != 0xFFFF) return false;
            return k_ <= 32 || std::memcmp(at + 16, section_ + 16, static_cast<size_t>(k_ - 32)) == 0;
        }
        if (k_ >= 8) return _mm_movemask_epi8(_mm_cmpeq_epi8(Ends8(at, k_), head_)) == 0xFFFF;
        return ((Word(at, k_) ^ headWord_) | (Word(at + k_ - Width(k_), k_) ^ tailWord_)) == 0;
    }

private:
    static __m128i Load16(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

    // The first and the last 8 bytes of k (8 to 15), in one register.
    static __m128i Ends8(const uint8_t* at, int32_t k) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + k - 8)));
    }

    // The ends of sections of 1 to 7 bytes: 4 bytes from 4 on, 2 from 2 on,
    // else the one.
    static int32_t Width(int32_t k) { return k >= 4 ? 4 : k >= 2 ? 2 : 1; }
    static uint32_t Word(const uint8_t* at, int32_t k) {
        if (k < 2) return at[0];
        return static_cast<uint32_t>(_mm_cvtsi128_si32(k >= 4 ? _mm_loadu_si32(at) : _mm_loadu_si16(at)));
    }

    const uint8_t* section_;
    int32_t k_;
    __m128i head_{}, tail_{};
    uint32_t headWord_ = 0, tailWord_ = 0;
};

// --- Ranges shorter than a vector -------------------------------------------

// The aligned-block read (search/short_path.h) for tests of one byte per
// lane: the bits of the count positions (1 to 16) from begin, from the one
// or two aligned blocks that hold them. The scans of fewer than 16 positions
// with it are inlined always: they are the whole of a short search, where a
// call costs as much.
template <typename Test>
__attribute__((always_inline)) inline unsigned AlignedBlocksMask(const uint8_t* begin, int32_t count, Test test) {
    const uint8_t* block = short_path::BlockOf(begin);
    const int32_t lane = short_path::LaneOf(begin);
    const unsigned first = Vector16::Mask(test(short_path::LoadBlock(block)));
    const unsigned next = lane + count > 16 ? Vector16::Mask(test(short_path::LoadBlock(block + 16))) : 0;
    return short_path::PositionsOfBlocks(first, next, lane, count);
}

template <typename Test>
__attribute__((always_inline)) inline int32_t ScanAlignedBlocksForward(const uint8_t* begin, int32_t count, Test test) {
    const unsigned mask = AlignedBlocksMask(begin, count, test);
    return mask != 0 ? __builtin_ctz(mask) : -1;
}

template <typename Test>
__attribute__((always_inline)) inline int32_t ScanAlignedBlocksReverse(const uint8_t* begin, int32_t count, Test test) {
    const unsigned mask = AlignedBlocksMask(begin, count, test);
    return mask != 0 ? 31 - __builtin_clz(mask) : -1;
}

// Fewer than 32 positions, for the AVX2 kernels: below 16 the aligned
// blocks; from 16 on, a 16-byte vector at each end covers the range. Out of
// line where the compiler likes, which keeps the 32-byte scans beside them
// lean.
template <typename Test>
unsigned MaskBelowTwoBlocks(const uint8_t* begin, int32_t count, Test test) {
    if (count < 16) return AlignedBlocksMask(begin, count, test);
    return Vector16::Mask(test(Vector16::Load(begin))) |
           (Vector16::Mask(test(Vector16::Load(begin + count - 16))) << (count - 16));
}

template <typename Test>
int32_t ScanBelowTwoBlocksForward(const uint8_t* begin, int32_t count, Test test) {
    const unsigned mask = MaskBelowTwoBlocks(begin, count, test);
    return mask != 0 ? __builtin_ctz(mask) : -1;
}

template <typename Test>
int32_t ScanBelowTwoBlocksReverse(const uint8_t* begin, int32_t count, Test test) {
    const unsigned mask = MaskBelowTwoBlocks(begin, count, test);
    return mask != 0 ? 31 - __builtin_clz(mask) : -1;
}

// --- Scans of a vector or more ----------------------------------------------

// Both scans take count >= kWidth positions and a test that alone decides.
// The first vector starts at begin, the following ones are aligned, four at
// a time while four fit, and the last one ends at the last position,
// overlapping positions already rejected; so no position outside the range
// is tested. alignedTest(at) is test for the aligned vectors (one that may
// load with an aligned load, which SSE2 folds into the comparison).
template <typename Vector, typename Test, typename AlignedTest>
int32_t ScanForward(const uint8_t* begin, int32_t count, Test test, AlignedTest alignedTest) {
    constexpr int32_t width = Vector::kWidth;
    const uint8_t* end = begin + count;
    unsigned mask = Vector::Mask(test(begin));
    if (mask != 0) return __builtin_ctz(mask);
    const uint8_t* p = AlignUp<Vector>(begin + 1);
    for (; end - p >= 4 * width; p += 4 * width) {
        typename Vector::Lanes a = alignedTest(p), b = alignedTest(p + width), c = alignedTest(p + 2 * width),
                               d = alignedTest(p + 3 * width);
        if (Vector::Mask(Vector::Or(Vector::Or(a, b), Vector::Or(c, d))) == 0) continue;
        const int32_t offset = static_cast<int32_t>(p - begin);
        if ((mask = Vector::Mask(a)) != 0) return offset + __builtin_ctz(mask);
        if ((mask = Vector::Mask(b)) != 0) return offset + width + __builtin_ctz(mask);
        if ((mask = Vector::Mask(c)) != 0) return offset + 2 * width + __builtin_ctz(mask);
        return offset + 3 * width + __builtin_ctz(Vector::Mask(d));
    }
    for (; end - p >= width; p += width) {
        if ((mask = Vector::Mask(alignedTest(p))) != 0) return static_cast<int32_t>(p - begin) + __builtin_ctz(mask);
    }
    if (p == end) return -1;
    mask = Vector::Mask(test(end - width));
    return mask != 0 ? count - width + __builtin_ctz(mask) : -1;
}

template <typename Vector, typename Test, typename AlignedTest>
int32_t ScanReverse(const uint8_t* begin, int32_t count, Test test, AlignedTest alignedTest) {
    constexpr int32_t width = Vector::kWidth;
    const uint8_t* end = begin + count;
    unsigned mask = Vector::Mask(test(end - width));
    if (mask != 0) return count - width + 31 - __builtin_clz(mask);
    const uint8_t* q = AlignUp<Vector>(end - width);  // positions from q on are done
    for (; q - begin >= 4 * width; q -= 4 * width) {
        const uint8_t* p = q - 4 * width;
        typename Vector::Lanes a = alignedTest(p), b = alignedTest(p + width), c = alignedTest(p + 2 * width),
                               d = alignedTest(p + 3 * width);
        if (Vector::Mask(Vector::Or(Vector::Or(a, b), Vector::Or(c, d))) == 0) continue;
        const int32_t offset = static_cast<int32_t>(p - begin);
        if ((mask = Vector::Mask(d)) != 0) return offset + 3 * width + 31 - __builtin_clz(mask);
        if ((mask = Vector::Mask(c)) != 0) return offset + 2 * width + 31 - __builtin_clz(mask);
        if ((mask = Vector::Mask(b)) != 0) return offset + width + 31 - __builtin_clz(mask);
        return offset + 31 - __builtin_clz(Vector::Mask(a));
    }
    for (; q - begin >= width; q -= width) {
        if ((mask = Vector::Mask(alignedTest(q - width))) != 0) {
            return static_cast<int32_t>(q - width - begin) + 31 - __builtin_clz(mask);
        }
    }
    if (q == begin) return -1;
    mask = Vector::Mask(test(begin));
    return mask != 0 ? 31 - __builtin_clz(mask) : -1;
}

// test for the aligned vectors, with aligned loads.
template <typename Vector, typename Test>
auto AlignedLoads(const Test& test) {
    return [&test](const uint8_t* at) { return test(Vector::LoadAligned(at)); };
}

// The scans for tests that load as they like.
template <typename Vector, typename Test>
int32_t ScanForward(const uint8_t* begin, int32_t count, Test test) {
    return ScanForward<Vector>(begin, count, test, test);
}

template <typename Vector, typename Test>
int32_t ScanReverse(const uint8_t* begin, int32_t count, Test test) {
    return ScanReverse<Vector>(begin, count, test, test);
}

// Passing over blocks of kBlock aligned vectors, with a test of a whole
// block, anyIn(at): whether one of the block's positions qualifies, in fewer
// operations than the block's tests, as it need not tell which. How many
// positions a forward scan may pass over: from (kBlock + 2) * kWidth
// positions on, when the first vector holds none that qualifies, that vector
// and the blocks after it that anyIn clears; else none. At least kWidth
// positions are left. The reverse form counts from the end, with the last
// vector and the blocks before it.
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

// The block test of tests that give 0xFF lanes: whether one of the kBlock
// vectors from at has one.
template <typename Vector, int32_t kBlock, typename AlignedTest>
bool AnyInBlock(const uint8_t* at, AlignedTest alignedTest) {
    typename Vector::Lanes any = alignedTest(at);
#pragma GCC unroll 16
    for (int32_t i = 1; i < kBlock; ++i) any = Vector::Or(any, alignedTest(at + i * Vector::kWidth));
    return Vector::Mask(any) != 0;
}

// The set scans of the levels with a shuffle, over count (kWidth or more)
// positions: the first vector first, where frequent members are found; up to
// two vectors a vector at each end covers the range; from four vectors on
// forward, pairs of vectors are passed over with the test's AnyIn2 (whether
// any of the 2 * kWidth positions from an aligned address qualifies) before
// the common scan. alignedTest is the level's test of the aligned vectors.
template <typename Vector, typename Test, typename AlignedTest>
int32_t SetScanForward(const uint8_t* begin, int32_t count, const Test& test, AlignedTest alignedTest) {
    constexpr int32_t width = Vector::kWidth;
    const unsigned first = Vector::Mask(test(begin));
    if (first != 0) return __builtin_ctz(first);
    if (count <= 2 * width) {
        const unsigned last = Vector::Mask(test(begin + count - width));
        return last != 0 ? count - width + __builtin_ctz(last) : -1;
    }
    const auto anyIn2 = [&](const uint8_t* at) { return test.AnyIn2(at); };
    const int32_t passed = PassedBlocks<Vector, 2>(begin, count, test, anyIn2);
    const int32_t found = ScanForward<Vector>(begin + passed, count - passed, test, alignedTest);
    return found < 0 ? -1 : passed + found;
}

template <typename Vector, typename Test, typename AlignedTest>
int32_t SetScanReverse(const uint8_t* begin, int32_t count, const Test& test, AlignedTest alignedTest) {
    constexpr int32_t width = Vector::kWidth;
    if (count <= 2 * width) {
        const unsigned last = Vector::Mask(test(begin + count - width));
        if (last != 0) return count - width + 31 - __builtin_clz(last);
        const unsigned first = Vector::Mask(test(begin));
        return first != 0 ? 31 - __builtin_clz(first) : -1;
    }
    return ScanReverse<Vector>(begin, count, test, alignedTest);
}

// v lies outside low .. low + span exactly when (v - low) mod 256 > span as
// unsigned bytes; flipping the top bit of both sides turns that into a signed
// comparison, and v + (128 - low) is (v - low) with the top bit flipped.
template <typename Vector>
struct OutOfRangeTest {
    using Lanes = typename Vector::Lanes;
    Lanes shift, limit;

    OutOfRangeTest(uint8_t low, uint8_t span)
        : shift(Vector::Broadcast(static_cast<uint8_t>(128 - low))),
          limit(Vector::Broadcast(static_cast<uint8_t>(span ^ 0x80))) {}

    Lanes operator()(Lanes bytes) const { return Vector::GreaterSigned(Vector::Add(bytes, shift), limit); }
    Lanes operator()(const uint8_t* at) const { return (*this)(Vector::Load(at)); }
};

// --- Section searches -------------------------------------------------------

// A third index of the section for the filter, besides the anchor and the
// probe: the last, else the first, else the second; the anchor itself when
// the section has only two bytes.
inline int32_t ThirdIndex(int32_t k, int32_t anchor, int32_t probe) {
    if (k == 2) return anchor;
    if (anchor != k - 1 && probe != k - 1) return k - 1;
    return anchor != 0 && probe != 0 ? 0 : 1;
}

// The filter: the anchor and probe bytes, distance apart, in every lane, and
// the third byte where the section has one (withThird, k 3 or more; a
// constant of the kernel, so that its loops test no length). It marks the
// anchor positions.
template <typename Vector, bool withThird>
struct SectionTest {
    using Lanes = typename Vector::Lanes;
    Lanes first, second, third;
    int32_t distance, thirdDistance;  // probe - anchor, third - anchor

    SectionTest(const uint8_t* section, int32_t k, int32_t anchor, int32_t probe)
        : first(Vector::Broadcast(section[anchor])),
          second(Vector::Broadcast(section[probe])),
          third(Vector::Broadcast(section[ThirdIndex(k, anchor, probe)])),
          distance(probe - anchor),
          thirdDistance(ThirdIndex(k, anchor, probe) - anchor) {}

    Lanes Pair(const uint8_t* at) const {
        return Vector::And(Vector::Equal(Vector::Load(at), first), Vector::Equal(Vector::Load(at + distance), second));
    }
    Lanes operator()(const uint8_t* at) const {
        if (!withThird) return Pair(at);  // a two-byte section: the pair is all of it
        return Vector::And(Pair(at), Vector::Equal(Vector::Load(at + thirdDistance), third));
    }
};

// Whether any of the four vectors from at holds a candidate.
template <typename Vector, typename Test>
__attribute__((always_inline)) inline bool AnyOfFour(const Test& test, const uint8_t* at) {
    constexpr int32_t width = Vector::kWidth;
    return Vector::Mask(Vector::Or(Vector::Or(test.Pair(at), test.Pair(at + width)),
                                   Vector::Or(test.Pair(at + 2 * width), test.Pair(at + 3 * width)))) != 0;
}

// The first (last) of the count (kWidth or more) positions from begin where
// the section lies. The scan runs over the anchor bytes' positions (begin +
// anchor on), so that the aligned vectors are the anchor's. The first vector
// starts at the first position (ends at the last), the next ones are
// aligned, skipped four at a time while they hold no candidate and then
// tested one at a time through the four that hold one, and the last one ends
// at the last position (starts at the first), overlapping positions already
// rejected. Candidates are confirmed in one place only, which keeps the loop
// small for the few registers of a 32-bit build.
template <typename Vector, bool withThird>
int32_t ScanSectionForward(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                           int32_t probe) {
    constexpr int32_t width = Vector::kWidth;
    const SectionTest<Vector, withThird> test(section, k, anchor, probe);
    const SectionMatch match(section, k);
    const auto accept = [&](int32_t offset) { return match(begin + offset); };
    const uint8_t* const start = begin + anchor;
    const uint8_t* const end = start + count;
    const uint8_t* at = start;
    const uint8_t* next = AlignUp<Vector>(start + 1);
    int32_t singles = 0;  // vectors to test one at a time, from next on, before skipping again
    for (;;) {
        const Accepted found = LowestAccepted(Vector::Mask(test(at)), static_cast<int32_t>(at - start), accept);
        if (found.any) return found.position;
        at = next;
        if (singles == 0) {
            while (end - at >= 4 * width && !AnyOfFour<Vector>(test, at)) at += 4 * width;
            singles = 4;
        }
        --singles;
        if (end - at < width) {
            if (at == end) return -1;
            at = end - width;
        }
        next = at + width;
    }
}

template <typename Vector, bool withThird>
int32_t ScanSectionReverse(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                           int32_t probe) {
    constexpr int32_t width = Vector::kWidth;
    const SectionTest<Vector, withThird> test(section, k, anchor, probe);
    const SectionMatch match(section, k);
    const auto accept = [&](int32_t offset) { return match(begin + offset); };
    const uint8_t* const start = begin + anchor;
    const uint8_t* at = start + count - width;
    const uint8_t* next = AlignUp<Vector>(at) - start >= width ? AlignUp<Vector>(at) - width : start;
    int32_t singles = 0;  // vectors to test one at a time, from next down, before skipping again
    for (;;) {
        const Accepted found = HighestAccepted(Vector::Mask(test(at)), static_cast<int32_t>(at - start), accept);
        if (found.any) return found.position;
        if (at == start) return -1;
        at = next;
        if (singles == 0) {
            while (at - start >= 4 * width && !AnyOfFour<Vector>(test, at - 3 * width)) at -= 4 * width;
            singles = 4;
        }
        --singles;
        next = at - start >= width ? at - width : start;
    }
}

// The section kernels of a level: the scans above, their filter with or
// without its third byte as k has one.
template <typename Vector>
int32_t FindSectionForwardByVectors(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k,
                                    int32_t anchor, int32_t probe) {
    return k > 2 ? ScanSectionForward<Vector, true>(begin, count, section, k, anchor, probe)
                 : ScanSectionForward<Vector, false>(begin, count, section, k, anchor, probe);
}

template <typename Vector>
int32_t FindSectionReverseByVectors(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k,
                                    int32_t anchor, int32_t probe) {
    return k > 2 ? ScanSectionReverse<Vector, true>(begin, count, section, k, anchor, probe)
                 : ScanSectionReverse<Vector, false>(begin, count, section, k, anchor, probe);
}

// Whether the bytes between the first and the last of section[0 .. k-1] (k
// 2 or more) lie at at: a candidate of the inline section scan, whose ends
// are already equal. Compared one by one up to kShortConfirm bytes, where a
// call to memcmp cost more than the comparison.
constexpr int32_t kShortConfirm = 16;

inline bool MiddleAt(const uint8_t* at, const uint8_t* section, int32_t k) {
    if (k > kShortConfirm) return std::memcmp(at + 1, section + 1, static_cast<size_t>(k - 2)) == 0;
    for (int32_t i = 1; i < k - 1; ++i) {
        if (at[i] != section[i]) return false;
    }
    return true;
}

// The inline section scan of FindBytes (search/short_path.h): the first
// (forward) or last of count, 1 to kShortRange, positions where the section
// begins. Its first and last bytes are tested, which needs no choice of the
// rarest ones over so few positions; the candidates are confirmed with
// MiddleAt. Below 16 positions the blocks holding the first and last bytes
// are read; from 16 on, 16 positions at a time, the last 16 ending at the
// last position (the first 16 starting at the first).
template <bool forward>
int32_t ShortSectionScan(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k) {
    const auto accept = [=](int32_t offset) { return MiddleAt(begin + offset, section, k); };
    const int32_t anchor = 0, probe = k - 1;
    const __m128i anchorByte = short_path::Broadcast(section[anchor]);
    const __m128i probeByte = short_path::Broadcast(section[probe]);
    if (count < 16) {
        const auto anchors = [=](__m128i bytes) { return _mm_cmpeq_epi8(bytes, anchorByte); };
        const auto probes = [=](__m128i bytes) { return _mm_cmpeq_epi8(bytes, probeByte); };
        const unsigned candidates = AlignedBlocksMask(begin + anchor, count, anchors) &
                                    AlignedBlocksMask(begin + probe, count, probes);
        return (forward ? LowestAccepted(candidates, 0, accept) : HighestAccepted(candidates, 0, accept)).position;
    }
    const int32_t lastBase = forward ? count - 16 : 0;
    for (int32_t base = forward ? 0 : count - 16;; base += forward ? 16 : -16) {
        if (forward ? base > lastBase : base < lastBase) base = lastBase;
        const unsigned candidates = Vector16::Mask(
            _mm_and_si128(_mm_cmpeq_epi8(Vector16::Load(begin + base + anchor), anchorByte),
                          _mm_cmpeq_epi8(Vector16::Load(begin + base + probe), probeByte)));
        const Accepted found = forward ? LowestAccepted(candidates, base, accept)
                                       : HighestAccepted(candidates, base, accept);
        if (found.any) return found.position;
        if (base == lastBase) return -1;
    }
}

// --- Occurrences ------------------------------------------------------------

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

// The occurrence kernels' loop: kWidth positions at a time through the
// filter. A candidate is confirmed, unless it lies inside the occurrence
// found before it. A pattern of up to three bytes that cannot overlap itself
// needs neither: its candidates are written as they come. The last positions,
// fewer than a vector, are the plain kernel's.
template <typename Vector>
int32_t FindOccurrencesByVectors(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k,
                                 int32_t* offsets, int32_t capacity) {
    constexpr int32_t width = Vector::kWidth;
    const OccurrenceTest<Vector> test(section, k);
    const SectionMatch match(section, k);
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
            if (position < next || !match(begin + position)) continue;
            offsets[found++] = position;
            if (found == capacity) return found;
            next = position + k;
        }
        base = next > base + width ? next : base + width;
    }
    if (base >= count) return found;
    const int32_t more = FindOccurrencesPlain(begin + base, count - base, section, k, offsets + found,
                                              capacity - found);
    for (int32_t i = found; i < found + more; ++i) offsets[i] += base;
    return found + more;
}

// Counts the occurrences a batch at a time with find, the level's
// findOccurrences kernel: for the patterns that the count by vectors does
// not take.
// A full batch that ends the text leaves no positions: find gives 0 for
// them. A batch of 256 offsets keeps the calls few and the frame small.
template <typename Find>
int32_t CountByFinding(Find find, const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k) {
    constexpr int32_t kBatch = 256;
    int32_t offsets[kBatch];
    int32_t total = 0;
    for (int32_t start = 0;; start += offsets[kBatch - 1] + k) {
        const int32_t found = find(begin + start, count - start, section, k, offsets, kBatch);
        total += found;
        if (found < kBatch) return total;
    }
}

// The count of a pattern that cannot overlap itself, whose filter sees it
// whole: a candidate is -1 in its lane of the filter, so subtracting it adds
// one to the lane; a lane holds at most 255, so the lanes are summed into the
// count every 255 vectors. Other patterns are found with find, a batch at a
// time.
template <typename Vector, typename Find>
int32_t CountOccurrencesByVectors(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, Find find) {
    constexpr int32_t width = Vector::kWidth;
    if (!ShortAndUnoverlapping(section, k)) return CountByFinding(find, begin, count, section, k);
    const OccurrenceTest<Vector> test(section, k);
    int32_t found = 0;
    int32_t base = 0;
    while (base <= count - width) {
        typename Vector::Lanes lanes = Vector::Broadcast(0);
        for (int32_t vectors = 0; vectors < 255 && base <= count - width; ++vectors, base += width) {
            lanes = Vector::Subtract(lanes, test(begin + base));
        }
        found += Vector::SumOfLanes(lanes);
    }
    return found + CountOccurrencesPlain(begin + base, count - base, section, k);
}

// --- Set tests --------------------------------------------------------------

// The mask of a vector whose lanes all qualify.
template <typename Vector>
constexpr unsigned kEveryLane = Vector::kWidth == 32 ? 0xFFFFFFFFu : (1u << Vector::kWidth) - 1;

// Sets of one to three members: compare with each member (missing members
// repeat the first, which changes nothing). AnyIn2 takes fewer operations
// than two tests.
template <typename Vector, bool member>
struct FewMembersTest {
    using Lanes = typename Vector::Lanes;
    Lanes first, second, third;

    explicit FewMembersTest(const SetBitmap& bitmap)
        : first(Vector::Broadcast(bitmap.members[0])),
          second(Vector::Broadcast(bitmap.members[1])),
          third(Vector::Broadcast(bitmap.members[2])) {}

    Lanes Hits(Lanes bytes) const {
        return Vector::Or(Vector::Or(Vector::Equal(bytes, first), Vector::Equal(bytes, second)),
                          Vector::Equal(bytes, third));
    }
    Lanes operator()(const uint8_t* at) const { return (*this)(Vector::Load(at)); }
    Lanes operator()(Lanes bytes) const {
        return member ? Hits(bytes) : Vector::Xor(Hits(bytes), Vector::Broadcast(0xFF));
    }
    // Members: a hit in either vector; non-members: a lane without one in
    // one of them.
    bool AnyIn2(const uint8_t* at) const {
        const Lanes a = Hits(Vector::LoadAligned(at)), b = Hits(Vector::LoadAligned(at + Vector::kWidth));
        if (member) return Vector::Mask(Vector::Or(a, b)) != 0;
        return Vector::Mask(Vector::And(a, b)) != kEveryLane<Vector>;
    }
};

// Entry h: 1 << (h & 7).
constexpr uint8_t kBitOfHighNibble[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};

// The bitmap's test, with a shuffle. A byte v is a member when bit v >> 4 (of
// the low or high half, by v's top bit) is set in the half's entry v & 15.
// The shuffle gives 0 in lanes whose index has its top bit set, so the low
// half answers only for values below 128 and the high half, indexed with the
// top bit flipped, only for the rest; a set without members from 128 on
// needs no high half. A lane's entry and its bit: all of the bit for a
// member, none of it for a non-member.
template <typename Vector, bool member, bool highMembers>
struct BitmapTest {
    using Lanes = typename Vector::Lanes;
    Lanes lowHalf, highHalf;
    Lanes bitOfHighNibble;

    explicit BitmapTest(const SetBitmap& bitmap)
        : lowHalf(Vector::LoadTable(bitmap.lowHalf)),
          highHalf(Vector::LoadTable(bitmap.highHalf)),
          bitOfHighNibble(Vector::LoadTable(kBitOfHighNibble)) {}

    Lanes operator()(const uint8_t* at) const { return (*this)(Vector::Load(at)); }
    Lanes operator()(Lanes bytes) const {
        Lanes entries = Vector::Shuffle(lowHalf, bytes);
        if (highMembers) {
            entries = Vector::Or(entries, Vector::Shuffle(highHalf, Vector::Xor(bytes, Vector::Broadcast(0x80))));
        }
        const Lanes highNibbles = Vector::And(Vector::ShiftRight4(bytes), Vector::Broadcast(0x0F));
        const Lanes bit = Vector::Shuffle(bitOfHighNibble, highNibbles);
        return Vector::Equal(Vector::And(entries, bit), member ? bit : Vector::Broadcast(0));
    }
    bool AnyIn2(const uint8_t* at) const {
        return Vector::Mask(Vector::Or((*this)(Vector::LoadAligned(at)),
                                       (*this)(Vector::LoadAligned(at + Vector::kWidth)))) != 0;
    }
};

// The buckets' test: a shuffle of the low nibble and one of the high nibble
// (the low nibble masked only where members from 128 on make the shuffle's
// zeroing of lanes from 128 on wrong), and the buckets they share.
template <typename Vector, bool member, bool highMembers>
struct BucketTest {
    using Lanes = typename Vector::Lanes;
    Lanes bucketLow, bucketHigh;

    explicit BucketTest(const SetBitmap& bitmap)
        : bucketLow(Vector::LoadTable(bitmap.bucketLow)), bucketHigh(Vector::LoadTable(bitmap.bucketHigh)) {}

    // Each lane's entries of the two tables.
    struct Entries {
        Lanes low, high;
    };
    Entries Look(Lanes bytes) const {
        const Lanes nibbles = Vector::Broadcast(0x0F);
        return {Vector::Shuffle(bucketLow, highMembers ? Vector::And(bytes, nibbles) : bytes),
                Vector::Shuffle(bucketHigh, Vector::ShiftRight4(Vector::AndNot(nibbles, bytes)))};
    }
    // Not 0 exactly in the members' lanes.
    Lanes Shared(Lanes bytes) const {
        const Entries entries = Look(bytes);
        return Vector::And(entries.low, entries.high);
    }
    Lanes operator()(const uint8_t* at) const { return (*this)(Vector::Load(at)); }
    Lanes operator()(Lanes bytes) const {
        const Entries entries = Look(bytes);
        return Vector::Equal(Vector::And(entries.low, entries.high), member ? entries.high : Vector::Broadcast(0));
    }
    // Members: a lane with a shared bucket in either vector; non-members: a
    // lane without one in one of them (the lesser of the two is 0).
    bool AnyIn2(const uint8_t* at) const {
        const Lanes a = Shared(Vector::LoadAligned(at)), b = Shared(Vector::LoadAligned(at + Vector::kWidth));
        const Lanes combined = member ? Vector::Or(a, b) : Vector::Min(a, b);
        const unsigned outside = Vector::Mask(Vector::Equal(combined, Vector::Broadcast(0)));
        return member ? outside != kEveryLane<Vector> : outside != 0;
    }
};

// Sets listed byte by byte (with caching off, short sets over short
// ranges): compare with each byte.
template <typename Vector, bool member>
struct ListedMembersTest {
    using Lanes = typename Vector::Lanes;
    const uint8_t* listed;
    int32_t listedCount;

    explicit ListedMembersTest(const SetBitmap& bitmap) : listed(bitmap.listed), listedCount(bitmap.listedCount) {}

    Lanes operator()(const uint8_t* at) const { return (*this)(Vector::Load(at)); }
    Lanes operator()(Lanes bytes) const {
        Lanes hits = Vector::Broadcast(0);
        for (int32_t i = 0; i < listedCount; ++i) {
            hits = Vector::Or(hits, Vector::Equal(bytes, Vector::Broadcast(listed[i])));
        }
        return member ? hits : Vector::Xor(hits, Vector::Broadcast(0xFF));
    }
    bool AnyIn2(const uint8_t* at) const {
        return Vector::Mask(Vector::Or((*this)(Vector::LoadAligned(at)),
                                       (*this)(Vector::LoadAligned(at + Vector::kWidth)))) != 0;
    }
};

// scan(test) with the test of a set of more than three members that fits
// its form and what is wanted: its listed bytes, its buckets or its bitmap,
// looked up with a shuffle.
template <typename Vector, typename Scan>
int32_t WithShuffleTest(const SetBitmap& bitmap, bool member, Scan scan) {
    if (bitmap.listedCount != 0) {
        return member ? scan(ListedMembersTest<Vector, true>(bitmap)) : scan(ListedMembersTest<Vector, false>(bitmap));
    }
    const bool high = bitmap.highMembers != 0;
    if (bitmap.bucketed) {
        if (member) {
            return high ? scan(BucketTest<Vector, true, true>(bitmap)) : scan(BucketTest<Vector, true, false>(bitmap));
        }
        return high ? scan(BucketTest<Vector, false, true>(bitmap)) : scan(BucketTest<Vector, false, false>(bitmap));
    }
    if (member)
        return high ? scan(BitmapTest<Vector, true, true>(bitmap)) : scan(BitmapTest<Vector, true, false>(bitmap));
    return high ? scan(BitmapTest<Vector, false, true>(bitmap)) : scan(BitmapTest<Vector, false, false>(bitmap));
}

// The same for any set: its few members, or the tests above.
template <typename Vector, typename Scan>
int32_t WithSetTest(const SetBitmap& bitmap, bool member, Scan scan) {
    if (FewMembers(bitmap)) {
        return member ? scan(FewMembersTest<Vector, true>(bitmap)) : scan(FewMembersTest<Vector, false>(bitmap));
    }
    return WithShuffleTest<Vector>(bitmap, member, scan);
}

// --- Sets with caching off -------------------------------------------------

// The longest set compared byte by byte: each listed byte adds a comparison
// per vector, where the bitmap's test costs the same for any set.
constexpr int32_t kMostListedMembers = 16;

// From here on building the buckets pays for itself: where members from 128
// on make the bitmap's test take three shuffles, the buckets' test is two.
constexpr int32_t kBucketsFrom = 4096;

// How a level with a shuffle searches a set of more than three distinct
// values with caching off, its findSetUncached: a set of up to
// kMostListedMembers bytes is compared byte by byte over
// the whole range where the comparisons (set bytes times positions) stay
// within wholeComparisons, else over a head of headComparisons of them
// (none for 0) before the bitmap, built for the search, takes the rest; the
// buckets are built from kBucketsFrom positions on for sets with members from
// 128 on. forward and reverse are the level's set kernels; the two numbers
// are the level's, measured.
template <int32_t wholeComparisons, int32_t headComparisons, SetKernel forward, SetKernel reverse>
int32_t FindSetUncachedByBitmap(const uint8_t* begin, int32_t count, const uint8_t* set, int32_t setLength,
                                int32_t step, bool member) {
    static_assert(headComparisons <= wholeComparisons, "a head is shorter than a whole range");
    const auto scan = [&](const uint8_t* at, int32_t n, const SetBitmap& bitmap) {
        return step > 0 ? forward(at, n, nullptr, bitmap, member) : reverse(at, n, nullptr, bitmap, member);
    };
    // Only the fields that say which forms are there start set: each form is
    // written where it is built, and zeroing the whole bitmap would cost every
    // search a string store.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
    SetBitmap bitmap;
    bitmap.fewMembers = 0;
    bitmap.bucketed = 0;
    bitmap.listedCount = 0;
    int32_t passed = 0;  // positions that the listed bytes took
    if (setLength <= kMostListedMembers) {
        const bool whole = count <= wholeComparisons / setLength;
        const int32_t head = whole ? count : headComparisons / setLength;  // 0: no head
        if (head > 0) {
            bitmap.listed = set;
            bitmap.listedCount = setLength;
            const int32_t found = scan(step > 0 ? begin : begin + count - head, head, bitmap);
            if (found >= 0) return step > 0 ? found : count - head + found;
            if (whole) return -1;
            bitmap.listedCount = 0;
            passed = head;
        }
    }
    BuildBitmapHalves(set, setLength, &bitmap);
    if (count - passed >= kBucketsFrom && bitmap.highMembers != 0) BuildBuckets(&bitmap);
    const int32_t found = scan(step > 0 ? begin + passed : begin, count - passed, bitmap);
    return found < 0 || step < 0 ? found : passed + found;
}

}  // namespace
