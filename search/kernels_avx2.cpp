// The AVX2 kernels: 32 positions per vector. Shorter ranges are scanned 16
// bytes at a time here, the section searches by the SSE2 kernels.
#include <immintrin.h>

#include "search/search_kernels.h"

#pragma GCC target("avx2")

#include "search/vector16.h"

namespace {

// Wraps the AVX2 operations as static members, so that the tests and scans can take the vector
// width as a template parameter and share their code with the 16-byte types.
struct Vector32 {
    using Lanes = __m256i;
    static constexpr int32_t kWidth = 32;
    static Lanes Load(const uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
    // Faults unless the address is a multiple of 32.
    static Lanes LoadAligned(const uint8_t* at) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(at)); }
    // The 16 bytes of a lookup table, in both 128-bit lanes (vpshufb looks up
    // within each lane).
    static Lanes LoadTable(const uint8_t* table) { return _mm256_broadcastsi128_si256(Vector16::Load(table)); }
    static Lanes Broadcast(uint8_t value) { return _mm256_set1_epi8(static_cast<char>(value)); }
    // Bit i is the top bit of byte i, so the lowest set bit belongs to the lowest address.
    // Unsigned, because byte 31 lands in the sign bit.
    static unsigned Mask(Lanes lanes) { return static_cast<unsigned>(_mm256_movemask_epi8(lanes)); }
    static Lanes Or(Lanes a, Lanes b) { return _mm256_or_si256(a, b); }
    static Lanes And(Lanes a, Lanes b) { return _mm256_and_si256(a, b); }
    // The first operand is the one complemented: (~a) & b.
    static Lanes AndNot(Lanes a, Lanes b) { return _mm256_andnot_si256(a, b); }
    static Lanes Xor(Lanes a, Lanes b) { return _mm256_xor_si256(a, b); }
    static Lanes Equal(Lanes a, Lanes b) { return _mm256_cmpeq_epi8(a, b); }
    static Lanes Min(Lanes a, Lanes b) { return _mm256_min_epu8(a, b); }
    // Shifts 16-bit units, so the low nibble of each odd byte enters the byte before it: bytes
    // 0x34, 0x12 become 0x23, 0x01. Mask with 0x0F where the high nibble alone is wanted.
    static Lanes ShiftRight4(Lanes lanes) { return _mm256_srli_epi16(lanes, 4); }
    // An index byte with its top bit set gives 0; otherwise its low four bits choose the table
    // entry.
    static Lanes Shuffle(Lanes table, Lanes index) { return _mm256_shuffle_epi8(table, index); }
};

// The smallest count the 32-byte paths take; each kernel below sends a lower one to 16-byte code.
constexpr int32_t kVector = Vector32::kWidth;

}  // namespace

#include "search/section_scan.h"
#include "search/set_tests.h"
#include "search/vector_scan.h"

namespace {

int32_t FindByteForwardAvx2(const uint8_t* begin, int32_t count, uint8_t value) {
    if (count < kVector) {
        __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
        return TwoVectorsScanForward<Vector16>(begin, count,
                                               [=](__m128i bytes) { return _mm_cmpeq_epi8(bytes, wanted); });
    }
    __m256i wanted = Vector32::Broadcast(value);
    // Equal bytes become 0xFF and others 0, so a match shows as a set bit in Mask.
    auto test = [=](const uint8_t* at) { return _mm256_cmpeq_epi8(Vector32::Load(at), wanted); };
    return ScanForward<Vector32>(begin, count, test, AnyCandidate);
}

int32_t FindByteReverseAvx2(const uint8_t* begin, int32_t count, uint8_t value) {
    if (count < kVector) {
        __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
        return TwoVectorsScanReverse<Vector16>(begin, count,
                                               [=](__m128i bytes) { return _mm_cmpeq_epi8(bytes, wanted); });
    }
    __m256i wanted = Vector32::Broadcast(value);
    auto test = [=](const uint8_t* at) { return _mm256_cmpeq_epi8(Vector32::Load(at), wanted); };
    return ScanReverse<Vector32>(begin, count, test, AnyCandidate);
}

// Sets of one to three members: compare with each member (missing members
// repeat the first, which changes nothing). AnyIn2 takes fewer operations
// than two tests.
template <typename Vector, bool member>
struct FewMembersTest {
    using Lanes = typename Vector::Lanes;
    Lanes first, second, third;

    // Valid only where fewMembers is 1 to 3. For a larger set, members holds just the first three
    // distinct values met, and the test would miss the rest.
    explicit FewMembersTest(const SetBitmap& bitmap)
        : first(Vector::Broadcast(bitmap.members[0])),
          second(Vector::Broadcast(bitmap.members[1])),
          third(Vector::Broadcast(bitmap.members[2])) {}

    Lanes Hits(Lanes bytes) const {
        return Vector::Or(Vector::Or(Vector::Equal(bytes, first), Vector::Equal(bytes, second)),
                          Vector::Equal(bytes, third));
    }
    Lanes operator()(const uint8_t* at) const { return (*this)(Vector::Load(at)); }
    Lanes operator()(Lanes bytes) const {
        // member is a template argument, so the choice is settled at compile time; the Xor with
        // 0xFF turns hits into non-hits.
        return member ? Hits(bytes) : Vector::Xor(Hits(bytes), Vector::Broadcast(0xFF));
    }
    // Members: a hit in either vector; non-members: a lane without one in
    // one of them.
    bool AnyIn2(const uint8_t* at) const {
        // Both addresses must be multiples of the vector width. The answer does not tell which
        // vector or lane matched, so a caller still has to scan the pair.
        const Lanes a = Hits(Vector::LoadAligned(at)), b = Hits(Vector::LoadAligned(at + Vector::kWidth));
        if (member) return Vector::Mask(Vector::Or(a, b)) != 0;
        return Vector::Mask(Vector::And(a, b)) != kEveryLane<Vector>;
    }
};

// scan(test) with the test that fits the set and what is wanted.
template <typename Vector, typename Scan>
int32_t WithSetTest(const SetBitmap& bitmap, bool member, Scan scan) {
    // The test's type is chosen once per search. scan is instantiated for each type, which keeps
    // this decision out of the loop over the vectors.
    if (FewMembers(bitmap)) {
        return member ? scan(FewMembersTest<Vector, true>(bitmap)) : scan(FewMembersTest<Vector, false>(bitmap));
    }
    return WithBitmapTest<Vector>(bitmap, member, scan);
}

// The first vector first, where frequent members are found; up to two
// vectors a vector at each end covers the range; from four vectors on pairs
// of vectors are passed over with AnyIn2 first.
template <typename Test>
int32_t SetScanForward(const uint8_t* begin, int32_t count, const Test& test) {
    // Reads 32 bytes at once, so count must be at least kVector; FindSetForwardAvx2 sees to that.
    const unsigned first = Vector32::Mask(test(begin));
    if (first != 0) return __builtin_ctz(first);
    if (count <= 2 * kVector) {
        // The two vectors may overlap. With count 50 this one starts at 18; offsets 18 to 31 are
        // already known to hold no hit, so bit 20 as the lowest means offset 38 is the first hit.
        const unsigned last = Vector32::Mask(test(begin + count - kVector));
        return last != 0 ? count - kVector + __builtin_ctz(last) : -1;
    }
    const int32_t passed = PassedPairs<Vector32>(begin, count, test);
    const int32_t found = ScanForward<Vector32>(begin + passed, count - passed, test, AnyCandidate);
    // found counts from begin + passed. The -1 is handled apart, since adding passed to it would
    // make it look like an offset.
    return found < 0 ? -1 : passed + found;
}

template <typename Test>
int32_t SetScanReverse(const uint8_t* begin, int32_t count, const Test& test) {
    // The end vector goes first, because the highest offset wins. With count 40 it starts at 8,
    // and a highest set bit of 30 gives offset 38.
    if (count <= 2 * kVector) {
        const unsigned last = Vector32::Mask(test(begin + count - kVector));
        if (last != 0) return count - kVector + 31 - __builtin_clz(last);
        // This vector starts at offset 0, so the bit number is the offset itself. The zero check
        // comes first because __builtin_clz(0) is undefined.
        const unsigned first = Vector32::Mask(test(begin));
        return first != 0 ? 31 - __builtin_clz(first) : -1;
    }
    return ScanReverse<Vector32>(begin, count, test, AnyCandidate);
}

// Below a vector the 16-byte scans with 16-byte tests.
int32_t FindSetForwardAvx2(const uint8_t* begin, int32_t count, const uint8_t*, const SetBitmap& bitmap, bool member) {
    // The unnamed pointer goes unused: the set is read from bitmap alone. With member false the
    // search is for a byte outside the set.
    if (count < kVector) {
        return WithSetTest<Vector16Shuffle>(bitmap, member, [=](auto test) {
            return TwoVectorsScanForward<Vector16>(begin, count, test);
        });
    }
    return WithSetTest<Vector32>(bitmap, member, [=](auto test) { return SetScanForward(begin, count, test); });
}

int32_t FindSetReverseAvx2(const uint8_t* begin, int32_t count, const uint8_t*, const SetBitmap& bitmap, bool member) {
    if (count < kVector) {
        return WithSetTest<Vector16Shuffle>(bitmap, member, [=](auto test) {
            return TwoVectorsScanReverse<Vector16>(begin, count, test);
        });
    }
    return WithSetTest<Vector32>(bitmap, member, [=](auto test) { return SetScanReverse(begin, count, test); });
}

int32_t FindSectionForwardAvx2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                               int32_t probe) {
    // Both paths get the same section, k, anchor and probe, so the choice made here depends on
    // count alone.
    if (count < kVector) return FindSectionForwardSse2(begin, count, section, k, anchor, probe);
    return ScanSectionForward<Vector32>(begin, count, section, k, anchor,
                                        SectionTest<Vector32>(section, k, anchor, probe));
}

int32_t FindSectionReverseAvx2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                               int32_t probe) {
    if (count < kVector) return FindSectionReverseSse2(begin, count, section, k, anchor, probe);
    return ScanSectionReverse<Vector32>(begin, count, section, k, anchor,
                                        SectionTest<Vector32>(section, k, anchor, probe));
}

// As in the SSE2 kernel: v + (128 - low) is (v - low) with its top bit
// flipped, which turns the unsigned test (v - low) > span into a signed one.
int32_t FindOutOfRangeAvx2(const uint8_t* begin, int32_t count, uint8_t low, uint8_t span) {
    if (count < kVector) {
        // With low 48 and span 9, shift is 80 and limit is 0x89, or -119 signed. Byte 57 becomes
        // -119 and is in range; 58 becomes -118 and 47 becomes 127, both greater and so outside.
        __m128i shift = _mm_set1_epi8(static_cast<char>(128 - low));
        __m128i limit = _mm_set1_epi8(static_cast<char>(span ^ 0x80));
        return TwoVectorsScanForward<Vector16>(begin, count, [=](__m128i bytes) {
            return _mm_cmpgt_epi8(_mm_add_epi8(bytes, shift), limit);
        });
    }
    // A low above 128 makes the difference negative; it wraps modulo 256, as the byte addition
    // does. For low 200 the shift is 184, and byte 200 becomes 0x80, the smallest signed value.
    __m256i shift = Vector32::Broadcast(static_cast<uint8_t>(128 - low));
    __m256i limit = Vector32::Broadcast(static_cast<uint8_t>(span ^ 0x80));
    auto test = [=](const uint8_t* at) { return _mm256_cmpgt_epi8(_mm256_add_epi8(Vector32::Load(at), shift), limit); };
    return ScanForward<Vector32>(begin, count, test, AnyCandidate);
}

int32_t FindOccurrencesAvx2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t* offsets,
                            int32_t capacity) {
    if (count < kVector) return FindOccurrencesSse2(begin, count, section, k, offsets, capacity);
    return FindOccurrencesByVectors<Vector32>(begin, count, section, k, offsets, capacity,
                                              OccurrenceTest<Vector32>(section, k));
}

int32_t CountOccurrencesAvx2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k) {
    if (count < kVector) return CountOccurrencesSse2(begin, count, section, k);
    // The loop below adds up each matching position by itself, so it would count "aa" in "aaa"
    // twice. Sections that fail this check are therefore counted through FindOccurrencesAvx2.
    if (!ShortAndUnoverlapping(section, k)) return CountByFinding(FindOccurrencesAvx2, begin, count, section, k);
    const OccurrenceTest<Vector32> test(section, k);
    int32_t found = 0;
    int32_t base = 0;
    while (base <= count - kVector) {
        __m256i lanes = _mm256_setzero_si256();
        // Each byte lane counts its own matches and would wrap at 256, so the lanes are summed and
        // cleared after at most 255 vectors, or 8160 positions.
        for (int32_t vectors = 0; vectors < 255 && base <= count - kVector; ++vectors, base += kVector) {
            // A match is 0xFF, which is -1, so subtracting it adds one to its lane.
            lanes = _mm256_sub_epi8(lanes, test(begin + base));
        }
        // Adds each group of eight lanes into a 64-bit sum of at most 8 * 255 = 2040, so the
        // 32-bit additions that follow cannot overflow.
        const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());  // four, in bits 0, 64, 128, 192
        const __m128i halves = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        found += _mm_cvtsi128_si32(halves) + _mm_cvtsi128_si32(_mm_srli_si128(halves, 8));
    }
    // Fewer than 32 positions remain, and they start where the vectors stopped, so none is counted
    // twice: with count 100 the vectors take 96 and this call the last 4.
    return found + CountOccurrencesPlain(begin + base, count - base, section, k);
}

}  // namespace

// The entries are matched to the members of SearchKernels by position, so their order must follow
// that type; counting stands before finding here, unlike the definitions above. These functions
// execute AVX2 instructions, so the table may be used only on a processor that has them.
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
