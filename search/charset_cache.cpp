#include "search/charset_cache.h"

#include <cstring>

CharSetCache charSetCache;

void BuildMembership(const uint8_t* set, int32_t count, uint8_t* memberTable, SetBitmap* bitmap) {
    // Built in a local, which the stores through memberTable cannot alias.
    SetBitmap built = {};
    std::memset(memberTable, 0, 256);
    // Stopping once all 256 values are members changes nothing. GCOVR_EXCL_BR_START
    for (int32_t i = 0; i < count && built.memberCount < 256; ++i) {
        // GCOVR_EXCL_BR_STOP
        uint8_t value = set[i];
        if (memberTable[value] != 0) continue;
        memberTable[value] = 1;
        if (built.memberCount < 3) built.members[built.memberCount] = value;
        ++built.memberCount;
        uint8_t bit = static_cast<uint8_t>(1u << ((value >> 4) & 7));
        if (value < 128) {
            built.lowHalf[value & 15] |= bit;
        } else {
            built.highHalf[value & 15] |= bit;
        }
    }
    *bitmap = built;
}

const CharSetCacheSlot& MembershipSlot(const uint8_t* set, int32_t setLength) {
    for (const CharSetCacheSlot& slot : charSetCache.slots) {
        if (slot.setKey == set) return slot;
    }
    charSetCache.lastSlot = charSetCache.lastSlot >= 4 ? 1 : charSetCache.lastSlot + 1;
    CharSetCacheSlot& slot = charSetCache.slots[charSetCache.lastSlot - 1];
    slot.setKey = set;
    BuildMembership(set, setLength > 256 ? 256 : setLength, slot.memberTable, &slot.bitmap);
    return slot;
}

const uint8_t* MembershipTable(const uint8_t* set, int32_t setLength) {
    return MembershipSlot(set, setLength).memberTable;
}

void ClearCharSetCache() {
    for (CharSetCacheSlot& slot : charSetCache.slots) {
        slot.setKey = nullptr;
        std::memset(slot.memberTable, 0, sizeof slot.memberTable);
        std::memset(&slot.bitmap, 0, sizeof slot.bitmap);
    }
    charSetCache.lastSlot = 0;
}

HostBoolean CharSetCaching() { return charSetCache.cachingEnabled; }

void CharSetCachingSet(HostBoolean b) { charSetCache.cachingEnabled = b; }

void CharSetClearCache() { ClearCharSetCache(); }
