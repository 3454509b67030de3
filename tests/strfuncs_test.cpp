// The global string, conversion and pointer functions, called as the host
// calls them: through their registered records, each test ending with the
// host balanced.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hostsim/host.h"

using hostsim::MemoryBlock;
using hostsim::Request;
using hostsim::String;

namespace {

// The order matters as well as the values: the Byte check in
// SearchesOverEveryRangeMatchTheReference pairs this array by index with a list of expected
// positions, so a value added or moved here needs the same change there.
const int32_t kExtremes[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};

// Fixture for the tests below. Each test gets its own Host with the plugin freshly loaded, so
// cache settings, injected failures and request counts do not carry over from one test to the
// next.
class StringFunctions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.Load(CHARSET_PLUGIN_PATH)) << host.LastError(); }

    // Gives back the references the test collected, then checks the balance. A returned object
    // that was not passed through Keep is still held at this point, so it counts against the test.
    void TearDown() override {
        // Newest first, so that a view goes before the string it views.
        for (auto object = owned.rbegin(); object != owned.rend(); ++object) host.Release(*object);
        EXPECT_TRUE(host.Balanced()) << host.Report();
    }

    // A test string, released at the end of the test; nullptr stands for nil.
    String Make(const char* text) { return text == nullptr ? nullptr : Keep(host.NewString(text)); }
    String MakeBytes(const std::string& bytes) { return Keep(host.NewString(bytes)); }

    // Takes over the reference on an object a call returned.
    template <typename T>
    T Keep(T object) {
        // Nil is passed through without being recorded. A call expected to give nil can therefore
        // still be wrapped in Keep: if it wrongly gives an object, the comparison fails but the
        // object is released all the same.
        if (object != nullptr) owned.push_back(object);
        return object;
    }

    hostsim::Host host;
    // One entry stands for one reference to release, in the order the references were obtained.
    // The element type is const void* so that strings and MemoryBlocks share one list and the
    // reverse walk in TearDown covers both.
    std::vector<const void*> owned;
};

// 1-based search over text written straight from the rules: positions
// Start .. Finish, Start <= 1 from the first byte, Finish <= 0 or past the end
// to the last; the lowest (forward) or highest (reverse) qualifying position.
int32_t ReferenceSearch(const std::string& text, int32_t start, int32_t finish, bool forward, size_t width,
                        const std::function<bool(size_t)>& qualifies) {
    // Number of places where a match of this width can begin: 6 bytes and width 2 give 5. The
    // sizes are made signed first, so a pattern longer than the text gives 0 or less and leaves at
    // the next line, where unsigned arithmetic would wrap to a huge count.
    int64_t positions = static_cast<int64_t>(text.size()) - static_cast<int64_t>(width) + 1;
    if (text.empty() || width == 0 || positions < 1) return 0;
    // 64 bits wide because the tests pass INT_MIN, and taking 1 from that would overflow a 32-bit
    // integer.
    int64_t first = static_cast<int64_t>(start) - 1;
    int64_t last = static_cast<int64_t>(finish) - 1;
    int64_t low = first > 0 ? first : 0;
    // Finish 0 makes last -1, which selects the last place a match can begin, as does a Finish
    // beyond it. With 9 bytes and width 2 there are 8 places, so Finish 9 gives last 8 and is cut
    // to index 7.
    int64_t high = (last < 0 || last >= positions) ? positions - 1 : last;
    // One counter serves both directions: forward it climbs from low, in reverse it descends from
    // high, and both stop after the same number of steps. When Start lies above Finish, as in 3
    // and 2 (low 2, high 1), the body never runs and the answer is 0.
    for (int64_t i = 0; low + i <= high; ++i) {
        int64_t at = forward ? low + i : high - i;
        if (qualifies(static_cast<size_t>(at))) return static_cast<int32_t>(at + 1);
    }
    return 0;
}

// One row of the search table. start and finish are passed as they stand, out-of-range values
// included, and expected is a 1-based position with 0 for not found.
struct SearchCase {
    const char* function;
    const char* container;  // nullptr: nil
    int32_t start;
    int32_t finish;
    const char* other;  // CharSet or Find; nullptr: nil
    int32_t expected;
};

// The set searches take Container first, the others take the range first.
int32_t CallSearch(hostsim::Host& host, const std::string& function, String container, int32_t start, int32_t finish,
                   String other) {
    // The argument order is chosen from the name alone, so a function whose name contains
    // "CharSet" must take Container first. A wrong choice would hand an integer over where a
    // string reference belongs.
    if (function.find("CharSet") != std::string::npos) {
        return host.Call<int32_t>(function, container, start, finish, other);
    }
    return host.Call<int32_t>(function, start, finish, container, other);
}

TEST_F(StringFunctions, SearchesFindTheEdgeCases) {
    // An empty or nil set gives 0 even for the Out searches, although no byte of "hello" is in
    // such a set. ReferenceSearch with a plain "not in set" test would answer 1 there, so these
    // rows hold a rule that the comparison with the reference does not cover.
    const SearchCase cases[] = {
        {"InCharSet", "hello", 1, 0, "lo", 3},
        {"InRevCharSet", "hello", 1, 0, "lo", 5},
        {"OutCharSet", "hello", 1, 0, "he", 3},
        {"OutRevCharSet", "hello", 1, 0, "he", 5},
        {"OutCharSet", "hello", 1, 0, "", 0},
        {"OutCharSet", "hello", 1, 0, nullptr, 0},
        {"OutRevCharSet", "hello", 1, 0, nullptr, 0},
        {"InCharSet", "hello", 1, 0, nullptr, 0},
        {"InCharSet", nullptr, 1, 0, "lo", 0},
        {"InRevCharSet", "", 1, 0, "lo", 0},
        {"OutCharSet", nullptr, 1, 0, "he", 0},
        {"OutRevCharSet", "", 1, 0, "he", 0},
        {"FastInStrB", "abcabc", 1, 0, "bc", 2},
        {"FastInRevStrB", "abcabc", 1, 0, "bc", 5},
        {"FastInStrB", "abcabc", 1, 0, "", 0},
        {"FastInStrB", "abcabc", 1, 0, nullptr, 0},
        {"FastInRevStrB", "abcabc", 1, 0, "", 0},
        {"FastInRevStrB", "abcabc", 1, 0, nullptr, 0},
        {"FastInStrB", nullptr, 1, 0, "bc", 0},
        {"FastInRevStrB", "", 1, 0, "bc", 0},
        // The range bounds where an occurrence begins; it may run past Finish.
        {"FastInStrB", "abcabc", 1, 2, "bc", 2},
        {"FastInStrB", "abcabc", 3, 4, "bc", 0},
        {"FastInStrB", "abcabc", 3, 5, "bc", 5},
        {"FastInRevStrB", "abcabc", 1, 4, "bc", 2},
        {"FastInStrB", "abc", 1, 0, "abcd", 0},
        // Start is always the low end, Finish the high end.
        {"InCharSet", "hello", 3, 2, "lo", 0},
        {"InRevCharSet", "hello", 1, 4, "lo", 4},
        {"InCharSet", "hello", 4, 0, "lo", 4},
        {"OutCharSet", "hello", -7, 99, "he", 3},
    };
    // The whole table runs with set caching off and then on, against the same expected values:
    // caching may not change an answer.
    for (bool caching : {false, true}) {
        host.Call<void>("CharSetCachingSet", caching);
        for (const SearchCase& c : cases) {
            // New strings may reuse the address of freed ones: start each case with an empty cache.
            host.Call<void>("CharSetClearCache");
            String container = Make(c.container);
            String other = Make(c.other);
            EXPECT_EQ(CallSearch(host, c.function, container, c.start, c.finish, other), c.expected)
                << c.function << "(" << (c.container ? c.container : "nil") << ", " << c.start << ", " << c.finish
                << ", " << (c.other ? c.other : "nil") << ") caching " << caching;
        }
    }
}

TEST_F(StringFunctions, ByteSearchesCompareTheLowEightBits) {
    struct ByteCase {
        const char* function;
        const char* container;
        int32_t start;
        int32_t finish;
        int32_t byte;
        int32_t expected;
    };
    // Byte is reduced to its low 8 bits: 321 is 256 + 65 and finds 'A' at 3 going forward and at 5
    // in reverse, while -1 and 255 both find the byte 0xff. A Start past the end (6 in "hello") or
    // above Finish (5 and 3) gives 0.
    const ByteCase cases[] = {
        {"InByte", "xxAxA", 1, 0, 321, 3},    {"InRevByte", "xxAxA", 1, 0, 321, 5}, {"InByte", "hello", 1, 0, 'l', 3},
        {"InRevByte", "hello", 1, 0, 'l', 4}, {"InByte", "hello", 4, 4, 'l', 4},    {"InByte", "hello", 5, 3, 'l', 0},
        {"InRevByte", "hello", 6, 0, 'l', 0}, {"InByte", "hello", 1, 0, 'z', 0},    {"InByte", nullptr, 1, 0, 'l', 0},
        {"InRevByte", "", 1, 0, 'l', 0},      {"InByte", "a\xff", 1, 0, -1, 2},     {"InByte", "a\xff", 1, 0, 255, 2},
        {"InByte", "ab", 1, 0, 256 + 'b', 2},
    };
    for (const ByteCase& c : cases) {
        String container = Make(c.container);
        EXPECT_EQ(host.Call<int32_t>(c.function, c.start, c.finish, container, c.byte), c.expected)
            << c.function << "(" << c.start << ", " << c.finish << ", " << (c.container ? c.container : "nil") << ", "
            << c.byte << ")";
    }
}

// Every search over a grid of ranges, the extremes of a 32-bit integer among
// them, against the reference.
TEST_F(StringFunctions, SearchesOverEveryRangeMatchTheReference) {
    const std::string text = "abcabcaab";
    std::vector<int32_t> bounds(std::begin(kExtremes), std::end(kExtremes));
    // Bounds around the end of the 9-byte text: 8 is the last place the two-byte find string can
    // begin, 9 is the last byte and 10 is past it. With the seven extremes that makes 12 bounds
    // and 144 pairs of Start and Finish.
    for (int32_t position : {2, 3, 8, 9, 10}) bounds.push_back(position);
    String container = MakeBytes(text);
    const std::string set = "ca";
    const std::string find = "ab";
    String setString = MakeBytes(set);
    String findString = MakeBytes(find);
    // The predicates take the 0-based index that ReferenceSearch passes, not the 1-based position
    // it returns. The index is already within the places where a match fits, so they need no
    // bounds check of their own.
    auto inSet = [&](size_t i) { return set.find(text[i]) != std::string::npos; };
    auto notInSet = [&](size_t i) { return set.find(text[i]) == std::string::npos; };
    auto atFind = [&](size_t i) { return text.compare(i, find.size(), find) == 0; };
    auto isB = [&](size_t i) { return text[i] == 'b'; };
    for (int32_t start : bounds) {
        for (int32_t finish : bounds) {
            SCOPED_TRACE("Start " + std::to_string(start) + ", Finish " + std::to_string(finish));
            EXPECT_EQ(host.Call<int32_t>("InCharSet", container, start, finish, setString),
                      ReferenceSearch(text, start, finish, true, 1, inSet));
            EXPECT_EQ(host.Call<int32_t>("InRevCharSet", container, start, finish, setString),
                      ReferenceSearch(text, start, finish, false, 1, inSet));
            EXPECT_EQ(host.Call<int32_t>("OutCharSet", container, start, finish, setString),
                      ReferenceSearch(text, start, finish, true, 1, notInSet));
            EXPECT_EQ(host.Call<int32_t>("OutRevCharSet", container, start, finish, setString),
                      ReferenceSearch(text, start, finish, false, 1, notInSet));
            EXPECT_EQ(host.Call<int32_t>("FastInStrB", start, finish, container, findString),
                      ReferenceSearch(text, start, finish, true, find.size(), atFind));
            EXPECT_EQ(host.Call<int32_t>("FastInRevStrB", start, finish, container, findString),
                      ReferenceSearch(text, start, finish, false, find.size(), atFind));
            EXPECT_EQ(host.Call<int32_t>("InByte", start, finish, container, int32_t{'b'}),
                      ReferenceSearch(text, start, finish, true, 1, isB));
            EXPECT_EQ(host.Call<int32_t>("InRevByte", start, finish, container, int32_t{'b'}),
                      ReferenceSearch(text, start, finish, false, 1, isB));
        }
    }
    // The Byte argument at the extremes: only its low 8 bits count.
    String bytes = MakeBytes(std::string("\x01\xff\x00\x7f", 4));
    // In the order of kExtremes. The string holds 01 ff 00 7f, so INT_MIN (low byte 00) is found
    // at 3 and INT_MAX (low byte ff) at 2, while INT_MAX - 1 (low byte fe) occurs nowhere and
    // gives 0.
    const int32_t expectedPosition[] = {3, 1, 2, 3, 1, 0, 2};  // low bytes 00 01 ff 00 01 fe ff
    for (size_t i = 0; i < sizeof kExtremes / sizeof kExtremes[0]; ++i) {
        EXPECT_EQ(host.Call<int32_t>("InByte", 1, 0, bytes, kExtremes[i]), expectedPosition[i])
            << "Byte " << kExtremes[i];
    }
}

TEST_F(StringFunctions, EmptyStringFillsOnlyForByteValues) {
    // What a new 3-byte string holds when nothing has been written to it. Comparing with this
    // pattern tells a skipped fill apart from a fill with zeros.
    const std::string unfilled(3, static_cast<char>(hostsim::kFreshBytePattern));
    struct EmptyCase {
        int32_t length;
        int32_t charVal;
        std::string expected;
    };
    // A charVal from 0 to 255 fills the string; 256 and -1 are not reduced to a byte but leave it
    // unfilled. A length of 0 or less still gives a string, empty and not nil, whatever charVal
    // is.
    const EmptyCase cases[] = {
        {3, 65, "AAA"},
        {3, 0, std::string(3, '\0')},
        {3, 255, "\xff\xff\xff"},
        {0, 65, ""},
        {-5, 65, ""},
        {INT_MIN, 65, ""},
        {-1, 0, ""},
        {3, 256, unfilled},
        {3, -1, unfilled},
        {3, INT_MIN, unfilled},
        {3, INT_MAX, unfilled},
        {1, 'x', "x"},
    };
    for (const EmptyCase& c : cases) {
        String made = Keep(host.Call<String>("EmptyString", c.length, c.charVal));
        ASSERT_NE(made, nullptr) << "EmptyString(" << c.length << ", " << c.charVal << ")";
        EXPECT_EQ(host.Text(made), c.expected) << "EmptyString(" << c.length << ", " << c.charVal << ")";
    }
    // Two empty strings are two new objects.
    String first = Keep(host.Call<String>("EmptyString", 0, 65));
    String second = Keep(host.Call<String>("EmptyString", 0, 65));
    // Both strings are still held here, so equal pointers could only mean one shared object. Had
    // the first been released before the second call, its address might have been used again and
    // the check would prove nothing.
    EXPECT_NE(first, second);
    // A length no host can make, and a host that makes nothing, give nil.
    EXPECT_EQ(Keep(host.Call<String>("EmptyString", INT_MAX, 65)), nullptr);
    host.FailNext(Request::BuildString);
    EXPECT_EQ(Keep(host.Call<String>("EmptyString", 3, 65)), nullptr);
}

TEST_F(StringFunctions, MidAscBAndByteOfStringReadOnlyInsideTheText) {
    String hello = Make("hello");
    String high = MakeBytes("\xfe");
    struct OffsetCase {
        String container;
        int32_t offset;
        int32_t midAscB;
        int32_t byteOfString;
    };
    // The same offset is read two ways: MidAscB counts from 1 and ByteOfString from 0, so offset 5
    // of "hello" is 'o' for the first and past the end for the second. Bytes come back unsigned,
    // 0xfe as 254 and not -2. The values next to INT_MIN and INT_MAX catch an offset adjustment
    // that overflows.
    const OffsetCase cases[] = {
        {hello, 1, 'h', 'e'},   {hello, 0, 0, 'h'},         {hello, 5, 'o', 0},     {hello, 4, 'l', 'o'},
        {hello, 6, 0, 0},       {hello, -1, 0, 0},          {hello, INT_MIN, 0, 0}, {hello, INT_MIN + 1, 0, 0},
        {hello, INT_MAX, 0, 0}, {hello, INT_MAX - 1, 0, 0}, {high, 1, 0xfe, 0},     {high, 0, 0, 0xfe},
        {nullptr, 1, 0, 0},     {nullptr, 0, 0, 0},         {Make(""), 1, 0, 0},    {Make(""), 0, 0, 0},
    };
    for (const OffsetCase& c : cases) {
        EXPECT_EQ(host.Call<int32_t>("MidAscB", c.container, c.offset), c.midAscB)
            << "MidAscB(" << host.Text(c.container) << ", " << c.offset << ")";
        EXPECT_EQ(host.Call<int32_t>("ByteOfString", c.container, c.offset), c.byteOfString)
            << "ByteOfString(" << host.Text(c.container) << ", " << c.offset << ")";
    }
}

// The address where a hostsim string's text begins: its storage word + 1.
int32_t HostTextAddress(String s) {
    // Reads the 32-bit word at byte 4 of the string object. The result holds for this object only
    // while that word is unchanged, so a test that overwrites it must ask for the address
    // beforehand.
    uint32_t storage;
    std::memcpy(&storage, reinterpret_cast<const uint8_t*>(s) + 4, sizeof storage);
    return static_cast<int32_t>(storage + 1);
}

TEST_F(StringFunctions, StringToPointerAndUseStringAsMemoryBlockViewTheText) {
    String hello = Make("hello");
    String empty = Make("");
    EXPECT_EQ(host.Call<int32_t>("StringToPointer", hello), HostTextAddress(hello));
    EXPECT_EQ(host.Call<int32_t>("StringToPointer", empty), HostTextAddress(empty));
    EXPECT_EQ(host.Call<int32_t>("StringToPointer", nullptr), 0);

    MemoryBlock view = Keep(host.Call<MemoryBlock>("UseStringAsMemoryBlock", hello));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(host.SizeWord(view), 5);
    EXPECT_EQ(host.Bytes(view), "hello");
    // Writing through the view must show up in the string itself, which proves that the view
    // shares the string's bytes and holds no copy.
    host.Data(view)[0] = 'j';
    EXPECT_EQ(host.Text(hello), "jello");

    // An empty string still gives a MemoryBlock, of size 0; only a nil string, or a refused
    // request, gives nil.
    MemoryBlock emptyView = Keep(host.Call<MemoryBlock>("UseStringAsMemoryBlock", empty));
    ASSERT_NE(emptyView, nullptr);
    EXPECT_EQ(host.SizeWord(emptyView), 0);
    EXPECT_EQ(Keep(host.Call<MemoryBlock>("UseStringAsMemoryBlock", nullptr)), nullptr);
    host.FailNext(Request::PtrToMemoryBlock);
    EXPECT_EQ(Keep(host.Call<MemoryBlock>("UseStringAsMemoryBlock", hello)), nullptr);
    // The first view is still alive here, yet the count is 1: a view takes no reference on its
    // string. The string must therefore outlive the view, which is why TearDown releases the
    // newest objects first.
    EXPECT_EQ(host.RefCount(hello), 1);
}

// A string object whose storage word is nil, or whose length word is
// negative, reads as empty in every function: nothing is read through it,
// and no address is made from a nil storage word. The words are changed in
// hostsim's own objects and put back before they are released.
TEST_F(StringFunctions, AStringWithoutStorageOrWithANegativeLengthReadsAsEmpty) {
    String noStorage = Make("hello");
    String negativeLength = Make("abc");
    // Each row names one 32-bit word of a string object: the storage word at offset 4 or the
    // length word at offset 12. The expected address is worked out while the table is built,
    // before a word is changed.
    const struct {
        String s;
        uint32_t offset;  // of the word changed
        uint32_t word;
        int32_t pointer;  // StringToPointer's answer
    } cases[] = {
        {noStorage, 4, 0, 0},
        {negativeLength, 12, static_cast<uint32_t>(-3), HostTextAddress(negativeLength)},
    };
    String l = Make("l");
    for (const auto& c : cases) {
        uint8_t* object = reinterpret_cast<uint8_t*>(c.s);
        uint32_t kept = 0;
        // The original word is saved before it is overwritten and goes back at the end of the
        // pass, so that the object is whole again when TearDown releases it.
        std::memcpy(&kept, object + c.offset, sizeof kept);
        std::memcpy(object + c.offset, &c.word, sizeof c.word);
        SCOPED_TRACE(c.offset == 4 ? "nil storage" : "negative length");
        EXPECT_TRUE(host.Call<bool>("StrIsNil", c.s));
        EXPECT_FALSE(host.Call<bool>("StrExists", c.s));
        // "hello" does contain 'l', so a 0 from this and the next two searches shows that the old
        // bytes were not looked at. For "abc" with its negative length, MidAscB and
        // StringToInteger would give a non-zero value if they read the text.
        EXPECT_EQ(host.Call<int32_t>("InByte", 1, 0, c.s, 'l'), 0);
        EXPECT_EQ(host.Call<int32_t>("FastInStrB", 1, 0, c.s, l), 0);
        EXPECT_EQ(host.Call<int32_t>("InCharSet", c.s, 1, 0, l), 0);
        EXPECT_EQ(host.Call<int32_t>("MidAscB", c.s, 1), 0);
        EXPECT_EQ(host.Call<int32_t>("StringToInteger", c.s), 0);
        EXPECT_EQ(host.Call<int32_t>("StringToPointer", c.s), c.pointer);
        // A damaged string counts as empty, not as nil: StrCopy gives a new empty string here,
        // whereas it gives nil for a nil reference.
        String copy = Keep(host.Call<String>("StrCopy", c.s));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(host.Text(copy), "");
        MemoryBlock view = Keep(host.Call<MemoryBlock>("UseStringAsMemoryBlock", c.s));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(host.SizeWord(view), 0);
        // The view begins at the address StringToPointer reports: 0 without storage, but the real
        // text address when only the length is negative.
        EXPECT_EQ(reinterpret_cast<int32_t>(host.Data(view)), c.pointer);
        std::memcpy(object + c.offset, &kept, sizeof kept);
    }
}

TEST_F(StringFunctions, IntegerToStringAndStringToIntegerUndoEachOther) {
    // The integer's four bytes are stored lowest first: 65 becomes 41 00 00 00 and -2 becomes fe
    // ff ff ff. The expected text needs its explicit length of 4, since a plain literal would end
    // at the first zero byte.
    String sixtyFive = Keep(host.Call<String>("IntegerToString", 65));
    EXPECT_EQ(host.Text(sixtyFive), std::string("A\0\0\0", 4));
    String negative = Keep(host.Call<String>("IntegerToString", -2));
    EXPECT_EQ(host.Text(negative), "\xfe\xff\xff\xff");
    for (int32_t value : {INT_MIN, INT_MIN + 1, -1, 0, 1, 65, 0x12345678, INT_MAX - 1, INT_MAX}) {
        String bytes = Keep(host.Call<String>("IntegerToString", value));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(host.Text(bytes).size(), 4u);
        EXPECT_EQ(host.Call<int32_t>("StringToInteger", bytes), value);
    }
    struct ReadCase {
        const char* text;
        size_t length;
        int32_t expected;
    };
    // The first byte is the lowest, so "ABCD" (41 42 43 44) reads as 0x44434241. Short input is
    // filled with zeros and not sign-extended: two ff bytes give 65535, and it takes four of them
    // to give -1.
    const ReadCase cases[] = {
        {"ABCD", 4, 0x44434241}, {"ABCDE", 5, 0x44434241},  // bytes after the fourth are ignored
        {"ABC", 3, 0x00434241},                             // missing high bytes are 0
        {"A", 1, 0x41},          {"\xff\xff", 2, 0xffff},  {"\xff\xff\xff\xff", 4, -1}, {"", 0, 0},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(host.Call<int32_t>("StringToInteger", MakeBytes(std::string(c.text, c.length))), c.expected)
            << "StringToInteger of " << c.length << " bytes";
    }
    EXPECT_EQ(host.Call<int32_t>("StringToInteger", nullptr), 0);
    host.FailNext(Request::BuildString);
    EXPECT_EQ(Keep(host.Call<String>("IntegerToString", 7)), nullptr);
}

TEST_F(StringFunctions, ColoursAndIntegersKeepTheirBits) {
    for (int32_t value : kExtremes) {
        EXPECT_EQ(host.Call<uint32_t>("IntegerToColor", value), static_cast<uint32_t>(value));
        EXPECT_EQ(host.Call<int32_t>("ColorToInteger", static_cast<uint32_t>(value)), value);
    }
    // Three different byte values, so that swapping the red and blue ends would show; the number
    // must come back unchanged.
    EXPECT_EQ(host.Call<int32_t>("ColorToInteger", uint32_t{0x00FF8040}), 0x00FF8040);
}

TEST_F(StringFunctions, StringObjectsEqualComparesReferencesOnly) {
    String abc = Make("abc");
    String otherAbc = Make("abc");
    String copy = Keep(host.Call<String>("StrCopy", abc));
    String empty = Make("");
    // Only identity counts: a copy and a separately made string with the same bytes are both
    // unequal to abc. Nil equals nil but not an empty string, although StrIsNil treats those two
    // alike.
    EXPECT_TRUE(host.Call<bool>("StringObjectsEqual", abc, abc));
    EXPECT_FALSE(host.Call<bool>("StringObjectsEqual", abc, copy));
    EXPECT_FALSE(host.Call<bool>("StringObjectsEqual", abc, otherAbc));
    EXPECT_TRUE(host.Call<bool>("StringObjectsEqual", nullptr, nullptr));
    EXPECT_FALSE(host.Call<bool>("StringObjectsEqual", nullptr, empty));
    EXPECT_FALSE(host.Call<bool>("StringObjectsEqual", empty, nullptr));
    EXPECT_TRUE(host.Call<bool>("StringObjectsEqual", empty, empty));
}

// Whether pattern equals the Length bytes of container from StartPos, from
// the rules: StartPos >= 1, the stretch inside the text, Length the
// pattern's length and at least 1.
bool ReferenceMidEquals(const std::string& container, int64_t startPos, int64_t length, const std::string& pattern) {
    if (startPos < 1 || length < 1 || length != static_cast<int64_t>(pattern.size())) return false;
    // The sum is done in 64 bits, since a start near INT_MAX plus a length of 6 would pass the
    // 32-bit limit. In "abcdef", StartPos 5 and Length 3 give 4 + 3 = 7, more than the 6 bytes
    // there are, so the answer is false.
    if (startPos - 1 + length > static_cast<int64_t>(container.size())) return false;
    return container.compare(static_cast<size_t>(startPos - 1), pattern.size(), pattern) == 0;
}

TEST_F(StringFunctions, MidEqualsBComparesAStretchInsideTheText) {
    struct MidCase {
        const char* container;
        int32_t startPos;
        int32_t length;
        const char* pattern;
        bool expected;
    };
    // Length must equal the pattern's own length: 2 with "bcd" is false even though "bc" is there.
    // A stretch of length 0 never matches, not even against an empty pattern.
    const MidCase cases[] = {
        {"abcdef", 2, 3, "bcd", true},    {"abcdef", 2, 2, "bcd", false}, {"abcdef", 5, 3, "efg", false},
        {"abcdef", 0, 3, "abc", false},   {"abcdef", 1, 3, "abc", true},  {"abcdef", 6, 1, "f", true},
        {"abcdef", 4, 3, "def", true},    {"abcdef", 4, 3, "deg", false}, {"abcdef", 2, 0, "", false},
        {"abcdef", 1, 6, "abcdef", true}, {nullptr, 1, 1, "a", false},    {"abc", 1, 1, nullptr, false},
        {"abc", 1, 0, nullptr, false},    {"", 1, 0, "", false},
    };
    for (const MidCase& c : cases) {
        EXPECT_EQ(host.Call<bool>("MidEqualsB", Make(c.container), c.startPos, c.length, Make(c.pattern)), c.expected)
            << "MidEqualsB(" << (c.container ? c.container : "nil") << ", " << c.startPos << ", " << c.length << ", "
            << (c.pattern ? c.pattern : "nil") << ")";
    }
    const std::string text = "abcdef";
    String container = MakeBytes(text);
    for (const std::string pattern : {"a", "ab", "f", "ef", "abcdef"}) {
        String patternString = MakeBytes(pattern);
        std::vector<int32_t> values(std::begin(kExtremes), std::end(kExtremes));
        // Positions and lengths at the end of the six-byte text: "ef" matches from 5, "f" from 6,
        // and 7 is the first start past the end. Each of the five patterns is tried with all 121
        // pairs of the 11 values.
        for (int32_t v : {2, 5, 6, 7}) values.push_back(v);
        for (int32_t startPos : values) {
            for (int32_t length : values) {
                EXPECT_EQ(host.Call<bool>("MidEqualsB", container, startPos, length, patternString),
                          ReferenceMidEquals(text, startPos, length, pattern))
                    << "StartPos " << startPos << ", Length " << length << ", pattern " << pattern;
            }
        }
    }
}

TEST_F(StringFunctions, StrEqualsBNeedsTheSameNonEmptyBytes) {
    struct EqualsCase {
        const char* container;
        const char* pattern;
        bool expected;
    };
    // Two empty strings, two nils, or one of each do not count as equal, so a false answer does
    // not mean that the contents differ.
    const EqualsCase cases[] = {
        {"abc", "abc", true}, {"abc", "abd", false},   {"abc", "ab", false}, {"ab", "abc", false},
        {"", "", false},      {nullptr, "", false},    {"", nullptr, false}, {nullptr, nullptr, false},
        {"a", "a", true},     {"abc", nullptr, false},
    };
    for (const EqualsCase& c : cases) {
        EXPECT_EQ(host.Call<bool>("StrEqualsB", Make(c.container), Make(c.pattern)), c.expected)
            << "StrEqualsB(" << (c.container ? c.container : "nil") << ", " << (c.pattern ? c.pattern : "nil") << ")";
    }
    String same = Make("xyz");
    EXPECT_TRUE(host.Call<bool>("StrEqualsB", same, same));
}

TEST_F(StringFunctions, StrCopyMakesANewStringWithTheSameBytes) {
    // Four bytes with a zero in the middle, given with an explicit length. A copy that stopped at
    // the zero would hold only "a".
    const std::string binary("a\0b\xff", 4);
    for (const std::string& text : {std::string("abc"), std::string(""), binary}) {
        String original = MakeBytes(text);
        String copy = Keep(host.Call<String>("StrCopy", original));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, original);
        EXPECT_EQ(host.Text(copy), text);
        // The copy is still alive here, so a count of 1 shows that it keeps no reference to the
        // string it was made from.
        EXPECT_EQ(host.RefCount(original), 1);
    }
    EXPECT_EQ(Keep(host.Call<String>("StrCopy", nullptr)), nullptr);
    host.FailNext(Request::BuildString);
    EXPECT_EQ(Keep(host.Call<String>("StrCopy", Make("abc"))), nullptr);
}

TEST_F(StringFunctions, StrIsNilAndStrExistsAreEachOthersNegation) {
    struct PresenceCase {
        const char* text;
        bool isNil;
    };
    // StrIsNil is true for an empty string as well as for a nil reference, so it cannot be used to
    // tell the two apart.
    const PresenceCase cases[] = {{nullptr, true}, {"", true}, {"a", false}, {"hello", false}};
    for (const PresenceCase& c : cases) {
        String s = Make(c.text);
        EXPECT_EQ(host.Call<bool>("StrIsNil", s), c.isNil) << (c.text ? c.text : "nil");
        EXPECT_EQ(host.Call<bool>("StrExists", s), !c.isNil) << (c.text ? c.text : "nil");
    }
    // Presence depends on the length and not on the content: one zero byte is a string of length 1
    // and so exists.
    String zero = MakeBytes(std::string(1, '\0'));
    EXPECT_FALSE(host.Call<bool>("StrIsNil", zero));
    EXPECT_TRUE(host.Call<bool>("StrExists", zero));
}

// The pointer functions take addresses as 32-bit integers. The tests read and write through the
// result, so this works only where a pointer fits in 32 bits.
int32_t AddressOf(const void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }

TEST_F(StringFunctions, PointerFunctionsReadAndWriteAtTheAddress) {
    // Unaligned addresses inside a buffer of our own.
    alignas(8) uint8_t buffer[32] = {};
    // The buffer is aligned to 8, so these offsets give one aligned address and three misaligned
    // ones. The widest access, 8 bytes at offset 7, ends at byte 15, well inside the 32.
    for (int32_t offset : {0, 1, 3, 7}) {
        uint8_t* at = buffer + offset;
        for (int32_t value : kExtremes) {
            host.Call<void>("SetLongAtPtr", value, AddressOf(at));
            int32_t stored;
            std::memcpy(&stored, at, sizeof stored);
            EXPECT_EQ(stored, value);
            EXPECT_EQ(host.Call<int32_t>("GetLongAtPtr", AddressOf(at)), value);

            host.Call<void>("SetByteAtPtr", value, AddressOf(at));
            // SetByteAtPtr keeps the low 8 bits of the value, and GetByteAtPtr gives them back as
            // 0 to 255: -1 is stored as ff and read as 255.
            EXPECT_EQ(at[0], static_cast<uint8_t>(value));
            EXPECT_EQ(host.Call<int32_t>("GetByteAtPtr", AddressOf(at)), static_cast<uint8_t>(value));
        }
        host.Call<void>("SetByteAtPtr", 257, AddressOf(at));
        EXPECT_EQ(at[0], 1);
        at[1] = 0xff;
        EXPECT_EQ(host.Call<int32_t>("GetByteAtPtr", AddressOf(at + 1)), 255);

        for (float value : {0.0f, -0.0f, 1.5f, -3.25e-20f, 3.4e38f, INFINITY}) {
            host.Call<void>("SetFloatAtPtr", value, AddressOf(at));
            // Compared as bytes because == would take -0.0 for 0.0 and miss a lost sign bit.
            EXPECT_EQ(std::memcmp(at, &value, sizeof value), 0) << value;
            float read = host.Call<float>("GetFloatAtPtr", AddressOf(at));
            EXPECT_EQ(std::memcmp(&read, &value, sizeof value), 0) << value;
        }
        for (double value : {0.0, -0.0, 1.0 / 3.0, -2.5e300, 4.9e-324, -HUGE_VAL}) {
            host.Call<void>("SetDoubleAtPtr", value, AddressOf(at));
            EXPECT_EQ(std::memcmp(at, &value, sizeof value), 0) << value;
            double read = host.Call<double>("GetDoubleAtPtr", AddressOf(at));
            EXPECT_EQ(std::memcmp(&read, &value, sizeof value), 0) << value;
        }
    }
    // A NaN's payload is stored bit for bit.
    uint32_t nanBits = 0x7fc12345;
    // The NaN is built and checked through its bits, since a NaN compares unequal even to itself.
    float nan;
    std::memcpy(&nan, &nanBits, sizeof nan);
    host.Call<void>("SetFloatAtPtr", nan, AddressOf(buffer + 1));
    EXPECT_EQ(std::memcmp(buffer + 1, &nanBits, sizeof nanBits), 0);
    // Only the bytes of the stated width change.
    std::memset(buffer, 0x11, sizeof buffer);
    host.Call<void>("SetLongAtPtr", 0, AddressOf(buffer + 4));
    host.Call<void>("SetDoubleAtPtr", 0.0, AddressOf(buffer + 16));
    host.Call<void>("SetByteAtPtr", 0, AddressOf(buffer + 26));
    for (int i = 0; i < 32; ++i) {
        // Writing zeros over a buffer full of 0x11 marks exactly the bytes touched: 4 to 7 for the
        // long, 16 to 23 for the double and 26 for the single byte. A write that is too wide or
        // too narrow fails at the byte it reached or missed.
        bool written = (i >= 4 && i < 8) || (i >= 16 && i < 24) || i == 26;
        EXPECT_EQ(buffer[i], written ? 0 : 0x11) << "byte " << i;
    }
    // A string's own bytes, through the address StringToPointer gives.
    String s = Make("wxyz");
    int32_t address = host.Call<int32_t>("StringToPointer", s);
    // 'w' to 'z' are 77 to 7a, and the first byte is the lowest, hence 0x7a797877. The byte write
    // that follows changes the string object in place, so the same reference then reads "Wxyz".
    EXPECT_EQ(host.Call<int32_t>("GetLongAtPtr", address), 0x7a797877);
    host.Call<void>("SetByteAtPtr", int32_t{'W'}, address);
    EXPECT_EQ(host.Text(s), "Wxyz");
}

// Fetched as uint8_t and not as bool, so the result byte itself is compared with 0.
TEST_F(StringFunctions, VelmarIsDebugIsFalse) { EXPECT_EQ(host.Call<uint8_t>("VelmarIsDebug"), 0); }

}  // namespace
