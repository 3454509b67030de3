// The character-set membership cache: up to four 256-entry membership
// tables, each found again by the address of the set it was built from.
//
// The address is the only identity of a table: a later set at the same
// address gets the same table whatever its bytes and length are by then, and
// only the first 256 bytes of a set are ever entered. Slots are taken in the
// fixed order 1, 2, 3, 4, 1, ... counted over misses only.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "search/search_kernels.h"
#include "search/short_path.h"

struct CharSetCacheSlot {
    const uint8_t* setKey;  // first byte of the set the table was built from; nil when empty
    int32_t imaged;         // 1 when the set has up to kImageMembers distinct values, else 0
    // Where imaged: its members, the first repeated to fill (findSetInImage).
    uint8_t setImage[short_path::kImageMembers];
    // Where imaged: the number of its distinct members, else 0, and the first
    // kShortSetMembers of setImage, each in every byte of a vector (the
    // inline scans of short ranges).
    int32_t imageMembers;
    alignas(16) uint8_t memberLanes[short_path::kShortSetMembers][16];
    uint8_t memberTable[256];  // 1 where the byte value is a member, else 0
    SetBitmap bitmap;          // the same members as memberTable, built with it
};

struct CharSetCache {
    uint8_t cachingEnabled;  // 0 off, any other value on: the byte last set
    CharSetCacheSlot slots[4];
    int32_t lastSlot;  // 1 to 4: slot taken by the latest miss; 0 after clearing
};

// The one cache of the library, shared by every set search.
extern CharSetCache charSetCache;

// A miss for the set of setLength bytes (1 or more) at set: takes the next
// slot in turn and builds its table there.
const CharSetCacheSlot& MissedSlot(const uint8_t* set, int32_t setLength);

// The slot whose key is set, nil on a miss; inline, so that a hit costs the
// four comparisons alone.
inline const CharSetCacheSlot* SlotOf(const uint8_t* set) {
    for (const CharSetCacheSlot& slot : charSetCache.slots) {
        if (slot.setKey == set) return &slot;
    }
    return nullptr;
}

// The slot whose table the set uses, building it on a miss.
inline const CharSetCacheSlot& MembershipSlot(const uint8_t* set, int32_t setLength) {
    const CharSetCacheSlot* hit = SlotOf(set);
    return hit != nullptr ? *hit : MissedSlot(set, setLength);
}

// The membership table alone.
const uint8_t* MembershipTable(const uint8_t* set, int32_t setLength);

// The forms of the count bytes (1 or more) at set, all of them: the table;
// the two halves of the bitmap and highMembers; its buckets and bucketed,
// from the halves; and all of these at once, with fewMembers and members as
// below.
void BuildMemberTable(const uint8_t* set, int32_t count, uint8_t* memberTable);
void BuildBitmapHalves(const uint8_t* set, int32_t count, SetBitmap* bitmap);
void BuildBuckets(SetBitmap* bitmap);
void BuildMembership(const uint8_t* set, int32_t count, uint8_t* memberTable, SetBitmap* bitmap);
// The slot's image of its set, imaged, imageMembers and memberLanes, from
// its table.
void BuildSetImage(CharSetCacheSlot* slot);

// findSetUncached at the levels whose set kernels read a set's table (plain
// and SSE2): the table, built for the search, read by forward or reverse,
// the level's set kernels. They are kept out of line (noinline where they are
// defined): the table scan inlined here measured several times slower.
template <SetKernel forward, SetKernel reverse>
int32_t FindSetUncachedByTable(const uint8_t* begin, int32_t count, const uint8_t* set, int32_t setLength, int32_t step,
                               bool member) {
    uint8_t memberTable[256];
    BuildMemberTable(set, setLength, memberTable);
    return step > 0 ? forward(begin, count, memberTable, kNoFewMembers, member)
                    : reverse(begin, count, memberTable, kNoFewMembers, member);
}

// Whether the count bytes (1 or more) at set hold one to three distinct
// values, which then are the bitmap's members and fewMembers their number
// (else fewMembers is 0).
// Inline: with caching off every set search asks it first.
inline bool FewDistinctMembers(const uint8_t* set, int32_t count, SetBitmap* bitmap) {
    int32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t value = set[i];
        int32_t known = 0;
        while (known < found && bitmap->members[known] != value) ++known;
        if (known < found) continue;
        if (found == 3) {
            bitmap->fewMembers = 0;
            return false;
        }
        bitmap->members[found++] = value;
    }
    for (int32_t i = found; i < 3; ++i) bitmap->members[i] = bitmap->members[0];
    bitmap->fewMembers = found;
    return true;
}

// Routines of "CharSetCaching() as boolean", "CharSetCachingSet(b as boolean)"
// and "CharSetClearCache()". CharSetClearCache zeroes all four tables and
// keys and the slot counter; the switch stays. The entry point runs it too,
// at load.
HostBoolean CharSetCaching();
void CharSetCachingSet(HostBoolean b);
void CharSetClearCache();
