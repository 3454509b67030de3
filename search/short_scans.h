// The byte and section searches of short ranges, inline: a host program
// mostly searches a line, a field or a word, where calling a kernel through
// the table would cost more than the scan. They use SSE2, the baseline of
// every build, and give exactly the kernels' results.
//
// They load the aligned 16-byte blocks that hold the bytes they look at: an
// aligned block never crosses a page, so no page is touched that the range
// does not touch, and the lanes outside the range are dropped from the
// masks. AddressSanitizer is told not to check these loads, which may cover
// bytes beside the range.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

// The longest range, in positions, that the short scans take.
constexpr int32_t kShortRange = 64;

// False while the plain kernels are in use (SetSearchKernelLevel), whose
// loops then define every result, short ranges included.
extern bool shortScansEnabled;

// value in every byte lane. Made from a 32-bit word: a copy that the
// compiler keeps on the stack is then read back as it was written (a byte
// stored and read back as a word waits for the store to complete).
inline __m128i Broadcast(uint8_t value) { return _mm_set1_epi32(static_cast<int>(0x01010101u * value)); }

// The lanes of the aligned block equal to wanted, one bit each.
__attribute__((no_sanitize_address)) inline unsigned EqualLanes(const uint8_t* block, __m128i wanted) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(*reinterpret_cast<const __m128i*>(block), wanted)));
}

// The block holding at, and at's lane in it.
inline const uint8_t* BlockOf(const uint8_t* at) { return at - (reinterpret_cast<uintptr_t>(at) & 15); }

inline int32_t LaneOf(const uint8_t* at) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(at) & 15); }

// The first (last) of count positions, 1 or more, holding value; -1 if none.
inline int32_t ShortFindByteForward(const uint8_t* begin, int32_t count, uint8_t value) {
    const __m128i wanted = Broadcast(value);
    const uint8_t* block = BlockOf(begin);
    unsigned mask = EqualLanes(block, wanted) >> LaneOf(begin);
    int32_t base = 0;  // the offset from begin of mask's bit 0
    for (int32_t next = 16 - LaneOf(begin); mask == 0 && next < count; next += 16) {
        block += 16;
        base = next;
        mask = EqualLanes(block, wanted);
    }
    if (mask == 0) return -1;
    const int32_t found = base + __builtin_ctz(mask);
    return found < count ? found : -1;
}

inline int32_t ShortFindByteReverse(const uint8_t* begin, int32_t count, uint8_t value) {
    const __m128i wanted = Broadcast(value);
    const uint8_t* last = begin + count - 1;
    const uint8_t* block = BlockOf(last);
    unsigned mask = EqualLanes(block, wanted) & ((2u << LaneOf(last)) - 1);
    int32_t base = count - 1 - LaneOf(last);  // the offset from begin of mask's bit 0
    while (mask == 0 && base > 0) {
        block -= 16;
        base -= 16;
        mask = EqualLanes(block, wanted);
    }
    if (mask == 0) return -1;
    const int32_t found = base + 31 - __builtin_clz(mask);
    return found >= 0 ? found : -1;
}

inline int32_t ShortFindByte(const uint8_t* begin, int32_t count, uint8_t value, int32_t step) {
    return step > 0 ? ShortFindByteForward(begin, count, value) : ShortFindByteReverse(begin, count, value);
}

// The n bytes from at (1 to 16) equal to wanted, as the low n bits: the one
// or two blocks holding them are loaded.
inline unsigned EqualBytes(const uint8_t* at, int32_t n, __m128i wanted) {
    const uint8_t* block = BlockOf(at);
    const int32_t lane = LaneOf(at);
    unsigned mask = EqualLanes(block, wanted) >> lane;
    if (lane + n > 16) mask |= EqualLanes(block + 16, wanted) << (16 - lane);
    return mask & ((1u << n) - 1);
}

// The positions among the 16 from at where the section's anchor and probe
// bytes lie, one bit each: for positions whose bytes all lie in the range.
inline unsigned SectionCandidates(const uint8_t* at, int32_t anchor, __m128i anchorByte, int32_t probe,
                                  __m128i probeByte) {
    const __m128i anchors = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + anchor));
    const __m128i probes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + probe));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(anchors, anchorByte), _mm_cmpeq_epi8(probes, probeByte))));
}

// The lowest (highest) of the candidates, bits for the positions from base
// on, where the section (k bytes) lies; -1 if none.
inline int32_t LowestSection(unsigned candidates, const uint8_t* begin, int32_t base, const uint8_t* section,
                             int32_t k) {
    for (; candidates != 0; candidates &= candidates - 1) {
        const int32_t at = base + __builtin_ctz(candidates);
        if (std::memcmp(begin + at, section, static_cast<size_t>(k)) == 0) return at;
    }
    return -1;
}

inline int32_t HighestSection(unsigned candidates, const uint8_t* begin, int32_t base, const uint8_t* section,
                              int32_t k) {
    while (candidates != 0) {
        const int32_t bit = 31 - __builtin_clz(candidates);
        if (std::memcmp(begin + base + bit, section, static_cast<size_t>(k)) == 0) return base + bit;
        candidates &= ~(1u << bit);
    }
    return -1;
}

// The first (last) of count positions, 1 or more, where section[0 .. k-1]
// (k 2 or more) begins; anchor and probe as for the kernels. Bytes up to
// begin[count + k - 2] are readable. Below 16 positions the blocks holding
// the anchor and probe bytes are loaded; from 16 on, 16 positions at a time,
// the last 16 ending at the last position.
inline int32_t ShortFindSectionForward(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k,
                                       int32_t anchor, int32_t probe) {
    const __m128i anchorByte = Broadcast(section[anchor]);
    const __m128i probeByte = Broadcast(section[probe]);
    if (count < 16) {
        const unsigned candidates = EqualBytes(begin + anchor, count, anchorByte) &
                                    EqualBytes(begin + probe, count, probeByte);
        return LowestSection(candidates, begin, 0, section, k);
    }
    for (int32_t base = 0;; base += 16) {
        if (base > count - 16) base = count - 16;
        const unsigned candidates = SectionCandidates(begin + base, anchor, anchorByte, probe, probeByte);
        const int32_t found = LowestSection(candidates, begin, base, section, k);
        if (found >= 0 || base == count - 16) return found;
    }
}

inline int32_t ShortFindSectionReverse(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k,
                                       int32_t anchor, int32_t probe) {
    const __m128i anchorByte = Broadcast(section[anchor]);
    const __m128i probeByte = Broadcast(section[probe]);
    if (count < 16) {
        const unsigned candidates = EqualBytes(begin + anchor, count, anchorByte) &
                                    EqualBytes(begin + probe, count, probeByte);
        return HighestSection(candidates, begin, 0, section, k);
    }
    for (int32_t base = count - 16;; base -= 16) {
        if (base < 0) base = 0;
        const unsigned candidates = SectionCandidates(begin + base, anchor, anchorByte, probe, probeByte);
        const int32_t found = HighestSection(candidates, begin, base, section, k);
        if (found >= 0 || base == 0) return found;
    }
}

// The first of the 64 positions from begin where the two bytes of pair lie,
// -1 if none; begin[0 .. 64] must be readable. A two-byte section is exact
// here, so a long search whose hit is near tests these first, inline.
inline int32_t FirstPairOf64(const uint8_t* begin, const uint8_t* pair) {
    const __m128i first = Broadcast(pair[0]);
    const __m128i second = Broadcast(pair[1]);
    const auto lanes = [&](const uint8_t* at) {
        const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i seconds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(firsts, first), _mm_cmpeq_epi8(seconds, second))));
    };
    const unsigned low = lanes(begin) | lanes(begin + 16) << 16;
    if (low != 0) return __builtin_ctz(low);
    const unsigned high = lanes(begin + 32) | lanes(begin + 48) << 16;
    return high != 0 ? 32 + __builtin_ctz(high) : -1;
}

inline int32_t ShortFindSection(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                                int32_t probe, int32_t step) {
    return step > 0 ? ShortFindSectionForward(begin, count, section, k, anchor, probe)
                    : ShortFindSectionReverse(begin, count, section, k, anchor, probe);
}
