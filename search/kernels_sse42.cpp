// The SSE4.2 kernels: the SSSE3 ones, and the search of a short range for a
// set in its image with the string instruction pcmpestrm, which compares a
// vector with all 16 bytes of the image at once (the AVX2 level uses it too).
#include "search/search_kernels.h"
#include "search/short_path.h"

#pragma GCC target("sse4.2")

#include <nmmintrin.h>

#include "search/vector_algorithms.h"

namespace {

// 0xFF in the lanes whose bytes are in the image (member), or are not.
template <bool member>
struct ImageTest {
    __m128i image;

    __m128i operator()(__m128i bytes) const {
        constexpr int kMode = _SIDD_UBYTE_OPS | _SIDD_CMP_EQUAL_ANY | _SIDD_UNIT_MASK |
                              (member ? _SIDD_POSITIVE_POLARITY : _SIDD_NEGATIVE_POLARITY);
        return _mm_cmpestrm(image, 16, bytes, 16, kMode);
    }
    __m128i operator()(const uint8_t* at) const { return (*this)(Vector16::Load(at)); }
};

// Below a vector the aligned blocks; up to two vectors the first, then one
// ending at the last position (the reverse way round); from there on the
// scans of vectors, whose aligned vectors, four at a time, keep several of
// the slow string instructions under way at once.
template <typename Test>
int32_t ScanWithImage(const uint8_t* begin, int32_t count, int32_t step, const Test& test) {
    constexpr int32_t width = Vector16::kWidth;
    if (count < width) {
        return step > 0 ? ScanAlignedBlocksForward(begin, count, test) : ScanAlignedBlocksReverse(begin, count, test);
    }
    if (count <= 2 * width) {
        const uint8_t* near = step > 0 ? begin : begin + count - width;
        unsigned mask = Vector16::Mask(test(near));
        if (mask != 0) return step > 0 ? __builtin_ctz(mask) : count - width + 31 - __builtin_clz(mask);
        if (count == width) return -1;
        mask = Vector16::Mask(test(step > 0 ? begin + count - width : begin));
        if (mask == 0) return -1;
        return step > 0 ? count - width + __builtin_ctz(mask) : 31 - __builtin_clz(mask);
    }
    return step > 0 ? ScanForward<Vector16>(begin, count, test, AlignedLoads<Vector16>(test))
                    : ScanReverse<Vector16>(begin, count, test, AlignedLoads<Vector16>(test));
}

// Where the set's image takes a search, measured: a cached set, or a set
// of up to three bytes, over one vector, where comparing up to three members
// or the bitmap's test cost as much or less from 64 positions on; a set of 4
// to 16 bytes with caching off up to 256 positions, where the image beat
// building the bitmap at 16, 64 and 256.
constexpr int32_t kImageRangeOfReadySet = Vector16::kWidth;
constexpr int32_t kImageRangeOfMoreBytes = 256;

}  // namespace

int32_t FindSetInImageSse42(const uint8_t* begin, int32_t count, const uint8_t* members, int32_t n, int32_t step,
                            bool member) {
    const __m128i image = short_path::SetImage(members, n);
    return member ? ScanWithImage(begin, count, step, ImageTest<true>{image})
                  : ScanWithImage(begin, count, step, ImageTest<false>{image});
}

const SearchKernels sse42Kernels = {
    FindByteForwardSse2,    FindByteReverseSse2,    FindSetForwardSsse3,
    FindSetReverseSsse3,    FindSetUncachedSsse3,   FindSetInImageSse42,
    kImageRangeOfReadySet,  kImageRangeOfReadySet,  kImageRangeOfMoreBytes,
    FindSectionForwardSse2, FindSectionReverseSse2, FindOutOfRangeSse2,
    CountOccurrencesSse2,   FindOccurrencesSse2,    true,
};
