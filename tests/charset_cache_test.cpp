// The membership cache on its own: slot order over misses, the 256-byte
// limit, identity by address only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "search/charset_cache.h"

namespace {

class CharSetCacheTest : public ::testing::Test {
protected:
    void SetUp() override { CharSetClearCache(); }

    static bool Member(const uint8_t* table, char c) { return table[static_cast<uint8_t>(c)] != 0; }

    static int32_t SlotOf(const uint8_t* table) {
        for (int slot = 0; slot < 4; ++slot) {
            if (charSetCache.slots[slot].memberTable == table) return slot + 1;
        }
        return 0;
    }
};

TEST_F(CharSetCacheTest, ClearingEmptiesEverySlotAndLeavesTheSwitch) {
    const uint8_t set[] = {'a'};
    CharSetCachingSet(1);
    MembershipTable(set, 1);
    CharSetClearCache();
    EXPECT_EQ(charSetCache.lastSlot, 0);
    EXPECT_EQ(CharSetCaching(), 1);
    for (const CharSetCacheSlot& slot : charSetCache.slots) {
        EXPECT_EQ(slot.setKey, nullptr);
        for (uint8_t entry : slot.memberTable) ASSERT_EQ(entry, 0);
    }
    CharSetCachingSet(0);
}

TEST_F(CharSetCacheTest, SwitchStoresTheByteGiven) {
    CharSetCachingSet(255);
    EXPECT_EQ(CharSetCaching(), 255);
    CharSetCachingSet(0);
    EXPECT_EQ(CharSetCaching(), 0);
}

TEST_F(CharSetCacheTest, SlotsAreTakenInTurnOverMissesOnly) {
    const uint8_t sets[6][1] = {{'a'}, {'b'}, {'c'}, {'d'}, {'e'}, {'f'}};
    const int32_t expectedSlots[6] = {1, 2, 3, 4, 1, 2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(SlotOf(MembershipTable(sets[i], 1)), expectedSlots[i]) << "set " << i;
        EXPECT_EQ(charSetCache.lastSlot, expectedSlots[i]);
    }
    // The fourth set is still in slot 4: a hit, which leaves the counter.
    const uint8_t* hit = MembershipTable(sets[3], 1);
    EXPECT_EQ(SlotOf(hit), 4);
    EXPECT_TRUE(Member(hit, 'd'));
    EXPECT_EQ(charSetCache.lastSlot, 2);
    // The next miss takes slot 3, the one after the latest miss.
    const uint8_t another[] = {'g'};
    EXPECT_EQ(SlotOf(MembershipTable(another, 1)), 3);
}

TEST_F(CharSetCacheTest, OnlyTheFirst256BytesOfASetAreEntered) {
    std::string set(280, 'a');
    set += 'z';
    const uint8_t* table = MembershipTable(reinterpret_cast<const uint8_t*>(set.data()), 281);
    EXPECT_TRUE(Member(table, 'a'));
    EXPECT_FALSE(Member(table, 'z'));
    int members = 0;
    for (int value = 0; value < 256; ++value) members += table[value];
    EXPECT_EQ(members, 1);
}

TEST_F(CharSetCacheTest, AllByteValuesOfA256ByteSetAreEntered) {
    uint8_t set[256];
    for (int value = 0; value < 256; ++value) set[value] = static_cast<uint8_t>(255 - value);
    const uint8_t* table = MembershipTable(set, 256);
    for (int value = 0; value < 256; ++value) EXPECT_EQ(table[value], 1) << value;
}

TEST_F(CharSetCacheTest, TablesAreFoundByAddressAlone) {
    uint8_t set[2] = {'x', 'y'};
    const uint8_t* first = MembershipTable(set, 1);
    EXPECT_TRUE(Member(first, 'x'));
    EXPECT_FALSE(Member(first, 'y'));

    // Another length at the same address keeps the table built from one byte.
    const uint8_t* longer = MembershipTable(set, 2);
    EXPECT_EQ(longer, first);
    EXPECT_FALSE(Member(longer, 'y'));

    // Changed bytes at the same address keep the stale table until cleared.
    set[0] = 'q';
    EXPECT_TRUE(Member(MembershipTable(set, 2), 'x'));
    EXPECT_FALSE(Member(MembershipTable(set, 2), 'q'));
    CharSetClearCache();
    const uint8_t* rebuilt = MembershipTable(set, 2);
    EXPECT_TRUE(Member(rebuilt, 'q'));
    EXPECT_TRUE(Member(rebuilt, 'y'));
    EXPECT_FALSE(Member(rebuilt, 'x'));
}

TEST_F(CharSetCacheTest, ATakenSlotIsRebuiltFromScratch) {
    const uint8_t sets[5][1] = {{'a'}, {'b'}, {'c'}, {'d'}, {'e'}};
    for (const auto& set : sets) MembershipTable(set, 1);
    const uint8_t* reused = MembershipTable(sets[4], 1);
    EXPECT_EQ(SlotOf(reused), 1);
    EXPECT_TRUE(Member(reused, 'e'));
    EXPECT_FALSE(Member(reused, 'a'));
    EXPECT_EQ(charSetCache.slots[0].setKey, sets[4]);
}

// The buckets of a slot's bitmap, where it has them, hold the table's
// members: value v is a member exactly when bucketLow[v & 15] and
// bucketHigh[v >> 4] share a bit. Sets of eight patterns of low nibbles have
// buckets only when every high nibble has members (no bucket is left for
// the empty ones); nine patterns never have them.
TEST_F(CharSetCacheTest, BucketsHoldTheTablesMembers) {
    std::string all(256, '\0'), eightPatterns, eightPatternsEverywhere, ninePatterns;
    for (int value = 0; value < 256; ++value) all[value] = static_cast<char>(value);
    for (int h = 0; h < 8; ++h) eightPatterns += static_cast<char>(16 * h + h);
    eightPatternsEverywhere = eightPatterns;
    for (int h = 8; h < 16; ++h) eightPatternsEverywhere += static_cast<char>(16 * h + h - 8);
    ninePatterns = eightPatterns + static_cast<char>(0x98);
    struct BucketCase {
        std::string set;
        int32_t bucketed;
    };
    const BucketCase cases[] = {
        {"aeiou", 1},
        {std::string("\x05#+<@^|\x9c\xe9"), 1},
        {std::string("\x01\x03\x11\x13\x80\x88\xf0\xf8"), 1},
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;", 1},
        {all, 1},
        {eightPatterns, 0},
        {eightPatternsEverywhere, 1},
        {ninePatterns, 0},
    };
    for (const BucketCase& c : cases) {
        CharSetClearCache();
        const uint8_t* set = reinterpret_cast<const uint8_t*>(c.set.data());
        const CharSetCacheSlot& slot = MembershipSlot(set, static_cast<int32_t>(c.set.size()));
        ASSERT_EQ(slot.bitmap.bucketed, c.bucketed) << c.set;
        if (!slot.bitmap.bucketed) continue;
        for (int value = 0; value < 256; ++value) {
            const bool inBuckets = (slot.bitmap.bucketLow[value & 15] & slot.bitmap.bucketHigh[value >> 4]) != 0;
            ASSERT_EQ(inBuckets, slot.memberTable[value] != 0) << c.set << ", value " << value;
        }
    }
}

// A slot's image: the set's distinct values in order, the first repeated to
// fill 16 bytes, where it has 16 or fewer of them; none past that.
TEST_F(CharSetCacheTest, SlotsHoldAnImageOfSetsOfUpTo16DistinctValues) {
    std::string sixteen;
    for (int v = 15; v >= 0; --v) sixteen += static_cast<char>(v * 16 + 1);
    struct ImageCase {
        std::string set;
        int32_t imaged;
        std::string image;  // where imaged
    };
    const ImageCase cases[] = {
        {"a", 1, std::string(16, 'a')},
        {"cbcab", 1, "abc" + std::string(13, 'a')},
        {std::string("\xff\0", 2), 1, std::string("\0\xff", 2) + std::string(14, '\0')},
        {sixteen + sixteen, 1, std::string(sixteen.rbegin(), sixteen.rend())},
        {sixteen + "z", 0, ""},
    };
    for (const ImageCase& c : cases) {
        CharSetClearCache();
        const CharSetCacheSlot& slot = MembershipSlot(reinterpret_cast<const uint8_t*>(c.set.data()),
                                                      static_cast<int32_t>(c.set.size()));
        ASSERT_EQ(slot.imaged, c.imaged) << c.set;
        if (c.imaged) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot.setImage), 16), c.image) << c.set;
        }
    }
    CharSetClearCache();
    for (const CharSetCacheSlot& slot : charSetCache.slots) EXPECT_EQ(slot.imaged, 0);
}

}  // namespace
