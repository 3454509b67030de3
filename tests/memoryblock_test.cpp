// The MemoryBlock extension, called through hostsim on its built-in
// MemoryBlock class: the registered records, the searches at 0-based
// offsets, the typed accessors and their assignments, string views and
// writes, copies, the address, the size and the debugging view. Every
// access that would reach outside a block must give the neutral result and
// touch nothing; the sanitizer build checks that nothing is read or written
// outside either.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/host.h"
#include "memoryblock/memoryblock_extension.h"

using hostsim::Host;
using hostsim::MemoryBlock;
using hostsim::Request;
using hostsim::String;

namespace {

// Word offsets inside host objects, as the host lays them out.
constexpr uint32_t kStringStorageWord = 4;
// Word offsets that the test of empty blocks overwrites with WriteWord to fake a bad size or a
// missing data pointer. They must agree with the layout hostsim gives its MemoryBlock objects, or
// that test would damage some other field.
constexpr uint32_t kMemoryBlockSizeWord = 24;
constexpr uint32_t kMemoryBlockDataWord = 28;

// Copies the word with memcpy, so neither the alignment nor the real type of the field matters.
// Nothing checks the offset: the caller must pass one that leaves four bytes inside the object.
void WriteWord(void* object, uint32_t offset, uint32_t word) {
    std::memcpy(static_cast<uint8_t*>(object) + offset, &word, sizeof word);
}

// Follows the string's storage word to its characters, which begin one byte into the storage. The
// pointer is read as a 32-bit word, so this works only in a build whose pointers are four bytes
// wide. The result points into the string itself and is valid only while the string lives.
uint8_t* TextOf(String s) {
    uint32_t storage;
    std::memcpy(&storage, reinterpret_cast<uint8_t*>(s) + kStringStorageWord, sizeof storage);
    return reinterpret_cast<uint8_t*>(storage) + 1;
}

// Offsets for checking the tables below: h 0, e 1, l 2 and 3, o 4, space 5, w 6, o 7, r 8, l 9, d
// 10. The size is 11, and the repeated l and o make forward and backward searches give different
// answers.
const std::string kHelloWorld = "hello world";
// Ten different letters, so the byte at offset n is 'a' + n and a write or copy that lands one
// place off shows in the comparison.
const std::string kLetters = "abcdefghij";

// Google Test builds a new fixture for each test, so a test starts with its own host and an empty
// list of owned objects. Objects go into that list through Own, or are released at once through
// Take; TearDown then checks that nothing is left over.
class MemoryBlockExtension : public ::testing::Test {
protected:
    // A fatal failure here makes Google Test skip the test body, so no test calls into a plug-in
    // that did not load.
    void SetUp() override { ASSERT_TRUE(host.Load(CHARSET_PLUGIN_PATH)) << host.LastError(); }

    // Every test ends with the host balanced: all that it made, and all that
    // the plug-in handed back, released exactly once.
    void TearDown() override {
        // Newest first, so that a view goes before the string it views.
        for (auto object = owned.rbegin(); object != owned.rend(); ++object) host.Release(*object);
        // Checked after the loop, once the fixture has given up its own references. An object that
        // a test neither owned nor took, or one released twice, shows up here and not in the
        // test's own expectations.
        EXPECT_TRUE(host.Balanced()) << host.Report();
    }

    // The block belongs to the fixture from here on, so a test must not release it as well. The
    // bytes come as a std::string, which lets a block contain zero bytes.
    MemoryBlock Block(const std::string& bytes) { return Own(host.NewMemoryBlockWith(bytes)); }
    // A block for a table entry: nil stands for a nil MemoryBlock argument.
    MemoryBlock BlockOrNil(const char* bytes) { return bytes != nullptr ? Block(bytes) : nullptr; }

    // Hands its argument back, so that it can wrap a creation in the middle of a call. Each object
    // may pass through here once only, since TearDown releases one reference for each entry.
    template <typename T>
    T Own(T object) {
        // Nil is left out of the list, so TearDown has only real objects to release.
        if (object != nullptr) owned.push_back(object);
        return object;
    }

    // A returned string's text, or nothing for nil; the string is released.
    std::optional<std::string> Take(String s) {
        // Nil becomes nullopt and not an empty text, because several tests need to tell a refused
        // request from a string of length zero.
        if (s == nullptr) return std::nullopt;
        // The text has to be copied before the release, which may end the string's life.
        std::string text = host.Text(s);
        host.Release(s);
        return text;
    }

    // A MemoryBlock whose data pointer is the string's text.
    MemoryBlock ViewOf(String s) { return Own(host.Call<MemoryBlock>("UseStringAsMemoryBlock", s)); }

    Host host;
    // Holds blocks and strings alike, hence the untyped pointers. The order of creation matters,
    // as TearDown walks the list backwards.
    std::vector<const void*> owned;
};

// --- Registration ------------------------------------------------------------

TEST_F(MemoryBlockExtension, RegistersItsMethodsInOrderWithTheFourSetters) {
    // The declaration is compared as exact text, letter case included, so "integer" and "Integer"
    // in the table are not interchangeable.
    struct Row {
        const char* declaration;
        bool hasSetter;
    };
    // Row i is compared with the i-th registered method, so a method inserted in the middle shifts
    // all rows after it. StringValue stands here twice; its two forms differ in their parameter
    // lists alone.
    const Row rows[] = {
        {"OutCharSet(Start as Integer, Finish as Integer, CharSet as MemoryBlock) as Integer", false},
        {"OutRevCharSet(Start as Integer, Finish as Integer, CharSet as MemoryBlock) as Integer", false},
        {"InCharSet(Start as Integer, Finish as Integer, CharSet as MemoryBlock, byref CharSetPos as Integer) as Integer",
         false},
        {"InRevCharSet(Start as Integer, Finish as Integer, CharSet as MemoryBlock, byref CharSetPos as Integer) as Integer",
         false},
        {"InBlock(Start as Integer, Finish as Integer, Search as MemoryBlock) as Integer", false},
        {"InRevBlock(Start as Integer, Finish as Integer, Search as MemoryBlock) as Integer", false},
        {"InByte(Start as Integer, Finish as Integer, Byte as Integer) as Integer", false},
        {"InRevByte(Start as Integer, Finish as Integer, Byte as Integer) as Integer", false},
        {"InSegBlock(Start as Integer, Finish as Integer, Search as MemoryBlock, SrStart as integer, SrFinish as Integer, Forward as Boolean) as Integer",
         false},
        {"InRange(Start as Integer, Finish as Integer, RangeStart as integer, RangeEnd as integer) as Integer", false},
        {"MidEqualsB(StartPos as integer, Length as integer, pattern as memoryblock) as boolean", false},
        {"ColorValue(Offset as integer) as Color", true},
        {"DoubValue(Offset as integer) as Double", true},
        {"BooleanValue(Offset as integer) as boolean", true},
        {"FourCharCode(Offset as integer) as string", true},
        {"StringValue(offset as Integer, length as Integer) as String", false},
        {"StringValue() as String", false},
        {"SetStringValue(s as String, offset as Integer)", false},
        {"SetToString(s as String)", false},
        {"CopyInternal(srcOfs as Integer, numBytes as Integer, destOfs as Integer)", false},
        {"CopyToMemBlock(srcOfs as Integer, numBytes as Integer, destBlk as MemoryBlock, destOfs as Integer)", false},
        {"Address() as Integer", false},
    };
    const hostsim::RegisteredClass* extended = host.FindClass("MemoryBlock");
    // Has to be fatal, because the lines below go through the pointer.
    ASSERT_NE(extended, nullptr);
    EXPECT_TRUE(extended->extended);
    // Fatal as well: the loop runs over the registered methods and indexes the table with the same
    // i, so a longer registration would read past the end of rows.
    ASSERT_EQ(extended->methods.size(), sizeof rows / sizeof rows[0]);
    for (size_t i = 0; i < extended->methods.size(); ++i) {
        const hostsim::RegisteredMethod& method = extended->methods[i];
        // The message counts from 1, so "row 1" is the entry at index 0.
        EXPECT_EQ(method.declarationText, rows[i].declaration) << "row " << i + 1;
        EXPECT_NE(method.function, nullptr) << rows[i].declaration;
        // Checks both directions: the four accessors must have a setter, and the remaining methods
        // must have none.
        EXPECT_EQ(method.setter != nullptr, rows[i].hasSetter) << rows[i].declaration;
    }
    // Guards the fixed indices 0 and 1 used below.
    ASSERT_EQ(extended->properties.size(), 2u);
    EXPECT_EQ(extended->properties[0].name, "GetSize");
    EXPECT_EQ(extended->properties[0].type, "Integer");
    EXPECT_EQ(extended->properties[1].name, "DebugDataView");
    EXPECT_EQ(extended->properties[1].type, "String");
    for (const hostsim::RegisteredProperty& property : extended->properties) {
        EXPECT_NE(property.getter, nullptr) << property.name;
        EXPECT_EQ(property.setter, nullptr) << property.name << " is read-only";
    }
}

TEST_F(MemoryBlockExtension, TheRecordExtendsTheHostClassWithoutDataOrConstructors) {
    // These expectations read the plug-in's record directly and not the host's copy of the
    // registration, so they also cover fields that the previous test does not look at.
    EXPECT_EQ(memoryBlockExtension.version, 5);
    EXPECT_STREQ(memoryBlockExtension.name, "MemoryBlock");
    EXPECT_EQ(memoryBlockExtension.dataSize, 0);
    EXPECT_EQ(memoryBlockExtension.dataOffset, 0);
    EXPECT_EQ(memoryBlockExtension.constructor, nullptr);
    EXPECT_EQ(memoryBlockExtension.destructor, nullptr);
    EXPECT_EQ(memoryBlockExtension.propertyCount, 2);
    // The same count as the rows in the registration test, with the two forms of StringValue
    // counted separately. Adding a method means changing both places.
    EXPECT_EQ(memoryBlockExtension.methodCount, 22);
    EXPECT_EQ(memoryBlockExtension.reserved2, 0u);
    for (uint32_t word : memoryBlockExtension.reserved11) EXPECT_EQ(word, 0u);
}

// --- Searches ----------------------------------------------------------------

TEST_F(MemoryBlockExtension, ByteSearchesUseZeroBasedOffsetsAndTheLowEightBits) {
    // The byte is a full 32-bit integer so that rows can pass values outside 0 to 255; an expected
    // value of -1 means no match.
    struct Case {
        const char* method;
        int32_t start, finish, byte, expected;
    };
    // Start and Finish are both inclusive, and a negative Start counts as 0. InRevByte gives the
    // highest match inside the bounds: from 0 to 6 the letter o occurs only at 4, as the other one
    // is at 7. In the last row ' ' - 256 is -224, whose low eight bits are 32 again, so the space
    // at 5 is found.
    const Case cases[] = {
        {"InByte", 0, -1, 111, 4},
        {"InByte", 0, -1, 367, 4},  // 367 & 255 is 111
        {"InRevByte", 0, -1, 111, 7},
        {"InByte", 5, -1, 111, 7},
        {"InByte", 0, 3, 111, -1},
        {"InByte", 0, 4, 111, 4},  // Finish is inclusive
        {"InRevByte", 0, 6, 111, 4},
        {"InRevByte", 4, 2, 'l', -1},  // Finish below Start
        {"InByte", 10, 10, 'd', 10},   // the last byte alone
        {"InByte", 11, -1, 'd', -1},   // Start at the size
        {"InByte", 0, 11, 'd', 10},    // Finish at the size runs to the end
        {"InByte", 0, -7, 'd', 10},    // any negative Finish runs to the end
        {"InRevByte", INT_MIN, INT_MAX, 'h', 0},
        {"InByte", INT_MAX, INT_MAX, 'd', -1},
        {"InByte", INT_MIN, INT_MIN, 'o', 4},
        {"InByte", 0, -1, -1, -1},  // the byte 255 is not there
        {"InByte", 0, -1, ' ' - 256, 5},
    };
    MemoryBlock block = Block(kHelloWorld);
    for (const Case& c : cases) {
        EXPECT_EQ(host.CallMethod<int32_t>(block, c.method, c.start, c.finish, c.byte), c.expected)
            << c.method << "(" << c.start << ", " << c.finish << ", " << c.byte << ")";
    }
}

// Start and Finish limit the offset where a match begins, not where it ends. "lo" begins at 3 and
// ends at 4, so a backward search with Finish 3 finds it and one with Finish 2 does not.
TEST_F(MemoryBlockExtension, BlockSearchesBoundWhereAnOccurrenceBegins) {
    struct Case {
        const char* method;
        int32_t start, finish;
        const char* search;  // nil for a nil MemoryBlock
        int32_t expected;
    };
    // A match must still lie wholly inside the block, whatever Finish says. "rld" has three bytes
    // and the block eleven, so 11 - 3 = 8 is the last offset at which it can begin. A Start below
    // 0 again counts as 0, and a Finish below 0 or past the end runs to the end.
    const Case cases[] = {
        {"InBlock", 0, -1, "wor", 6},          {"InRevBlock", 0, -1, "lo", 3},
        {"InRevBlock", 0, -1, "o", 7},         {"InBlock", 7, -1, "wor", -1},
        {"InBlock", 0, 6, "wor", 6},  // begins at Finish, runs past it
        {"InBlock", 0, 5, "wor", -1},          {"InRevBlock", 0, 3, "lo", 3},
        {"InRevBlock", 0, 2, "lo", -1},        {"InBlock", 0, -1, "hello world", 0},
        {"InBlock", 1, -1, "hello world", -1}, {"InBlock", 0, -1, "hello world!", -1},  // longer than the block
        {"InBlock", 8, -1, "rld", 8},                                                   // the last place it fits
        {"InBlock", -5, INT_MAX, "wor", 6},    {"InRevBlock", INT_MIN, INT_MIN, "l", 9},
        {"InBlock", INT_MAX, -1, "wor", -1},   {"InBlock", 0, -1, "", -1},  // an empty search never matches
        {"InBlock", 0, -1, nullptr, -1},       {"InRevBlock", 0, -1, nullptr, -1},
    };
    MemoryBlock block = Block(kHelloWorld);
    for (const Case& c : cases) {
        // BlockOrNil makes a new search block for each row, and the fixture keeps them all until
        // the test ends.
        EXPECT_EQ(host.CallMethod<int32_t>(block, c.method, c.start, c.finish, BlockOrNil(c.search)), c.expected)
            << c.method << "(" << c.start << ", " << c.finish << ", " << (c.search ? c.search : "nil") << ")";
    }
}

// The section runs from SrStart to SrFinish, both inclusive and counted within the search block,
// while Start and Finish bound the search in the block itself as they do for InBlock.
TEST_F(MemoryBlockExtension, InSegBlockSearchesForASectionInEitherDirection) {
    struct Case {
        int32_t start, finish;
        const char* search;
        int32_t searchStart, searchFinish;
        // A whole byte and not a bool, since a bool would turn 2 and 255 into 1 before the call
        // and the rows with those values would test nothing new.
        uint8_t forward;
        int32_t expected;
    };
    // SrFinish is stricter than Finish. "wor" has size 3: an SrFinish of 2 or 3 takes the whole of
    // it, but 4 gives -1, where a Finish past the end merely runs to the end. A negative SrStart
    // counts as 0 and a negative SrFinish means the last byte. In the first row the section 1 to 2
    // is "or", which begins at 7.
    const Case cases[] = {
        {0, -1, "wor", 1, 2, 1, 7},                                            // or
        {0, -1, "lo", 0, 0, 0, 9},                                             // l, backwards
        {0, -1, "wor", 0, 4, 1, -1},                                           // SrFinish above the size
        {0, -1, "wor", 0, 3, 1, 6},                                            // SrFinish at the size: all of wor
        {0, -1, "wor", 0, 2, 1, 6},                                            // one less: all of wor
        {0, -1, "wor", -5, -1, 1, 6},       {0, -1, "wor", 0, INT_MIN, 1, 6},  // negative SrFinish: to the end
        {0, -1, "wor", 2, 0, 1, -1},                                           // an empty section
        {0, -1, "wor", 3, -1, 1, -1},                                          // SrStart past the end: empty
        {0, -1, "wor", INT_MAX, -1, 1, -1}, {0, -1, "wor", INT_MIN, INT_MAX, 1, -1},
        {0, -1, "o", 0, 0, 2, 4},  // any byte but 0 is forward
        {0, -1, "o", 0, 0, 255, 4},         {0, -1, "o", 0, 0, 0, 7},
        {0, 6, "or", 0, 0, 0, 4},  // o backwards, bounded by Finish
        {5, -1, "lo", 0, 0, 1, 9},          {0, -1, nullptr, 0, -1, 1, -1},
        {0, -1, "", 0, -1, 1, -1},
    };
    MemoryBlock block = Block(kHelloWorld);
    for (const Case& c : cases) {
        EXPECT_EQ(host.CallMethod<int32_t>(block, "InSegBlock", c.start, c.finish, BlockOrNil(c.search), c.searchStart,
                                           c.searchFinish, c.forward),
                  c.expected)
            << "InSegBlock(" << c.start << ", " << c.finish << ", " << (c.search ? c.search : "nil") << ", "
            << c.searchStart << ", " << c.searchFinish << ", " << int(c.forward) << ")";
    }
}

// These searches stop at the first byte that is not in the set. Forward with "hel", the bytes at 0
// to 3 are members and the o at 4 is not. Backward with "dlr", the bytes at 10, 9 and 8 are
// members and the o at 7 is not.
TEST_F(MemoryBlockExtension, OutCharSetFindsTheFirstOrLastNonMember) {
    struct Case {
        const char* method;
        int32_t start, finish;
        const char* charSet;
        int32_t expected;
    };
    // An empty or nil set gives -1, although by plain logic every byte would lie outside it. The
    // result is also -1 when all bytes between the bounds are members, as with "l" from 2 to 3.
    const Case cases[] = {
        {"OutCharSet", 0, -1, "hel", 4},
        {"OutRevCharSet", 0, -1, "dlr", 7},
        {"OutRevCharSet", 0, 8, "dlr", 7},
        {"OutRevCharSet", 0, 6, "dlr", 6},
        {"OutCharSet", 2, 3, "l", -1},
        {"OutCharSet", 0, -1, "helo wrd", -1},
        {"OutCharSet", 0, -1, "", -1},  // an empty set gives -1
        {"OutCharSet", 0, -1, nullptr, -1},
        {"OutRevCharSet", 0, -1, nullptr, -1},
        {"OutCharSet", INT_MIN, INT_MAX, "h", 1},
        {"OutRevCharSet", INT_MAX, INT_MIN, "h", -1},
    };
    MemoryBlock block = Block(kHelloWorld);
    for (const Case& c : cases) {
        EXPECT_EQ(host.CallMethod<int32_t>(block, c.method, c.start, c.finish, BlockOrNil(c.charSet)), c.expected)
            << c.method << "(" << c.start << ", " << c.finish << ", " << (c.charSet ? c.charSet : "nil") << ")";
    }
}

// The result is an offset in the block, while CharSetPos is the index of the matching byte within
// the set. With caching on, CharSetPos comes back as -1 even when a member is found.
TEST_F(MemoryBlockExtension, InCharSetReportsTheMemberIndexOnlyWithCachingOff) {
    struct Case {
        const char* method;
        int32_t start, finish;
        const char* charSet;
        bool caching;
        int32_t expected, expectedPos;
    };
    // With "ol" the first member in the block is the l at offset 2, which stands at index 1 of the
    // set. Backwards it is the l at 9, again index 1. Where the set repeats a byte, the lowest
    // index is reported: "oxo" gives 0 and "xox" gives 1.
    const Case cases[] = {
        {"InCharSet", 0, -1, "ol", false, 2, 1},
        {"InCharSet", 0, -1, "ol", true, 2, -1},
        {"InRevCharSet", 0, -1, "ol", false, 9, 1},
        {"InRevCharSet", 0, -1, "ol", true, 9, -1},
        {"InRevCharSet", 0, -1, "do", false, 10, 0},
        {"InCharSet", 3, -1, "ol", false, 3, 1},
        {"InCharSet", 0, -1, "xox", false, 4, 1},
        {"InCharSet", 0, -1, "oxo", false, 4, 0},  // the first occurrence in the set
        {"InCharSet", 0, -1, "xyz", false, -1, -1},
        {"InCharSet", 0, -1, "xyz", true, -1, -1},
        {"InCharSet", 5, 4, "o", false, -1, -1},
        {"InCharSet", 0, -1, "", false, -1, -1},
        {"InCharSet", 0, -1, nullptr, false, -1, -1},
        {"InRevCharSet", 0, -1, nullptr, true, -1, -1},
        {"InCharSet", INT_MAX, -1, "o", false, -1, -1},
        {"InRevCharSet", INT_MIN, INT_MIN, "h", false, 0, 0},
    };
    MemoryBlock block = Block(kHelloWorld);
    for (const Case& c : cases) {
        // The switch stays as the last call left it, so each row sets it and does not rely on the
        // row before.
        host.Call<void>("CharSetCachingSet", c.caching);
        // No row expects 99, so a call that leaves the by-reference argument unwritten fails the
        // check below.
        int32_t charSetPos = 99;
        EXPECT_EQ(host.CallMethod<int32_t>(block, c.method, c.start, c.finish, BlockOrNil(c.charSet), &charSetPos),
                  c.expected)
            << c.method << "(" << c.start << ", " << c.finish << ", " << (c.charSet ? c.charSet : "nil") << ") caching "
            << c.caching;
        EXPECT_EQ(charSetPos, c.expectedPos) << c.method << "(" << c.start << ", " << c.finish << ", "
                                             << (c.charSet ? c.charSet : "nil") << ") caching " << c.caching;
    }
}

TEST_F(MemoryBlockExtension, WithCachingOnOnlyTheFirst256SetBytesCount) {
    MemoryBlock block = Block("xyz");
    // The z stands at index 280, behind 280 copies of a, and so outside the 256 bytes that a
    // cached set takes in.
    MemoryBlock charSet = Block(std::string(280, 'a') + "z");
    int32_t charSetPos = 99;
    // No switch has been set yet, so this runs with caching off: the whole set is compared, and
    // the z of the block at offset 2 matches.
    EXPECT_EQ(host.CallMethod<int32_t>(block, "InCharSet", 0, -1, charSet, &charSetPos), 2);
    EXPECT_EQ(charSetPos, 280);
    host.Call<void>("CharSetCachingSet", true);
    // The cached set holds only the letter a, so nothing in "xyz" is a member.
    EXPECT_EQ(host.CallMethod<int32_t>(block, "InCharSet", 0, -1, charSet, &charSetPos), -1);
    EXPECT_EQ(charSetPos, -1);
    // The same cut seen from the other side: x at offset 0 is already a non-member.
    EXPECT_EQ(host.CallMethod<int32_t>(block, "OutCharSet", 0, -1, charSet), 0);
}

// Follows one set block through four stages: cached, changed behind the cache, cleared, and
// caching switched off. The order of the calls matters, since each expectation depends on what the
// earlier ones left in the cache.
TEST_F(MemoryBlockExtension, WithCachingOnAChangedSetKeepsItsMembersUntilTheCacheIsCleared) {
    MemoryBlock block = Block(kHelloWorld);
    MemoryBlock charSet = Block("o");
    host.Call<void>("CharSetCachingSet", true);
    int32_t charSetPos = 99;
    EXPECT_EQ(host.CallMethod<int32_t>(block, "InCharSet", 0, -1, charSet, &charSetPos), 4);
    // Changes the set's byte in place, with no call into the extension that could notice it. The
    // next search still looks for o and finds it at 4, where a fresh look at the set would give
    // the w at 6.
    host.Data(charSet)[0] = 'w';
    EXPECT_EQ(host.CallMethod<int32_t>(block, "InCharSet", 0, -1, charSet, &charSetPos), 4);
    EXPECT_EQ(host.CallMethod<int32_t>(block, "OutRevCharSet", 0, -1, charSet), 10);
    host.Call<void>("CharSetClearCache");
    // Clearing drops the remembered members, so the set is read again and the w at 6 is found.
    // Caching itself is still on, which is why CharSetPos stays -1.
    EXPECT_EQ(host.CallMethod<int32_t>(block, "InCharSet", 0, -1, charSet, &charSetPos), 6);
    EXPECT_EQ(charSetPos, -1);
    // Caching off compares with the set as it is now.
    host.Call<void>("CharSetCachingSet", false);
    // With caching off no clearing is needed after a change: the d at 10 is found at once, and its
    // index 0 in the set is reported again.
    host.Data(charSet)[0] = 'd';
    EXPECT_EQ(host.CallMethod<int32_t>(block, "InCharSet", 0, -1, charSet, &charSetPos), 10);
    EXPECT_EQ(charSetPos, 0);
}

// The result is the first offset whose byte lies outside RangeStart to RangeEnd, so -1 means that
// all the bytes looked at are within the range.
TEST_F(MemoryBlockExtension, InRangeScansForwardForAByteOutsideTheRange) {
    struct Case {
        int32_t start, finish, rangeStart, rangeEnd, expected;
    };
    // Both ends of the range belong to it: with 101 to 108 the e (101) and l (108) pass, and the o
    // (111) at offset 4 is the first outside. When RangeStart is above RangeEnd no byte can be
    // inside, so the answer is Start itself, provided Start lies in the block.
    const Case cases[] = {
        {0, -1, 97, 122, 5},  // the space
        {0, 4, 97, 122, -1},           {6, -1, 97, 122, -1},
        {0, -1, 101, 108, 4},  // the o
        {0, -1, 200, 100, 0},  // an empty range: the first offset
        {3, -1, 200, 100, 3},          {6, -1, 0, 0, 6},
        {0, -1, INT_MIN, INT_MAX, -1}, {0, -1, INT_MAX, INT_MIN, 0},
        {INT_MAX, -1, 200, 100, -1},   {INT_MIN, INT_MIN, 104, 104, 1},
    };
    MemoryBlock block = Block(kHelloWorld);
    for (const Case& c : cases) {
        EXPECT_EQ(host.CallMethod<int32_t>(block, "InRange", c.start, c.finish, c.rangeStart, c.rangeEnd), c.expected)
            << "InRange(" << c.start << ", " << c.finish << ", " << c.rangeStart << ", " << c.rangeEnd << ")";
    }
}

// Equality needs three things at once: Length equal to the pattern's size, the stretch wholly
// inside the block, and the same bytes, letter case included.
TEST_F(MemoryBlockExtension, MidEqualsBNeedsTheWholePatternInsideTheBlock) {
    struct Case {
        int32_t startPos, length;
        const char* pattern;
        bool expected;
    };
    // The end check is StartPos + Length against 11: 8 + 3 fits exactly and 9 + 3 does not. With
    // INT_MAX + 3 a wrapped 32-bit sum would be negative and look as if it fitted, so those rows
    // fail if the bounds are tested by a plain addition.
    const Case cases[] = {
        {6, 3, "wor", true},
        {6, 2, "wor", false},  // Length must be the pattern's size
        {6, 4, "wor", false},
        {9, 3, "wor", false},  // would run past the end
        {8, 3, "rld", true},   // ends exactly at the end
        {9, 3, "ld", false},
        {0, 11, "hello world", true},
        {0, 12, "hello world!", false},
        {6, 3, "woR", false},
        {-1, 3, "wor", false},
        {INT_MIN, 3, "wor", false},
        {INT_MAX, 3, "wor", false},  // StartPos + Length overflows
        {INT_MAX, 1, "d", false},
        {INT_MAX - 1, 2, "ld", false},
        {6, INT_MAX, "wor", false},
        {6, INT_MIN, "wor", false},
        {6, 0, "", false},  // an empty pattern never equals
        {6, -1, "", false},
        {6, 3, nullptr, false},
    };
    MemoryBlock block = Block(kHelloWorld);
    for (const Case& c : cases) {
        EXPECT_EQ(host.CallMethod<bool>(block, "MidEqualsB", c.startPos, c.length, BlockOrNil(c.pattern)), c.expected)
            << "MidEqualsB(" << c.startPos << ", " << c.length << ", " << (c.pattern ? c.pattern : "nil") << ")";
    }
    // The block may serve as its own pattern.
    EXPECT_TRUE(host.CallMethod<bool>(block, "MidEqualsB", 0, 11, block));
    // An empty block has no room for even one byte, so the answer is false.
    EXPECT_FALSE(host.CallMethod<bool>(Block(""), "MidEqualsB", 0, 1, Block("h")));
}

// --- Typed accessors ---------------------------------------------------------

TEST_F(MemoryBlockExtension, AccessorsStoreLittleEndianBytesAtAnyOffset) {
    MemoryBlock block = Block(kLetters);
    host.CallSetter(block, "ColorValue", 1, uint32_t{0x11223344});
    // The literal is split after \x11 because f is also a hexadecimal digit and would otherwise be
    // read as part of the escape.
    EXPECT_EQ(host.Bytes(block),
              "a\x44\x33\x22\x11"
              "fghij");
    EXPECT_EQ(host.CallMethod<uint32_t>(block, "ColorValue", 1), 0x11223344u);
    // Reading one byte earlier takes in 61 44 33 22, the a and three of the stored bytes, which as
    // a little-endian word is 0x22334461.
    EXPECT_EQ(host.CallMethod<uint32_t>(block, "ColorValue", 0), 0x22334461u);

    host.CallSetter(block, "DoubValue", 0, 1.5);
    // The length 8 is given because the text starts with zero bytes, which would otherwise end it
    // at once. The i and j behind the eight bytes must be untouched.
    EXPECT_EQ(host.Bytes(block), std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8) + "ij");
    EXPECT_EQ(host.CallMethod<double>(block, "DoubValue", 0), 1.5);
    host.CallSetter(block, "DoubValue", 1, -0.25);  // unaligned
    EXPECT_EQ(host.CallMethod<double>(block, "DoubValue", 1), -0.25);
    // The zero at offset 0 is left from the 1.5 stored before. The new value fills offsets 1 to 8,
    // overwriting the i, and only the j remains.
    EXPECT_EQ(host.Bytes(block), std::string("\x00\x00\x00\x00\x00\x00\x00\xD0\xBF", 9) + "j");

    host.CallSetter(block, "FourCharCode", 1, Own(host.NewString("WXYZ")));
    EXPECT_EQ(host.Bytes(block).substr(1, 4), "WXYZ");
    EXPECT_EQ(Take(host.CallMethod<String>(block, "FourCharCode", 1)), "WXYZ");
    // A nil string is not ignored: it is stored as four zero bytes, just as an empty string is.
    host.CallSetter(block, "FourCharCode", 1, nullptr);
    EXPECT_EQ(host.Bytes(block).substr(1, 4), std::string(4, '\0'));

    // Sent and read back as a byte and not as a bool, to show that the accessor keeps the value
    // 255 and does not reduce it to 1.
    host.CallSetter(block, "BooleanValue", 9, uint8_t{255});
    EXPECT_EQ(host.Bytes(block)[9], '\xFF');
    EXPECT_EQ(host.CallMethod<uint8_t>(block, "BooleanValue", 9), 255);
    host.CallSetter(block, "BooleanValue", 9, false);
    EXPECT_EQ(host.CallMethod<uint8_t>(block, "BooleanValue", 9), 0);
    host.CallSetter(block, "BooleanValue", 8, true);
    EXPECT_EQ(host.CallMethod<uint8_t>(block, "BooleanValue", 8), 1);
}

// Offset 6 is the last place where four bytes fit into ten, so each assignment here also ends
// exactly at the block's end. A longer string is cut to its first four bytes and a shorter one is
// filled up with zeros.
TEST_F(MemoryBlockExtension, FourCharCodeStoresTheFirstFourBytesAndZerosForMissingOnes) {
    struct Case {
        std::string assigned;
        std::string stored;
    };
    const Case cases[] = {
        {"WXYZ", "WXYZ"},
        {"ABCDEF", "ABCD"},
        {"AB", std::string("AB\0\0", 4)},
        {"", std::string(4, '\0')},
        {std::string("\0\1\2\3", 4), std::string("\0\1\2\3", 4)},
    };
    for (const Case& c : cases) {
        MemoryBlock block = Block(kLetters);
        host.CallSetter(block, "FourCharCode", 6, Own(host.NewString(c.assigned)));
        EXPECT_EQ(host.Bytes(block), "abcdef" + c.stored) << "assigned \"" << c.assigned << "\"";
    }
    // The getter gives the bytes as they are, line breaks included, unlike DebugDataView, which
    // shows them as spaces.
    EXPECT_EQ(Take(host.CallMethod<String>(Block(std::string("ab\rc\nd", 6)), "FourCharCode", 2)),
              std::string("\rc\nd", 4));
}

// An accessor as a test drives it: the bytes an assignment stores, the
// assignment itself, and the getter's result as bytes ("nil" for a nil string).
struct Accessor {
    const char* name;
    // The number of bytes the value takes up, from which the tests derive the last offset where it
    // fits.
    int32_t width;
    // What the block must hold after assign, and also what read must give back at the same offset.
    std::string stored;
    // What read must give when the value would not lie wholly inside the block: zero bytes for the
    // numbers, and the word "nil" for a string.
    std::string neutral;
    std::function<void(Host&, MemoryBlock, int32_t)> assign;
    std::function<std::string(Host&, MemoryBlock, int32_t)> read;
};

// Describes the four accessors in one form, so that a single loop can take each of them through
// the same offsets. In each entry the stored bytes differ from the neutral ones, so a read that
// succeeded can be told from one that was refused.
std::vector<Accessor> Accessors() {
    return {
        {"ColorValue", 4, "\x44\x33\x22\x11", std::string(4, '\0'),
         [](Host& host, MemoryBlock block, int32_t offset) {
             host.CallSetter(block, "ColorValue", offset, uint32_t{0x11223344});
         },
         [](Host& host, MemoryBlock block, int32_t offset) {
             // The value's own bytes are compared, which on a little-endian machine stand in the
             // same order as in the block.
             uint32_t value = host.CallMethod<uint32_t>(block, "ColorValue", offset);
             return std::string(reinterpret_cast<const char*>(&value), sizeof value);
         }},
        {"DoubValue", 8, std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8), std::string(8, '\0'),
         [](Host& host, MemoryBlock block, int32_t offset) { host.CallSetter(block, "DoubValue", offset, 1.5); },
         [](Host& host, MemoryBlock block, int32_t offset) {
             double value = host.CallMethod<double>(block, "DoubValue", offset);
             return std::string(reinterpret_cast<const char*>(&value), sizeof value);
         }},
        {"BooleanValue", 1, "\xC3", std::string(1, '\0'),
         [](Host& host, MemoryBlock block, int32_t offset) {
             // A byte that is neither 0 nor 1, so that a conversion to a plain truth value would
             // be noticed.
             host.CallSetter(block, "BooleanValue", offset, uint8_t{0xC3});
         },
         [](Host& host, MemoryBlock block, int32_t offset) {
             return std::string(1, static_cast<char>(host.CallMethod<uint8_t>(block, "BooleanValue", offset)));
         }},
        {"FourCharCode", 4, "WXYZ", "nil",
         [](Host& host, MemoryBlock block, int32_t offset) {
             // Made and released here, since these functions receive the host but not the fixture
             // and so cannot use Own.
             String value = host.NewString("WXYZ");
             host.CallSetter(block, "FourCharCode", offset, value);
             host.Release(value);
         },
         [](Host& host, MemoryBlock block, int32_t offset) {
             String value = host.CallMethod<String>(block, "FourCharCode", offset);
             // "nil" has three characters and a real result four, so the two cannot be confused.
             std::string text = value != nullptr ? host.Text(value) : "nil";
             // Reached with nil too, when the offset lies outside the block, so Release has to
             // accept it.
             host.Release(value);
             return text;
         }},
    };
}

// Each accessor is driven at offsets on both sides of its limits, first assigned and then read. An
// assignment that does not fit must leave all ten bytes as they were, with no partial write at the
// edge.
TEST_F(MemoryBlockExtension, AccessorsOutsideTheBlockGiveZeroAndAssignNothing) {
    const int32_t size = static_cast<int32_t>(kLetters.size());
    for (const Accessor& accessor : Accessors()) {
        const int32_t width = accessor.width;
        struct Case {
            int32_t offset;
            bool inside;
        };
        // Built inside the loop because the limits depend on the width: in ten bytes the last good
        // offset is 6 for width 4, 2 for width 8 and 9 for width 1. INT_MAX - width + 1 is the
        // smallest offset whose sum with the width exceeds INT_MAX.
        const Case cases[] = {
            {0, true},
            {size - width, true},       // the last offset where the value fits
            {size - width + 1, false},  // one past
            {size, false},
            {-1, false},
            {INT_MIN, false},
            {INT_MIN + 1, false},
            {INT_MAX, false},
            {INT_MAX - width + 1, false},  // offset + width overflows
        };
        for (const Case& c : cases) {
            // A new block for each row, so that the bytes stored by one row cannot hide a fault in
            // the next.
            MemoryBlock block = Block(kLetters);
            accessor.assign(host, block, c.offset);
            std::string expected = kLetters;
            if (c.inside) expected.replace(static_cast<size_t>(c.offset), static_cast<size_t>(width), accessor.stored);
            EXPECT_EQ(host.Bytes(block), expected) << accessor.name << " assigned at " << c.offset;
            // An assignment never changes the size, whether it was carried out or refused.
            EXPECT_EQ(host.SizeWord(block), size);
            EXPECT_EQ(accessor.read(host, block, c.offset), c.inside ? accessor.stored : accessor.neutral)
                << accessor.name << " read at " << c.offset;
        }
        // A block too small for the value holds none at any offset.
        MemoryBlock small = Block(std::string(static_cast<size_t>(width - 1), 'q'));
        // For BooleanValue, whose width is 1, this block is empty; for the others it is one byte
        // short.
        accessor.assign(host, small, 0);
        EXPECT_EQ(host.Bytes(small), std::string(static_cast<size_t>(width - 1), 'q')) << accessor.name;
        EXPECT_EQ(accessor.read(host, small, 0), accessor.neutral) << accessor.name;
    }
}

TEST_F(MemoryBlockExtension, AFailedStringRequestGivesNil) {
    MemoryBlock block = Block(kLetters);
    // Kept as functions so that each request can be made twice: once while the host refuses it and
    // once when it is granted.
    const std::function<String()> requests[] = {
        [&] { return host.CallMethod<String>(block, "FourCharCode", 0); },
        [&] { return host.CallMethod<String>(block, "StringValue", 0, 3); },
        [&] { return host.CallMethod<String>(block, "StringValue"); },
        [&] { return host.Get<String>(block, "DebugDataView"); },
    };
    for (size_t i = 0; i < std::size(requests); ++i) {
        // Applies to the next string request only, so the second call below succeeds without
        // resetting anything.
        host.FailNext(Request::BuildString);
        EXPECT_EQ(requests[i](), nullptr) << "request " << i;
        // The count runs on through the loop. Its growth by one each time shows that the nil came
        // from the refused request and not from some earlier exit.
        EXPECT_EQ(host.FailedRequestCount(), static_cast<int>(i + 1));
        EXPECT_NE(Take(requests[i]()), std::nullopt) << "request " << i << " once the host grants it";
    }
    EXPECT_EQ(host.Bytes(block), kLetters);
}

// --- String views and writes -------------------------------------------------

TEST_F(MemoryBlockExtension, StringValueGivesTheBytesInsideTheBlockElseNil) {
    struct Case {
        int32_t offset, length;
        std::optional<std::string> expected;
    };
    // Offset and length each need their own check beside the end check: INT_MIN + INT_MAX is -1,
    // which does not exceed the size, and yet the row must give nil.
    const Case cases[] = {
        {0, 10, kLetters},
        {3, 4, std::string("defg")},
        {9, 1, std::string("j")},  // the last byte
        {10, 0, std::string()},    // nothing, at the end
        {3, 0, std::string()},
        {10, 1, std::nullopt},  // one past
        {9, 2, std::nullopt},
        {0, 11, std::nullopt},
        {-1, 2, std::nullopt},
        {0, -1, std::nullopt},  // a negative length
        {5, INT_MIN, std::nullopt},
        {INT_MAX, 1, std::nullopt},
        {1, INT_MAX, std::nullopt},  // offset + length overflows
        {INT_MAX, INT_MAX, std::nullopt},
        {INT_MIN, INT_MAX, std::nullopt},
    };
    MemoryBlock block = Block(kLetters);
    for (const Case& c : cases) {
        EXPECT_EQ(Take(host.CallMethod<String>(block, "StringValue", c.offset, c.length)), c.expected)
            << "StringValue(" << c.offset << ", " << c.length << ")";
    }
    EXPECT_EQ(Take(host.CallMethod<String>(block, "StringValue")), kLetters);
    // Without arguments an empty block gives an empty string and not nil.
    EXPECT_EQ(Take(host.CallMethod<String>(Block(""), "StringValue")), std::string());
    // The length is given so that the zero byte becomes part of the text; it must not end the
    // result, and the byte 255 must come back unchanged.
    std::string binary("a\0b\xFF", 4);
    EXPECT_EQ(Take(host.CallMethod<String>(Block(binary), "StringValue")), binary);
}

// The write is all or nothing: 7 + 3 is 10 and fits, 8 + 3 is 11 and leaves the block as it was,
// without writing the two bytes that would have had room. SetToString behaves like a write at
// offset 0 and keeps the bytes behind the string.
TEST_F(MemoryBlockExtension, SetStringValueWritesOnlyWhenTheWholeStringFits) {
    struct Case {
        const char* method;
        const char* text;  // nil for a nil string
        int32_t offset;
        std::string expected;
    };
    const Case cases[] = {
        {"SetStringValue", "XYZ", 5, "abcdeXYZij"},
        {"SetStringValue", "XYZ", 7, "abcdefgXYZ"},  // ends at the end
        {"SetStringValue", "XYZ", 8, kLetters},      // one past
        {"SetStringValue", "XYZ", 10, kLetters},
        {"SetStringValue", "XYZ", -1, kLetters},
        {"SetStringValue", "XYZ", INT_MIN, kLetters},
        {"SetStringValue", "XYZ", INT_MAX, kLetters},
        {"SetStringValue", "XYZ", INT_MAX - 2, kLetters},  // offset + Len(s) overflows
        {"SetStringValue", "", 0, kLetters},
        {"SetStringValue", nullptr, 0, kLetters},
        {"SetStringValue", "0123456789", 0, "0123456789"},
        {"SetStringValue", "0123456789", 1, kLetters},
        {"SetToString", "XYZ", 0, "XYZdefghij"},
        {"SetToString", "0123456789", 0, "0123456789"},
        {"SetToString", "0123456789A", 0, kLetters},  // longer than the block
        {"SetToString", "", 0, kLetters},
        {"SetToString", nullptr, 0, kLetters},
    };
    for (const Case& c : cases) {
        MemoryBlock block = Block(kLetters);
        String s = c.text != nullptr ? Own(host.NewString(c.text)) : nullptr;
        // SetToString takes no offset; the 0 in its rows appears only in the failure message.
        if (std::strcmp(c.method, "SetToString") == 0) host.CallMethod<void>(block, c.method, s);
        else host.CallMethod<void>(block, c.method, s, c.offset);
        EXPECT_EQ(host.Bytes(block), c.expected)
            << c.method << "(" << (c.text ? c.text : "nil") << ", " << c.offset << ")";
        // Neither a short nor a long string changes the block's size.
        EXPECT_EQ(host.SizeWord(block), 10);
    }
    // The two writes in turn keep what the first left after the second's end.
    MemoryBlock block = Block(kLetters);
    // The first write gives "abcdeXYZij"; the second changes only offsets 0 to 2, so the XYZ at 5
    // must survive.
    String xyz = Own(host.NewString("XYZ"));
    host.CallMethod<void>(block, "SetStringValue", xyz, 5);
    host.CallMethod<void>(block, "SetToString", xyz);
    EXPECT_EQ(host.Bytes(block), "XYZdeXYZij");
}

// --- Copies ------------------------------------------------------------------

TEST_F(MemoryBlockExtension, CopyInternalMovesOverlappingStretchesInsideTheBlockOnly) {
    // Source and destination stretches must each lie wholly inside the block, otherwise nothing
    // moves. A count of zero or below also changes nothing.
    struct Case {
        int32_t source, count, destination;
        std::string expected;
    };
    // The first row shows why overlap matters: copying "abcd" from 0 to 2 byte by byte from the
    // front would read bytes already overwritten and give "abababghij" in place of "ababcdghij".
    // The second row is the opposite direction, where copying from the back would go wrong.
    const Case cases[] = {
        {0, 4, 2, "ababcdghij"},                                 // overlapping, forwards
        {2, 4, 0, "cdefefghij"},                                 // overlapping, backwards
        {0, 10, 0, kLetters},          {6, 4, 0, "ghijefghij"},  // the source ends at the end
        {0, 4, 6, "abcdefabcd"},                                 // the destination ends at the end
        {9, 1, 0, "jbcdefghij"},       {7, 4, 0, kLetters},      // the source runs one past
        {0, 4, 7, kLetters},                                     // the destination runs one past
        {0, 11, 0, kLetters},          {-1, 4, 2, kLetters},      {2, 4, -1, kLetters},      {0, 0, 2, kLetters},
        {0, -4, 2, kLetters},          {0, INT_MIN, 0, kLetters}, {INT_MAX, 1, 0, kLetters}, {0, 1, INT_MAX, kLetters},
        {1, INT_MAX, 0, kLetters},  // srcOfs + numBytes overflows
        {0, 2, INT_MAX - 1, kLetters}, {INT_MIN, 4, 0, kLetters}, {0, 4, INT_MIN, kLetters},
    };
    for (const Case& c : cases) {
        // Each row starts from the original letters, as a successful copy changes the block.
        MemoryBlock block = Block(kLetters);
        host.CallMethod<void>(block, "CopyInternal", c.source, c.count, c.destination);
        EXPECT_EQ(host.Bytes(block), c.expected)
            << "CopyInternal(" << c.source << ", " << c.count << ", " << c.destination << ")";
    }
}

TEST_F(MemoryBlockExtension, CopyToMemBlockCopiesOnlyWhenBothStretchesLieInsideTheirBlocks) {
    struct Case {
        int32_t source, count, destination;
        std::string expected;  // the ten full stops after the copy
    };
    // Source and destination both have ten bytes here, so each limit is reached separately: 7 + 4
    // breaks the source end and 0 + 4 to offset 7 breaks the destination end. The refused rows
    // must leave all the full stops in place, not just those past the limit.
    const Case cases[] = {
        {3, 4, 5, ".....defg."},       {6, 4, 0, "ghij......"},  // the source ends at the end
        {0, 4, 6, "......abcd"},                                 // the destination ends at the end
        {0, 10, 0, kLetters},          {7, 4, 0, ".........."},           {0, 4, 7, ".........."},
        {-1, 4, 0, ".........."},      {0, 4, -1, ".........."},          {0, 0, 0, ".........."},
        {0, -1, 0, ".........."},      {INT_MAX, 1, 0, ".........."},     {0, 1, INT_MAX, ".........."},
        {1, INT_MAX, 0, ".........."}, {0, 3, INT_MAX - 1, ".........."}, {INT_MIN, 4, 0, ".........."},
        {0, 4, INT_MIN, ".........."},
    };
    for (const Case& c : cases) {
        MemoryBlock source = Block(kLetters);
        MemoryBlock destination = Block("..........");
        host.CallMethod<void>(source, "CopyToMemBlock", c.source, c.count, destination, c.destination);
        EXPECT_EQ(host.Bytes(destination), c.expected)
            << "CopyToMemBlock(" << c.source << ", " << c.count << ", dots, " << c.destination << ")";
        EXPECT_EQ(host.Bytes(source), kLetters);
    }
    // A destination shorter than the source bounds the copy by its own size.
    MemoryBlock source = Block(kLetters);
    // Four bytes do not fit into three, so nothing is copied, not even the first three. The later
    // copy of three bytes from offset 7 fills the block exactly.
    MemoryBlock shorter = Block("...");
    host.CallMethod<void>(source, "CopyToMemBlock", 0, 4, shorter, 0);
    EXPECT_EQ(host.Bytes(shorter), "...");
    host.CallMethod<void>(source, "CopyToMemBlock", 7, 3, shorter, 0);
    EXPECT_EQ(host.Bytes(shorter), "hij");
    // A nil destination is accepted and does nothing, as does an empty one.
    host.CallMethod<void>(source, "CopyToMemBlock", 0, 1, nullptr, 0);
    host.CallMethod<void>(source, "CopyToMemBlock", 0, 1, Block(""), 0);
    EXPECT_EQ(host.Bytes(source), kLetters);
}

// The receiver and the destination are the same object here, so the rows repeat the overlaps of
// CopyInternal. The last row runs one past the end (7 + 4 is 11) and must change nothing.
TEST_F(MemoryBlockExtension, CopyToMemBlockIntoItselfIsOverlapSafe) {
    struct Case {
        int32_t source, count, destination;
        std::string expected;
    };
    const Case cases[] = {
        {0, 4, 2, "ababcdghij"},
        {2, 4, 0, "cdefefghij"},
        {0, 4, 7, kLetters},
    };
    for (const Case& c : cases) {
        MemoryBlock block = Block(kLetters);
        host.CallMethod<void>(block, "CopyToMemBlock", c.source, c.count, block, c.destination);
        EXPECT_EQ(host.Bytes(block), c.expected)
            << "CopyToMemBlock(" << c.source << ", " << c.count << ", itself, " << c.destination << ")";
    }
}

// --- Address, size and the debugging view -------------------------------------

TEST_F(MemoryBlockExtension, AddressAndGetSizeReadTheBlockItself) {
    // Address gives the location of the data and not of the MemoryBlock object. It comes back as a
    // signed 32-bit integer, so a high address is negative; the expected value goes through the
    // same conversion.
    MemoryBlock block = Block(kHelloWorld);
    EXPECT_EQ(host.CallMethod<int32_t>(block, "Address"),
              static_cast<int32_t>(reinterpret_cast<uintptr_t>(host.Data(block))));
    EXPECT_EQ(host.Get<int32_t>(block, "GetSize"), 11);
    EXPECT_EQ(host.Get<int32_t>(Block(""), "GetSize"), 0);
    // 300 does not fit into one byte, so a size cut to eight bits would show as 44.
    EXPECT_EQ(host.Get<int32_t>(Block(std::string(300, 'x')), "GetSize"), 300);
}

TEST_F(MemoryBlockExtension, DebugDataViewShowsUpTo256BytesOnOneLine) {
    EXPECT_EQ(Take(host.Get<String>(Block(std::string("ab\rc\nd", 6)), "DebugDataView")), "ab c d");
    // Each carriage return and each line feed becomes a space of its own, so a pair of them gives
    // two spaces and the length of the view matches the bytes shown.
    EXPECT_EQ(Take(host.Get<String>(Block("\r\n\n\r"), "DebugDataView")), "    ");
    EXPECT_EQ(Take(host.Get<String>(Block(""), "DebugDataView")), std::string());
    std::string longer;
    // The alphabet repeats every 26 places, so a view that starts at the wrong offset differs from
    // the expected text.
    for (int i = 0; i < 300; ++i) longer += static_cast<char>('A' + i % 26);
    MemoryBlock block = Block(longer);
    EXPECT_EQ(Take(host.Get<String>(block, "DebugDataView")), longer.substr(0, 256));
    // Exactly at the limit nothing is cut off.
    EXPECT_EQ(Take(host.Get<String>(Block(longer.substr(0, 256)), "DebugDataView")), longer.substr(0, 256));
    // The line feed at offset 255 is the last byte shown and becomes a space; the carriage return
    // at 256 is already beyond the limit.
    std::string withBreaks = std::string(255, 'x') + "\n\r";
    EXPECT_EQ(Take(host.Get<String>(Block(withBreaks), "DebugDataView")), std::string(255, 'x') + " ");
    // The block itself keeps its bytes.
    MemoryBlock kept = Block("a\nb");
    // The result is taken only to release it. What counts is that the replacement of line breaks
    // was done on a copy.
    Take(host.Get<String>(kept, "DebugDataView"));
    EXPECT_EQ(host.Bytes(kept), "a\nb");
}

// --- Blocks that count as empty ------------------------------------------------

TEST_F(MemoryBlockExtension, ABlockWithoutDataOrWithANegativeSizeCountsAsEmpty) {
    // Each row spoils one thing only: the first keeps the size 10 and drops the data pointer, the
    // others keep the pointer and store a negative size. Either fault alone must be enough for the
    // block to count as empty.
    struct Case {
        const char* what;
        uint32_t sizeWord;
        bool clearData;
    };
    const Case cases[] = {
        {"no data pointer", 10, true},
        {"size word -1", static_cast<uint32_t>(-1), false},
        {"size word INT_MIN", 0x80000000u, false},
    };
    for (const Case& c : cases) {
        MemoryBlock block = Block(kLetters);
        MemoryBlock other = Block(kLetters);
        // Fetched before the words are overwritten, so that the original bytes can still be
        // compared at the end.
        uint8_t* bytes = host.Data(block);
        WriteWord(block, kMemoryBlockSizeWord, c.sizeWord);
        if (c.clearData) WriteWord(block, kMemoryBlockDataWord, 0);
        int32_t charSetPos = 99;
        // The braces make the argument a 32-bit integer and not a char. In an intact block the a
        // would be found at offset 0.
        EXPECT_EQ(host.CallMethod<int32_t>(block, "InByte", 0, -1, int32_t{'a'}), -1) << c.what;
        EXPECT_EQ(host.CallMethod<int32_t>(block, "OutCharSet", 0, -1, other), -1) << c.what;
        EXPECT_EQ(host.CallMethod<int32_t>(block, "InCharSet", 0, -1, other, &charSetPos), -1) << c.what;
        EXPECT_EQ(charSetPos, -1) << c.what;
        // The spoiled block as an argument: it counts as an empty search, which never matches.
        EXPECT_EQ(host.CallMethod<int32_t>(other, "InBlock", 0, -1, block), -1) << c.what;
        // With this empty range an intact block would give 0, so -1 shows that not even the first
        // byte was looked at.
        EXPECT_EQ(host.CallMethod<int32_t>(block, "InRange", 0, -1, 200, 100), -1) << c.what;
        EXPECT_FALSE(host.CallMethod<bool>(block, "MidEqualsB", 0, 1, Block("a"))) << c.what;
        EXPECT_EQ(host.CallMethod<uint32_t>(block, "ColorValue", 0), 0u) << c.what;
        EXPECT_EQ(host.CallMethod<double>(block, "DoubValue", 0), 0.0) << c.what;
        EXPECT_EQ(host.CallMethod<uint8_t>(block, "BooleanValue", 0), 0) << c.what;
        EXPECT_EQ(Take(host.CallMethod<String>(block, "FourCharCode", 0)), std::nullopt) << c.what;
        // A stretch of one byte cannot lie in an empty block and gives nil, whereas the form
        // without arguments below gives an empty string.
        EXPECT_EQ(Take(host.CallMethod<String>(block, "StringValue", 0, 1)), std::nullopt) << c.what;
        EXPECT_EQ(Take(host.CallMethod<String>(block, "StringValue")), std::string()) << c.what;
        EXPECT_EQ(Take(host.Get<String>(block, "DebugDataView")), std::string()) << c.what;
        EXPECT_EQ(host.Get<int32_t>(block, "GetSize"), 0) << c.what;

        // From here on come the calls that write. None of them may store anything, neither in the
        // spoiled block nor, through CopyToMemBlock, from it into the other.
        host.CallSetter(block, "ColorValue", 0, uint32_t{1});
        host.CallSetter(block, "DoubValue", 0, 1.0);
        host.CallSetter(block, "BooleanValue", 0, true);
        host.CallSetter(block, "FourCharCode", 0, nullptr);
        String s = Own(host.NewString("XY"));
        host.CallMethod<void>(block, "SetStringValue", s, 0);
        host.CallMethod<void>(block, "SetToString", s);
        host.CallMethod<void>(block, "CopyInternal", 0, 1, 1);
        host.CallMethod<void>(block, "CopyToMemBlock", 0, 1, other, 0);
        host.CallMethod<void>(other, "CopyToMemBlock", 0, 1, block, 0);
        EXPECT_EQ(host.Bytes(other), kLetters) << c.what;
        // Reads through the saved pointer, since the block's own words no longer describe its
        // data.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), kLetters.size()), kLetters) << c.what;
    }
}

// --- A view of a host string made by "UseStringAsMemoryBlock" ---------------------

TEST_F(MemoryBlockExtension, OnAViewOfAStringSearchesAndWritesSeeAndChangeTheString) {
    // The string is owned before the view is made, so TearDown, going newest first, releases the
    // view while its string still exists.
    String text = Own(host.NewString(kHelloWorld));
    MemoryBlock view = ViewOf(text);
    // The rest of the test needs the view, so a nil one ends it here.
    ASSERT_NE(view, nullptr);
    // The same address shows that the view shares the string's bytes and holds no copy, which the
    // writes below depend on.
    EXPECT_EQ(host.CallMethod<int32_t>(view, "Address"),
              static_cast<int32_t>(reinterpret_cast<uintptr_t>(TextOf(text))));
    EXPECT_EQ(host.Get<int32_t>(view, "GetSize"), 11);
    EXPECT_EQ(host.CallMethod<int32_t>(view, "InBlock", 0, -1, Block("wor")), 6);
    EXPECT_EQ(host.CallMethod<int32_t>(view, "InRevByte", 0, -1, int32_t{'o'}), 7);
    EXPECT_TRUE(host.CallMethod<bool>(view, "MidEqualsB", 6, 5, Block("world")));

    // The writes that follow build on each other: W at 6, HELL at 0, then the five bytes at 6
    // copied over the start. After each one the string itself is read, not the view.
    host.CallMethod<void>(view, "SetStringValue", Own(host.NewString("W")), 6);
    EXPECT_EQ(host.Text(text), "hello World");
    host.CallSetter(view, "FourCharCode", 0, Own(host.NewString("HELL")));
    EXPECT_EQ(host.Text(text), "HELLo World");
    host.CallMethod<void>(view, "CopyInternal", 6, 5, 0);
    EXPECT_EQ(host.Text(text), "World World");
    // The string's own text written over itself through the view.
    host.CallMethod<void>(view, "SetToString", text);
    // Source and destination were the same bytes in that call, so the text has to come out
    // unchanged.
    EXPECT_EQ(host.Text(text), "World World");
    // Nothing may run past the string's end.
    host.CallMethod<void>(view, "SetStringValue", Own(host.NewString("!!")), 10);
    // Eight plus the four bytes of a Color is 12, one more than the string's 11; the two bytes at
    // offset 10 above would also end at 12. Both writes must be refused whole.
    host.CallSetter(view, "ColorValue", 8, uint32_t{0});
    EXPECT_EQ(host.Text(text), "World World");
    EXPECT_EQ(Take(host.CallMethod<String>(view, "StringValue", 6, 5)), std::string("World"));
}

}  // namespace
