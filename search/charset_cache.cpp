/*
 * Turns the bytes of a character set into the forms that searches read: a 256-entry table, a
 * bitmap in two halves, nibble buckets and a short image of the members. A miss takes the next
 * slot in rotation, writes its key, builds table and bitmap from the set, and then the image from
 * the finished table. A hit returns the stored slot without rereading the set. All slots live in
 * one global cache, which clearing returns to its empty state.
 */
#include "search/charset_cache.h"

#include <emmintrin.h>

#include <cstring>

CharSetCache charSetCache;

void BuildMemberTable(const uint8_t* set, int32_t count, uint8_t* memberTable) {
    std::memset(memberTable, 0, 256);
    for (int32_t i = 0; i < count; ++i) memberTable[set[i]] = 1;
}

void BuildBitmapHalves(const uint8_t* set, int32_t count, SetBitmap* bitmap) {
    // Built in a local, which the stores through bitmap cannot alias; [0] is
    // the low half, [1] the high half.
    uint8_t halves[2][16] = {};
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t value = set[i];
        // The top bit picks the half, the low nibble the entry, the next three bits the bit: 0xB5
        // sets bit 3 of entry 5 in the high half.
        halves[value >> 7][value & 15] |= static_cast<uint8_t>(1u << ((value >> 4) & 7));
    }
    std::memcpy(bitmap->lowHalf, halves[0], 16);
    std::memcpy(bitmap->highHalf, halves[1], 16);
    uint8_t high = 0;
    for (uint8_t entry : halves[1]) high |= entry;
    bitmap->highMembers = high != 0 ? 1 : 0;
}

// High nibbles whose members have the same low nibbles share one of eight bucket bits, so a byte
// is a member exactly when its low and high entries have a bit in common. The hexadecimal digits
// need two buckets: 0x03FF for row 3, and 0x7E for rows 4 and 6.
void BuildBuckets(SetBitmap* bitmap) {
    const __m128i halves[2] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(bitmap->lowHalf)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(bitmap->highHalf))};
    uint32_t patterns[8] = {};  // the low nibbles of each bucket's members, bit n for nibble n
    int32_t buckets = 0;
    uint8_t low[16] = {}, high[16] = {};
    bitmap->bucketed = 0;
    for (int32_t h = 0; h < 16; ++h) {
        // The low nibbles of the members 16 * h + n: bit h & 7 of each entry
        // of h's half, shifted to the entry's top bit.
        const uint32_t row = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_sll_epi16(halves[h >> 3], _mm_cvtsi32_si128(7 - (h & 7)))));
        // The shift moves 16-bit lanes, but bits spilling over from the lower byte reach at most
        // bit 6 of the upper one, and the mask reads only bit 7.
        if (row == 0) continue;
        int32_t bucket = 0;
        while (bucket < buckets && patterns[bucket] != row) ++bucket;
        if (bucket == buckets) {
            // A ninth distinct pattern has no bit left; bucketed stays 0 and the bucket arrays
            // keep their old bytes.
            if (buckets == 8) return;
            patterns[buckets++] = row;
        }
        high[h] = static_cast<uint8_t>(1u << bucket);
    }
    for (int32_t h = 0; h < 16; ++h) {
        if (high[h] != 0) continue;
        if (buckets == 8) return;  // no bucket left for the high nibbles without members
        // This spare bit appears in no low entry, so these rows match nothing, yet every high
        // entry holds exactly one bit.
        high[h] = static_cast<uint8_t>(1u << buckets);
    }
    for (int32_t bucket = 0; bucket < buckets; ++bucket) {
        for (uint32_t nibbles = patterns[bucket]; nibbles != 0; nibbles &= nibbles - 1) {
            low[__builtin_ctz(nibbles)] |= static_cast<uint8_t>(1u << bucket);
        }
    }
    std::memcpy(bitmap->bucketLow, low, 16);
    std::memcpy(bitmap->bucketHigh, high, 16);
    bitmap->bucketed = 1;
}

void BuildMembership(const uint8_t* set, int32_t count, uint8_t* memberTable, SetBitmap* bitmap) {
    BuildMemberTable(set, count, memberTable);
    BuildBitmapHalves(set, count, bitmap);
    BuildBuckets(bitmap);
    FewDistinctMembers(set, count, bitmap);
    bitmap->listed = nullptr;
    bitmap->listedCount = 0;
}

void BuildSetImage(CharSetCacheSlot* slot) {
    int32_t members = 0;
    slot->imaged = 0;
    slot->imageMembers = 0;
    for (int32_t base = 0; base < 256; base += 16) {
        const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot->memberTable + base));
        for (unsigned lanes = ~_mm_movemask_epi8(_mm_cmpeq_epi8(entries, _mm_setzero_si128())) & 0xFFFFu; lanes != 0;
             lanes &= lanes - 1) {
            // With too many members the image may be partly overwritten, but imaged and
            // imageMembers are still 0.
            if (members == short_path::kImageMembers) return;
            slot->setImage[members++] = static_cast<uint8_t>(base + __builtin_ctz(lanes));
        }
    }
    // Padding with a real member adds no false match; it needs a set of at least one byte.
    for (int32_t i = members; i < short_path::kImageMembers; ++i) slot->setImage[i] = slot->setImage[0];
    for (int32_t i = 0; i < short_path::kShortSetMembers; ++i) std::memset(slot->memberLanes[i], slot->setImage[i], 16);
    slot->imaged = 1;
    slot->imageMembers = members;
}

const CharSetCacheSlot& MissedSlot(const uint8_t* set, int32_t setLength) {
    // The counter is 1-based: 0 after clearing leads to slots[0], and so does 4.
    charSetCache.lastSlot = charSetCache.lastSlot >= 4 ? 1 : charSetCache.lastSlot + 1;
    CharSetCacheSlot& slot = charSetCache.slots[charSetCache.lastSlot - 1];
    slot.setKey = set;
    BuildMembership(set, setLength > 256 ? 256 : setLength, slot.memberTable, &slot.bitmap);
    BuildSetImage(&slot);
    return slot;
}

const uint8_t* MembershipTable(const uint8_t* set, int32_t setLength) {
    return MembershipSlot(set, setLength).memberTable;
}

HostBoolean CharSetCaching() { return charSetCache.cachingEnabled; }

void CharSetCachingSet(HostBoolean b) { charSetCache.cachingEnabled = b; }

void CharSetClearCache() {
    for (CharSetCacheSlot& slot : charSetCache.slots) {
        slot.setKey = nullptr;
        slot.imaged = 0;
        std::memset(slot.setImage, 0, sizeof slot.setImage);
        slot.imageMembers = 0;
        std::memset(slot.memberLanes, 0, sizeof slot.memberLanes);
        std::memset(slot.memberTable, 0, sizeof slot.memberTable);
        std::memset(&slot.bitmap, 0, sizeof slot.bitmap);
    }
    charSetCache.lastSlot = 0;
}
