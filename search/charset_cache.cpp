#include "search/charset_cache.h"

#include <cstring>

CharSetCache charSetCache;

const uint8_t* MembershipTable(const uint8_t* set, int32_t setLength) {
    for (CharSetCacheSlot& slot : charSetCache.slots) {
        if (slot.setKey == set) return slot.memberTable;
    }
    charSetCache.lastSlot = charSetCache.lastSlot >= 4 ? 1 : charSetCache.lastSlot + 1;
    CharSetCacheSlot& slot = charSetCache.slots[charSetCache.lastSlot - 1];
    slot.setKey = set;
    std::memset(slot.memberTable, 0, sizeof slot.memberTable);
    int32_t entered = setLength > 256 ? 256 : setLength;
    for (int32_t i = 0; i < entered; ++i) slot.memberTable[set[i]] = 1;
    return slot.memberTable;
}

void ClearCharSetCache() {
    for (CharSetCacheSlot& slot : charSetCache.slots) {
        slot.setKey = nullptr;
        std::memset(slot.memberTable, 0, sizeof slot.memberTable);
    }
    charSetCache.lastSlot = 0;
}

HostBoolean CharSetCaching() { return charSetCache.cachingEnabled; }

void CharSetCachingSet(HostBoolean b) { charSetCache.cachingEnabled = b; }

void CharSetClearCache() { ClearCharSetCache(); }
