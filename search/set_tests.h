// The set tests of the kernels that look bytes up with a byte shuffle
// (SSSE3's pshufb, AVX2's vpshufb), generic over the vector record:
// Vector16Shuffle below or the AVX2 kernel's Vector32. A kernel file includes
// this after choosing its instruction set, as it does search/vector_scan.h,
// so that the tests are compiled, and inlined, for it; the anonymous
// namespace keeps each file's copy its own, so that the SSSE3 kernel never
// reaches code compiled for AVX2.
//
// Each test gives 0xFF in each lane that qualifies, from the bytes at an
// address or from bytes already loaded, and tells whether any of the
// 2 * kWidth positions from an aligned address qualifies (AnyIn2).
//
// Vector gives, beside the operations of search/vector16.h,
// Shuffle(table, index): in each lane, the entry of the table's 128-bit lane
// that the index's low four bits name, or 0 where the index has its top bit
// set.
#pragma once

#include <tmmintrin.h>

#include "search/search_kernels.h"
#include "search/vector16.h"

namespace {

struct Vector16Shuffle : Vector16 {
    static Lanes Shuffle(Lanes table, Lanes index) { return _mm_shuffle_epi8(table, index); }
};

// The mask of a vector whose lanes all qualify.
template <typename Vector>
constexpr unsigned kEveryLane = Vector::kWidth == 32 ? 0xFFFFFFFFu : (1u << Vector::kWidth) - 1;

// Entry h: 1 << (h & 7).
constexpr uint8_t kBitOfHighNibble[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};

// A byte v is a member when bit v >> 4 (of the low or high half, by v's top
// bit) is set in the half's entry v & 15. The shuffle gives 0 in lanes whose
// index has its top bit set, so the low half answers only for values below
// 128 and the high half, indexed with the top bit flipped, only for the rest;
// a set without members from 128 on needs no high half. A lane's entry and
// its bit: all of the bit for a member, none of it for a non-member.
template <typename Vector, bool member, bool highMembers>
struct BitmapTest {
    using Lanes = typename Vector::Lanes;
    Lanes lowHalf, highHalf;
    Lanes bitOfHighNibble;

    explicit BitmapTest(const SetBitmap& bitmap)
        : lowHalf(Vector::LoadTable(bitmap.lowHalf)),
          highHalf(Vector::LoadTable(bitmap.highHalf)),
          bitOfHighNibble(Vector::LoadTable(kBitOfHighNibble)) {}

    Lanes operator()(const uint8_t* at) const { return (*this)(Vector::Load(at)); }
    Lanes operator()(Lanes bytes) const {
        Lanes entries = Vector::Shuffle(lowHalf, bytes);
        if (highMembers) {
            entries = Vector::Or(entries, Vector::Shuffle(highHalf, Vector::Xor(bytes, Vector::Broadcast(0x80))));
        }
        const Lanes highNibbles = Vector::And(Vector::ShiftRight4(bytes), Vector::Broadcast(0x0F));
        const Lanes bit = Vector::Shuffle(bitOfHighNibble, highNibbles);
        return Vector::Equal(Vector::And(entries, bit), member ? bit : Vector::Broadcast(0));
    }
    bool AnyIn2(const uint8_t* at) const {
        return Vector::Mask(Vector::Or((*this)(Vector::LoadAligned(at)),
                                       (*this)(Vector::LoadAligned(at + Vector::kWidth)))) != 0;
    }
};

// The buckets' test: a shuffle of the low nibble and one of the high nibble
// (the low nibble masked only where members from 128 on make the shuffle's
// zeroing of lanes from 128 on wrong), and the buckets they share.
template <typename Vector, bool member, bool highMembers>
struct BucketTest {
    using Lanes = typename Vector::Lanes;
    Lanes bucketLow, bucketHigh;

    explicit BucketTest(const SetBitmap& bitmap)
        : bucketLow(Vector::LoadTable(bitmap.bucketLow)), bucketHigh(Vector::LoadTable(bitmap.bucketHigh)) {}

    // Each lane's entries of the two tables.
    struct Entries {
        Lanes low, high;
    };
    Entries Look(Lanes bytes) const {
        const Lanes nibbles = Vector::Broadcast(0x0F);
        return {Vector::Shuffle(bucketLow, highMembers ? Vector::And(bytes, nibbles) : bytes),
                Vector::Shuffle(bucketHigh, Vector::ShiftRight4(Vector::AndNot(nibbles, bytes)))};
    }
    // Not 0 exactly in the members' lanes.
    Lanes Shared(Lanes bytes) const {
        const Entries entries = Look(bytes);
        return Vector::And(entries.low, entries.high);
    }
    Lanes operator()(const uint8_t* at) const { return (*this)(Vector::Load(at)); }
    Lanes operator()(Lanes bytes) const {
        const Entries entries = Look(bytes);
        return Vector::Equal(Vector::And(entries.low, entries.high), member ? entries.high : Vector::Broadcast(0));
    }
    // Members: a lane with a shared bucket in either vector; non-members: a
    // lane without one in one of them (the lesser of the two is 0).
    bool AnyIn2(const uint8_t* at) const {
        const Lanes a = Shared(Vector::LoadAligned(at)), b = Shared(Vector::LoadAligned(at + Vector::kWidth));
        const Lanes combined = member ? Vector::Or(a, b) : Vector::Min(a, b);
        const unsigned outside = Vector::Mask(Vector::Equal(combined, Vector::Broadcast(0)));
        return member ? outside != kEveryLane<Vector> : outside != 0;
    }
};

// Sets listed byte by byte (with caching off, short sets over short
// ranges): compare with each byte.
template <typename Vector, bool member>
struct ListedMembersTest {
    using Lanes = typename Vector::Lanes;
    const uint8_t* listed;
    int32_t listedCount;

    explicit ListedMembersTest(const SetBitmap& bitmap) : listed(bitmap.listed), listedCount(bitmap.listedCount) {}

    Lanes operator()(const uint8_t* at) const { return (*this)(Vector::Load(at)); }
    Lanes operator()(Lanes bytes) const {
        Lanes hits = Vector::Broadcast(0);
        for (int32_t i = 0; i < listedCount; ++i) {
            hits = Vector::Or(hits, Vector::Equal(bytes, Vector::Broadcast(listed[i])));
        }
        return member ? hits : Vector::Xor(hits, Vector::Broadcast(0xFF));
    }
    bool AnyIn2(const uint8_t* at) const {
        return Vector::Mask(Vector::Or((*this)(Vector::LoadAligned(at)),
                                       (*this)(Vector::LoadAligned(at + Vector::kWidth)))) != 0;
    }
};

inline bool HasHighMembers(const SetBitmap& bitmap) {
    return Vector16::Mask(Vector16::Equal(Vector16::Load(bitmap.highHalf), Vector16::Broadcast(0))) !=
           kEveryLane<Vector16>;
}

// scan(test) with the test of these that fits the set and what is wanted.
template <typename Vector, typename Scan>
int32_t WithBitmapTest(const SetBitmap& bitmap, bool member, Scan scan) {
    if (bitmap.listedCount != 0) {
        return member ? scan(ListedMembersTest<Vector, true>(bitmap)) : scan(ListedMembersTest<Vector, false>(bitmap));
    }
    const bool high = HasHighMembers(bitmap);
    if (bitmap.bucketed) {
        if (member) {
            return high ? scan(BucketTest<Vector, true, true>(bitmap)) : scan(BucketTest<Vector, true, false>(bitmap));
        }
        return high ? scan(BucketTest<Vector, false, true>(bitmap)) : scan(BucketTest<Vector, false, false>(bitmap));
    }
    if (member)
        return high ? scan(BitmapTest<Vector, true, true>(bitmap)) : scan(BitmapTest<Vector, true, false>(bitmap));
    return high ? scan(BitmapTest<Vector, false, true>(bitmap)) : scan(BitmapTest<Vector, false, false>(bitmap));
}

}  // namespace
