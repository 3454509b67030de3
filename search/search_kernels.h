// Internal to search/ and its tests: the scanning kernels behind the six
// primitives, one table of them per instruction-set level, and the choice of
// the level.
//
// The primitives check their arguments and apply the range rule; a kernel
// only scans count (1 or more) consecutive positions starting at begin and
// gives the offset from begin of the first qualifying one (the last one for
// the reverse kernels), or -1. Every level gives exactly the same answers.
#pragma once

#include <cstdint>

#include "search/charset_cache.h"

enum class SearchKernelLevel { Plain, Sse2, Ssse3, Avx2 };

struct SearchKernels {
    // A byte equal to value.
    int32_t (*findByteForward)(const uint8_t* begin, int32_t count, uint8_t value);
    int32_t (*findByteReverse)(const uint8_t* begin, int32_t count, uint8_t value);

    // A byte whose membership (memberTable entry not 0) equals member; bitmap
    // describes the same set as memberTable.
    int32_t (*findSetForward)(const uint8_t* begin, int32_t count, const uint8_t* memberTable,
                              const SetBitmap& bitmap, bool member);
    int32_t (*findSetReverse)(const uint8_t* begin, int32_t count, const uint8_t* memberTable,
                              const SetBitmap& bitmap, bool member);

    // A position where section[0 .. k-1] (k 2 or more) begins. probe is an
    // index of the section tested together with its first byte before the
    // whole section is compared. Bytes up to begin[count + k - 2] are readable.
    int32_t (*findSectionForward)(const uint8_t* begin, int32_t count, const uint8_t* section,
                                  int32_t k, int32_t probe);
    int32_t (*findSectionReverse)(const uint8_t* begin, int32_t count, const uint8_t* section,
                                  int32_t k, int32_t probe);

    // Forward only: a byte v with (uint8_t)(v - low) > span, that is v outside
    // low .. low + span.
    int32_t (*findOutOfRange)(const uint8_t* begin, int32_t count, uint8_t low, uint8_t span);
};

extern const SearchKernels plainKernels;  // the readable definition of every kernel
extern const SearchKernels sse2Kernels;
extern const SearchKernels ssse3Kernels;
extern const SearchKernels avx2Kernels;

// Plain kernels that the SIMD ones use for ranges shorter than a vector.
int32_t FindByteForwardPlain(const uint8_t* begin, int32_t count, uint8_t value);
int32_t FindByteReversePlain(const uint8_t* begin, int32_t count, uint8_t value);
int32_t FindSetForwardPlain(const uint8_t* begin, int32_t count, const uint8_t* memberTable,
                            const SetBitmap& bitmap, bool member);
int32_t FindSetReversePlain(const uint8_t* begin, int32_t count, const uint8_t* memberTable,
                            const SetBitmap& bitmap, bool member);
int32_t FindSectionForwardPlain(const uint8_t* begin, int32_t count, const uint8_t* section,
                                int32_t k, int32_t probe);
int32_t FindSectionReversePlain(const uint8_t* begin, int32_t count, const uint8_t* section,
                                int32_t k, int32_t probe);
int32_t FindOutOfRangePlain(const uint8_t* begin, int32_t count, uint8_t low, uint8_t span);

// The SSE2 kernels, which the higher levels use where they have nothing better.
int32_t FindByteForwardSse2(const uint8_t* begin, int32_t count, uint8_t value);
int32_t FindByteReverseSse2(const uint8_t* begin, int32_t count, uint8_t value);
int32_t FindSetForwardSse2(const uint8_t* begin, int32_t count, const uint8_t* memberTable,
                           const SetBitmap& bitmap, bool member);
int32_t FindSetReverseSse2(const uint8_t* begin, int32_t count, const uint8_t* memberTable,
                           const SetBitmap& bitmap, bool member);
int32_t FindSectionForwardSse2(const uint8_t* begin, int32_t count, const uint8_t* section,
                               int32_t k, int32_t probe);
int32_t FindSectionReverseSse2(const uint8_t* begin, int32_t count, const uint8_t* section,
                               int32_t k, int32_t probe);
int32_t FindOutOfRangeSse2(const uint8_t* begin, int32_t count, uint8_t low, uint8_t span);

// Sets that the kernels test by comparing with each member rather than
// through the bitmap.
inline bool FewMembers(const SetBitmap& bitmap) {
    return bitmap.memberCount >= 1 && bitmap.memberCount <= 3;
}

// The highest level this CPU runs; chosen by the primitives on first use.
SearchKernelLevel BestSearchKernelLevel();

// For tests and benchmarks: makes the primitives use the given level. Gives
// false, and changes nothing, when the CPU lacks it.
bool SetSearchKernelLevel(SearchKernelLevel level);
