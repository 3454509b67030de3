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

// The members of a set in the forms the SIMD kernels test: a 256-bit map
// split by the high bit of the value, each half indexed by the low nibble
// and holding one bit per remaining high-nibble value, and the distinct
// members themselves when there are few.
struct SetBitmap {
    int32_t memberCount;   // distinct member values, 0 to 256
    uint8_t members[3];    // the first three distinct members, in the order met
    uint8_t lowHalf[16];   // bit h of lowHalf[n]: value 16 * h + n is a member (h 0 to 7)
    uint8_t highHalf[16];  // bit h of highHalf[n]: value 128 + 16 * h + n is a member
};

struct CharSetCacheSlot {
    const uint8_t* setKey;     // first byte of the set the table was built from; nil when empty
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

// The membership table for the set of setLength bytes (1 or more) at set,
// building it in the next slot on a miss.
const uint8_t* MembershipTable(const uint8_t* set, int32_t setLength);

// The same lookup, giving the whole slot so that its bitmap can be used too.
const CharSetCacheSlot& MembershipSlot(const uint8_t* set, int32_t setLength);

// Fills memberTable and bitmap from the count bytes at set, all of them.
void BuildMembership(const uint8_t* set, int32_t count, uint8_t* memberTable, SetBitmap* bitmap);

// Zeroes all four tables and keys and the slot counter; the switch stays.
void ClearCharSetCache();

// Routines of "CharSetCaching() as boolean", "CharSetCachingSet(b as boolean)"
// and "CharSetClearCache()".
HostBoolean CharSetCaching();
void CharSetCachingSet(HostBoolean b);
void CharSetClearCache();
