// Internal to search/ and its tests: the scanning kernels behind the six
// primitives and the occurrence routines, one table of them per
// instruction-set level, and the choice of the level.
//
// The primitives check their arguments and apply the range rule; a kernel
// only scans count (1 or more) consecutive positions starting at begin and
// gives the offset from begin of the first qualifying one (the last one for
// the reverse kernels), or -1. Every level gives exactly the same answers.
// Above the plain level, FindByte and FindBytes scan ranges of up to
// kShortRange positions themselves (search/short_scans.h) and call the byte
// and section kernels for longer ones only.
#pragma once

#include <cstdint>

#include "search/charset_cache.h"

enum class SearchKernelLevel { Plain, Sse2, Ssse3, Avx2 };

// What the set kernels of a level read of a set.
enum class SetForm {
    Table,        // memberTable alone
    FewOrTable,   // the bitmap's members when fewMembers is not 0, else memberTable
    FewOrBitmap,  // the bitmap's members when fewMembers is not 0, else its halves
};

struct SearchKernels {
    // A byte equal to value.
    int32_t (*findByteForward)(const uint8_t* begin, int32_t count, uint8_t value);
    int32_t (*findByteReverse)(const uint8_t* begin, int32_t count, uint8_t value);

    // A byte whose membership equals member, read from the set's form that
    // setForm names (memberTable may be nil where it is not read).
    int32_t (*findSetForward)(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                              bool member);
    int32_t (*findSetReverse)(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                              bool member);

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

    SetForm setForm;

    // With caching off, a set of four to sixteen bytes is compared byte by
    // byte where the comparisons (set bytes times positions) stay within
    // listedComparisons; over longer ranges the first listedHeadComparisons
    // of them, before a bitmap built for the search takes the rest. Where
    // comparing costs more, 0.
    int32_t listedComparisons;
    int32_t listedHeadComparisons;
};

extern const SearchKernels plainKernels;  // the readable definition of every kernel
extern const SearchKernels sse2Kernels;
extern const SearchKernels ssse3Kernels;
extern const SearchKernels avx2Kernels;

// Plain kernels that the SIMD ones use for ranges shorter than a vector.
int32_t FindByteForwardPlain(const uint8_t* begin, int32_t count, uint8_t value);
int32_t FindByteReversePlain(const uint8_t* begin, int32_t count, uint8_t value);
int32_t FindSetForwardPlain(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                            bool member);
int32_t FindSetReversePlain(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap& bitmap,
                            bool member);
int32_t FindSectionForwardPlain(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                                int32_t probe);
int32_t FindSectionReversePlain(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t anchor,
                                int32_t probe);
int32_t FindOutOfRangePlain(const uint8_t* begin, int32_t count, uint8_t low, uint8_t span);
int32_t CountOccurrencesPlain(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k);
int32_t FindOccurrencesPlain(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t* offsets,
                             int32_t capacity);

// The SSE2 kernels, which the higher levels use where they have nothing better.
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

// Sets that the kernels test by comparing with each member rather than
// through the bitmap.
inline bool FewMembers(const SetBitmap& bitmap) { return bitmap.fewMembers != 0; }

// Patterns of one to three bytes that cannot overlap themselves: every
// position where one begins is then an occurrence, so the SIMD kernels count
// them without finding each. Up to three bytes, a proper prefix that is also
// a suffix exists exactly when the first byte equals the last.
inline bool ShortAndUnoverlapping(const uint8_t* section, int32_t k) {
    return k == 1 || (k <= 3 && section[0] != section[k - 1]);
}

// Counts the occurrences a batch at a time with find, a findOccurrences
// kernel: for the patterns that a SIMD count does not take.
int32_t CountByFinding(int32_t (*find)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*, int32_t),
                       const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k);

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
