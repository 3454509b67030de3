// The SSSE3 kernels: set searches of more than three members through the
// 256-bit membership bitmap, looked up 16 bytes at a time with pshufb, also
// below 16 bytes.
// Everything else is the SSE2 kernels'.
#include <tmmintrin.h>

#include "search/search_kernels.h"

#pragma GCC target("ssse3")

namespace {

struct Vector16 {
    using Lanes = __m128i;
    static constexpr int32_t kWidth = 16;
    static Lanes Load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
    static Lanes LoadAligned(const uint8_t* at) { return _mm_load_si128(reinterpret_cast<const __m128i*>(at)); }
    static unsigned Mask(Lanes lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }
    static Lanes Or(Lanes a, Lanes b) { return _mm_or_si128(a, b); }
};

}  // namespace

#include "search/vector_scan.h"

namespace {

__m128i LoadHalf(const uint8_t* half) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(half)); }

// A byte v is a member when bit v >> 4 (of the low or high half, by v's top
// bit) is set in the half's entry v & 15. pshufb gives 0 in lanes whose
// index has its top bit set, so the low half answers only for values below
// 128 and the high half, indexed with the top bit flipped, only for the rest;
// a set without members from 128 on needs no high half. A lane's entry and
// its bit: all of the bit for a member, none of it for a non-member.
template <bool member, bool highMembers>
struct BitmapTest {
    __m128i lowHalf, highHalf;
    __m128i bitOfHighNibble;  // entry h: 1 << (h & 7)

    explicit BitmapTest(const SetBitmap& bitmap)
        : lowHalf(LoadHalf(bitmap.lowHalf)),
          highHalf(LoadHalf(bitmap.highHalf)),
          bitOfHighNibble(_mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128)) {}

    __m128i operator()(const uint8_t* at) const { return (*this)(Vector16::Load(at)); }
    __m128i operator()(__m128i bytes) const {
        __m128i entries = _mm_shuffle_epi8(lowHalf, bytes);
        if (highMembers) {
            entries = _mm_or_si128(entries, _mm_shuffle_epi8(highHalf, _mm_xor_si128(bytes, _mm_set1_epi8(-128))));
        }
        __m128i bit = _mm_shuffle_epi8(bitOfHighNibble, _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F)));
        return _mm_cmpeq_epi8(_mm_and_si128(entries, bit), member ? bit : _mm_setzero_si128());
    }
    // Whether any of the 32 positions from at (aligned) qualifies.
    bool AnyIn2(const uint8_t* at) const {
        return Vector16::Mask(
                   _mm_or_si128((*this)(Vector16::LoadAligned(at)), (*this)(Vector16::LoadAligned(at + 16)))) != 0;
    }
};

// The buckets' test: pshufb of the low nibble and of the high one (the low
// nibble masked only where members from 128 on make pshufb's zeroing of
// lanes from 128 on wrong), and the buckets they share.
template <bool member, bool highMembers>
struct BucketTest {
    __m128i bucketLow, bucketHigh;

    explicit BucketTest(const SetBitmap& bitmap)
        : bucketLow(LoadHalf(bitmap.bucketLow)), bucketHigh(LoadHalf(bitmap.bucketHigh)) {}

    // Each lane's entries of the two tables.
    struct Entries {
        __m128i low, high;
    };
    Entries Look(__m128i bytes) const {
        __m128i nibbles = _mm_set1_epi8(0x0F);
        return {_mm_shuffle_epi8(bucketLow, highMembers ? _mm_and_si128(bytes, nibbles) : bytes),
                _mm_shuffle_epi8(bucketHigh, _mm_srli_epi16(_mm_andnot_si128(nibbles, bytes), 4))};
    }
    // Not 0 exactly in the members' lanes.
    __m128i Shared(__m128i bytes) const {
        const Entries entries = Look(bytes);
        return _mm_and_si128(entries.low, entries.high);
    }
    __m128i operator()(const uint8_t* at) const { return (*this)(Vector16::Load(at)); }
    __m128i operator()(__m128i bytes) const {
        const Entries entries = Look(bytes);
        return _mm_cmpeq_epi8(_mm_and_si128(entries.low, entries.high), member ? entries.high : _mm_setzero_si128());
    }
    // Whether any of the 32 positions from at (aligned) qualifies. Members: a
    // lane with a shared bucket in either vector; non-members: a lane without
    // one in one of them (the lesser of the two is 0).
    bool AnyIn2(const uint8_t* at) const {
        const __m128i a = Shared(Vector16::LoadAligned(at)), b = Shared(Vector16::LoadAligned(at + 16));
        const __m128i combined = member ? _mm_or_si128(a, b) : _mm_min_epu8(a, b);
        const unsigned outside = Vector16::Mask(_mm_cmpeq_epi8(combined, _mm_setzero_si128()));
        return member ? outside != 0xFFFFu : outside != 0;
    }
};

// Sets listed byte by byte (with caching off, short sets over short
// ranges): compare with each byte.
template <bool member>
struct ListedMembersTest {
    const uint8_t* listed;
    int32_t listedCount;

    explicit ListedMembersTest(const SetBitmap& bitmap) : listed(bitmap.listed), listedCount(bitmap.listedCount) {}

    __m128i operator()(const uint8_t* at) const { return (*this)(Vector16::Load(at)); }
    __m128i operator()(__m128i bytes) const {
        __m128i hits = _mm_setzero_si128();
        for (int32_t i = 0; i < listedCount; ++i) {
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(listed[i]))));
        }
        return member ? hits : _mm_xor_si128(hits, _mm_set1_epi8(-1));
    }
    // Whether any of the 32 positions from at (aligned) qualifies.
    bool AnyIn2(const uint8_t* at) const {
        return Vector16::Mask(
                   _mm_or_si128((*this)(Vector16::LoadAligned(at)), (*this)(Vector16::LoadAligned(at + 16)))) != 0;
    }
};

bool HasHighMembers(const SetBitmap& bitmap) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(LoadHalf(bitmap.highHalf), _mm_setzero_si128())) != 0xFFFF;
}

// scan(test) with the test that fits the set and what is wanted.
template <typename Scan>
int32_t WithBitmapTest(const SetBitmap& bitmap, bool member, Scan scan) {
    if (bitmap.listedCount != 0) {
        return member ? scan(ListedMembersTest<true>(bitmap)) : scan(ListedMembersTest<false>(bitmap));
    }
    const bool high = HasHighMembers(bitmap);
    if (bitmap.bucketed) {
        if (member) return high ? scan(BucketTest<true, true>(bitmap)) : scan(BucketTest<true, false>(bitmap));
        return high ? scan(BucketTest<false, true>(bitmap)) : scan(BucketTest<false, false>(bitmap));
    }
    if (member) return high ? scan(BitmapTest<true, true>(bitmap)) : scan(BitmapTest<true, false>(bitmap));
    return high ? scan(BitmapTest<false, true>(bitmap)) : scan(BitmapTest<false, false>(bitmap));
}

// Below a vector, the aligned vectors that hold the range; else the first
// vector first, where frequent members are found, and from four vectors on
// pairs of them are passed over with AnyIn2.
int32_t FindSetForwardSsse3(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                            bool member) {
    if (FewMembers(bitmap)) return FindSetForwardSse2(begin, count, memberTable, bitmap, member);
    return WithBitmapTest(bitmap, member, [=](auto test) {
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
    return WithBitmapTest(bitmap, member, [=](auto test) {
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
