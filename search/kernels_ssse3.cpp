// The SSSE3 kernels: set searches of more than three members through the
// 256-bit membership bitmap, looked up 16 bytes at a time with pshufb, also
// below 16 bytes.
// Everything else is the SSE2 kernels'.
#include <tmmintrin.h>

#include "search/search_kernels.h"

#pragma GCC target("ssse3")

#include "search/set_tests.h"
#include "search/vector16.h"
#include "search/vector_scan.h"

namespace {

// Below a vector, the aligned vectors that hold the range; else the first
// vector first, where frequent members are found, and from four vectors on
// pairs of them are passed over with AnyIn2.
int32_t FindSetForwardSsse3(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                            bool member) {
    if (FewMembers(bitmap)) return FindSetForwardSse2(begin, count, memberTable, bitmap, member);
    return WithBitmapTest<Vector16Shuffle>(bitmap, member, [=](auto test) {
        if (count < Vector16::kWidth) return ShortScanForward<Vector16>(begin, count, test);
        const unsigned first = Vector16::Mask(test(begin));
        if (first != 0) return __builtin_ctz(first);
        auto alignedTest = [&](const uint8_t* at) { return test(Vector16::LoadAligned(at)); };
        const int32_t passed = PassedPairs<Vector16>(begin, count, test);
        const int32_t found = ScanForward<Vector16>(begin + passed, count - passed, test, alignedTest, AnyCandidate);
        return found < 0 ? -1 : passed + found;
    });
}

int32_t FindSetReverseSsse3(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                            bool member) {
    if (FewMembers(bitmap)) return FindSetReverseSse2(begin, count, memberTable, bitmap, member);
    return WithBitmapTest<Vector16Shuffle>(bitmap, member, [=](auto test) {
        if (count < Vector16::kWidth) return ShortScanReverse<Vector16>(begin, count, test);
        auto alignedTest = [&](const uint8_t* at) { return test(Vector16::LoadAligned(at)); };
        return ScanReverse<Vector16>(begin, count, test, alignedTest, AnyCandidate);
    });
}

}  // namespace

const SearchKernels ssse3Kernels = {
    FindByteForwardSse2,
    FindByteReverseSse2,
    FindSetForwardSsse3,
    FindSetReverseSsse3,
    FindSectionForwardSse2,
    FindSectionReverseSse2,
    FindOutOfRangeSse2,
    CountOccurrencesSse2,
    FindOccurrencesSse2,
    SetForm::FewOrBitmap,
    1024,
    0,
};
