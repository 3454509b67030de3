// The six range primitives that every searching and comparing routine of the
// library calls.
//
// A range is an address and a signed byte count; indexes are signed and
// 0-based from the range's address, every last index inclusive. A search
// gives the offset from the range's address of the first visited position
// that qualifies, or -1. step is +1 (forward, the lowest position reported)
// or -1 (reverse, the highest).
//
// The range rule: end = L when last < 0 or last >= L, else last + 1;
// start = first when first > 0, else 0; the positions start .. end - 1 are
// visited, none when start >= end. L is the data length, and for FindBytes
// the number of positions where the whole pattern section fits.
//
// None of them allocates or reads a byte outside the ranges given. They scan
// with SIMD kernels chosen once for the CPU (search/search_kernels.h); every
// kernel gives exactly the results of the plain rules.
#pragma once

#include <cstdint>

#include "search/charset_cache.h"
#include "search/search_kernels.h"
#include "search/short_path.h"

// The section of positions that the range rule visits: start .. end - 1.
struct VisitedSection {
    int32_t start;
    int32_t end;
    int32_t count;  // positions visited, 0 when start >= end
};

// positions is 1 or more, so that last lies in 0 .. positions - 1 exactly
// when it does as an unsigned number: one comparison, not two.
inline VisitedSection ApplyRangeRule(int32_t first, int32_t last, int32_t positions) {
    VisitedSection visited{};
    visited.end = static_cast<uint32_t>(last) < static_cast<uint32_t>(positions) ? last + 1 : positions;
    visited.start = first > 0 ? first : 0;
    visited.count = visited.start < visited.end ? visited.end - visited.start : 0;
    return visited;
}

// The one place where short ranges are decided: whether FindByte, FindBytes
// and the set searches scan count positions inline (search/short_path.h)
// rather than through the kernels, which FindByte and FindBytes then give
// longer ranges only.
inline bool ScannedInline(const SearchKernels& kernels, int32_t count) {
    return count <= short_path::kShortRange && kernels.scansShortRangesInline;
}

// The index of the first occurrence of byte in the set, of which it is a
// member.
inline int32_t IndexInSet(uint8_t byte, const uint8_t* set) {
    int32_t i = 0;
    while (set[i] != byte) ++i;
    return i;
}

// Whether a set of setLength bytes with caching off is searched over count
// positions (1 or more) with its image, as the level's policy says
// (search/search_kernels.h).
inline bool UncachedSetInImage(const SearchKernels& kernels, int32_t count, int32_t setLength) {
    const int32_t range = setLength <= kMostFewMembers ? kernels.imageRangeOfFewBytes : kernels.imageRangeOfMoreBytes;
    return setLength <= short_path::kImageMembers && count <= range;
}

// FindNotInSet and FindInSet, whole, with the kernels: what the routines
// call where ShortSetSearch leaves a search.
int32_t FindNotInSetByKernels(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, const uint8_t* set,
                              int32_t setLength, int32_t step);
int32_t FindInSetByKernels(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, const uint8_t* set,
                           int32_t setLength, int32_t step, int32_t* matchIndex);

// What ShortSetSearch gives for a search that it leaves to the kernels.
constexpr int32_t kLeftToKernels = INT32_MIN;

// The set searches of short ranges that FindNotInSet (member false) and
// FindInSet (member true) finish where the routine stands, once their
// arguments are checked, as FindByte does: a range that the inline scans take
// (ScannedInline) searched for a set of up to kShortSetMembers distinct
// values, given with caching off or found in its cache slot, which the scans
// compare with each byte, or for a set whose image the level's policy says
// (its own bytes, or its cache slot's image), by the level's kernel with
// nothing to choose before it; any other cached set by the kernels with its
// slot's table and bitmap, as the slot is found already. Everything else, a
// miss and an empty range among it, gives kLeftToKernels. With caching off
// the set has up to kImageMembers bytes (ShortSetArguments).
SHORT_PATH_INLINE int32_t ShortSetSearch(const uint8_t* data, VisitedSection visited, const uint8_t* set,
                                         int32_t setLength, int32_t step, bool member, int32_t* matchIndex) {
    const int32_t count = visited.count;
    const SearchKernels& kernels = ActiveSearchKernels();
    if (count == 0 || !ScannedInline(kernels, count)) return kLeftToKernels;
    const uint8_t* begin = data + visited.start;
    int32_t found = -1;
    if (!charSetCache.cachingEnabled) {
        if (setLength <= short_path::kShortSetMembers) {
            found = short_path::ScanShortSet(begin, count, short_path::ShortSetOf(set, setLength, member), step);
        } else {
            // Every level with images takes ranges of this length today.
            if (!UncachedSetInImage(kernels, count, setLength)) return kLeftToKernels;
            found = kernels.findSetInImage(begin, count, set, setLength, step, member);
        }
        if (found >= 0 && matchIndex != nullptr) *matchIndex = IndexInSet(begin[found], set);
    } else {
        const CharSetCacheSlot* slot = SlotOf(set);
        if (slot == nullptr) return kLeftToKernels;
        if (slot->imageMembers != 0 && slot->imageMembers <= short_path::kShortSetMembers) {
            found = short_path::ScanShortSet(begin, count, short_path::ShortSetOf(slot->memberLanes, member), step);
        } else if (slot->imaged && count <= kernels.imageRangeOfCachedSet) {
            found = kernels.findSetInImage(begin, count, slot->setImage, short_path::kImageMembers, step, member);
        } else {
            found = step > 0 ? kernels.findSetForward(begin, count, slot->memberTable, slot->bitmap, member)
                             : kernels.findSetReverse(begin, count, slot->memberTable, slot->bitmap, member);
        }
    }
    return found < 0 ? -1 : visited.start + found;
}

// Whether the set searches try ShortSetSearch: valid data of at most
// kShortRange bytes, whose every range the inline scans take, and a set that
// it may search (caching on, up to kShortSetMembers bytes, or up to
// kImageMembers at a level with images). The length and the set's size are
// the first tests, so that a search that the kernels take costs little more
// than those comparisons before the call: trying it on every range measured a
// fifth slower on a frequent set's searches from a hit to the end of 4 KiB.
inline bool ShortSetArguments(const uint8_t* data, int32_t dataLength, const uint8_t* set, int32_t setLength) {
    return dataLength <= short_path::kShortRange &&
           (charSetCache.cachingEnabled || setLength <= short_path::kShortSetMembers ||
            (setLength <= short_path::kImageMembers && ActiveSearchKernels().findSetInImage != nullptr)) &&
           dataLength >= 1 && setLength >= 1 && data != nullptr && set != nullptr;
}

// First visited byte that is not a member of set[0 .. setLength-1]; -1 for
// empty or nil data or set. With caching on the set's cached table decides.
SHORT_PATH_INLINE int32_t FindNotInSet(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last,
                                       const uint8_t* set, int32_t setLength, int32_t step) {
    if (ShortSetArguments(data, dataLength, set, setLength)) {
        const int32_t found = ShortSetSearch(data, ApplyRangeRule(first, last, dataLength), set, setLength, step, false,
                                             nullptr);
        if (found != kLeftToKernels) return found;
    }
    return FindNotInSetByKernels(data, dataLength, first, last, set, setLength, step);
}

// First visited byte that is a member of the set. matchIndex, when not nil,
// gets -1 first, then (caching off only) the index of the member's first
// occurrence in the set. With caching on the set's cached table decides.
SHORT_PATH_INLINE int32_t FindInSet(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last,
                                    const uint8_t* set, int32_t setLength, int32_t step, int32_t* matchIndex) {
    if (matchIndex != nullptr) *matchIndex = -1;
    if (ShortSetArguments(data, dataLength, set, setLength)) {
        const int32_t found = ShortSetSearch(data, ApplyRangeRule(first, last, dataLength), set, setLength, step, true,
                                             matchIndex);
        if (found != kLeftToKernels) return found;
    }
    return FindInSetByKernels(data, dataLength, first, last, set, setLength, step, matchIndex);
}

// First visited byte equal to the low 8 bits of value. Inlined always
// (SHORT_PATH_INLINE), so that a short range is scanned where the routine
// stands. The Windows build, whose stack is only 4-byte aligned on entry,
// realigns the frame of such a routine, which holds SSE values and makes
// calls. A scan out of line that calls nothing needs no realigned frame, but
// every way of reaching it measured slower: a tail jump or a call cost
// InByte of 16 bytes 0.3 to 0.6 ns on Linux and saved nothing under Wine,
// and a fast path with the rest reached by a tail jump spilled and was
// realigned all the same (a tail call keeps the arguments from being reread
// from the stack, and the realigned frame leaves six registers).
SHORT_PATH_INLINE int32_t FindByte(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, int32_t value,
                                   int32_t step) {
    if (dataLength <= 0 || data == nullptr) return -1;
    const VisitedSection visited = ApplyRangeRule(first, last, dataLength);
    if (visited.count == 0) return -1;
    const uint8_t* begin = data + visited.start;
    const uint8_t wanted = static_cast<uint8_t>(value);
    const SearchKernels& kernels = ActiveSearchKernels();
    int32_t found = -1;
    if (ScannedInline(kernels, visited.count)) {
        found = step > 0 ? short_path::FindByteForward(begin, visited.count, wanted)
                         : short_path::FindByteReverse(begin, visited.count, wanted);
    } else {
        found = step > 0 ? kernels.findByteForward(begin, visited.count, wanted)
                         : kernels.findByteReverse(begin, visited.count, wanted);
    }
    return found < 0 ? -1 : visited.start + found;
}

// First visited position where the section pattern[patternFirst ..
// patternLast] begins (it may run past last, never past the data's end).
// patternLast > patternLength gives -1; a negative patternLast, or one at or
// beyond the end, runs the section to the end; an empty section never matches.
// The first (last) of count positions (1 or more) from begin where the
// section (k 2 or more bytes) begins; bytes up to begin[count + k - 2] are
// readable.
int32_t FindSectionIn(const uint8_t* begin, int32_t count, const uint8_t* section, int32_t k, int32_t step);

// Inlined always, so that a one-byte section is the byte search where the
// routine stands, at the cost of InByte.
SHORT_PATH_INLINE int32_t FindBytes(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last,
                                    const uint8_t* pattern, int32_t patternLength, int32_t patternFirst,
                                    int32_t patternLast, int32_t step) {
    if (dataLength < 1 || patternLast > patternLength || data == nullptr || pattern == nullptr) {
        return -1;
    }
    const int32_t sectionStart = patternFirst > 0 ? patternFirst : 0;
    const int32_t sectionEnd = (patternLast < 0 || patternLast >= patternLength) ? patternLength : patternLast + 1;
    if (sectionEnd <= sectionStart) return -1;
    const uint8_t* section = pattern + sectionStart;
    if (sectionEnd - sectionStart == 1) return FindByte(data, dataLength, first, last, section[0], step);
    const int32_t k = sectionEnd - sectionStart;
    if (k > dataLength) return -1;
    const VisitedSection visited = ApplyRangeRule(first, last, dataLength - k + 1);
    if (visited.count == 0) return -1;
    const int32_t found = FindSectionIn(data + visited.start, visited.count, section, k, step);
    return found < 0 ? -1 : visited.start + found;
}

// Whether a[aFirst .. aLast] and b[bFirst .. bLast] hold the same bytes. No
// range rule: bounds outside a range give false, a negative last is used as is.
bool RangeEquals(const uint8_t* a, int32_t aLength, int32_t aFirst, int32_t aLast, const uint8_t* b, int32_t bLength,
                 int32_t bFirst, int32_t bLast);

// First byte, scanning forward, whose value lies outside low .. high
// (compared as signed 32-bit integers).
int32_t FindOutOfRange(const uint8_t* data, int32_t dataLength, int32_t first, int32_t last, int32_t low, int32_t high);

// The 1-based convention of host strings and FastString: a 1-based position
// as the 0-based index the primitives take, and a primitive's result back as
// a position, 0 for nothing found. The smallest Integer has no predecessor;
// it stays itself, which the range rule reads exactly as one less.
inline int32_t ZeroBasedIndex(int32_t position) { return position > INT32_MIN ? position - 1 : position; }

inline int32_t OneBasedPosition(int32_t offset) { return offset + 1; }

// Whether the stretch of length bytes from the 0-based index first of a
// equals all of b, as the MidEqualsB routines compare. A stretch of no bytes
// never does; one whose last index would pass INT32_MAX lies outside any
// range (the last index is checked before it is formed, so nothing overflows).
inline bool StretchEquals(const uint8_t* a, int32_t aLength, int32_t first, int32_t length, const uint8_t* b,
                          int32_t bLength) {
    if (length < 1 || first > INT32_MAX - (length - 1)) return false;
    return RangeEquals(a, aLength, first, first + (length - 1), b, bLength, 0, bLength - 1);
}

// The searches at 1-based positions, as host strings and FastString take
// them: start and finish are positions, the result is a position, 0 for
// nothing found. The whole pattern is searched for; no set index is reported.
namespace one_based {

SHORT_PATH_INLINE int32_t FindNotInSet(const uint8_t* data, int32_t dataLength, int32_t start, int32_t finish,
                                       const uint8_t* set, int32_t setLength, int32_t step) {
    return OneBasedPosition(
        ::FindNotInSet(data, dataLength, ZeroBasedIndex(start), ZeroBasedIndex(finish), set, setLength, step));
}

SHORT_PATH_INLINE int32_t FindInSet(const uint8_t* data, int32_t dataLength, int32_t start, int32_t finish,
                                    const uint8_t* set, int32_t setLength, int32_t step) {
    return OneBasedPosition(
        ::FindInSet(data, dataLength, ZeroBasedIndex(start), ZeroBasedIndex(finish), set, setLength, step, nullptr));
}

SHORT_PATH_INLINE int32_t FindBytes(const uint8_t* data, int32_t dataLength, int32_t start, int32_t finish,
                                    const uint8_t* pattern, int32_t patternLength, int32_t step) {
    return OneBasedPosition(::FindBytes(data, dataLength, ZeroBasedIndex(start), ZeroBasedIndex(finish), pattern,
                                        patternLength, 0, -1, step));
}

SHORT_PATH_INLINE int32_t FindByte(const uint8_t* data, int32_t dataLength, int32_t start, int32_t finish,
                                   int32_t value, int32_t step) {
    return OneBasedPosition(::FindByte(data, dataLength, ZeroBasedIndex(start), ZeroBasedIndex(finish), value, step));
}

}  // namespace one_based

// Whether the section of count bytes from the 0-based offset lies wholly
// within size bytes (size 0 or more). Subtracting instead of adding keeps
// every sum in range.
inline bool SectionInside(int32_t offset, int32_t count, int32_t size) {
    return offset >= 0 && count >= 0 && offset <= size && count <= size - offset;
}
