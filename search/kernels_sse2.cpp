// The SSE2 kernels, the baseline of every build: 16 positions per vector.
#include "search/charset_cache.h"
#include "search/search_kernels.h"
#include "search/vector_algorithms.h"

namespace {

// The byte and range searches pass over blocks of eight vectors with one
// combined test: eight brought the searches of 4 KiB and 1 MiB to glibc's
// memchr and memrchr.
constexpr int32_t kBlock = 8;

// Takes a loaded vector instead of an address, so the byte searches can pair the same comparison
// with an unaligned load (loaded) or, through AlignedLoads, with an aligned one.
struct EqualTest {
    __m128i wanted;
    __m128i operator()(__m128i bytes) const { return _mm_cmpeq_epi8(bytes, wanted); }
};

// The set kernels below, inlined always into FindSetForwardSse2 and
// FindSetReverseSse2: a search of a few positions costs a call as much.

// Sets of more than three members: the membership table, four bytes per step,
// with the entries (0 or 1) of a group or-ed when members are wanted and
// and-ed when non-members are.
template <bool member>
bool GroupQualifies(const uint8_t* memberTable, const uint8_t* at) {
    // The and works only because entries are exactly 0 or 1: entries 1, 1, 0, 1 give 0 and reveal
    // a non-member, but members marked 1 and 2 would also and to 0.
    if (member) {
        return (memberTable[at[0]] | memberTable[at[1]] | memberTable[at[2]] | memberTable[at[3]]) != 0;
    }
    return (memberTable[at[0]] & memberTable[at[1]] & memberTable[at[2]] & memberTable[at[3]]) == 0;
}

// Steps over whole groups that cannot hold the answer, then looks byte by byte. The group test
// says only that a hit is among the four bytes, not which one it is.
template <bool member>
__attribute__((always_inline)) inline int32_t FindSetForwardTable(const uint8_t* begin, int32_t count,
                                                                  const uint8_t* memberTable) {
    int32_t i = 0;
    while (count - i >= 4 && !GroupQualifies<member>(memberTable, begin + i)) i += 4;
    // Runs at most four turns: either the group at i qualified and holds the hit, or fewer than
    // four positions are left. An empty range falls through to -1.
    for (; i < count; ++i) {
        if ((memberTable[begin[i]] != 0) == member) return i;
    }
    return -1;
}

template <bool member>
__attribute__((always_inline)) inline int32_t FindSetReverseTable(const uint8_t* begin, int32_t count,
                                                                  const uint8_t* memberTable) {
    // i is the end of the part still to search, exclusive, so the next group is i - 4 to i - 1.
    // With 10 positions the groups are 6 to 9 and 2 to 5, and bytes 1 and 0 are left for the loop
    // below.
    int32_t i = count;
    while (i >= 4 && !GroupQualifies<member>(memberTable, begin + i - 4)) i -= 4;
    // The first decrement turns the exclusive end into the last index not yet ruled out.
    for (--i; i >= 0; --i) {
        if ((memberTable[begin[i]] != 0) == member) return i;
    }
    return -1;
}

// A full vector does not fit in fewer than 16 positions, so those go to the aligned-block scan.
// Longer ranges hand ScanForward the test twice, as it stands and with aligned loads. The wanted
// polarity is a template argument, so it is settled before the loop.
template <bool member>
__attribute__((always_inline)) inline int32_t FindFewForward(const uint8_t* begin, int32_t count,
                                                             const SetBitmap& bitmap) {
    const FewMembersTest<Vector16, member> test(bitmap);
    if (count < Vector16::kWidth) return ScanAlignedBlocksForward(begin, count, test);
    return ScanForward<Vector16>(begin, count, test, AlignedLoads<Vector16>(test));
}

template <bool member>
__attribute__((always_inline)) inline int32_t FindFewReverse(const uint8_t* begin, int32_t count,
                                                             const SetBitmap& bitmap) {
    const FewMembersTest<Vector16, member> test(bitmap);
    if (count < Vector16::kWidth) return ScanAlignedBlocksReverse(begin, count, test);
    return ScanReverse<Vector16>(begin, count, test, AlignedLoads<Vector16>(test));
}

}  // namespace

// Works in two stages: PassedBlocks skips leading blocks of 128 positions without a match, and
// ScanForward finds the exact position in what remains.
int32_t FindByteForwardSse2(const uint8_t* begin, int32_t count, uint8_t value) {
    const EqualTest test{Vector16::Broadcast(value)};
    const auto alignedTest = AlignedLoads<Vector16>(test);
    const auto anyIn = [&](const uint8_t* at) { return AnyInBlock<Vector16, kBlock>(at, alignedTest); };
    const auto loaded = [&](const uint8_t* at) { return test(Vector16::Load(at)); };
    const int32_t passed = PassedBlocks<Vector16, kBlock>(begin, count, loaded, anyIn);
    const int32_t found = ScanForward<Vector16>(begin + passed, count - passed, loaded, alignedTest);
    // found counts from begin + passed, so 256 passed and a hit at 5 give 261. A miss has to be
    // caught first, or adding passed to -1 would look like a position.
    return found < 0 ? -1 : passed + found;
}

int32_t FindByteReverseSse2(const uint8_t* begin, int32_t count, uint8_t value) {
    const EqualTest test{Vector16::Broadcast(value)};
    const auto alignedTest = AlignedLoads<Vector16>(test);
    const auto anyIn = [&](const uint8_t* at) { return AnyInBlock<Vector16, kBlock>(at, alignedTest); };
    const auto loaded = [&](const uint8_t* at) { return test(Vector16::Load(at)); };
    // Blocks are passed from the end, so only count shrinks; begin stays, and the scan's result
    // needs no adjustment.
    count -= PassedBlocksReverse<Vector16, kBlock>(begin, count, loaded, anyIn);
    return ScanReverse<Vector16>(begin, count, loaded, alignedTest);
}

// With few members only the bitmap is read and memberTable may be null; with more, the table must
// be there. The choice by member is made once here, so that the loops do not repeat it.
__attribute__((noinline)) int32_t FindSetForwardSse2(const uint8_t* begin, int32_t count, const uint8_t* memberTable,
                                                     const SetBitmap& bitmap, bool member) {
    if (FewMembers(bitmap))
        return member ? FindFewForward<true>(begin, count, bitmap) : FindFewForward<false>(begin, count, bitmap);
    return member ? FindSetForwardTable<true>(begin, count, memberTable)
                  : FindSetForwardTable<false>(begin, count, memberTable);
}

__attribute__((noinline)) int32_t FindSetReverseSse2(const uint8_t* begin, int32_t count, const uint8_t* memberTable,
                                                     const SetBitmap& bitmap, bool member) {
    if (FewMembers(bitmap))
        return member ? FindFewReverse<true>(begin, count, bitmap) : FindFewReverse<false>(begin, count, bitmap);
    return member ? FindSetReverseTable<true>(begin, count, memberTable)
                  : FindSetReverseTable<false>(begin, count, memberTable);
}

int32_t FindSectionForwardSse2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                               int32_t probe) {
    return FindSectionForwardByVectors<Vector16>(begin, count, section, k, anchor, probe);
}

int32_t FindSectionReverseSse2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                               int32_t probe) {
    return FindSectionReverseByVectors<Vector16>(begin, count, section, k, anchor, probe);
}

// A block holds a byte outside the range when the greatest of its
// (v - low) mod 256 exceeds span, which takes fewer operations a vector than
// the test.
int32_t FindOutOfRangeSse2(const uint8_t* begin, int32_t count, uint8_t low, uint8_t span) {
    const OutOfRangeTest<Vector16> outside(low, span);
    if (count < Vector16::kWidth) return ScanAlignedBlocksForward(begin, count, outside);
    const auto alignedTest = AlignedLoads<Vector16>(outside);
    // Adding the negated bound subtracts low modulo 256, as in the plain kernel: for low 48 this
    // is 208, and byte 50 becomes 258, which wraps to 2.
    const __m128i minusLow = Vector16::Broadcast(static_cast<uint8_t>(-low));
    const __m128i spans = Vector16::Broadcast(span);
    const auto anyIn = [=](const uint8_t* at) {
        __m128i greatest = _mm_add_epi8(Vector16::LoadAligned(at), minusLow);
#pragma GCC unroll 16
        // Starts at 1 because greatest already holds the first vector. Each lane keeps the maximum
        // of eight bytes from different positions, so the result tells whether the block has a hit
        // but not where; ScanForward locates it.
        for (int32_t i = 1; i < kBlock; ++i) {
            greatest = _mm_max_epu8(greatest, _mm_add_epi8(Vector16::LoadAligned(at + i * 16), minusLow));
        }
        // SSE2 has no unsigned greater-than for bytes, so a saturating subtraction stands in: with
        // span 9, a greatest of 12 leaves 3, while 7 stops at 0. A lane is 0 exactly when none of
        // its eight bytes is outside.
        const __m128i excess = _mm_subs_epu8(greatest, spans);
        // 0xFFFF means that all 16 lanes are 0, so any other mask reports a byte outside the
        // range.
        return Vector16::Mask(_mm_cmpeq_epi8(excess, _mm_setzero_si128())) != 0xFFFF;
    };
    const int32_t passed = PassedBlocks<Vector16, kBlock>(begin, count, outside, anyIn);
    const int32_t found = ScanForward<Vector16>(begin + passed, count - passed, outside, alignedTest);
    return found < 0 ? -1 : passed + found;
}

// The AVX2 kernels call this and FindOccurrencesSse2 for fewer than 32 positions, so both must
// also handle counts below one vector.
int32_t CountOccurrencesSse2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k) {
    return CountOccurrencesByVectors<Vector16>(begin, count, section, k, FindOccurrencesSse2);
}

int32_t FindOccurrencesSse2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t* offsets,
                            int32_t capacity) {
    return FindOccurrencesByVectors<Vector16>(begin, count, section, k, offsets, capacity);
}

// Entries are matched to fields by position. The null image search is paired with image ranges of
// 0: a cached search gets that far only with 1 or more positions, which exceeds 0, so it takes the
// other kernels.
const SearchKernels sse2Kernels = {
    FindByteForwardSse2,
    FindByteReverseSse2,
    FindSetForwardSse2,
    FindSetReverseSse2,
    FindSetUncachedByTable<FindSetForwardSse2, FindSetReverseSse2>,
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
