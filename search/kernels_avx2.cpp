// The AVX2 kernels: 32 positions per vector. Set and range searches of fewer
// than 32 positions are scanned 16 bytes at a time here; the occurrence
// kernels leave them to the SSE2 ones.
#include "search/charset_cache.h"
#include "search/search_kernels.h"

#pragma GCC target("avx2")

#include "search/vector_algorithms.h"

namespace {

int32_t FindByteForwardAvx2(const uint8_t* begin, int32_t count, uint8_t value) {
    const __m256i wanted = Vector32::Broadcast(value);
    return ScanForward<Vector32>(begin, count,
                                 [=](const uint8_t* at) { return Vector32::Equal(Vector32::Load(at), wanted); });
}

int32_t FindByteReverseAvx2(const uint8_t* begin, int32_t count, uint8_t value) {
    const __m256i wanted = Vector32::Broadcast(value);
    return ScanReverse<Vector32>(begin, count,
                                 [=](const uint8_t* at) { return Vector32::Equal(Vector32::Load(at), wanted); });
}

// The aligned vectors are tested as the others, with unaligned loads: the
// aligned ones measured slower here.
int32_t FindSetForwardAvx2(const uint8_t* begin, int32_t count, const uint8_t*, const SetBitmap& bitmap, bool member) {
    if (count < Vector32::kWidth) {
        return WithSetTest<Vector16>(bitmap, member,
                                     [=](const auto& test) { return ScanBelowTwoBlocksForward(begin, count, test); });
    }
    return WithSetTest<Vector32>(bitmap, member,
                                 [=](const auto& test) { return SetScanForward<Vector32>(begin, count, test, test); });
}

int32_t FindSetReverseAvx2(const uint8_t* begin, int32_t count, const uint8_t*, const SetBitmap& bitmap, bool member) {
    if (count < Vector32::kWidth) {
        return WithSetTest<Vector16>(bitmap, member,
                                     [=](const auto& test) { return ScanBelowTwoBlocksReverse(begin, count, test); });
    }
    return WithSetTest<Vector32>(bitmap, member,
                                 [=](const auto& test) { return SetScanReverse<Vector32>(begin, count, test, test); });
}

// With caching off, a short set is compared byte by byte where that is
// cheapest, measured: over ranges of up to 4096 comparisons whole, so that a
// 256-byte range is one pass, and over a head of 1024 comparisons on longer
// ones, so that a 4 KiB range without members pays less before the bitmap.
constexpr int32_t kWholeListedComparisons = 4096;
constexpr int32_t kHeadListedComparisons = 1024;

// Where a set search takes the set's image (FindSetInImageSse42),
// measured: a cached set, or a set of up to three bytes with caching off,
// below one vector, where a 64-byte range was faster with the vectors' test
// of its forms; a set of 4 to 16 bytes with caching off up to 256 positions,
// where the image beat building the bitmap or comparing each byte at 16, 64
// and 256.
constexpr int32_t kImageRangeOfReadySet = Vector32::kWidth - 1;
constexpr int32_t kImageRangeOfMoreBytes = 256;

// The range search passes over blocks of four vectors before the common
// scan: that loop keeps its one branch a turn at its end, where the scan's
// four-vector loop, laid out with the found case straight after the test,
// took a second jump a turn and measured 5% slower at 4 KiB (eight vectors a
// block: 2% slower).
constexpr int32_t kRangeBlock = 4;

int32_t FindOutOfRangeAvx2(const uint8_t* begin, int32_t count, uint8_t low, uint8_t span) {
    if (count < Vector32::kWidth) return ScanBelowTwoBlocksForward(begin, count, OutOfRangeTest<Vector16>(low, span));
    const OutOfRangeTest<Vector32> outside(low, span);
    const auto anyIn = [&](const uint8_t* at) { return AnyInBlock<Vector32, kRangeBlock>(at, outside); };
    const int32_t passed = PassedBlocks<Vector32, kRangeBlock>(begin, count, outside, anyIn);
    const int32_t found = ScanForward<Vector32>(begin + passed, count - passed, outside);
    return found < 0 ? -1 : passed + found;
}

int32_t FindOccurrencesAvx2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t* offsets,
                            int32_t capacity) {
    if (count < Vector32::kWidth) return FindOccurrencesSse2(begin, count, section, k, offsets, capacity);
    return FindOccurrencesByVectors<Vector32>(begin, count, section, k, offsets, capacity);
}

int32_t CountOccurrencesAvx2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k) {
    if (count < Vector32::kWidth) return CountOccurrencesSse2(begin, count, section, k);
    return CountOccurrencesByVectors<Vector32>(begin, count, section, k, FindOccurrencesAvx2);
}

}  // namespace

const SearchKernels avx2Kernels = {
    FindByteForwardAvx2,
    FindByteReverseAvx2,
    FindSetForwardAvx2,
    FindSetReverseAvx2,
    FindSetUncachedByBitmap<kWholeListedComparisons, kHeadListedComparisons, FindSetForwardAvx2, FindSetReverseAvx2>,
    FindSetInImageSse42,
    kImageRangeOfReadySet,
    kImageRangeOfReadySet,
    kImageRangeOfMoreBytes,
    FindSectionForwardByVectors<Vector32>,
    FindSectionReverseByVectors<Vector32>,
    FindOutOfRangeAvx2,
    CountOccurrencesAvx2,
    FindOccurrencesAvx2,
    true,
};
