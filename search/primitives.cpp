#include "search/primitives.h"

#include <cpuid.h>

#include <cstring>

#include "search/charset_cache.h"
#include "search/search_kernels.h"
#include "search/vector_algorithms.h"

namespace {

// The extended state that the operating system saves on a task switch
// (XCR0); only read once cpuid has reported OSXSAVE.
uint32_t SavedStateMask() {
    uint32_t low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

// Asks the processor itself, each time a level is chosen, so that nothing
// has to run when the library is loaded. AVX2 also needs the operating
// system to save the SSE and AVX registers (XCR0 bits 1 and 2).
bool CpuRuns(SearchKernelLevel level) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // What the processor running the tests reports, which they cannot choose. GCOVR_EXCL_BR_START
    if (level == SearchKernelLevel::Ssse3) return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3) != 0;
    if (level == SearchKernelLevel::Sse42) {
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & (bit_SSSE3 | bit_SSE4_2)) == (bit_SSSE3 | bit_SSE4_2);
    }
    if (level == SearchKernelLevel::Avx2) {
        // The AVX2 level uses the SSE4.2 kernel of short set searches too.
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
        const unsigned needed = bit_OSXSAVE | bit_AVX | bit_SSE4_2;
        if ((ecx & needed) != needed || (SavedStateMask() & 6) != 6) return false;
        return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_AVX2) != 0;
    }
    // GCOVR_EXCL_BR_STOP
    return true;  // the plain and SSE2 levels, the baseline of every build
}

const SearchKernels& KernelsOf(SearchKernelLevel level) {
    // The table of each level, in the order of SearchKernelLevel.
    static constexpr const SearchKernels* kKernelsOfLevel[] = {&plainKernels, &sse2Kernels, &ssse3Kernels,
                                                               &sse42Kernels, &avx2Kernels};
    return *kKernelsOfLevel[static_cast<int>(level)];
}

// The count positions (1 or more) from begin searched for a set with
// caching off that UncachedSetInImage leaves: with its members where it has
// one to three distinct values (found and searched inline, with no more to
// build), else as the level searches a larger set.
__attribute__((always_inline)) inline int32_t FindByUncachedSet(const SearchKernels& kernels, const uint8_t* begin,
                                                                int32_t count, const uint8_t* set, int32_t setLength,
                                                                int32_t step, bool member) {
    // Only fewMembers and members are read where they say the set is few.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
    SetBitmap bitmap;
    bitmap.bucketed = 0;
    bitmap.listedCount = 0;
    if (!FewDistinctMembers(set, setLength, &bitmap)) {
        return kernels.findSetUncached(begin, count, set, setLength, step, member);
    }
    return step > 0 ? kernels.findSetForward(begin, count, nullptr, bitmap, member)
                    : kernels.findSetReverse(begin, count, nullptr, bitmap, member);
}

// The same with caching on: with the image that the set's slot holds where
// the level's policy says, else with the slot's other forms.
__attribute__((always_inline)) inline int32_t FindByCachedSet(const uint8_t* data, VisitedSection visited,
                                                              const uint8_t* set, int32_t setLength, int32_t step,
                                                              bool member) {
    // The table is fetched, and built on a miss, even when no position is visited.
    const CharSetCacheSlot& slot = MembershipSlot(set, setLength);
    if (visited.count == 0) return -1;
    const SearchKernels& kernels = ActiveSearchKernels();
    const uint8_t* begin = data + visited.start;
    int32_t found = -1;
    if (slot.imaged && visited.count <= kernels.imageRangeOfCachedSet) {
        found = kernels.findSetInImage(begin, visited.count, slot.setImage, short_path::kImageMembers, step, member);
    } else {
        found = step > 0 ? kernels.findSetForward(begin, visited.count, slot.memberTable, slot.bitmap, member)
                         : kernels.findSetReverse(begin, visited.count, slot.memberTable, slot.bitmap, member);
    }
    return found < 0 ? -1 : visited.start + found;
}

// FindInSet (member true) and FindNotInSet (member false) once their
// arguments are checked: with caching off as UncachedSetInImage and
// FindByUncachedSet say, else as FindByCachedSet does.
__attribute__((always_inline)) inline int32_t FindBySet(const uint8_t* data, VisitedSection visited, const uint8_t* set,
                                                        int32_t setLength, int32_t step, bool member) {
    if (charSetCache.cachingEnabled) return FindByCachedSet(data, visited, set, setLength, step, member);
    if (visited.count == 0) return -1;
    const SearchKernels& kernels = ActiveSearchKernels();
    const uint8_t* begin = data + visited.start;
    const int32_t found = UncachedSetInImage(kernels, visited.count, setLength)
                              ? kernels.findSetInImage(begin, visited.count, set, setLength, step, member)
                              : FindByUncachedSet(kernels, begin, visited.count, set, setLength, step, member);
    return found < 0 ? -1 : visited.start + found;
}

// Byte values from the commonest in English text to the rarest; every value
// not listed is rarer than all of them. A fixed ranking, not a count of the
// data: which two pattern bytes a section search tests first.
constexpr char kCommonestFirst[] = " etaoinshrdlucmwfgypb,.vk\nTIASHMWCB'\"-jxqzOLDNPERFGY0123456789;:?!()JUKVQXZ\t\r/";

struct ByteRanks {
    uint8_t rank[256];  // 0 the commonest, higher rarer
};

constexpr ByteRanks RankBytes() {
    ByteRanks ranks{};
    constexpr int listed = sizeof kCommonestFirst - 1;
    for (int value = 0; value < 256; ++value) ranks.rank[value] = listed;
    for (int i = 0; i < listed; ++i) ranks.rank[static_cast<uint8_t>(kCommonestFirst[i])] = static_cast<uint8_t>(i);
    return ranks;
}

constexpr ByteRanks kByteRanks = RankBytes();

// The two section indexes whose bytes a section search tests first: the
// rarest byte and the rarest of the bytes that differ from it, the first of
// equally rare ones in both cases; any other index when every byte is the
// same. Long sections choose among their first kChoiceWindow bytes, which
// keeps the choice cheap next to a search that finds an early hit.
struct ProbePair {
    int32_t anchor, probe;
};

constexpr int32_t kChoiceWindow = 64;

// A byte's place in the order of choice: by rank, then the lower index.
uint32_t ChoiceKey(const uint8_t* section, int32_t i) {
    return static_cast<uint32_t>(kByteRanks.rank[section[i]]) << 8 | static_cast<uint32_t>(255 - i);
}

int32_t IndexOfKey(uint32_t key) { return 255 - static_cast<int32_t>(key & 255); }

ProbePair RarestBytes(const uint8_t* section, int32_t k) {
    const int32_t window = k < kChoiceWindow ? k : kChoiceWindow;
    // The two greatest keys in one pass; the second usually has a byte of its own.
    uint32_t first = 0, second = 0;
    for (int32_t i = 0; i < window; ++i) {
        const uint32_t key = ChoiceKey(section, i);
        const uint32_t lower = key < first ? key : first;
        first = key < first ? first : key;
        second = lower > second ? lower : second;
    }
    const int32_t anchor = IndexOfKey(first);
    if (section[IndexOfKey(second)] != section[anchor]) return {anchor, IndexOfKey(second)};
    second = 0;  // 0: no byte differs from the anchor's
    for (int32_t i = 0; i < window; ++i) {
        const uint32_t key = ChoiceKey(section, i);
        second = section[i] != section[anchor] && key > second ? key : second;
    }
    return {anchor, second != 0 ? IndexOfKey(second) : k - 1};
}

// The probe pair of the last section of 3 to kKeptSection bytes that
// FindSectionIn gave the kernels, kept with a copy of its bytes: a host
// program that walks the occurrences of a pattern searches for the same
// bytes call after call, and choosing the pair again cost such a call about
// 4 ns of the 20 it took for "and" over English text (measured). Up to 32
// bytes two loads from each end tell the copy from another section; a
// longer pattern has its pair chosen again.
constexpr int32_t kKeptSection = 32;

// The kept section's length and pair in one word, written and read whole, so
// that the pair read is always one chosen for a section of that length:
// k | anchor << 8 | probe << 16 (0: none kept yet).
struct KeptProbePair {
    uint32_t key;
    uint8_t bytes[kKeptSection];
};

KeptProbePair keptProbePair;

// Chooses the pair of a section of 3 to kKeptSection bytes and keeps the
// section with it. Out of line: the first call for a pattern, out of the way
// of the ones after it. (It returns the key, which a register holds: a pair
// returned from a call is written to the caller's frame, which then gets a
// stack guard on every call.)
__attribute__((noinline)) uint32_t KeepProbePair(const uint8_t* section, int32_t k) {
    const ProbePair pair = RarestBytes(section, k);
    const uint32_t key = static_cast<uint32_t>(k) | static_cast<uint32_t>(pair.anchor) << 8 |
                         static_cast<uint32_t>(pair.probe) << 16;
    std::memcpy(keptProbePair.bytes, section, static_cast<size_t>(k));
    keptProbePair.key = key;
    return key;
}

// The 16 (wide) or 8 bytes at at, the rest of the register 0.
__m128i BytesAt(const uint8_t* at, bool wide) {
    return wide ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(at))
                : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
}

// The 4 (wide) or 2 bytes at at.
int32_t WordAt(const uint8_t* at, bool wide) {
    return _mm_cvtsi128_si32(wide ? _mm_loadu_si32(at) : _mm_loadu_si16(at));
}

// Whether the k bytes (3 to 32) at a and b are the same: a load of the widest
// width that fits k (16, 8, 4 or 2 bytes) from each end of both, overlapping.
// (SectionMatch, which tests the same, made FindSectionIn's code for two-byte
// sections measurably slower where it was inlined beside it.)
bool SameBytes(const uint8_t* a, const uint8_t* b, int32_t k) {
    if (k >= 8) {
        const bool wide = k >= 16;
        const int32_t tail = k - (wide ? 16 : 8);
        const __m128i heads = _mm_cmpeq_epi8(BytesAt(a, wide), BytesAt(b, wide));
        const __m128i tails = _mm_cmpeq_epi8(BytesAt(a + tail, wide), BytesAt(b + tail, wide));
        return _mm_movemask_epi8(_mm_and_si128(heads, tails)) == 0xFFFF;
    }
    const bool wide = k >= 4;
    const int32_t tail = k - (wide ? 4 : 2);
    return ((WordAt(a, wide) ^ WordAt(b, wide)) | (WordAt(a + tail, wide) ^ WordAt(b + tail, wide))) == 0;
}

// RarestBytes, without its loop for two bytes and from the kept pair when
// the section is the kept one.
ProbePair ChosenProbePair(const uint8_t* section, int32_t k) {
    if (k == 2) {
        const int32_t anchor = kByteRanks.rank[section[1]] > kByteRanks.rank[section[0]] ? 1 : 0;
        return {anchor, 1 - anchor};
    }
    if (k > kKeptSection) return RarestBytes(section, k);
    uint32_t key = keptProbePair.key;
    if ((key & 255) != static_cast<uint32_t>(k) || !SameBytes(section, keptProbePair.bytes, k))
        key = KeepProbePair(section, k);
    return {static_cast<int32_t>(key >> 8 & 255), static_cast<int32_t>(key >> 16)};
}

}  // namespace

// What the processor running the tests has, which they cannot choose. GCOVR_EXCL_START
SearchKernelLevel BestSearchKernelLevel() {
    if (CpuRuns(SearchKernelLevel::Avx2)) return SearchKernelLevel::Avx2;
    if (CpuRuns(SearchKernelLevel::Sse42)) return SearchKernelLevel::Sse42;
    if (CpuRuns(SearchKernelLevel::Ssse3)) return SearchKernelLevel::Ssse3;
    return SearchKernelLevel::Sse2;
}
// GCOVR_EXCL_STOP

const SearchKernels* activeSearchKernels = nullptr;

const SearchKernels& ChooseSearchKernels() {
    activeSearchKernels = &KernelsOf(BestSearchKernelLevel());
    return *activeSearchKernels;
}

bool SetSearchKernelLevel(SearchKernelLevel level) {
    if (!CpuRuns(level)) return false;  // GCOVR_EXCL_BR_LINE: what the processor reports
    activeSearchKernels = &KernelsOf(level);
    return true;
}

int32_t FindNotInSetByKernels(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, const uint8_t* set,
                              int32_t setLength, int32_t step) {
    if (dataLength < 1 || setLength < 1 || data == nullptr || set == nullptr) return -1;
    return FindBySet(data, ApplyRangeRule(first, last, dataLength), set, setLength, step, false);
}

int32_t FindInSetByKernels(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, const uint8_t* set,
                           int32_t setLength, int32_t step, int32_t* matchIndex) {
    if (matchIndex != nullptr) *matchIndex = -1;
    if (dataLength < 1 || setLength < 1 || data == nullptr || set == nullptr) return -1;
    const int32_t position = FindBySet(data, ApplyRangeRule(first, last, dataLength), set, setLength, step, true);
    if (position >= 0 && matchIndex != nullptr && !charSetCache.cachingEnabled) {
        *matchIndex = IndexInSet(data[position], set);
    }
    return position;
}

// The first (last) of count positions from begin where the section (k 2 or
// more bytes) begins: up to kShortRange positions inline, as ScannedInline
// decides, longer ranges by the kernels. A two-byte section searched forward
// over a longer range has its first kShortRange positions tested inline
// first, where the pair test is exact: a repeated search for a common pair
// mostly finds its next hit there.
int32_t FindSectionIn(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t step) {
    const SearchKernels& kernels = ActiveSearchKernels();
    int32_t passed = 0;
    if (k == 2 && step > 0 && count > short_path::kShortRange && kernels.scansShortRangesInline) {
        const int32_t near = short_path::FindPairInHead(begin, section);
        if (__builtin_expect(near >= 0, 1)) return near;  // laid out as the common case, which it is
        passed = short_path::kShortRange;
    }
    const uint8_t* rest = begin + passed;
    const int32_t restCount = count - passed;
    int32_t found = -1;
    if (ScannedInline(kernels, restCount)) {
        found = step > 0 ? ShortSectionScan<true>(rest, restCount, section, k)
                         : ShortSectionScan<false>(rest, restCount, section, k);
    } else {
        const ProbePair pair = ChosenProbePair(section, k);
        found = step > 0 ? kernels.findSectionForward(rest, restCount, section, k, pair.anchor, pair.probe)
                         : kernels.findSectionReverse(rest, restCount, section, k, pair.anchor, pair.probe);
    }
    return found < 0 ? -1 : passed + found;
}

bool RangeEquals(const uint8_t* a, int32_t aLength, int32_t aFirst, int32_t aLast, const uint8_t* b, int32_t bLength,
                 int32_t bFirst, int32_t bLast) {
    if (a == nullptr || b == nullptr || aFirst < 0 || aFirst >= aLength || aLast >= aLength || bFirst < 0 ||
        bFirst >= bLength || bLast >= bLength) {
        return false;
    }
    // Spans in 64 bits: a negative last minus a large first would overflow.
    int64_t aSpan = static_cast<int64_t>(aLast) - aFirst;
    int64_t bSpan = static_cast<int64_t>(bLast) - bFirst;
    if (aSpan != bSpan) return false;
    if (a + aFirst == b + bFirst || aSpan < 0) return true;
    return std::memcmp(a + aFirst, b + bFirst, static_cast<size_t>(aSpan + 1)) == 0;
}

int32_t FindOutOfRange(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, int32_t low,
                       int32_t high) {
    if (dataLength <= 0 || data == nullptr) return -1;
    VisitedSection visited = ApplyRangeRule(first, last, dataLength);
    if (visited.count == 0) return -1;
    // Bounds that leave no byte value inside make the first visited byte the answer.
    if (low > high || high < 0 || low > 255) return visited.start;
    uint8_t lowByte = static_cast<uint8_t>(low > 0 ? low : 0);
    uint8_t highByte = static_cast<uint8_t>(high < 255 ? high : 255);
    int32_t found = ActiveSearchKernels().findOutOfRange(data + visited.start, visited.count, lowByte,
                                                         static_cast<uint8_t>(highByte - lowByte));
    return found < 0 ? -1 : visited.start + found;
}
