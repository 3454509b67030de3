// The inline scans of short ranges and the aligned-block read beneath them,
// and which set searches are short.
//
// A host program mostly searches a line, a field or a word, where calling a
// kernel through the table would cost more than the scan: FindByte scans up
// to kShortRange positions inline where it stands (search/primitives.h), and
// FindBytes in its own body. These scans use SSE2, the baseline of every
// build, and give exactly the kernels' results. The kernels that the SIMD
// levels give FindByte and FindBytes see longer ranges only.
//
// The aligned-block read: a scan of fewer positions than a vector holds loads
// the aligned 16-byte blocks that hold them. An aligned block never crosses a
// page, so no page is touched that the range does not touch; the lanes
// outside the range are dropped from the masks. AddressSanitizer is told not
// to check these loads, which may cover bytes beside the range.
//
// Set searches: a set of up to kShortSetMembers distinct values, given with
// caching off or found in its cache slot, is searched over up to kShortRange
// positions inline too (ScanShortSet), each vector compared with each member.
// At the levels with the string instructions (findSetInImage), a set of up to
// kImageMembers bytes or distinct values searched over a short range, as the
// level's policy says, is tested a vector at a time against an image of the
// set held in one register (SetImage), with nothing to build or choose.
//
// Plain functions in a namespace of their own, compiled for the baseline: a
// kernel file includes this header before its target pragma, so that these
// inline functions are the same code in every file that has them.
#pragma once

#include <emmintrin.h>

#include <cstdint>

// The short path's routines are inlined always where the build optimises:
// left to the compiler, FindByte was called out of line once its scans grew,
// which cost a search of 16 bytes 1.5 ns more. An unoptimised build (the
// coverage build) keeps one copy of each, so that its counts are those of one
// routine rather than of a copy in every caller.
#ifdef __OPTIMIZE__
#define SHORT_PATH_INLINE __attribute__((always_inline)) inline
#else
#define SHORT_PATH_INLINE inline
#endif

namespace short_path {

// The longest range, in positions, that the inline scans take: four blocks,
// which a line or a word of a host program mostly fits (a call through the
// kernel table cost more than the scan up to there).
constexpr int32_t kShortRange = 64;

// The most distinct members an image of a set holds: one register.
constexpr int32_t kImageMembers = 16;

// value in every byte lane. Made from a 32-bit word: a copy that the
// compiler keeps on the stack is then read back as it was written (a byte
// stored and read back as a word waits for the store to complete).
inline __m128i Broadcast(uint8_t value) { return _mm_set1_epi32(static_cast<int>(0x01010101u * value)); }

// The aligned block holding at, and at's lane in it.
inline const uint8_t* BlockOf(const uint8_t* at) { return at - (reinterpret_cast<uintptr_t>(at) & 15); }

inline int32_t LaneOf(const uint8_t* at) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(at) & 15); }

// The aligned block at block, unchecked.
__attribute__((no_sanitize_address)) inline __m128i LoadBlock(const uint8_t* block) {
    return *reinterpret_cast<const __m128i*>(block);
}

// The bits of the n positions (1 to 16) from lane on, given the masks of the
// block holding the first of them and of the next block.
inline unsigned PositionsOfBlocks(unsigned firstBlock, unsigned nextBlock, int32_t lane, int32_t n) {
    return ((firstBlock >> lane) | (nextBlock << (16 - lane))) & ((1u << n) - 1);
}

// The lanes of the aligned block equal to wanted, one bit each.
inline unsigned EqualLanes(const uint8_t* block, __m128i wanted) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(LoadBlock(block), wanted)));
}

// The image of the n bytes (1 to kImageMembers) at set, every byte of it one
// of them: two loads of the widest width that fits n (8, 4, 2 or 1 bytes)
// from its head and its tail, repeated to fill the register. Reads
// set[0 .. n-1] only.
inline __m128i SetImage(const uint8_t* set, int32_t n) {
    if (n >= 8) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(set)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(set + n - 8)));
    }
    if (n >= 4) {
        const __m128i ends = _mm_unpacklo_epi32(_mm_loadu_si32(set), _mm_loadu_si32(set + n - 4));
        return _mm_unpacklo_epi64(ends, ends);
    }
    if (n >= 2) {
        uint16_t head = 0, tail = 0;
        __builtin_memcpy(&head, set, 2);
        __builtin_memcpy(&tail, set + n - 2, 2);
        return _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(tail) << 16 | head));
    }
    return Broadcast(set[0]);
}

// The lanes of the 16 bytes from at (any address) equal to wanted.
inline unsigned EqualBytes(const uint8_t* at, __m128i wanted) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), wanted)));
}

// The positions of fewer than 16 positions from begin equal to wanted, from
// the one or two aligned blocks that hold them.
inline unsigned EqualInBlocks(const uint8_t* begin, int32_t count, __m128i wanted) {
    const uint8_t* block = BlockOf(begin);
    const int32_t lane = LaneOf(begin);
    const unsigned next = lane + count > 16 ? EqualLanes(block + 16, wanted) : 0;
    return PositionsOfBlocks(EqualLanes(block, wanted), next, lane, count);
}

// The first (last) of count positions, 1 to kShortRange, holding value; -1
// if none. Below 16 positions the aligned blocks are read; from 16 on, 16
// positions at a time from the end where the search starts, the last 16
// flush with the other end (overlapping positions already rejected). Each
// load's address follows from the loop counter alone: turns that clamped
// their start each waited on the turn before, which cost a hit at the far
// end of 64 positions about 1 ns. A loop, rather than a case for each
// length, keeps the body small enough that a caller which inlines FindByte
// is still inlined itself (with a case each, such a caller kept a call of
// its own: 0.5 to 1 ns a search).
SHORT_PATH_INLINE int32_t FindByteForward(const uint8_t* begin, int32_t count, uint8_t value) {
    const __m128i wanted = Broadcast(value);
    if (count < 16) {
        const unsigned mask = EqualInBlocks(begin, count, wanted);
        return mask != 0 ? __builtin_ctz(mask) : -1;
    }
    for (int32_t at = 0; at < count - 16; at += 16) {
        const unsigned mask = EqualBytes(begin + at, wanted);
        if (mask != 0) return at + __builtin_ctz(mask);
    }
    const unsigned mask = EqualBytes(begin + count - 16, wanted);
    return mask != 0 ? count - 16 + __builtin_ctz(mask) : -1;
}

SHORT_PATH_INLINE int32_t FindByteReverse(const uint8_t* begin, int32_t count, uint8_t value) {
    const __m128i wanted = Broadcast(value);
    if (count < 16) {
        const unsigned mask = EqualInBlocks(begin, count, wanted);
        return mask != 0 ? 31 - __builtin_clz(mask) : -1;
    }
    for (int32_t at = count - 16; at > 0; at -= 16) {
        const unsigned mask = EqualBytes(begin + at, wanted);
        if (mask != 0) return at + 31 - __builtin_clz(mask);
    }
    const unsigned mask = EqualBytes(begin, wanted);
    return mask != 0 ? 31 - __builtin_clz(mask) : -1;
}

// The first of the kShortRange positions from begin where the two bytes of
// pair lie, -1 if none; begin[0 .. kShortRange] must be readable. The pair
// test is exact, so nothing is confirmed: the head of a long forward search
// for a two-byte section (FindBytes).
inline int32_t FindPairInHead(const uint8_t* begin, const uint8_t* pair) {
    static_assert(kShortRange == 64, "the head is four blocks");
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

// The set searches' inline scans: the first (last) of count positions, 1 to
// kShortRange, whose bit qualifying(bytes) sets, as the 16-bit mask of the 16
// bytes loaded; -1 if none. The aligned blocks are read below 16 positions,
// a vector from each end up to 32, and from there the 32 positions at the
// end where the search starts, then the 32 at the other end: at most four
// loads. (FindByteForward and FindByteReverse keep their own loop of 16
// positions a turn: that loop as a template over a test, serving both, left
// the registered searches as they were but made the C++ callers that inline
// FindByte, the benchmark's direct rows, 15 to 40% slower at 16 and 64
// bytes.)
template <typename Qualifying>
SHORT_PATH_INLINE unsigned QualifyingBelow32(const uint8_t* begin, int32_t count, Qualifying qualifying) {
    if (count < 16) {
        const uint8_t* block = BlockOf(begin);
        const int32_t lane = LaneOf(begin);
        const unsigned next = lane + count > 16 ? qualifying(LoadBlock(block + 16)) : 0;
        return PositionsOfBlocks(qualifying(LoadBlock(block)), next, lane, count);
    }
    return qualifying(_mm_loadu_si128(reinterpret_cast<const __m128i*>(begin))) |
           qualifying(_mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + count - 16))) << (count - 16);
}

template <typename Qualifying>
SHORT_PATH_INLINE int32_t ScanSetForward(const uint8_t* begin, int32_t count, Qualifying qualifying) {
    if (count <= 32) {
        const unsigned mask = QualifyingBelow32(begin, count, qualifying);
        return mask != 0 ? __builtin_ctz(mask) : -1;
    }
    const unsigned low = QualifyingBelow32(begin, 32, qualifying);
    if (low != 0) return __builtin_ctz(low);
    const unsigned high = QualifyingBelow32(begin + count - 32, 32, qualifying);
    return high != 0 ? count - 32 + __builtin_ctz(high) : -1;
}

template <typename Qualifying>
SHORT_PATH_INLINE int32_t ScanSetReverse(const uint8_t* begin, int32_t count, Qualifying qualifying) {
    if (count <= 32) {
        const unsigned mask = QualifyingBelow32(begin, count, qualifying);
        return mask != 0 ? 31 - __builtin_clz(mask) : -1;
    }
    const unsigned high = QualifyingBelow32(begin + count - 32, 32, qualifying);
    if (high != 0) return count - 32 + 31 - __builtin_clz(high);
    const unsigned low = QualifyingBelow32(begin, 32, qualifying);
    return low != 0 ? 31 - __builtin_clz(low) : -1;
}

// The most distinct members of a set that those scans test, each compared
// with every byte: a loop over the members of a 9-member set measured no
// faster than the image kernel at 16 bytes and slower at 64.
constexpr int32_t kShortSetMembers = 3;

// The lanes whose bytes are members (member), or are not, of a set of up to
// kShortSetMembers distinct values; a set of fewer repeats one of them.
struct ShortSetTest {
    __m128i first, second, third;
    bool member;

    unsigned operator()(__m128i bytes) const {
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second)),
                                          _mm_cmpeq_epi8(bytes, third));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        return member ? mask : ~mask & 0xFFFFu;
    }
};

// The test of the n bytes (1 to kShortSetMembers) at set.
inline ShortSetTest ShortSetOf(const uint8_t* set, int32_t n, bool member) {
    return {Broadcast(set[0]), Broadcast(set[n > 1 ? 1 : 0]), Broadcast(set[n - 1]), member};
}

// The test of a set given as its members' vectors, which it loads.
inline ShortSetTest ShortSetOf(const uint8_t (*lanes)[16], bool member) {
    const auto lane = [&](int32_t i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[i])); };
    return {lane(0), lane(1), lane(2), member};
}

// The first (last, step -1) position that test qualifies.
SHORT_PATH_INLINE int32_t ScanShortSet(const uint8_t* begin, int32_t count, const ShortSetTest& test, int32_t step) {
    return step > 0 ? ScanSetForward(begin, count, test) : ScanSetReverse(begin, count, test);
}

}  // namespace short_path
