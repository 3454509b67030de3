// The SSE4.2 kernels: the SSSE3 ones, and the search of a short range for a
// set in its image with the string instruction pcmpestrm, which compares a
// block with all 16 bytes of the image at once (the AVX2 level uses it too).
#include "search/search_kernels.h"
#include "search/short_path.h"

#pragma GCC target("sse4.2")

#include <nmmintrin.h>

namespace {

// The lanes of the aligned block at block whose bytes are in the image, one
// bit each, flipped by flip (0xFFFF for the non-members).
unsigned MemberLanes(const uint8_t* block, __m128i image, unsigned flip) {
    constexpr int kEqualAny = _SIDD_UBYTE_OPS | _SIDD_CMP_EQUAL_ANY | _SIDD_BIT_MASK;
    const __m128i lanes = _mm_cmpestrm(image, 16, short_path::LoadBlock(block), 16, kEqualAny);
    return static_cast<unsigned>(_mm_cvtsi128_si32(lanes)) ^ flip;
}

}  // namespace

// The aligned blocks from the one holding the first (last) position on, as
// the inline byte scans read them (search/short_path.h).
int32_t FindSetInImageSse42(const uint8_t* begin, int32_t count, const uint8_t* members, int32_t n, int32_t step,
                            bool member) {
    const __m128i set = short_path::SetImage(members, n);
    const unsigned flip = member ? 0 : 0xFFFF;
    if (step > 0) {
        const uint8_t* block = short_path::BlockOf(begin);
        unsigned mask = MemberLanes(block, set, flip) >> short_path::LaneOf(begin);
        int32_t base = 0;  // the offset from begin of mask's bit 0
        for (int32_t next = 16 - short_path::LaneOf(begin); mask == 0 && next < count; next += 16) {
            block += 16;
            base = next;
            mask = MemberLanes(block, set, flip);
        }
        if (mask == 0) return -1;
        const int32_t found = base + __builtin_ctz(mask);
        return found < count ? found : -1;
    }
    const uint8_t* last = begin + count - 1;
    const uint8_t* block = short_path::BlockOf(last);
    unsigned mask = MemberLanes(block, set, flip) & ((2u << short_path::LaneOf(last)) - 1);
    int32_t base = count - 1 - short_path::LaneOf(last);  // the offset from begin of mask's bit 0
    while (mask == 0 && base > 0) {
        block -= 16;
        base -= 16;
        mask = MemberLanes(block, set, flip);
    }
    if (mask == 0) return -1;
    const int32_t found = base + 31 - __builtin_clz(mask);
    return found >= 0 ? found : -1;
}

const SearchKernels sse42Kernels = {
    FindByteForwardSse2,
    FindByteReverseSse2,
    FindSetForwardSsse3,
    FindSetReverseSsse3,
    FindSetUncachedSsse3,
    FindSetInImageSse42,
    FindSectionForwardSse2,
    FindSectionReverseSse2,
    FindOutOfRangeSse2,
    CountOccurrencesSse2,
    FindOccurrencesSse2,
    true,
};
