// The SSSE3 kernels: set searches of more than three members through the
// 256-bit membership bitmap (or its buckets, or the listed bytes), looked up
// 16 bytes at a time with pshufb, also below 16 bytes. Everything else is
// the SSE2 kernels'.
#include "search/charset_cache.h"
#include "search/search_kernels.h"

#pragma GCC target("ssse3")

#include "search/vector_algorithms.h"

int32_t FindSetForwardSsse3(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                            bool member) {
    if (FewMembers(bitmap)) return FindSetForwardSse2(begin, count, memberTable, bitmap, member);
    return WithShuffleTest<Vector16>(bitmap, member, [=](const auto& test) {
        if (count < Vector16::kWidth) return ScanAlignedBlocksForward(begin, count, test);
        return SetScanForward<Vector16>(begin, count, test, AlignedLoads<Vector16>(test));
    });
}

int32_t FindSetReverseSsse3(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                            bool member) {
    if (FewMembers(bitmap)) return FindSetReverseSse2(begin, count, memberTable, bitmap, member);
    return WithShuffleTest<Vector16>(bitmap, member, [=](const auto& test) {
        if (count < Vector16::kWidth) return ScanAlignedBlocksReverse(begin, count, test);
        return SetScanReverse<Vector16>(begin, count, test, AlignedLoads<Vector16>(test));
    });
}

namespace {

// With caching off, a short set is compared byte by byte only where the
// whole range is short, measured: up to 1024 comparisons, and no head before
// the bitmap, so that a mid-sized range without members pays nothing before it.
constexpr int32_t kWholeListedComparisons = 1024;
constexpr int32_t kHeadListedComparisons = 0;

}  // namespace

int32_t FindSetUncachedSsse3(const uint8_t* begin, int32_t count, const uint8_t* set, int32_t setLength, int32_t step,
                             bool member) {
    return FindSetUncachedByBitmap<kWholeListedComparisons, kHeadListedComparisons, FindSetForwardSsse3,
                                   FindSetReverseSsse3>(begin, count, set, setLength, step, member);
}

const SearchKernels ssse3Kernels = {
    FindByteForwardSse2,
    FindByteReverseSse2,
    FindSetForwardSsse3,
    FindSetReverseSsse3,
    FindSetUncachedSsse3,
    nullptr,
    0,
    0,
    0,
    FindSectionForwardSse2,
    FindSectionReverseSse2,
    FindOutOfRangeSse2,
    CountOccurrencesSse2,
    FindOccurrencesSse2,
    true,
};
