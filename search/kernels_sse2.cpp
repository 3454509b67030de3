// The SSE2 kernels, the baseline of every build: 16 positions per vector.
#include <emmintrin.h>

#include "search/search_kernels.h"
#include "search/vector16.h"

namespace {

constexpr int32_t kVector = Vector16::kWidth;

// The byte and range searches pass over blocks of eight vectors.
constexpr int32_t kBlock = 8;

}  // namespace

#include "search/section_scan.h"
#include "search/vector_scan.h"

int32_t FindByteForwardSse2(const uint8_t* begin, int32_t count, uint8_t value) {
    __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
    auto equal = [=](__m128i bytes) { return _mm_cmpeq_epi8(bytes, wanted); };
    if (count < kVector) return ShortScanForward<Vector16>(begin, count, equal);
    auto test = [=](const uint8_t* at) { return equal(Vector16::Load(at)); };
    auto alignedTest = [=](const uint8_t* at) { return equal(Vector16::LoadAligned(at)); };
    auto anyIn = [=](const uint8_t* at) { return AnyInBlock<Vector16, kBlock>(at, alignedTest); };
    const int32_t passed = PassedBlocks<Vector16, kBlock>(begin, count, test, anyIn);
    const int32_t found = ScanForward<Vector16>(begin + passed, count - passed, test, alignedTest, AnyCandidate);
    return found < 0 ? -1 : passed + found;
}

int32_t FindByteReverseSse2(const uint8_t* begin, int32_t count, uint8_t value) {
    __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
    auto equal = [=](__m128i bytes) { return _mm_cmpeq_epi8(bytes, wanted); };
    if (count < kVector) return ShortScanReverse<Vector16>(begin, count, equal);
    auto test = [=](const uint8_t* at) { return equal(Vector16::Load(at)); };
    auto alignedTest = [=](const uint8_t* at) { return equal(Vector16::LoadAligned(at)); };
    auto anyIn = [=](const uint8_t* at) { return AnyInBlock<Vector16, kBlock>(at, alignedTest); };
    count -= PassedBlocksReverse<Vector16, kBlock>(begin, count, test, anyIn);
    return ScanReverse<Vector16>(begin, count, test, alignedTest, AnyCandidate);
}

namespace {

// Sets of more than three members: the membership table, four bytes per step,
// with the entries (0 or 1) of a group or-ed when members are wanted and
// and-ed when non-members are.
template <bool member>
bool GroupQualifies(const uint8_t* memberTable, const uint8_t* at) {
    if (member) {
        return (memberTable[at[0]] | memberTable[at[1]] | memberTable[at[2]] | memberTable[at[3]]) != 0;
    }
    return (memberTable[at[0]] & memberTable[at[1]] & memberTable[at[2]] & memberTable[at[3]]) == 0;
}

template <bool member>
int32_t FindSetForwardTable(const uint8_t* begin, int32_t count, const uint8_t* memberTable) {
    int32_t i = 0;
    while (count - i >= 4 && !GroupQualifies<member>(memberTable, begin + i)) i += 4;
    for (; i < count; ++i) {
        if ((memberTable[begin[i]] != 0) == member) return i;
    }
    return -1;
}

template <bool member>
int32_t FindSetReverseTable(const uint8_t* begin, int32_t count, const uint8_t* memberTable) {
    int32_t i = count;
    while (i >= 4 && !GroupQualifies<member>(memberTable, begin + i - 4)) i -= 4;
    for (--i; i >= 0; --i) {
        if ((memberTable[begin[i]] != 0) == member) return i;
    }
    return -1;
}

// Sets of one to three members: compare with each member. Missing members
// repeat the first, which changes nothing.
struct FewMembersTest {
    __m128i first, second, third;
    __m128i invert;  // all ones when non-members are wanted

    FewMembersTest(const SetBitmap& bitmap, bool member)
        : first(_mm_set1_epi8(static_cast<char>(bitmap.members[0]))),
          second(_mm_set1_epi8(static_cast<char>(bitmap.members[1]))),
          third(_mm_set1_epi8(static_cast<char>(bitmap.members[2]))),
          invert(member ? _mm_setzero_si128() : _mm_set1_epi8(-1)) {}

    __m128i operator()(__m128i bytes) const {
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second)),
                                    _mm_cmpeq_epi8(bytes, third));
        return _mm_xor_si128(hits, invert);
    }
    __m128i operator()(const uint8_t* at) const { return (*this)(Vector16::Load(at)); }
};

}  // namespace

int32_t FindSetForwardSse2(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                           bool member) {
    if (FewMembers(bitmap)) {
        const FewMembersTest test(bitmap, member);
        if (count < kVector) return ShortScanForward<Vector16>(begin, count, test);
        auto alignedTest = [&](const uint8_t* at) { return test(Vector16::LoadAligned(at)); };
        return ScanForward<Vector16>(begin, count, test, alignedTest, AnyCandidate);
    }
    return member ? FindSetForwardTable<true>(begin, count, memberTable)
                  : FindSetForwardTable<false>(begin, count, memberTable);
}

int32_t FindSetReverseSse2(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                           bool member) {
    if (FewMembers(bitmap)) {
        const FewMembersTest test(bitmap, member);
        if (count < kVector) return ShortScanReverse<Vector16>(begin, count, test);
        auto alignedTest = [&](const uint8_t* at) { return test(Vector16::LoadAligned(at)); };
        return ScanReverse<Vector16>(begin, count, test, alignedTest, AnyCandidate);
    }
    return member ? FindSetReverseTable<true>(begin, count, memberTable)
                  : FindSetReverseTable<false>(begin, count, memberTable);
}

int32_t FindSectionForwardSse2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                               int32_t probe) {
    if (count < kVector) return FindSectionForwardPlain(begin, count, section, k, anchor, probe);
    return ScanSectionForward<Vector16>(begin, count, section, k, anchor,
                                        SectionTest<Vector16>(section, k, anchor, probe));
}

int32_t FindSectionReverseSse2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                               int32_t probe) {
    if (count < kVector) return FindSectionReversePlain(begin, count, section, k, anchor, probe);
    return ScanSectionReverse<Vector16>(begin, count, section, k, anchor,
                                        SectionTest<Vector16>(section, k, anchor, probe));
}

// v lies outside low .. low + span exactly when (v - low) mod 256 > span as
// unsigned bytes; flipping the top bit of both sides turns that into the
// signed comparison SSE2 has, and v + (128 - low) is (v - low) with the top
// bit flipped. A block holds such a byte when the greatest of its
// (v - low) mod 256 exceeds span, which takes fewer operations a vector.
int32_t FindOutOfRangeSse2(const uint8_t* begin, int32_t count, uint8_t low, uint8_t span) {
    __m128i shift = _mm_set1_epi8(static_cast<char>(128 - low));
    __m128i limit = _mm_set1_epi8(static_cast<char>(span ^ 0x80));
    auto outside = [=](__m128i bytes) { return _mm_cmpgt_epi8(_mm_add_epi8(bytes, shift), limit); };
    if (count < kVector) return ShortScanForward<Vector16>(begin, count, outside);
    auto test = [=](const uint8_t* at) { return outside(Vector16::Load(at)); };
    auto alignedTest = [=](const uint8_t* at) { return outside(Vector16::LoadAligned(at)); };
    __m128i minusLow = _mm_set1_epi8(static_cast<char>(-low));
    __m128i spans = _mm_set1_epi8(static_cast<char>(span));
    auto anyIn = [=](const uint8_t* at) {
        __m128i greatest = _mm_add_epi8(Vector16::LoadAligned(at), minusLow);
#pragma GCC unroll 16
        for (int32_t i = 1; i < kBlock; ++i) {
            greatest = _mm_max_epu8(greatest, _mm_add_epi8(Vector16::LoadAligned(at + i * kVector), minusLow));
        }
        __m128i excess = _mm_subs_epu8(greatest, spans);
        return Vector16::Mask(_mm_cmpeq_epi8(excess, _mm_setzero_si128())) != 0xFFFF;
    };
    const int32_t passed = PassedBlocks<Vector16, kBlock>(begin, count, test, anyIn);
    const int32_t found = ScanForward<Vector16>(begin + passed, count - passed, test, alignedTest, AnyCandidate);
    return found < 0 ? -1 : passed + found;
}

// A match is -1 in its lane of the filter, so subtracting it adds one to the
// lane; a lane holds at most 255, so the lanes are summed into the count
// every 255 vectors.
int32_t CountOccurrencesSse2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k) {
    if (count < kVector || !ShortAndUnoverlapping(section, k)) {
        return CountByFinding(FindOccurrencesSse2, begin, count, section, k);
    }
    const OccurrenceTest<Vector16> test(section, k);
    int32_t found = 0;
    int32_t base = 0;
    while (base <= count - kVector) {
        __m128i lanes = _mm_setzero_si128();
        for (int32_t vectors = 0; vectors < 255 && base <= count - kVector; ++vectors, base += kVector) {
            lanes = _mm_sub_epi8(lanes, test(begin + base));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());  // in bits 0 and 64
        found += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
    return found + CountOccurrencesPlain(begin + base, count - base, section, k);
}

int32_t FindOccurrencesSse2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t* offsets,
                            int32_t capacity) {
    return FindOccurrencesByVectors<Vector16>(begin, count, section, k, offsets, capacity,
                                              OccurrenceTest<Vector16>(section, k));
}

const SearchKernels sse2Kernels = {
    FindByteForwardSse2,
    FindByteReverseSse2,
    FindSetForwardSse2,
    FindSetReverseSse2,
    FindSectionForwardSse2,
    FindSectionReverseSse2,
    FindOutOfRangeSse2,
    CountOccurrencesSse2,
    FindOccurrencesSse2,
    SetForm::FewOrTable,
    0,
    0,
};
