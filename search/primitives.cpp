#include "search/primitives.h"

#include <cpuid.h>

#include <cstring>

#include "search/charset_cache.h"
#include "search/search_kernels.h"

namespace {

bool SectionAt(const uint8_t* at, const uint8_t* section, int32_t k) {
    return at[0] == section[0] && std::memcmp(at + 1, section + 1, static_cast<size_t>(k - 1)) == 0;
}

}  // namespace

// The plain kernels: the readable definition of what every faster kernel
// computes.

int32_t FindByteForwardPlain(const uint8_t* begin, int32_t count, uint8_t value) {
    for (int32_t i = 0; i < count; ++i) {
        if (begin[i] == value) return i;
    }
    return -1;
}

int32_t FindByteReversePlain(const uint8_t* begin, int32_t count, uint8_t value) {
    for (int32_t i = count - 1; i >= 0; --i) {
        if (begin[i] == value) return i;
    }
    return -1;
}

int32_t FindSetForwardPlain(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap&,
                            bool member) {
    for (int32_t i = 0; i < count; ++i) {
        if ((memberTable[begin[i]] != 0) == member) return i;
    }
    return -1;
}

int32_t FindSetReversePlain(const uint8_t* begin, int32_t count, const uint8_t* memberTable, const SetBitmap&,
                            bool member) {
    for (int32_t i = count - 1; i >= 0; --i) {
        if ((memberTable[begin[i]] != 0) == member) return i;
    }
    return -1;
}

int32_t FindSectionForwardPlain(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t,
                                int32_t) {
    for (int32_t i = 0; i < count; ++i) {
        if (SectionAt(begin + i, section, k)) return i;
    }
    return -1;
}

int32_t FindSectionReversePlain(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t,
                                int32_t) {
    for (int32_t i = count - 1; i >= 0; --i) {
        if (SectionAt(begin + i, section, k)) return i;
    }
    return -1;
}

int32_t FindOutOfRangePlain(const uint8_t* begin, int32_t count, uint8_t low, uint8_t span) {
    for (int32_t i = 0; i < count; ++i) {
        if (static_cast<uint8_t>(begin[i] - low) > span) return i;
    }
    return -1;
}

const SearchKernels plainKernels = {
    FindByteForwardPlain,
    FindByteReversePlain,
    FindSetForwardPlain,
    FindSetReversePlain,
    FindSectionForwardPlain,
    FindSectionReversePlain,
    FindOutOfRangePlain,
    CountOccurrencesPlain,
    FindOccurrencesPlain,
    SetForm::Table,
    0,
    0,
};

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
    switch (level) {
        case SearchKernelLevel::Plain:
        case SearchKernelLevel::Sse2: return true;  // the baseline of every build
        case SearchKernelLevel::Ssse3: return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3) != 0;
        case SearchKernelLevel::Avx2: {
            if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
            const unsigned needed = bit_OSXSAVE | bit_AVX;
            if ((ecx & needed) != needed || (SavedStateMask() & 6) != 6) return false;
            return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_AVX2) != 0;
        }
    }
    // GCOVR_EXCL_BR_STOP
    return false;  // GCOVR_EXCL_LINE: every level is one of the four
}

const SearchKernels& KernelsOf(SearchKernelLevel level) {
    switch (level) {  // GCOVR_EXCL_BR_LINE: every level is one of the four
        case SearchKernelLevel::Plain: return plainKernels;
        case SearchKernelLevel::Sse2: return sse2Kernels;
        case SearchKernelLevel::Ssse3: return ssse3Kernels;
        case SearchKernelLevel::Avx2: return avx2Kernels;
    }
    return plainKernels;  // GCOVR_EXCL_LINE: every level is one of the four
}

// The index of the first occurrence of byte in the set, or -1.
int32_t IndexInSet(uint8_t byte, const uint8_t* set, int32_t setLength) {
    for (int32_t i = 0; i < setLength; ++i) {  // GCOVR_EXCL_BR_LINE: asked only for a byte of the set
        if (set[i] == byte) return i;
    }
    return -1;  // GCOVR_EXCL_LINE: asked only for a byte of the set
}

// The set kernel's answer for the visited positions, as an offset from data.
inline int32_t ScanSet(const SearchKernels& kernels, const uint8_t* data, VisitedSection visited,
                       const uint8_t* memberTable, const SetBitmap& bitmap, int32_t step, bool member) {
    if (visited.count == 0) return -1;
    const uint8_t* begin = data + visited.start;
    int32_t found = step > 0 ? kernels.findSetForward(begin, visited.count, memberTable, bitmap, member)
                             : kernels.findSetReverse(begin, visited.count, memberTable, bitmap, member);
    return found < 0 ? -1 : visited.start + found;
}

bool HasHighMembers(const SetBitmap& bitmap) {
    uint8_t any = 0;
    for (uint8_t entry : bitmap.highHalf) any |= entry;
    return any != 0;
}

// FindInSet (member true) and FindNotInSet (member false) with caching off,
// once their arguments are checked, for a set of more than three distinct
// values, or any set at the plain level: the form of the set that the
// kernels read is built for this search, from every byte of the set (not
// only the first 256). Out of line, so that the other searches keep a small
// frame.
__attribute__((noinline)) int32_t FindByBuiltSet(const uint8_t* data, VisitedSection visited, const uint8_t* set,
                                                 int32_t setLength, int32_t step, bool member, int32_t* matchIndex) {
    const SearchKernels& kernels = ActiveSearchKernels();
    // Only the fields that say which forms are there start set: each form is
    // written where it is built, and zeroing the whole bitmap would cost every
    // search a string store.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
    SetBitmap bitmap;
    bitmap.fewMembers = 0;
    bitmap.bucketed = 0;
    bitmap.listedCount = 0;
    int32_t position = -1;
    if (kernels.setForm == SetForm::FewOrBitmap) {
        // A short set is compared byte by byte over the range, or over its
        // first positions, where that costs less than building the bitmap;
        // the bitmap takes the rest.
        const int32_t whole = kernels.listedComparisons / setLength;
        if (setLength <= 16 && (visited.count <= whole || kernels.listedHeadComparisons != 0)) {
            // listedHeadComparisons is at most listedComparisons: a head is shorter than the range.
            const int32_t head = visited.count <= whole ? visited.count : kernels.listedHeadComparisons / setLength;
            VisitedSection first{step > 0 ? visited.start : visited.end - head, 0, head};
            first.end = first.start + head;
            bitmap.listed = set;
            bitmap.listedCount = setLength;
            position = ScanSet(kernels, data, first, nullptr, bitmap, step, member);
            bitmap.listedCount = 0;
            visited.count -= head;
            if (step > 0) {
                visited.start += head;
            } else {
                visited.end -= head;
            }
        }
        if (position < 0 && visited.count > 0) {
            BuildBitmapHalves(set, setLength, &bitmap);
            // Where members from 128 on make the bitmap's test take three
            // pshufb, the buckets' test is the faster one; building them pays
            // on long ranges.
            if (visited.count >= 4096 && HasHighMembers(bitmap)) BuildBuckets(&bitmap);
            position = ScanSet(kernels, data, visited, nullptr, bitmap, step, member);
        }
    } else {
        uint8_t memberTable[256];
        BuildMemberTable(set, setLength, memberTable);
        position = ScanSet(kernels, data, visited, memberTable, bitmap, step, member);
    }
    if (position >= 0 && member && matchIndex != nullptr) {
        *matchIndex = IndexInSet(data[position], set, setLength);
    }
    return position;
}

// The same for every set: one to three distinct values are compared with
// each, inline, with no more to build.
inline int32_t FindBySetUncached(const uint8_t* data, VisitedSection visited, const uint8_t* set, int32_t setLength,
                                 int32_t step, bool member, int32_t* matchIndex) {
    if (visited.count == 0) return -1;
    const SearchKernels& kernels = ActiveSearchKernels();
    // Only fewMembers and members are read where they say the set is few.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
    SetBitmap bitmap;
    bitmap.bucketed = 0;
    bitmap.listedCount = 0;
    if (kernels.setForm == SetForm::Table || !FewDistinctMembers(set, setLength, &bitmap)) {
        return FindByBuiltSet(data, visited, set, setLength, step, member, matchIndex);
    }
    const int32_t position = ScanSet(kernels, data, visited, nullptr, bitmap, step, member);
    if (position >= 0 && member && matchIndex != nullptr) {
        *matchIndex = IndexInSet(data[position], set, setLength);
    }
    return position;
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
    if (k == 2) {  // what the loop below gives, without the loop
        const int32_t anchor = kByteRanks.rank[section[1]] > kByteRanks.rank[section[0]] ? 1 : 0;
        return {anchor, 1 - anchor};
    }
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

__attribute__((always_inline)) inline int32_t FindSectionByKernels(const uint8_t* begin, int32_t count,
                                                                   const uint8_t* section, int32_t k, ProbePair pair,
                                                                   int32_t step) {
    return step > 0 ? ActiveSearchKernels().findSectionForward(begin, count, section, k, pair.anchor, pair.probe)
                    : ActiveSearchKernels().findSectionReverse(begin, count, section, k, pair.anchor, pair.probe);
}

}  // namespace

// What the processor running the tests has, which they cannot choose. GCOVR_EXCL_START
SearchKernelLevel BestSearchKernelLevel() {
    if (CpuRuns(SearchKernelLevel::Avx2)) return SearchKernelLevel::Avx2;
    if (CpuRuns(SearchKernelLevel::Ssse3)) return SearchKernelLevel::Ssse3;
    return SearchKernelLevel::Sse2;
}
// GCOVR_EXCL_STOP

const SearchKernels* activeSearchKernels = nullptr;
bool shortScansEnabled = true;

const SearchKernels& ChooseSearchKernels() {
    activeSearchKernels = &KernelsOf(BestSearchKernelLevel());
    return *activeSearchKernels;
}

bool SetSearchKernelLevel(SearchKernelLevel level) {
    if (!CpuRuns(level)) return false;  // GCOVR_EXCL_BR_LINE: what the processor reports
    activeSearchKernels = &KernelsOf(level);
    shortScansEnabled = level != SearchKernelLevel::Plain;
    return true;
}

int32_t FindNotInSet(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, const uint8_t* set,
                     int32_t setLength, int32_t step) {
    if (dataLength < 1 || setLength < 1 || data == nullptr || set == nullptr) return -1;
    VisitedSection visited = ApplyRangeRule(first, last, dataLength);
    if (!charSetCache.cachingEnabled) return FindBySetUncached(data, visited, set, setLength, step, false, nullptr);
    const CharSetCacheSlot& slot = MembershipSlot(set, setLength);
    return ScanSet(ActiveSearchKernels(), data, visited, slot.memberTable, slot.bitmap, step, false);
}

int32_t FindInSet(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, const uint8_t* set,
                  int32_t setLength, int32_t step, int32_t* matchIndex) {
    if (matchIndex != nullptr) *matchIndex = -1;
    if (dataLength < 1 || setLength < 1 || data == nullptr || set == nullptr) return -1;
    VisitedSection visited = ApplyRangeRule(first, last, dataLength);
    if (!charSetCache.cachingEnabled) return FindBySetUncached(data, visited, set, setLength, step, true, matchIndex);
    const CharSetCacheSlot& slot = MembershipSlot(set, setLength);
    return ScanSet(ActiveSearchKernels(), data, visited, slot.memberTable, slot.bitmap, step, true);
}

int32_t FindByteByKernels(const uint8_t* begin, int32_t count, uint8_t value, int32_t step) {
    return step > 0 ? ActiveSearchKernels().findByteForward(begin, count, value)
                    : ActiveSearchKernels().findByteReverse(begin, count, value);
}

int32_t FindBytes(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, const uint8_t* pattern,
                  int32_t patternLength, int32_t patternFirst, int32_t patternLast, int32_t step) {
    if (dataLength < 1 || patternLast > patternLength || data == nullptr || pattern == nullptr) {
        return -1;
    }
    int32_t sectionStart = patternFirst > 0 ? patternFirst : 0;
    int32_t sectionEnd = (patternLast < 0 || patternLast >= patternLength) ? patternLength : patternLast + 1;
    if (sectionEnd <= sectionStart) return -1;
    int32_t k = sectionEnd - sectionStart;
    const uint8_t* section = pattern + sectionStart;
    if (k == 1) return FindByte(data, dataLength, first, last, section[0], step);
    if (k > dataLength) return -1;
    VisitedSection visited = ApplyRangeRule(first, last, dataLength - k + 1);
    if (visited.count == 0) return -1;
    const uint8_t* begin = data + visited.start;
    if (k == 2 && step > 0 && visited.count > kShortRange && shortScansEnabled) {
        const int32_t near = FirstPairOf64(begin, section);
        if (near >= 0) return visited.start + near;
        const ProbePair pair = RarestBytes(section, k);
        const int32_t found = FindSectionByKernels(begin + 64, visited.count - 64, section, k, pair, step);
        return found < 0 ? -1 : visited.start + 64 + found;
    }
    ProbePair pair = RarestBytes(section, k);
    const int32_t found = visited.count <= kShortRange && shortScansEnabled
                              ? ShortFindSection(begin, visited.count, section, k, pair.anchor, pair.probe, step)
                              : FindSectionByKernels(begin, visited.count, section, k, pair, step);
    return found < 0 ? -1 : visited.start + found;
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
