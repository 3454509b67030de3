// The AVX2 kernels: 32 positions per vector. Shorter ranges are scanned 16
// bytes at a time here, the section searches by the SSE2 kernels.
#include <immintrin.h>

#include "search/search_kernels.h"

#pragma GCC target("avx2")

namespace {

struct Vector16 {
    using Lanes = __m128i;
    static constexpr int32_t kWidth = 16;
    static Lanes Load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
    static unsigned Mask(Lanes lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }
    static Lanes Or(Lanes a, Lanes b) { return _mm_or_si128(a, b); }
};

struct Vector32 {
    using Lanes = __m256i;
    static constexpr int32_t kWidth = 32;
    static Lanes Load(const uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
    static unsigned Mask(Lanes lanes) { return static_cast<unsigned>(_mm256_movemask_epi8(lanes)); }
    static Lanes Or(Lanes a, Lanes b) { return _mm256_or_si256(a, b); }
};

constexpr int32_t kVector = Vector32::kWidth;

}  // namespace

#include "search/section_scan.h"
#include "search/vector_scan.h"

namespace {

__m256i Broadcast(uint8_t value) { return _mm256_set1_epi8(static_cast<char>(value)); }

int32_t FindByteForwardAvx2(const uint8_t* begin, int32_t count, uint8_t value) {
    if (count < kVector) {
        __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
        return TwoVectorsScanForward<Vector16>(begin, count,
                                               [=](__m128i bytes) { return _mm_cmpeq_epi8(bytes, wanted); });
    }
    __m256i wanted = Broadcast(value);
    auto test = [=](const uint8_t* at) { return _mm256_cmpeq_epi8(Vector32::Load(at), wanted); };
    return ScanForward<Vector32>(begin, count, test, AnyCandidate);
}

int32_t FindByteReverseAvx2(const uint8_t* begin, int32_t count, uint8_t value) {
    if (count < kVector) {
        __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
        return TwoVectorsScanReverse<Vector16>(begin, count,
                                               [=](__m128i bytes) { return _mm_cmpeq_epi8(bytes, wanted); });
    }
    __m256i wanted = Broadcast(value);
    auto test = [=](const uint8_t* at) { return _mm256_cmpeq_epi8(Vector32::Load(at), wanted); };
    return ScanReverse<Vector32>(begin, count, test, AnyCandidate);
}

// Sets of one to three members: compare with each member (missing members
// repeat the first, which changes nothing). Each test also takes the 16
// bytes of a short range, with the low halves of its vectors, and tells
// whether any of the 64 positions from at qualifies (AnyIn2), in fewer
// operations than two tests.
template <bool member>
struct FewMembersTest {
    __m256i first, second, third;

    explicit FewMembersTest(const SetBitmap& bitmap)
        : first(Broadcast(bitmap.members[0])),
          second(Broadcast(bitmap.members[1])),
          third(Broadcast(bitmap.members[2])) {}

    __m256i Hits(const uint8_t* at) const {
        __m256i bytes = Vector32::Load(at);
        return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, first), _mm256_cmpeq_epi8(bytes, second)),
                               _mm256_cmpeq_epi8(bytes, third));
    }
    __m256i operator()(const uint8_t* at) const {
        return member ? Hits(at) : _mm256_xor_si256(Hits(at), _mm256_set1_epi8(-1));
    }
    __m128i operator()(__m128i bytes) const {
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm256_castsi256_si128(first)),
                                                 _mm_cmpeq_epi8(bytes, _mm256_castsi256_si128(second))),
                                    _mm_cmpeq_epi8(bytes, _mm256_castsi256_si128(third)));
        return member ? hits : _mm_xor_si128(hits, _mm_set1_epi8(-1));
    }
    // Members: a hit in either vector; non-members: a lane without one in
    // one of them.
    bool AnyIn2(const uint8_t* at) const {
        if (member) return Vector32::Mask(_mm256_or_si256(Hits(at), Hits(at + kVector))) != 0;
        return Vector32::Mask(_mm256_and_si256(Hits(at), Hits(at + kVector))) != 0xFFFFFFFFu;
    }
};

// Sets listed byte by byte (with caching off, short sets over short
// ranges): compare with each byte.
template <bool member>
struct ListedMembersTest {
    const uint8_t* listed;
    int32_t listedCount;

    explicit ListedMembersTest(const SetBitmap& bitmap) : listed(bitmap.listed), listedCount(bitmap.listedCount) {}

    __m256i operator()(const uint8_t* at) const {
        __m256i bytes = Vector32::Load(at);
        __m256i hits = _mm256_setzero_si256();
        for (int32_t i = 0; i < listedCount; ++i)
            hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(bytes, Broadcast(listed[i])));
        return member ? hits : _mm256_xor_si256(hits, _mm256_set1_epi8(-1));
    }
    __m128i operator()(__m128i bytes) const {
        __m128i hits = _mm_setzero_si128();
        for (int32_t i = 0; i < listedCount; ++i) {
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(listed[i]))));
        }
        return member ? hits : _mm_xor_si128(hits, _mm_set1_epi8(-1));
    }
    bool AnyIn2(const uint8_t* at) const {
        return Vector32::Mask(_mm256_or_si256((*this)(at), (*this)(at + kVector))) != 0;
    }
};

__m256i LoadHalf(const uint8_t* half) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(half)));
}

// The bitmap test of the SSSE3 kernels, in both 128-bit lanes at once
// (vpshufb shuffles within each lane, so every table is in both).
template <bool member, bool highMembers>
struct BitmapTest {
    __m256i lowHalf, highHalf;
    __m256i bitOfHighNibble;  // entry h: 1 << (h & 7)

    explicit BitmapTest(const SetBitmap& bitmap)
        : lowHalf(LoadHalf(bitmap.lowHalf)),
          highHalf(LoadHalf(bitmap.highHalf)),
          bitOfHighNibble(_mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                                           32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128)) {}

    __m256i operator()(const uint8_t* at) const {
        __m256i bytes = Vector32::Load(at);
        __m256i entries = _mm256_shuffle_epi8(lowHalf, bytes);
        if (highMembers) {
            entries = _mm256_or_si256(entries,
                                      _mm256_shuffle_epi8(highHalf, _mm256_xor_si256(bytes, _mm256_set1_epi8(-128))));
        }
        __m256i bit = _mm256_shuffle_epi8(bitOfHighNibble,
                                          _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F)));
        return _mm256_cmpeq_epi8(_mm256_and_si256(entries, bit), member ? bit : _mm256_setzero_si256());
    }
    __m128i operator()(__m128i bytes) const {
        __m128i entries = _mm_shuffle_epi8(_mm256_castsi256_si128(lowHalf), bytes);
        if (highMembers) {
            entries = _mm_or_si128(entries, _mm_shuffle_epi8(_mm256_castsi256_si128(highHalf),
                                                             _mm_xor_si128(bytes, _mm_set1_epi8(-128))));
        }
        __m128i bit = _mm_shuffle_epi8(_mm256_castsi256_si128(bitOfHighNibble),
                                       _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F)));
        return _mm_cmpeq_epi8(_mm_and_si128(entries, bit), member ? bit : _mm_setzero_si128());
    }
    bool AnyIn2(const uint8_t* at) const {
        return Vector32::Mask(_mm256_or_si256((*this)(at), (*this)(at + kVector))) != 0;
    }
};

// The buckets' test: two vpshufb, of the low nibble and of the high one
// (the low nibble masked only where members from 128 on make vpshufb's
// zeroing of lanes from 128 on wrong), and the buckets they share.
template <bool member, bool highMembers>
struct BucketTest {
    __m256i bucketLow, bucketHigh;

    explicit BucketTest(const SetBitmap& bitmap)
        : bucketLow(LoadHalf(bitmap.bucketLow)), bucketHigh(LoadHalf(bitmap.bucketHigh)) {}

    // Each lane's entries of the two tables.
    struct Entries {
        __m256i low, high;
    };
    Entries Look(const uint8_t* at) const {
        __m256i bytes = Vector32::Load(at);
        __m256i nibbles = _mm256_set1_epi8(0x0F);
        return {_mm256_shuffle_epi8(bucketLow, highMembers ? _mm256_and_si256(bytes, nibbles) : bytes),
                _mm256_shuffle_epi8(bucketHigh, _mm256_srli_epi16(_mm256_andnot_si256(nibbles, bytes), 4))};
    }
    // Not 0 exactly in the members' lanes.
    __m256i Shared(const uint8_t* at) const {
        const Entries entries = Look(at);
        return _mm256_and_si256(entries.low, entries.high);
    }
    __m256i operator()(const uint8_t* at) const {
        const Entries entries = Look(at);
        return _mm256_cmpeq_epi8(_mm256_and_si256(entries.low, entries.high),
                                 member ? entries.high : _mm256_setzero_si256());
    }
    // Members: a lane with a shared bucket in either vector; non-members: a
    // lane without one in one of them (the lesser of the two is 0).
    bool AnyIn2(const uint8_t* at) const {
        const __m256i a = Shared(at), b = Shared(at + kVector);
        const __m256i combined = member ? _mm256_or_si256(a, b) : _mm256_min_epu8(a, b);
        const unsigned outside = Vector32::Mask(_mm256_cmpeq_epi8(combined, _mm256_setzero_si256()));
        return member ? outside != 0xFFFFFFFFu : outside != 0;
    }
    __m128i operator()(__m128i bytes) const {
        __m128i nibbles = _mm_set1_epi8(0x0F);
        __m128i low = _mm_shuffle_epi8(_mm256_castsi256_si128(bucketLow),
                                       highMembers ? _mm_and_si128(bytes, nibbles) : bytes);
        __m128i high = _mm_shuffle_epi8(_mm256_castsi256_si128(bucketHigh),
                                        _mm_srli_epi16(_mm_andnot_si128(nibbles, bytes), 4));
        return _mm_cmpeq_epi8(_mm_and_si128(low, high), member ? high : _mm_setzero_si128());
    }
};

bool HasHighMembers(const SetBitmap& bitmap) {
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bitmap.highHalf));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())) != 0xFFFF;
}

// scan(test) with the test that fits the set and what is wanted.
template <typename Scan>
int32_t WithSetTest(const SetBitmap& bitmap, bool member, Scan scan) {
    if (FewMembers(bitmap)) return member ? scan(FewMembersTest<true>(bitmap)) : scan(FewMembersTest<false>(bitmap));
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

// The first vector first, where frequent members are found; up to two
// vectors a vector at each end covers the range; from four vectors on pairs
// of vectors are passed over with AnyIn2 first.
template <typename Test>
int32_t SetScanForward(const uint8_t* begin, int32_t count, const Test& test) {
    const unsigned first = Vector32::Mask(test(begin));
    if (first != 0) return __builtin_ctz(first);
    if (count <= 2 * kVector) {
        const unsigned last = Vector32::Mask(test(begin + count - kVector));
        return last != 0 ? count - kVector + __builtin_ctz(last) : -1;
    }
    const int32_t passed = PassedPairs<Vector32>(begin, count, test);
    const int32_t found = ScanForward<Vector32>(begin + passed, count - passed, test, AnyCandidate);
    return found < 0 ? -1 : passed + found;
}

template <typename Test>
int32_t SetScanReverse(const uint8_t* begin, int32_t count, const Test& test) {
    if (count <= 2 * kVector) {
        const unsigned last = Vector32::Mask(test(begin + count - kVector));
        if (last != 0) return count - kVector + 31 - __builtin_clz(last);
        const unsigned first = Vector32::Mask(test(begin));
        return first != 0 ? 31 - __builtin_clz(first) : -1;
    }
    return ScanReverse<Vector32>(begin, count, test, AnyCandidate);
}

// Below a vector the 16-byte scans, apart, so that the tests reach them in
// registers.
int32_t FindSetForwardAvx2(const uint8_t* begin, int32_t count, const uint8_t*, const SetBitmap& bitmap, bool member) {
    if (count < kVector) {
        return WithSetTest(bitmap, member,
                           [=](auto test) { return TwoVectorsScanForward<Vector16>(begin, count, test); });
    }
    return WithSetTest(bitmap, member, [=](auto test) { return SetScanForward(begin, count, test); });
}

int32_t FindSetReverseAvx2(const uint8_t* begin, int32_t count, const uint8_t*, const SetBitmap& bitmap, bool member) {
    if (count < kVector) {
        return WithSetTest(bitmap, member,
                           [=](auto test) { return TwoVectorsScanReverse<Vector16>(begin, count, test); });
    }
    return WithSetTest(bitmap, member, [=](auto test) { return SetScanReverse(begin, count, test); });
}

// The section search's filter (search/section_scan.h): the anchor and probe
// bytes, distance apart, in every lane.
struct SectionTest {
    __m256i first, second, third;
    int32_t distance, thirdDistance;  // probe - anchor, third - anchor

    SectionTest(const uint8_t* section, int32_t k, int32_t anchor, int32_t probe)
        : first(Broadcast(section[anchor])),
          second(Broadcast(section[probe])),
          third(Broadcast(section[ThirdIndex(k, anchor, probe)])),
          distance(probe - anchor),
          thirdDistance(ThirdIndex(k, anchor, probe) - anchor) {}

    __m256i Pair(const uint8_t* at) const {
        return _mm256_and_si256(_mm256_cmpeq_epi8(Vector32::Load(at), first),
                                _mm256_cmpeq_epi8(Vector32::Load(at + distance), second));
    }
    __m256i operator()(const uint8_t* at) const {
        if (thirdDistance == 0) return Pair(at);  // a two-byte section: the pair is all of it
        return _mm256_and_si256(Pair(at), _mm256_cmpeq_epi8(Vector32::Load(at + thirdDistance), third));
    }
};

int32_t FindSectionForwardAvx2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                               int32_t probe) {
    if (count < kVector) return FindSectionForwardSse2(begin, count, section, k, anchor, probe);
    return ScanSectionForward<Vector32>(begin, count, section, k, anchor, SectionTest(section, k, anchor, probe));
}

int32_t FindSectionReverseAvx2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                               int32_t probe) {
    if (count < kVector) return FindSectionReverseSse2(begin, count, section, k, anchor, probe);
    return ScanSectionReverse<Vector32>(begin, count, section, k, anchor, SectionTest(section, k, anchor, probe));
}

// As in the SSE2 kernel: v + (128 - low) is (v - low) with its top bit
// flipped, which turns the unsigned test (v - low) > span into a signed one.
int32_t FindOutOfRangeAvx2(const uint8_t* begin, int32_t count, uint8_t low, uint8_t span) {
    if (count < kVector) {
        __m128i shift = _mm_set1_epi8(static_cast<char>(128 - low));
        __m128i limit = _mm_set1_epi8(static_cast<char>(span ^ 0x80));
        return TwoVectorsScanForward<Vector16>(begin, count, [=](__m128i bytes) {
            return _mm_cmpgt_epi8(_mm_add_epi8(bytes, shift), limit);
        });
    }
    __m256i shift = Broadcast(static_cast<uint8_t>(128 - low));
    __m256i limit = Broadcast(static_cast<uint8_t>(span ^ 0x80));
    auto test = [=](const uint8_t* at) { return _mm256_cmpgt_epi8(_mm256_add_epi8(Vector32::Load(at), shift), limit); };
    return ScanForward<Vector32>(begin, count, test, AnyCandidate);
}

// The SSE2 occurrence kernels' filter, 32 positions at a time.
struct OccurrenceTest {
    __m256i first, second, last;
    int32_t secondOffset, lastOffset;

    OccurrenceTest(const uint8_t* section, int32_t k)
        : first(Broadcast(section[0])),
          second(Broadcast(section[k > 1 ? 1 : 0])),
          last(Broadcast(section[k - 1])),
          secondOffset(k > 1 ? 1 : 0),
          lastOffset(k - 1) {}

    __m256i operator()(const uint8_t* at) const {
        return _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(Vector32::Load(at), first),
                                                 _mm256_cmpeq_epi8(Vector32::Load(at + secondOffset), second)),
                                _mm256_cmpeq_epi8(Vector32::Load(at + lastOffset), last));
    }
};

int32_t FindOccurrencesAvx2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t* offsets,
                            int32_t capacity) {
    if (count < kVector) return FindOccurrencesSse2(begin, count, section, k, offsets, capacity);
    return FindOccurrencesByVectors<Vector32>(begin, count, section, k, offsets, capacity, OccurrenceTest(section, k));
}

int32_t CountOccurrencesAvx2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k) {
    if (count < kVector) return CountOccurrencesSse2(begin, count, section, k);
    if (!ShortAndUnoverlapping(section, k)) return CountByFinding(FindOccurrencesAvx2, begin, count, section, k);
    const OccurrenceTest test(section, k);
    int32_t found = 0;
    int32_t base = 0;
    while (base <= count - kVector) {
        __m256i lanes = _mm256_setzero_si256();
        for (int32_t vectors = 0; vectors < 255 && base <= count - kVector; ++vectors, base += kVector) {
            lanes = _mm256_sub_epi8(lanes, test(begin + base));
        }
        const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());  // four, in bits 0, 64, 128, 192
        const __m128i halves = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        found += _mm_cvtsi128_si32(halves) + _mm_cvtsi128_si32(_mm_srli_si128(halves, 8));
    }
    return found + CountOccurrencesPlain(begin + base, count - base, section, k);
}

}  // namespace

const SearchKernels avx2Kernels = {
    FindByteForwardAvx2,
    FindByteReverseAvx2,
    FindSetForwardAvx2,
    FindSetReverseAvx2,
    FindSectionForwardAvx2,
    FindSectionReverseAvx2,
    FindOutOfRangeAvx2,
    CountOccurrencesAvx2,
    FindOccurrencesAvx2,
    SetForm::FewOrBitmap,
    4096,
    1024,
};
