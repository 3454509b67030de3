// The section searches of the SSE2 and AVX2 kernel files: the scans and the
// confirmation of their candidates. A kernel file includes this after
// choosing its Vector type, as search/vector_scan.h says.
//
// A candidate has the section's anchor and probe bytes in place, both tested
// a vector of positions at a time; the whole section is then compared. Two
// loads of one width (2, 4, 8 or 16 bytes, the widest that fits k) cover the
// section from its head and its tail, overlapping where k is not twice the
// width; only a section longer than 32 bytes compares the bytes between them
// through memcmp. So nothing outside the candidate or the section is read,
// and the common short sections are confirmed without a call. The section's
// own head and tail are loaded once, when the kernel starts.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "search/vector_scan.h"

namespace {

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

    // The ends of sections of 2 to 7 bytes: 4 bytes from 4 on, else 2.
    static int32_t Width(int32_t k) { return k >= 4 ? 4 : 2; }
    static uint32_t Word(const uint8_t* at, int32_t k) {
        return static_cast<uint32_t>(_mm_cvtsi128_si32(k >= 4 ? _mm_loadu_si32(at) : _mm_loadu_si16(at)));
    }

    const uint8_t* section_;
    int32_t k_;
    __m128i head_{}, tail_{};
    uint32_t headWord_ = 0, tailWord_ = 0;
};

// A third index of the section for the filter, besides the anchor and the
// probe: the last, else the first, else the second; the anchor itself when
// the section has only two bytes.
inline int32_t ThirdIndex(int32_t k, int32_t anchor, int32_t probe) {
    if (k == 2) return anchor;
    if (anchor != k - 1 && probe != k - 1) return k - 1;
    return anchor != 0 && probe != 0 ? 0 : 1;
}

// The filter: the anchor and probe bytes, distance apart, in every lane, and
// the third byte where the section has one.
template <typename Vector>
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
        if (thirdDistance == 0) return Pair(at);  // a two-byte section: the pair is all of it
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
// the section lies. test(at) gives 0xFF in each lane whose anchor position
// (at .. at + kWidth - 1) is a candidate: the scan runs over the anchor
// bytes' positions (begin + anchor on), so that the aligned vectors are the
// anchor's. The first vector starts at the first position (ends at the
// last), the next ones are aligned, skipped four at a time while they hold
// no candidate and then tested one at a time through the four that hold
// one, and the last one ends at the last position (starts at the first),
// overlapping positions already rejected. Candidates are confirmed
// in one place only, which keeps the loop small for the few registers of a
// 32-bit build.
template <typename Vector, typename Test>
int32_t ScanSectionForward(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                           Test test) {
    constexpr int32_t width = Vector::kWidth;
    const SectionMatch match(section, k);
    const uint8_t* const start = begin + anchor;
    const uint8_t* const end = start + count;
    const uint8_t* at = start;
    const uint8_t* next = AlignUp<Vector>(start + 1);
    int32_t singles = 0;  // vectors to test one at a time, from next on, before skipping again
    for (;;) {
        for (unsigned mask = Vector::Mask(test(at)); mask != 0; mask &= mask - 1) {
            const int32_t offset = static_cast<int32_t>(at - start) + __builtin_ctz(mask);
            if (match(begin + offset)) return offset;
        }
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

template <typename Vector, typename Test>
int32_t ScanSectionReverse(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                           Test test) {
    constexpr int32_t width = Vector::kWidth;
    const SectionMatch match(section, k);
    const uint8_t* const start = begin + anchor;
    const uint8_t* at = start + count - width;
    const uint8_t* next = AlignUp<Vector>(at) - start >= width ? AlignUp<Vector>(at) - width : start;
    int32_t singles = 0;  // vectors to test one at a time, from next down, before skipping again
    for (;;) {
        for (unsigned mask = Vector::Mask(test(at)); mask != 0; mask &= ~(0x80000000u >> __builtin_clz(mask))) {
            const int32_t offset = static_cast<int32_t>(at - start) + 31 - __builtin_clz(mask);
            if (match(begin + offset)) return offset;
        }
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

}  // namespace
