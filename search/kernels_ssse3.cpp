// The SSSE3 kernels: set searches of more than three members through the
// 256-bit membership bitmap, looked up 16 bytes at a time with pshufb.
// Everything else is the SSE2 kernels'.
#include <tmmintrin.h>

#include "search/search_kernels.h"

#pragma GCC target("ssse3")

namespace {

struct Vector16 {
    using Lanes = __m128i;
    static constexpr int32_t kWidth = 16;
    static Lanes Load(const uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    static unsigned Mask(Lanes lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }
    static Lanes Or(Lanes a, Lanes b) { return _mm_or_si128(a, b); }
};

}  // namespace

#include "search/vector_scan.h"

namespace {

__m128i LoadHalf(const uint8_t* half) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(half));
}

// A byte v is a member when bit v >> 4 (of the low or high half, by v's top
// bit) is set in the half's entry v & 15. pshufb gives 0 in lanes whose
// index has its top bit set, so the low half answers only for values below
// 128 and the high half, indexed with the top bit flipped, only for the rest.
struct BitmapTest {
    __m128i lowHalf, highHalf;
    __m128i bitOfHighNibble;  // entry h: 1 << (h & 7)
    __m128i invert;           // all ones when members are wanted

    BitmapTest(const SetBitmap& bitmap, bool member)
        : lowHalf(LoadHalf(bitmap.lowHalf)),
          highHalf(LoadHalf(bitmap.highHalf)),
          bitOfHighNibble(_mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128)),
          invert(member ? _mm_set1_epi8(-1) : _mm_setzero_si128()) {}

    __m128i operator()(const uint8_t* at) const { return (*this)(Vector16::Load(at)); }
    __m128i operator()(__m128i bytes) const {
        __m128i entries = _mm_or_si128(
            _mm_shuffle_epi8(lowHalf, bytes),
            _mm_shuffle_epi8(highHalf, _mm_xor_si128(bytes, _mm_set1_epi8(-128))));
        __m128i highNibbles = _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F));
        __m128i bits = _mm_and_si128(entries, _mm_shuffle_epi8(bitOfHighNibble, highNibbles));
        return _mm_xor_si128(_mm_cmpeq_epi8(bits, _mm_setzero_si128()), invert);
    }
};

int32_t FindSetForwardSsse3(const uint8_t* begin, int32_t count, const uint8_t* memberTable,
                            const SetBitmap& bitmap, bool member) {
    if (FewMembers(bitmap)) return FindSetForwardSse2(begin, count, memberTable, bitmap, member);
    const BitmapTest test(bitmap, member);
    if (count < Vector16::kWidth) return ShortScanForward<Vector16>(begin, count, test);
    return ScanForward<Vector16>(begin, count, test, AnyCandidate);
}

int32_t FindSetReverseSsse3(const uint8_t* begin, int32_t count, const uint8_t* memberTable,
                            const SetBitmap& bitmap, bool member) {
    if (FewMembers(bitmap)) return FindSetReverseSse2(begin, count, memberTable, bitmap, member);
    const BitmapTest test(bitmap, member);
    if (count < Vector16::kWidth) return ShortScanReverse<Vector16>(begin, count, test);
    return ScanReverse<Vector16>(begin, count, test, AnyCandidate);
}

}  // namespace

const SearchKernels ssse3Kernels = {
    FindByteForwardSse2,    FindByteReverseSse2,    FindSetForwardSsse3,  FindSetReverseSsse3,
    FindSectionForwardSse2, FindSectionReverseSse2, FindOutOfRangeSse2,   CountOccurrencesSse2,
    FindOccurrencesSse2,
};
