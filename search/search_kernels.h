// Internal to search/ and its tests: the scanning kernels behind the six
// primitives and the occurrence routines, one table of them per
// instruction-set level, and the choice of the level.
//
// The primitives check their arguments and apply the range rule; a kernel
// only scans count consecutive positions starting at begin and gives the
// offset from begin of the first qualifying one (the last one for the
// reverse kernels), or -1. Every level gives exactly the same answers; the
// plain kernels (search/kernels_plain.cpp) are the readable definition.
//
// count is 1 or more, except where a kernel says otherwise: at the levels
// that scan short ranges inline (scansShortRangesInline), the byte and
// section kernels are given more than kShortRange positions only
// (search/short_path.h).
#pragma once

#include <cstdint>
#include <cstring>

// The members of a set in the forms the SIMD kernels test: a 256-bit map
// split by the high bit of the value, each half indexed by the low nibble
// and holding one bit per remaining high-nibble value, and the members
// themselves when there are few.
constexpr int32_t kMostFewMembers = 3;

struct SetBitmap {
    int32_t fewMembers;                // 1 to 3: the set's distinct members, then members[0 .. fewMembers - 1]; 0: more
    uint8_t members[kMostFewMembers];  // in the order met in the set, the first again where there are fewer than three
    uint8_t lowHalf[16];               // bit h of lowHalf[n]: value 16 * h + n is a member (h 0 to 7)
    uint8_t highHalf[16];              // bit h of highHalf[n]: value 128 + 16 * h + n is a member
    int32_t highMembers;               // 1 when highHalf has a member, else 0; built with the halves
    // The same members in buckets of high nibbles whose members have the same
    // low nibbles: value 16 * h + n is a member when bucketLow[n] and
    // bucketHigh[h] share a bit. bucketHigh[h] holds the one bit of h's
    // bucket; high nibbles without members have a bucket that no low nibble
    // has. Built only where bucketed is 1, which a set that needs more than
    // eight buckets never is.
    int32_t bucketed;
    uint8_t bucketLow[16];
    uint8_t bucketHigh[16];
    // With caching off, a short set searched over a short range: the set's
    // own bytes, each compared (repeats allowed), and their number; else
    // listedCount is 0.
    const uint8_t* listed;
    int32_t listedCount;
};

// Sets that the kernels test by comparing with each member rather than
// through the bitmap or the table.
inline bool FewMembers(const SetBitmap& bitmap) { return bitmap.fewMembers != 0; }

// The bitmap of a set of more than three distinct values searched by its
// table alone: no few members, no other form.
constexpr SetBitmap kNoFewMembers{};

// A level's findSetForward or findSetReverse (below).
using SetKernel = int32_t (*)(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                              bool member);

enum class SearchKernelLevel { Plain, Sse2, Ssse3, Sse42, Avx2 };

struct SearchKernels {
    // A byte equal to value.
    int32_t (*findByteForward)(const uint8_t* begin, int32_t count, uint8_t value);
    int32_t (*findByteReverse)(const uint8_t* begin, int32_t count, uint8_t value);

    // A byte whose membership equals member. A cached set gives its slot's
    // table and bitmap, whole: each level reads the form it tests. With
    // caching off a set of few members gives only those (memberTable nil).
    int32_t (*findSetForward)(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                              bool member);
    int32_t (*findSetReverse)(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                              bool member);

    // The same for a set of setLength bytes of more than three distinct
    // values with caching off: the level builds the form of the set that it
    // tests best for this search, from every byte of the set. step is +1 or
    // -1. (A set of one to three distinct values goes to findSetForward and
    // findSetReverse at every level, its members in the bitmap.)
    int32_t (*findSetUncached)(const uint8_t* begin, int32_t count, const uint8_t* set, int32_t setLength, int32_t step,
                               bool member);

    // A byte whose membership equals member, step +1 or -1, for a set given
    // as its n (1 to 16) bytes, from which the kernel makes its image in one
    // register (repeats allowed), or which it compares one by one; nil at the
    // levels without the string instructions. The level's policy says where
    // a set search takes it (0: nowhere): over up to imageRangeOfCachedSet
    // positions for a cached set of up to 16 distinct values (its slot's
    // image), with caching off over up to imageRangeOfFewBytes for a set of
    // up to three bytes and over up to imageRangeOfMoreBytes for one of 4 to
    // 16 bytes, whose forms the level would otherwise build for the search.
    int32_t (*findSetInImage)(const uint8_t* begin, int32_t count, const uint8_t* members, int32_t n, int32_t step,
                              bool member);
    int32_t imageRangeOfCachedSet;
    int32_t imageRangeOfFewBytes;
    int32_t imageRangeOfMoreBytes;

    // A position where section[0 .. k-1] (k 2 or more) begins. anchor and
    // probe are two different indexes of the section whose bytes are tested
    // before the whole section is compared (chosen as its rarest bytes).
    // Bytes up to begin[count + k - 2] are readable.
    int32_t (*findSectionForward)(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k,
                                  int32_t anchor, int32_t probe);
    int32_t (*findSectionReverse)(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k,
                                  int32_t anchor, int32_t probe);

    // Forward only: a byte v with (uint8_t)(v - low) > span, that is v outside
    // low .. low + span.
    int32_t (*findOutOfRange)(const uint8_t* begin, int32_t count, uint8_t low, uint8_t span);

    // The occurrences of section[0 .. k-1] (k 1 or more) that begin at one of
    // the positions, left to right without overlapping. Bytes up to
    // begin[count + k - 2] are readable. countOccurrences gives how many;
    // findOccurrences writes the offsets from begin of the first ones, at
    // most capacity (1 or more), to offsets and gives how many it wrote.
    int32_t (*countOccurrences)(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k);
    int32_t (*findOccurrences)(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t* offsets,
                               int32_t capacity);

    // Whether FindByte and FindBytes scan ranges of up to kShortRange
    // positions inline, and the set searches those of a small set there
    // (search/primitives.h). Not at the plain level, whose loops then define
    // every result, short ranges included.
    bool scansShortRangesInline;
};

extern const SearchKernels plainKernels;
extern const SearchKernels sse2Kernels;
extern const SearchKernels ssse3Kernels;
extern const SearchKernels sse42Kernels;
extern const SearchKernels avx2Kernels;

// Plain kernels that the others use where a range is too short for them.
int32_t FindSetForwardPlain(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                            bool member);
int32_t FindSetReversePlain(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                            bool member);
int32_t FindOccurrencesPlain(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t* offsets,
                             int32_t capacity);
int32_t CountOccurrencesPlain(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k);

// The SSE2 kernels that the higher levels use where they have nothing better.
int32_t FindByteForwardSse2(const uint8_t* begin, int32_t count, uint8_t value);
int32_t FindByteReverseSse2(const uint8_t* begin, int32_t count, uint8_t value);
int32_t FindSetForwardSse2(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                           bool member);
int32_t FindSetReverseSse2(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                           bool member);
int32_t FindSectionForwardSse2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                               int32_t probe);
int32_t FindSectionReverseSse2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                               int32_t probe);
int32_t FindOutOfRangeSse2(const uint8_t* begin, int32_t count, uint8_t low, uint8_t span);
int32_t CountOccurrencesSse2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k);
int32_t FindOccurrencesSse2(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t* offsets,
                            int32_t capacity);

// The SSSE3 set kernels, which the SSE4.2 level keeps, and the SSE4.2 one
// that the AVX2 level uses too.
int32_t FindSetForwardSsse3(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                            bool member);
int32_t FindSetReverseSsse3(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                            bool member);
int32_t FindSetUncachedSsse3(const uint8_t* begin, int32_t count, const uint8_t* set, int32_t setLength, int32_t step,
                             bool member);
int32_t FindSetInImageSse42(const uint8_t* begin, int32_t count, const uint8_t* members, int32_t n, int32_t step,
                            bool member);

// Whether section[0 .. k-1] (k 1 or more) lies at at: the plain kernels'
// test of a position, the rest compared only where the first byte is.
inline bool SectionAt(const uint8_t* at, const uint8_t* section, int32_t k) {
    return at[0] == section[0] && std::memcmp(at + 1, section + 1, static_cast<size_t>(k - 1)) == 0;
}

// Patterns of one to three bytes that cannot overlap themselves: every
// position where one begins is then an occurrence, so the SIMD kernels count
// them without finding each. Up to three bytes, a proper prefix that is also
// a suffix exists exactly when the first byte equals the last.
inline bool ShortAndUnoverlapping(const uint8_t* section, int32_t k) {
    return k == 1 || (k <= 3 && section[0] != section[k - 1]);
}

// The highest level this CPU runs; chosen by the primitives on first use.
SearchKernelLevel BestSearchKernelLevel();

// The kernels in use: nil until the first search chooses them.
extern const SearchKernels* activeSearchKernels;

// Chooses the kernels of the best level this CPU runs and makes them active.
const SearchKernels& ChooseSearchKernels();

// The kernels in use, chosen on the first call. Inline, so that a search
// costs one load and one indirect call on its way to the kernel.
inline const SearchKernels& ActiveSearchKernels() {
    return activeSearchKernels != nullptr ? *activeSearchKernels : ChooseSearchKernels();
}

// For tests and benchmarks: makes the primitives use the given level. Gives
// false, and changes nothing, when the CPU lacks it.
bool SetSearchKernelLevel(SearchKernelLevel level);
