// The FastString class, called as the host calls it: through its registered
// records only, with the instance data at the default non-zero offset and at
// 0, each test ending with the host balanced.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "faststring/internals.h"
#include "hostsim/host.h"
#include "tests/support/faststring_model.h"
#include "tests/support/faststring_model_steps.h"

// Exercises the FastString class against hostsim, a simulated host that loads the plugin, makes
// strings, blocks and instances, counts references and requests, and can be told to refuse a
// request. FastStringTest gives each test its own host, collects references through Keep, releases
// them newest first in TearDown and then asks the host whether everything balances. Most tests
// walk a table of cases through the registered methods and properties, and look at the eight
// instance words directly where an address, a capacity or a lock matters. FastStringInternals
// instead registers the code linked into the test, through this entry point, and calls its
// functions without a method record. FastStringModelTest ends the file with long random sequences
// compared with a plain model after each step.
PLUGIN_EXPORT void VESKPluginMain(HostResolver resolver);

using hostsim::MemoryBlock;
using hostsim::Object;
using hostsim::Request;
using hostsim::String;

namespace {

// Paired with the positions in kOutside as the second argument. The list holds 0 and 1 as well as
// the ends of the range, so a bad position is tried with harmless lengths too and has to be
// refused on its own account.
const int32_t kExtremes[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};

// The instance data as eight words, in the order the class keeps them.
struct Fields {
    // Three signed words followed by five address words make 32 bytes, the data size the class
    // registers. FieldsOf copies the instance data over this struct in one piece, so a change to
    // the order or width of the words in the class has to be made here too.
    int32_t length, size, increment;
    // Addresses are kept as 32-bit words, which matches pointers in a 32-bit build. A block and
    // its data pointer are separate words, so ExpectConsistent can check one against the other.
    // sourceString is the string locked on behalf of a view, which is not the same object as
    // sourceBlock.
    uint32_t resultBlock, resultData, sourceBlock, sourceData, sourceString;
};

// The parameter is the offset of the instance data inside an object. GoogleTest builds a new
// fixture for each test, so the host, its counters and its injected faults start afresh and
// nothing carries over from one test to the next.
class FastStringTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        // This has to come before Load: the class is registered while the plugin loads, and the
        // registered record is expected to carry this offset. A failed load ends SetUp at once,
        // with the host's own message.
        host.SetDataOffset(GetParam());
        ASSERT_TRUE(host.Load(CHARSET_PLUGIN_PATH)) << host.LastError();
    }

    // Releases what Keep collected and then checks the balance. A test that releases an object by
    // hand must therefore not pass it to Keep as well, or its reference would be given back twice.
    void TearDown() override {
        // Newest first, so that a view goes before the string it views.
        for (auto object = owned.rbegin(); object != owned.rend(); ++object) host.Release(*object);
        // Runs after the releases, so whatever is still counted here is a reference that the class
        // or the test has lost or given back too often. This is how leaks are noticed in tests
        // that make no statement about reference counts.
        EXPECT_TRUE(host.Balanced()) << host.Report();
    }

    // Takes over the reference on an object made for the test or returned by
    // a call; released at the end of the test.
    template <typename T>
    T Keep(T object) {
        // A nil result is passed through without being recorded, so a test can wrap a call in Keep
        // even where nil is the expected answer.
        if (object != nullptr) owned.push_back(object);
        return object;
    }

    // The test's reference lasts until TearDown, so a string or block made this way has a count of
    // 1 plus whatever the instance holds. The expected counts of 2 after binding, and 1 after
    // unbinding, rest on this.
    String Str(const std::string& bytes) { return Keep(host.NewString(bytes)); }
    MemoryBlock Block(const std::string& bytes) { return Keep(host.NewMemoryBlockWith(bytes)); }

    // A FastString as a host program's New makes it, holding content.
    Object Make(const std::string& content = "") {
        // Empty content goes through the constructor without arguments and other content through
        // the one taking a string. Either way the buffer starts as 256 bytes, so up to 256 bytes
        // of content leave Size at 256, and exactly 256 give a full buffer on which any append has
        // to grow.
        if (content.empty()) return Keep(host.New("FastString"));
        return Keep(host.New("FastString", Str(content)));
    }

    // GetString returns a new reference, which is given back here rather than kept, so the helper
    // can be called after each step of a loop without piling up strings. It also demands a string
    // in every case: empty content has to read as an empty string, not as nil.
    std::string Content(Object fs) {
        String s = host.CallMethod<String>(fs, "GetString");
        EXPECT_NE(s, nullptr);
        std::string text = host.Text(s);
        host.Release(s);
        return text;
    }

    int32_t Length(Object fs) { return host.Get<int32_t>(fs, "Length"); }
    int32_t Size(Object fs) { return host.Get<int32_t>(fs, "Size"); }
    int32_t Increment(Object fs) { return host.Get<int32_t>(fs, "Increment"); }
    int32_t FreeSize(Object fs) { return host.Get<int32_t>(fs, "FreeSize"); }

    // Copies the words out of the instance, so the result is a picture of one moment and does not
    // follow later calls. InstanceData finds the place for whichever data offset the test runs
    // with.
    Fields FieldsOf(Object fs) {
        Fields fields;
        std::memcpy(&fields, host.InstanceData(fs), sizeof fields);
        return fields;
    }

    // Every byte of the capacity, read through the instance's own pointer.
    std::string Capacity(Object fs) {
        Fields fields = FieldsOf(fs);
        // An instance whose first block was refused has no data address and size 0. Returning
        // early keeps a null pointer away from the string constructor.
        if (fields.resultData == 0) return std::string();
        return std::string(reinterpret_cast<const char*>(fields.resultData), static_cast<size_t>(fields.size));
    }

    // What a failed call must leave untouched: the fields and the capacity.
    std::string Snapshot(Object fs) {
        // The field words include the block addresses, so the comparison notices not just changed
        // bytes but also a block that was exchanged for another with equal bytes. The spare
        // capacity behind the content is included, so a write past the length shows up as well.
        Fields fields = FieldsOf(fs);
        return std::string(reinterpret_cast<const char*>(&fields), sizeof fields) + Capacity(fs);
    }

    // Fields and accessors agree: the data pointers are the blocks' own.
    void ExpectConsistent(Object fs) {
        // The invariants every operation has to leave behind: 0 <= length <= size, an increment of
        // at least 1, and both data words equal to what the host reports for their blocks. With no
        // block, the data word has to be 0.
        Fields fields = FieldsOf(fs);
        EXPECT_LE(0, fields.length);
        EXPECT_LE(fields.length, fields.size);
        EXPECT_GE(fields.increment, 1);
        MemoryBlock result = reinterpret_cast<MemoryBlock>(fields.resultBlock);
        MemoryBlock source = reinterpret_cast<MemoryBlock>(fields.sourceBlock);
        EXPECT_EQ(fields.resultData, reinterpret_cast<uint32_t>(host.Data(result)));
        // Size can be compared with a block's size word just where there is a block. An instance
        // that never got one is allowed to stand with size 0.
        if (result != nullptr) {
            EXPECT_EQ(fields.size, host.SizeWord(result));
        }
        EXPECT_EQ(fields.sourceData, reinterpret_cast<uint32_t>(host.Data(source)));
    }

    hostsim::Host host;
    std::vector<const void*> owned;
};

// Two offsets catch opposite mistakes: code that forgets to add the offset still works at 0 but
// not at 24, and code with 24 built in works there but not at 0.
INSTANTIATE_TEST_SUITE_P(DataOffsets, FastStringTest, ::testing::Values(24, 0),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "Offset" + std::to_string(info.param);
                         });

// Takes ints so that values above 127 and zeros can be listed directly, and the cast keeps the low
// 8 bits. Bytes are pushed one at a time, so an embedded zero does not end the string: Bytes({1,
// 0, 0, 0}) has length 4.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) bytes.push_back(static_cast<char>(value));
    return bytes;
}

// --- Registration ------------------------------------------------------------

const char* const kMethodDeclarations[] = {
    "FastString(s as string)",
    "FastString()",
    "GetString() as String",
    "GetSectString(StartPos as integer, Length as Integer) as String",
    "GetFastString(StartPos as integer, Length as Integer) as FastString",
    "GetByte(Offset as integer) as integer",
    "GetInteger(Offset as integer) as integer",
    "GetShort(Offset as integer) as integer",
    "GetColor(Offset as integer) as color",
    "GetSingle(Offset as integer) as single",
    "GetDouble(Offset as integer) as double",
    "AppendString(s as String)",
    "AppendSectString(s as String, StartPos as integer, Length as integer)",
    "AppendFastString(fs as FastString)",
    "AppendSectFastString(fs as FastString, StartPos as integer, Length as integer)",
    "AppendByte(byte as Integer)",
    "AppendHexNum4(Num as Integer)",
    "AppendHexByte(byte as Integer)",
    "AppendShort(i as Integer)",
    "AppendInteger(i as Integer)",
    "AppendColor(c as color)",
    "AppendSingle(s as single)",
    "AppendDouble(d as double)",
    "AppendMemoryBlock(mb as MemoryBlock)",
    "AppendSectMemoryBlock(mb as MemoryBlock, StartPos as integer, Length as integer)",
    "AppendSectSource(StartPos as integer, Length as integer)",
    "UseStringAsSource(s as String)",
    "CopyOfResult() as MemoryBlock",
    "Compact()",
    "EnsureMinSize(MinSize as Integer)",
    "Delete(StartPos as integer, Length as integer)",
    "InsertString(s as string, DestPos as integer)",
    "InsertSectString(s as string, DestPos as integer, srStart as integer, srLen as integer)",
    "ReplaceString(s as string, DestPos as integer)",
    "ReplaceSectString(s as string, DestPos as integer, srStart as integer, SrLen as integer)",
    "OutCharSet(Start as Integer, Finish as Integer, CharSet as string) as Integer",
    "OutRevCharSet(Start as Integer, Finish as Integer, CharSet as string) as Integer",
    "InCharSet(Start as Integer, Finish as Integer, CharSet as String) as Integer",
    "InRevCharSet(Start as Integer, Finish as Integer, CharSet as String) as Integer",
    "InStrB(Start as Integer, Finish as Integer, Search as String) as Integer",
    "InRevStrB(Start as Integer, Finish as Integer, Search as String) as Integer",
    "InByte(Start as Integer, Finish as Integer, Byte as Integer) as Integer",
    "InRevByte(Start as Integer, Finish as Integer, Byte as Integer) as Integer",
    "MidEqualsB(StartPos as integer, Length as integer, pattern as string) as boolean",
};

// Compares the tables row by row with kMethodDeclarations, so a method added, removed or moved in
// the class has to be changed at the same place in that list. The counts are asserted first, which
// keeps the loops below from reading past either table.
TEST_P(FastStringTest, RegistersTheClassRecordWithItsTablesInOrder) {
    // SetUp has done nothing but load the plugin, so the last event is the final thing the plugin
    // did while loading: registering this class.
    EXPECT_EQ(host.Events().back().entry, "PluginRegisterClass");
    EXPECT_EQ(host.Events().back().detail, "FastString");
    const hostsim::RegisteredClass* registered = host.FindClass("FastString");
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->dataSize, 32);
    EXPECT_EQ(registered->dataOffset, GetParam());
    EXPECT_NE(registered->constructor, nullptr);
    EXPECT_NE(registered->destructor, nullptr);
    ASSERT_EQ(registered->methods.size(), sizeof kMethodDeclarations / sizeof kMethodDeclarations[0]);
    for (size_t i = 0; i < registered->methods.size(); ++i) {
        EXPECT_EQ(registered->methods[i].declarationText, kMethodDeclarations[i]) << "row " << i + 1;
        EXPECT_NE(registered->methods[i].function, nullptr) << "row " << i + 1;
        EXPECT_EQ(registered->methods[i].setter, nullptr) << "row " << i + 1;
    }
    // A colour travels as a 32-bit integer: one routine serves both rows.
    EXPECT_EQ(registered->methods[19].function, registered->methods[20].function);
    const char* const names[] = {"Length", "Size", "Increment", "FreeSize", "Result", "Source"};
    const char* const types[] = {"Integer", "Integer", "Integer", "Integer", "MemoryBlock", "MemoryBlock"};
    ASSERT_EQ(registered->properties.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(registered->properties[i].name, names[i]);
        EXPECT_EQ(registered->properties[i].type, types[i]);
        EXPECT_NE(registered->properties[i].getter, nullptr);
        EXPECT_NE(registered->properties[i].setter, nullptr);
    }
}

// --- Construction, destruction, growth -------------------------------------------

TEST_P(FastStringTest, ANewInstanceHasItsFirstBlockAndNoSource) {
    // NewInstance and Make are two routes to an object, and both have to end in the same state:
    // 256 bytes of capacity, no content, an increment of 1024 and no source.
    for (Object fs : {Keep(host.NewInstance("FastString")), Make()}) {
        EXPECT_EQ(Length(fs), 0);
        EXPECT_EQ(Size(fs), 256);
        EXPECT_EQ(Increment(fs), 1024);
        EXPECT_EQ(FreeSize(fs), 256);
        // The getter hands the caller a reference of its own, so the result goes to Keep. Without
        // that the block would outlive the instance and the balance check in TearDown would fail.
        MemoryBlock result = Keep(host.Get<MemoryBlock>(fs, "Result"));
        EXPECT_EQ(host.SizeWord(result), 256);
        EXPECT_EQ(host.Get<MemoryBlock>(fs, "Source"), nullptr);
        ExpectConsistent(fs);
    }
    Object fromString = Make("abc");
    EXPECT_EQ(Content(fromString), "abc");
    EXPECT_EQ(Size(fromString), 256);
    Object fromNil = Keep(host.New("FastString", nullptr));
    EXPECT_EQ(Length(fromNil), 0);
}

TEST_P(FastStringTest, TheCapacityIsTheBlocksOwnSizeWord) {
    // Makes the host deliver blocks 8 bytes larger than asked for. An instance that remembered the
    // size it requested would report 256 here, while one that reads the block reports 264 and can
    // use the extra bytes.
    host.SetMemoryBlockSlack(8);
    Object fs = Make();
    EXPECT_EQ(Size(fs), 256 + 8);
    host.CallMethod<void>(fs, "AppendString", Str(std::string(300, 'x')));
    // 264 bytes are too few for 300, so a block of 0 + 1024 + 300 = 1324 bytes is requested, and
    // the host again adds 8, giving 1332.
    EXPECT_EQ(Size(fs), 0 + 1024 + 300 + 8);
    ExpectConsistent(fs);
}

// When the free bytes do not suffice, the new size is length + increment + needed bytes, counted
// from the length and not from the old size. With 200 bytes of content and 100 appended, 56 are
// free, so the buffer grows to 200 + 1024 + 100 = 1324. Appending 56 fits exactly and leaves the
// block alone.
TEST_P(FastStringTest, GrowsAdditivelyFromTheLength) {
    struct Case {
        int32_t startLength;
        int32_t appended;
        int32_t size;
    } cases[] = {
        {0, 300, 0 + 1024 + 300},  // 256 free are too few for 300
        {200, 100, 200 + 1024 + 100},
        {200, 56, 256},  // exactly fits: no growth
        {0, 256, 256},
        {0, 257, 1024 + 257},
    };
    for (const Case& c : cases) {
        Object fs = Make(std::string(static_cast<size_t>(c.startLength), 'a'));
        // Counted after Make, so the blocks needed to build the instance do not enter the
        // difference. Each growth is then expected to cost exactly one request, and a fitting
        // append none.
        int requestsBefore = host.RequestCount(Request::NewMemoryBlock);
        host.CallMethod<void>(fs, "AppendString", Str(std::string(static_cast<size_t>(c.appended), 'b')));
        EXPECT_EQ(Length(fs), c.startLength + c.appended);
        EXPECT_EQ(Size(fs), c.size) << c.startLength << " + " << c.appended;
        EXPECT_EQ(host.RequestCount(Request::NewMemoryBlock) - requestsBefore, c.size == 256 ? 0 : 1);
        EXPECT_EQ(Content(fs), std::string(static_cast<size_t>(c.startLength), 'a') +
                                   std::string(static_cast<size_t>(c.appended), 'b'));
    }
}

// Length moves the end of the content without clearing what lies behind it. With length 2 there
// are 254 bytes free, so asking for 300 forces a growth to 1326. Had the growth copied just the 2
// content bytes, raising the length to 6 afterwards would not bring "cdef" back.
TEST_P(FastStringTest, AGrowthCarriesTheWholeOldCapacityOver) {
    Object fs = Make("abcdef");
    host.Set(fs, "Length", 2);
    host.Set(fs, "FreeSize", 300);
    ASSERT_EQ(Size(fs), 2 + 1024 + 300);
    // The bytes behind the content came along and are content again.
    host.Set(fs, "Length", 6);
    EXPECT_EQ(Content(fs), "abcdef");
    // At length 6 the buffer of 1326 has 1320 bytes free, so these 2000 bytes cause a second
    // growth. Lowering the length to 3 and raising it to 2006 then shows the old bytes again
    // without another copy.
    host.CallMethod<void>(fs, "AppendString", Str(std::string(2000, 'z')));
    host.Set(fs, "Length", 3);
    host.Set(fs, "Length", 2006);
    EXPECT_EQ(Content(fs), "abcdef" + std::string(2000, 'z'));
}

TEST_P(FastStringTest, WithoutAFirstBlockTheFirstAppendGrows) {
    // Refuses the block an instance asks for when it is made. The instance is still created, with
    // size 0 and no result block, and has to work from there. The fault is cleared before the
    // append so that the append can get its memory.
    host.FailNext(Request::NewMemoryBlock, 1);
    Object fs = Keep(host.NewInstance("FastString"));
    host.ClearFaults();
    EXPECT_EQ(Size(fs), 0);
    EXPECT_EQ(host.Get<MemoryBlock>(fs, "Result"), nullptr);
    EXPECT_EQ(Content(fs), "");
    host.CallMethod<void>(fs, "AppendByte", 65);
    // With size 0 even one byte does not fit, so the usual growth rule applies from nothing: 0 +
    // 1024 + 1 = 1025 bytes.
    EXPECT_EQ(Size(fs), 0 + 1024 + 1);
    EXPECT_EQ(Content(fs), "A");
    ExpectConsistent(fs);
}

// Each setter has its own rule. Increment is raised to at least 1. Size sets the exact capacity,
// at least 1, and cuts the content to it, so Size = 0 on "abcdef" leaves one byte. Length is
// raised to at least 0 and grows the buffer to exactly the length asked for. FreeSize uses the
// additive growth rule: 250 bytes are free, so 251 gives 6 + 1024 + 251 = 1281, while a sum beyond
// the integer range changes nothing.
TEST_P(FastStringTest, PropertySettersFollowTheirRules) {
    struct Case {
        const char* property;
        int32_t value;
        int32_t length, size, increment;  // expected afterwards, on "abcdef"
    } cases[] = {
        {"Increment", 0, 6, 256, 1},
        {"Increment", -5, 6, 256, 1},
        {"Increment", 1, 6, 256, 1},
        {"Increment", 2, 6, 256, 2},
        {"Increment", INT_MAX, 6, 256, INT_MAX},
        {"Size", 0, 1, 1, 1024},
        {"Size", -3, 1, 1, 1024},
        {"Size", INT_MIN, 1, 1, 1024},
        {"Size", 4, 4, 4, 1024},  // below the length: content cut
        {"Size", 6, 6, 6, 1024},
        {"Size", 300, 6, 300, 1024},  // exactly, no increment added
        {"Length", -1, 0, 256, 1024},
        {"Length", INT_MIN, 0, 256, 1024},
        {"Length", 3, 3, 256, 1024},
        {"Length", 256, 256, 256, 1024},
        {"Length", 600, 600, 600, 1024},
        {"FreeSize", 100, 6, 256, 1024},  // 250 free already
        {"FreeSize", 250, 6, 256, 1024},
        {"FreeSize", 251, 6, 6 + 1024 + 251, 1024},
        {"FreeSize", 0, 6, 256, 1024},
        {"FreeSize", INT_MIN, 6, 256, 1024},
        {"FreeSize", INT_MAX, 6, 256, 1024},  // the sum does not fit: nothing asked
    };
    for (const Case& c : cases) {
        Object fs = Make("abcdef");
        host.Set(fs, c.property, c.value);
        EXPECT_EQ(Length(fs), c.length) << c.property << " = " << c.value;
        EXPECT_EQ(Size(fs), c.size) << c.property << " = " << c.value;
        EXPECT_EQ(Increment(fs), c.increment) << c.property << " = " << c.value;
        EXPECT_EQ(FreeSize(fs), c.size - c.length);
        // Both sides are cut to at most six bytes. A length of 256 or 600 takes in bytes nobody
        // has written, about which this test claims nothing, while a length of 3 has to leave
        // "abc".
        EXPECT_EQ(Content(fs).substr(0, 6), std::string("abcdef").substr(0, static_cast<size_t>(c.length)));
        ExpectConsistent(fs);
    }
}

// Each call here is one that could reallocate but has no need to, and the request counter shows
// that none does. The Length steps go up to the full capacity and back, which moves the end of the
// content within the same block.
TEST_P(FastStringTest, ResizingToTheSameSizeAsksForNothing) {
    Object fs = Make("abcdef");
    int before = host.RequestCount(Request::NewMemoryBlock);
    host.Set(fs, "Size", 256);
    host.CallMethod<void>(fs, "EnsureMinSize", 256);
    host.CallMethod<void>(fs, "EnsureMinSize", 100);
    host.CallMethod<void>(fs, "EnsureMinSize", INT_MIN);
    host.Set(fs, "FreeSize", 250);
    host.Set(fs, "Length", 256);
    host.Set(fs, "Length", 6);
    // Sets up an overflow. 250 bytes are free, so the 251 appended next are one too many, and the
    // growth would need 6 + INT_MAX + 251 bytes. That sum exceeds the integer range, so the append
    // is dropped whole, without a request and without a partial write.
    host.Set(fs, "Increment", INT_MAX);
    host.CallMethod<void>(fs, "AppendString", Str(std::string(251, 'x')));  // the growth sum does not fit
    EXPECT_EQ(host.RequestCount(Request::NewMemoryBlock), before);
    EXPECT_EQ(Content(fs), "abcdef");
    EXPECT_EQ(Size(fs), 256);
}

TEST_P(FastStringTest, LengthRaisedPastTheCapacityKeepsTheOldBytes) {
    Object fs = Make("abcdef");
    host.Set(fs, "Length", 600);
    EXPECT_EQ(Size(fs), 600);
    // The bytes from position 7 to 600 were never written, so their values are taken as found
    // instead of being expected to be zero. What matters is that moving the length down to 2 and
    // up again changes none of them.
    std::string before = Capacity(fs);
    EXPECT_EQ(before.substr(0, 6), "abcdef");
    host.Set(fs, "Length", 2);
    host.Set(fs, "Length", 600);
    EXPECT_EQ(Capacity(fs), before);
}

// Compact shrinks the capacity to the length but not below one byte, so an empty buffer ends with
// size 1. EnsureMinSize grows to exactly the size asked for, without the increment, and never
// shrinks: after 900, a call with 10 leaves 900.
TEST_P(FastStringTest, CompactAndEnsureMinSize) {
    Object empty = Make();
    host.CallMethod<void>(empty, "Compact");
    EXPECT_EQ(Size(empty), 1);
    EXPECT_EQ(Length(empty), 0);
    Object full = Make("abc");
    host.CallMethod<void>(full, "Compact");
    EXPECT_EQ(Size(full), 3);
    EXPECT_EQ(Content(full), "abc");
    int before = host.RequestCount(Request::NewMemoryBlock);
    host.CallMethod<void>(full, "Compact");  // no spare room: nothing to do
    EXPECT_EQ(host.RequestCount(Request::NewMemoryBlock), before);

    Object fs = Make("abcdef");
    host.CallMethod<void>(fs, "EnsureMinSize", 100);
    EXPECT_EQ(Size(fs), 256);
    host.CallMethod<void>(fs, "EnsureMinSize", 900);
    EXPECT_EQ(Size(fs), 900);
    EXPECT_EQ(Content(fs), "abcdef");
    host.CallMethod<void>(fs, "EnsureMinSize", 10);
    EXPECT_EQ(Size(fs), 900);
}

// The copy has exactly the length of the content, not the capacity, and belongs to the caller,
// hence the count of 1. Empty content and a refused block both give nil, so a caller cannot tell
// the two apart by the result alone.
TEST_P(FastStringTest, CopyOfResultIsAnIndependentCopyOfTheContent) {
    Object empty = Make();
    EXPECT_EQ(host.CallMethod<MemoryBlock>(empty, "CopyOfResult"), nullptr);
    Object fs = Make("abcdef");
    MemoryBlock copy = Keep(host.CallMethod<MemoryBlock>(fs, "CopyOfResult"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(host.Bytes(copy), "abcdef");
    EXPECT_EQ(host.RefCount(copy), 1);
    // Overwrites the content in place in the live block. The copy taken before must not show it,
    // which proves that it has storage of its own.
    host.CallMethod<void>(fs, "ReplaceString", Str("XY"), 1);
    EXPECT_EQ(host.Bytes(copy), "abcdef");
    host.FailNext(Request::NewMemoryBlock, 1);
    EXPECT_EQ(host.CallMethod<MemoryBlock>(fs, "CopyOfResult"), nullptr);
}

// Result exposes the very block the instance writes to, so a change through either side is seen by
// the other. Assigning nil is ignored, assigning the block already held leaves its count alone,
// and assigning another block makes its size the capacity and cuts the length if the block is
// shorter.
TEST_P(FastStringTest, TheResultPropertyIsTheLiveBlock) {
    Object fs = Make("abcdef");
    MemoryBlock result = Keep(host.Get<MemoryBlock>(fs, "Result"));
    EXPECT_EQ(host.RefCount(result), 2);  // the instance's and ours
    EXPECT_EQ(host.SizeWord(result), 256);
    // A write through the block's data pointer, past every method of the class. Content has to
    // show it at once, because the instance keeps no second copy of the bytes.
    host.Data(result)[0] = 'Z';
    EXPECT_EQ(Content(fs), "Zbcdef");

    host.Set(fs, "Result", nullptr);
    EXPECT_EQ(Content(fs), "Zbcdef");
    host.Set(fs, "Result", result);  // the block it already holds
    EXPECT_EQ(host.RefCount(result), 2);
    EXPECT_EQ(Content(fs), "Zbcdef");

    Object fifty = Make(std::string(50, 'q'));
    MemoryBlock ten = Block("0123456789");
    // The content was 50 bytes long and the new block has 10, so the length drops to 10. In the
    // later assignment to fs the length is 6, which fits, so it stays 6 and the content reads
    // "012345".
    host.Set(fifty, "Result", ten);
    EXPECT_EQ(Size(fifty), 10);
    EXPECT_EQ(Length(fifty), 10);
    EXPECT_EQ(Content(fifty), "0123456789");
    EXPECT_EQ(host.RefCount(ten), 2);
    // Replacing the result drops the instance's reference on the old block.
    host.Set(fs, "Result", ten);
    EXPECT_EQ(host.RefCount(result), 1);
    EXPECT_EQ(host.RefCount(ten), 3);
    EXPECT_EQ(Length(fs), 6);
    EXPECT_EQ(Content(fs), "012345");
    // A growth replaces the block; the caller's block stays as it was.
    host.CallMethod<void>(fs, "AppendString", Str("abcde"));
    EXPECT_EQ(Content(fs), "012345abcde");
    EXPECT_EQ(host.RefCount(ten), 2);
    EXPECT_EQ(host.Bytes(ten), "0123456789");
}

// The constructors can also be called as plain methods on an instance that already holds a result,
// a source and a locked string. They have to give these back before starting over. The counts
// falling to 1 show that, since a leaked lock would leave 2.
TEST_P(FastStringTest, ConstructorMethodsGiveBackWhatTheInstanceHeld) {
    Object fs = Make("abcdef");
    String s = Str("source text");
    MemoryBlock block = Block("xyz");
    host.CallMethod<void>(fs, "UseStringAsSource", s);
    host.Set(fs, "Result", block);
    EXPECT_EQ(host.RefCount(s), 2);
    host.CallMethod<void>(fs, "FastString");
    EXPECT_EQ(host.RefCount(s), 1);
    EXPECT_EQ(host.RefCount(block), 1);
    EXPECT_EQ(Length(fs), 0);
    EXPECT_EQ(Size(fs), 256);
    EXPECT_EQ(host.Get<MemoryBlock>(fs, "Source"), nullptr);
    host.CallMethod<void>(fs, "UseStringAsSource", s);
    host.CallMethod<void>(fs, "FastString", Str("again"));
    EXPECT_EQ(host.RefCount(s), 1);
    EXPECT_EQ(Content(fs), "again");
    ExpectConsistent(fs);
}

// A string whose storage word is nil is an empty source: its view is made
// at no address with size 0, and appends from it append nothing. The word is
// changed in hostsim's own object and put back before it is released.
TEST_P(FastStringTest, AStringWithoutStorageIsAnEmptySource) {
    // The storage pointer is the word at byte 4 of the simulated string object. Zeroing it
    // produces a string that exists but has no bytes, a case that differs from nil: nil leaves the
    // source as it was, while this string is bound and gives a view of size 0.
    Object fs = Make("ab");
    String s = Str("cd");
    uint8_t* object = reinterpret_cast<uint8_t*>(s);
    uint32_t storage = 0;
    std::memcpy(&storage, object + 4, sizeof storage);
    const uint32_t none = 0;
    std::memcpy(object + 4, &none, sizeof none);
    host.CallMethod<void>(fs, "UseStringAsSource", s);
    MemoryBlock view = host.Get<MemoryBlock>(fs, "Source");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(host.Data(view), nullptr);
    EXPECT_EQ(host.SizeWord(view), 0);
    host.Release(view);
    host.CallMethod<void>(fs, "AppendSectSource", 1, 1);
    EXPECT_EQ(Content(fs), "ab");
    std::memcpy(object + 4, &storage, sizeof storage);
    ExpectConsistent(fs);
}

TEST_P(FastStringTest, DestructionReleasesTheResultTheSourceAndTheString) {
    String s = Str("viewed");
    MemoryBlock result = Block("result");
    // Made without Keep, because the instance is released in the middle of the test. Doing both
    // would give the same reference back twice.
    Object fs = host.New("FastString");
    host.Set(fs, "Result", result);
    host.CallMethod<void>(fs, "UseStringAsSource", s);
    MemoryBlock view = host.Get<MemoryBlock>(fs, "Source");
    // One reference belongs to the instance and one to the getter's caller. Once the caller's is
    // released, the view lives through the instance alone, so it has to disappear together with
    // it.
    EXPECT_EQ(host.RefCount(view), 2);
    host.Release(view);
    host.Release(fs);
    EXPECT_FALSE(host.IsLive(fs));
    EXPECT_FALSE(host.IsLive(view));
    EXPECT_EQ(host.RefCount(s), 1);
    EXPECT_EQ(host.RefCount(result), 1);
}

// Every operation that needs a new block, made to fail: nothing changes.
TEST_P(FastStringTest, AnOperationThatGetsNoMemoryChangesNothing) {
    // Appended by two of the operations below. It is made before any fault is switched on and
    // reused for every row, so its own construction does not count towards the refused requests.
    Object other = Make("xyz");
    // Run on a full buffer, where rows that look harmless need a block as well. Size = 10 shrinks,
    // but does so by moving to a new block. ReplaceString at 1 overwrites existing content, yet
    // asks for 1 + 2 = 3 free bytes first.
    const std::vector<std::pair<const char*, std::function<void(Object)>>> operations = {
        {"AppendString", [&](Object fs) { host.CallMethod<void>(fs, "AppendString", Str(std::string(300, 'x'))); }},
        {"AppendSectString",
         [&](Object fs) { host.CallMethod<void>(fs, "AppendSectString", Str(std::string(300, 'x')), 1, 300); }},
        {"AppendFastString", [&](Object fs) { host.CallMethod<void>(fs, "AppendFastString", other); }},
        {"AppendFastString itself", [&](Object fs) { host.CallMethod<void>(fs, "AppendFastString", fs); }},
        {"AppendSectFastString", [&](Object fs) { host.CallMethod<void>(fs, "AppendSectFastString", fs, 1, 200); }},
        {"AppendByte", [&](Object fs) { host.CallMethod<void>(fs, "AppendByte", 1); }},
        {"AppendHexNum4", [&](Object fs) { host.CallMethod<void>(fs, "AppendHexNum4", 1); }},
        {"AppendHexByte", [&](Object fs) { host.CallMethod<void>(fs, "AppendHexByte", 1); }},
        {"AppendShort", [&](Object fs) { host.CallMethod<void>(fs, "AppendShort", 1); }},
        {"AppendInteger", [&](Object fs) { host.CallMethod<void>(fs, "AppendInteger", 1); }},
        {"AppendColor", [&](Object fs) { host.CallMethod<void>(fs, "AppendColor", uint32_t{1}); }},
        {"AppendSingle", [&](Object fs) { host.CallMethod<void>(fs, "AppendSingle", 1.0f); }},
        {"AppendDouble", [&](Object fs) { host.CallMethod<void>(fs, "AppendDouble", 1.0); }},
        {"AppendMemoryBlock", [&](Object fs) { host.CallMethod<void>(fs, "AppendMemoryBlock", Block("abc")); }},
        {"AppendSectMemoryBlock",
         [&](Object fs) { host.CallMethod<void>(fs, "AppendSectMemoryBlock", Block("abc"), 0, 2); }},
        {"AppendSectSource", [&](Object fs) { host.CallMethod<void>(fs, "AppendSectSource", 0, 3); }},
        {"InsertString", [&](Object fs) { host.CallMethod<void>(fs, "InsertString", Str("XY"), 1); }},
        {"InsertSectString", [&](Object fs) { host.CallMethod<void>(fs, "InsertSectString", Str("XY"), 1, 1, 2); }},
        {"ReplaceString", [&](Object fs) { host.CallMethod<void>(fs, "ReplaceString", Str("XY"), 1); }},
        {"ReplaceSectString", [&](Object fs) { host.CallMethod<void>(fs, "ReplaceSectString", Str("XY"), 1, 1, 2); }},
        {"Length", [&](Object fs) { host.Set(fs, "Length", 500); }},
        {"Size", [&](Object fs) { host.Set(fs, "Size", 10); }},
        {"FreeSize", [&](Object fs) { host.Set(fs, "FreeSize", 1); }},
        {"Compact", [&](Object fs) { host.CallMethod<void>(fs, "Compact"); }},
        {"EnsureMinSize", [&](Object fs) { host.CallMethod<void>(fs, "EnsureMinSize", 1000); }},
    };
    for (const auto& operation : operations) {
        // A full buffer with a source, so that every append needs room.
        Object fs = Make(std::string(256, 'a'));
        host.CallMethod<void>(fs, "UseStringAsSource", Str("source"));
        // Compact on a full buffer has nothing to give back and would ask for no block, so the
        // refusal would never be met. Lowering the length to 200 leaves 56 spare bytes for it to
        // remove.
        if (std::string(operation.first) == "Compact") host.Set(fs, "Length", 200);
        std::string before = Snapshot(fs);
        // Keeps the test from passing for nothing. An unchanged snapshot proves little unless the
        // operation really asked for memory and was refused, so the count of failed requests has
        // to rise.
        int failedBefore = host.FailedRequestCount();
        host.FailEvery(Request::NewMemoryBlock, 1);
        operation.second(fs);
        host.ClearFaults();
        EXPECT_GT(host.FailedRequestCount(), failedBefore) << operation.first << " asked for no block";
        EXPECT_EQ(Snapshot(fs), before) << operation.first;
    }
}

// Positions no content has: negative ones and ones near the top of the range,
// where StartPos + Length and the like would wrap around if formed carelessly.
const int32_t kOutside[] = {INT_MIN, INT_MIN + 1, -1, INT_MAX - 1, INT_MAX};

// Each call puts a value from kOutside where a position or length belongs, and the snapshot has to
// be unchanged. One instance serves all rounds, so it must also survive the whole series. The
// snapshot is taken after the source is bound, since binding changes the fields.
TEST_P(FastStringTest, PositionsAtTheIntegerExtremesChangeNothing) {
    Object fs = Make("abcdef");
    host.CallMethod<void>(fs, "UseStringAsSource", Str("source"));
    String xy = Str("XY");
    MemoryBlock block = Block("abc");
    const std::string before = Snapshot(fs);
    for (int32_t a : kOutside) {
        for (int32_t b : kExtremes) {
            host.CallMethod<void>(fs, "AppendSectString", xy, a, b);
            // A valid start with an impossible length. Section appends take all of a section or
            // none of it, so INT_MAX is refused here instead of being cut to the end of the text.
            host.CallMethod<void>(fs, "AppendSectString", xy, 1, a);
            host.CallMethod<void>(fs, "AppendSectFastString", fs, a, b);
            host.CallMethod<void>(fs, "AppendSectFastString", fs, 1, a);
            host.CallMethod<void>(fs, "AppendSectMemoryBlock", block, a, b);
            host.CallMethod<void>(fs, "AppendSectMemoryBlock", block, 0, a);
            host.CallMethod<void>(fs, "AppendSectSource", a, b);
            host.CallMethod<void>(fs, "AppendSectSource", 0, a);
            // For inserting, replacing and deleting, the outside value goes into a position, never
            // into the length beside valid positions. These calls cut an overlong length to what
            // exists, as Delete 3,100 shows in the editing test, so a large length with a good
            // position would rightly change the content.
            host.CallMethod<void>(fs, "InsertSectString", xy, a, 1, b);
            host.CallMethod<void>(fs, "InsertSectString", xy, 1, a, b);
            host.CallMethod<void>(fs, "ReplaceSectString", xy, a, 1, b);
            host.CallMethod<void>(fs, "ReplaceSectString", xy, 1, a, b);
            host.CallMethod<void>(fs, "Delete", a, b);
            String section = host.CallMethod<String>(fs, "GetSectString", a, b);
            // Either answer is accepted at this point: nil, or a string no longer than the six
            // content bytes. Which of them each position gives is fixed in the test of sections.
            if (section != nullptr) {
                EXPECT_LE(host.Text(section).size(), 6u);
                host.Release(section);
            }
            Object piece = host.CallMethod<Object>(fs, "GetFastString", a, b);
            if (piece != nullptr) host.Release(piece);
            EXPECT_FALSE(host.CallMethod<bool>(fs, "MidEqualsB", a, b, xy));
            EXPECT_FALSE(host.CallMethod<bool>(fs, "MidEqualsB", b, a, xy));
            for (const char* search : {"InStrB", "InRevStrB", "InCharSet", "OutRevCharSet"}) {
                int32_t found = host.CallMethod<int32_t>(fs, search, a, b, xy);
                // Does not fix the position found, just that it is 0 or lies within the six bytes.
                // A wrapped range would show as a negative or far too large result, or as a read
                // outside the buffer.
                EXPECT_TRUE(found >= 0 && found <= 6) << search << " " << a << ", " << b;
            }
            EXPECT_EQ(Snapshot(fs), before) << a << ", " << b;
        }
        host.CallMethod<void>(fs, "InsertString", xy, a);
        host.CallMethod<void>(fs, "ReplaceString", xy, a);
        // Calls with a single position argument stand outside the inner loop, since the second
        // value plays no part in them.
        for (const char* reader : {"GetByte", "GetShort", "GetInteger"}) {
            EXPECT_EQ(host.CallMethod<int32_t>(fs, reader, a), 0) << reader << " " << a;
        }
        EXPECT_EQ(host.CallMethod<uint32_t>(fs, "GetColor", a), 0u);
        EXPECT_EQ(host.CallMethod<float>(fs, "GetSingle", a), 0.0f);
        EXPECT_EQ(host.CallMethod<double>(fs, "GetDouble", a), 0.0);
        EXPECT_EQ(Snapshot(fs), before) << a;
    }
}
// --- Editing -------------------------------------------------------------------

// One editing call on a buffer holding "abcdef", and the content it leaves.
struct EditCase {
    const char* what;
    // The host is handed in as a parameter, so the lambdas in the table need no capture. Rows that
    // do not use a string argument leave the parameter unnamed.
    std::function<void(hostsim::Host&, Object, String)> call;  // the string argument given
    const char* argument;                                      // nullptr for nil
    std::string content;
};

// Appending a section needs all of it: 4,4 of a six-byte string would end at position 7, so
// nothing is appended. Delete, insert and replace cut the length instead: 2,4,10 on "vwxyz"
// inserts "yz". A destination has to lie inside the content, so inserting at 7 in six bytes does
// nothing and cannot stand in for an append. ReplaceString never lengthens the content: "XYZ" at 5
// leaves "abcdXY".
TEST_P(FastStringTest, EditsFollowTheirRules) {
    using H = hostsim::Host;
    // The hex rows fix what happens outside 0..15. A value below 10 is added to 48 and others to
    // 55, and the low byte is kept: 10 gives 65, "A"; 16 gives 71, "G"; -1 gives 47, "/". INT_MAX
    // + 55 ends in the byte 0x36, "6". AppendHexByte divides by 16, rounding towards zero, so 256
    // gives 16 and 0, "G0", and -1 gives 0 and -1, "0/".
    const EditCase cases[] = {
        {"AppendString nil", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "AppendString", s); }, nullptr,
         "abcdef"},
        {"AppendString empty", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "AppendString", s); }, "",
         "abcdef"},
        {"AppendString", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "AppendString", s); }, "gh",
         "abcdefgh"},
        {"AppendSectString 3,4", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "AppendSectString", s, 3, 4); },
         "abcdef", "abcdefcdef"},
        {"AppendSectString 4,4 runs past",
         [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "AppendSectString", s, 4, 4); }, "abcdef", "abcdef"},
        {"AppendSectString 0,1", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "AppendSectString", s, 0, 1); },
         "abcdef", "abcdef"},
        {"AppendSectString 6,1", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "AppendSectString", s, 6, 1); },
         "abcdef", "abcdeff"},
        {"AppendSectString 7,1", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "AppendSectString", s, 7, 1); },
         "abcdef", "abcdef"},
        {"AppendSectString 1,0", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "AppendSectString", s, 1, 0); },
         "abcdef", "abcdef"},
        {"AppendSectString nil", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "AppendSectString", s, 1, 1); },
         nullptr, "abcdef"},
        {"AppendFastString itself", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendFastString", fs); }, "",
         "abcdefabcdef"},
        {"AppendFastString nil", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendFastString", nullptr); },
         "", "abcdef"},
        {"AppendSectFastString itself 2,3",
         [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendSectFastString", fs, 2, 3); }, "", "abcdefbcd"},
        {"AppendSectFastString itself 5,3",
         [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendSectFastString", fs, 5, 3); }, "", "abcdef"},
        {"AppendSectFastString itself 6,1",
         [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendSectFastString", fs, 6, 1); }, "", "abcdeff"},
        {"AppendSectFastString nil",
         [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendSectFastString", nullptr, 1, 1); }, "", "abcdef"},
        {"AppendByte 321", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendByte", 321); }, "", "abcdefA"},
        {"AppendByte -1", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendByte", -1); }, "", "abcdef\xff"},
        {"AppendHexNum4 9", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendHexNum4", 9); }, "", "abcdef9"},
        {"AppendHexNum4 10", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendHexNum4", 10); }, "",
         "abcdefA"},
        {"AppendHexNum4 15", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendHexNum4", 15); }, "",
         "abcdefF"},
        {"AppendHexNum4 16", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendHexNum4", 16); }, "",
         "abcdefG"},
        {"AppendHexNum4 -1", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendHexNum4", -1); }, "",
         "abcdef/"},
        {"AppendHexNum4 INT_MAX", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendHexNum4", INT_MAX); }, "",
         "abcdef" + Bytes({(INT_MAX + 55LL) & 0xFF})},
        {"AppendHexNum4 INT_MIN", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendHexNum4", INT_MIN); }, "",
         "abcdef0"},
        {"AppendHexByte 5", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendHexByte", 5); }, "",
         "abcdef05"},
        {"AppendHexByte 171", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendHexByte", 171); }, "",
         "abcdefAB"},
        {"AppendHexByte 255", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendHexByte", 255); }, "",
         "abcdefFF"},
        {"AppendHexByte 256", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendHexByte", 256); }, "",
         "abcdefG0"},
        {"AppendHexByte -1", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendHexByte", -1); }, "",
         "abcdef0/"},
        {"AppendShort -2", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendShort", -2); }, "",
         "abcdef" + Bytes({0xFE, 0xFF})},
        {"AppendShort 0x12345", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendShort", 0x12345); }, "",
         "abcdef" + Bytes({0x45, 0x23})},
        {"AppendInteger 1", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendInteger", 1); }, "",
         "abcdef" + Bytes({1, 0, 0, 0})},
        {"AppendInteger -2", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendInteger", -2); }, "",
         "abcdef" + Bytes({0xFE, 0xFF, 0xFF, 0xFF})},
        {"AppendColor", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendColor", uint32_t{0x11223344}); },
         "", "abcdef" + Bytes({0x44, 0x33, 0x22, 0x11})},
        {"AppendSingle 1.0", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendSingle", 1.0f); }, "",
         "abcdef" + Bytes({0, 0, 0x80, 0x3F})},
        {"AppendDouble 1.0", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "AppendDouble", 1.0); }, "",
         "abcdef" + Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {"Delete 2,2", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "Delete", 2, 2); }, "", "adef"},
        {"Delete 3,100", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "Delete", 3, 100); }, "", "ab"},
        {"Delete 1,6", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "Delete", 1, 6); }, "", ""},
        {"Delete 6,1", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "Delete", 6, 1); }, "", "abcde"},
        {"Delete 7,1", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "Delete", 7, 1); }, "", "abcdef"},
        {"Delete 1,0", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "Delete", 1, 0); }, "", "abcdef"},
        {"Delete 0,2", [](H& h, Object fs, String) { h.CallMethod<void>(fs, "Delete", 0, 2); }, "", "abcdef"},
        {"InsertString at 1", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "InsertString", s, 1); }, "XY",
         "XYabcdef"},
        {"InsertString at 6", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "InsertString", s, 6); }, "XY",
         "abcdeXYf"},
        {"InsertString at 7", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "InsertString", s, 7); }, "XY",
         "abcdef"},
        {"InsertString at 0", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "InsertString", s, 0); }, "XY",
         "abcdef"},
        {"InsertString nil", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "InsertString", s, 1); }, nullptr,
         "abcdef"},
        {"InsertSectString 2,4,10",
         [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "InsertSectString", s, 2, 4, 10); }, "vwxyz",
         "ayzbcdef"},
        {"InsertSectString 2,4,1",
         [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "InsertSectString", s, 2, 4, 1); }, "vwxyz", "aybcdef"},
        {"InsertSectString srStart 6",
         [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "InsertSectString", s, 2, 6, 1); }, "vwxyz", "abcdef"},
        {"InsertSectString srStart 0",
         [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "InsertSectString", s, 2, 0, 1); }, "vwxyz", "abcdef"},
        {"InsertSectString srLen 0",
         [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "InsertSectString", s, 2, 1, 0); }, "vwxyz", "abcdef"},
        {"InsertSectString at 7",
         [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "InsertSectString", s, 7, 1, 1); }, "vwxyz", "abcdef"},
        {"ReplaceString at 2", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "ReplaceString", s, 2); }, "XY",
         "aXYdef"},
        {"ReplaceString at 5 past the end",
         [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "ReplaceString", s, 5); }, "XYZ", "abcdXY"},
        {"ReplaceString at 7", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "ReplaceString", s, 7); }, "XY",
         "abcdef"},
        {"ReplaceString empty", [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "ReplaceString", s, 1); }, "",
         "abcdef"},
        {"ReplaceSectString 1,4,10",
         [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "ReplaceSectString", s, 1, 4, 10); }, "vwxyz",
         "yzcdef"},
        {"ReplaceSectString srStart 0",
         [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "ReplaceSectString", s, 1, 0, 2); }, "vwxyz", "abcdef"},
        {"ReplaceSectString srStart 6",
         [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "ReplaceSectString", s, 1, 6, 2); }, "vwxyz", "abcdef"},
        {"ReplaceSectString at 6",
         [](H& h, Object fs, String s) { h.CallMethod<void>(fs, "ReplaceSectString", s, 6, 1, 3); }, "vwxyz", "abcdev"},
    };
    for (const EditCase& c : cases) {
        Object fs = Make("abcdef");
        int requestsBefore = host.RequestCount(Request::NewMemoryBlock);
        // A null argument in the row is passed as a nil string, which is a different case from the
        // empty string: both have to leave the content alone, but the class meets them as
        // different values.
        c.call(host, fs, c.argument == nullptr ? nullptr : Str(c.argument));
        EXPECT_EQ(Content(fs), c.content) << c.what;
        // Everything here fits the first block, ReplaceString's rule included.
        EXPECT_EQ(Size(fs), 256) << c.what;
        EXPECT_EQ(host.RequestCount(Request::NewMemoryBlock), requestsBefore) << c.what;
        ExpectConsistent(fs);
    }
}

// Blocks are addressed from 0, unlike strings, which start at 1. In ten bytes, 9,1 is the last
// byte and is appended, while 9,2 would end one past the block and appends nothing, as does a zero
// or negative length.
TEST_P(FastStringTest, AppendsOfBlocksTakeWholeSectionsOnly) {
    MemoryBlock block = Block("0123456789");
    struct Case {
        int32_t startPos, length;
        std::string appended;
    } cases[] = {
        {0, 10, "0123456789"}, {0, 1, "0"}, {9, 1, "9"}, {3, 4, "3456"}, {10, 1, ""}, {9, 2, ""},
        {-1, 2, ""},           {0, 0, ""},  {0, 11, ""}, {5, -1, ""},
    };
    for (const Case& c : cases) {
        Object fs = Make("ab");
        host.CallMethod<void>(fs, "AppendSectMemoryBlock", block, c.startPos, c.length);
        EXPECT_EQ(Content(fs), "ab" + c.appended) << c.startPos << ", " << c.length;
    }
    Object fs = Make("ab");
    host.CallMethod<void>(fs, "AppendMemoryBlock", block);
    host.CallMethod<void>(fs, "AppendMemoryBlock", nullptr);
    host.CallMethod<void>(fs, "AppendMemoryBlock", Keep(host.NewMemoryBlock(0)));
    host.CallMethod<void>(fs, "AppendSectMemoryBlock", nullptr, 0, 1);
    EXPECT_EQ(Content(fs), "ab0123456789");
    // The instance's own result block, through its Result property.
    MemoryBlock own = Keep(host.Get<MemoryBlock>(fs, "Result"));
    // Here the bytes read and the bytes written lie in the same block. 12 + 4 bytes fit in 256, so
    // no growth intervenes, and the section is copied from the front of the block to its end.
    host.CallMethod<void>(fs, "AppendSectMemoryBlock", own, 0, 4);
    EXPECT_EQ(Content(fs), "ab0123456789ab01");
}

// Source and destination are one instance, so its length and its data address both change during
// the append. The section has to be settled from the length before the call, and the old bytes
// must stay readable until they are copied.
TEST_P(FastStringTest, AppendingItselfUsesTheContentAsItWasAlsoAcrossAGrowth) {
    Object fs = Make(std::string(200, 'a') + "bc");
    host.CallMethod<void>(fs, "AppendFastString", fs);
    // 202 of 256 bytes are in use, so 54 are free and 202 are needed. The new size is 202 + 1024 +
    // 202 = 1428.
    EXPECT_EQ(Size(fs), 202 + 1024 + 202);
    EXPECT_EQ(Content(fs), std::string(200, 'a') + "bc" + std::string(200, 'a') + "bc");
    Object small = Make("abc");
    // Takes away the spare room, so appending just two bytes has to grow, to 3 + 1024 + 2 = 1029.
    // The section 2,2 is "bc" of the content as it was before.
    host.Set(small, "Size", 3);
    host.CallMethod<void>(small, "AppendSectFastString", small, 2, 2);
    EXPECT_EQ(Content(small), "abcbc");
    EXPECT_EQ(Size(small), 3 + 1024 + 2);
    Object other = Make("xyz");
    host.CallMethod<void>(other, "AppendFastString", small);
    host.CallMethod<void>(other, "AppendSectFastString", small, 4, 2);
    EXPECT_EQ(Content(other), "xyzabcbcbc");
    Object empty = Make();
    host.CallMethod<void>(other, "AppendFastString", empty);
    EXPECT_EQ(Content(other), "xyzabcbcbc");
}

TEST_P(FastStringTest, GrowthNeedsOfEditsFollowTheirRules) {
    // A typed append on a full buffer grows by its width.
    const std::pair<const char*, int32_t> widths[] = {{"AppendByte", 1},
                                                      {"AppendHexByte", 2},
                                                      {"AppendShort", 2},
                                                      {"AppendInteger", 4}};
    for (const auto& width : widths) {
        Object fs = Make(std::string(256, 'a'));
        host.CallMethod<void>(fs, width.first, 7);
        EXPECT_EQ(Size(fs), 256 + 1024 + width.second) << width.first;
        EXPECT_EQ(Length(fs), 256 + width.second) << width.first;
    }
    // 6 bytes are free and a double takes 8, so the whole value moves to a grown buffer and is not
    // split. It then starts at position 251, which is no multiple of 8, so it has to be written
    // and read without relying on alignment.
    Object doubles = Make(std::string(250, 'a'));
    host.CallMethod<void>(doubles, "AppendDouble", 2.5);
    EXPECT_EQ(Size(doubles), 250 + 1024 + 8);
    EXPECT_EQ(host.CallMethod<double>(doubles, "GetDouble", 251), 2.5);

    // ReplaceString asks for DestPos + Len(s) free bytes, inside the content or not.
    Object fs = Make(std::string(200, 'a'));
    // The ten bytes go to positions 100 to 109, well inside the 200 of content, but the call still
    // asks for 100 + 10 = 110 free bytes. With 56 free the buffer grows to 200 + 1024 + 110 =
    // 1334, and the length stays 200.
    host.CallMethod<void>(fs, "ReplaceString", Str("0123456789"), 100);
    EXPECT_EQ(Size(fs), 200 + 1024 + 110);
    EXPECT_EQ(Length(fs), 200);
    EXPECT_EQ(Content(fs), std::string(99, 'a') + "0123456789" + std::string(91, 'a'));
    Object sect = Make(std::string(200, 'a'));
    // Of "vwxyz" from position 2 on, 4 bytes exist, so the length 10 becomes 4 and the need is 199
    // + 4. The bytes land on positions 199 to 202: "wx" falls within the 200 of content and "yz"
    // behind it, in capacity the length does not cover.
    host.CallMethod<void>(sect, "ReplaceSectString", Str("vwxyz"), 199, 2, 10);
    EXPECT_EQ(Size(sect), 200 + 1024 + 199 + 4);
    EXPECT_EQ(Content(sect), std::string(198, 'a') + "wx");
    // The bytes written past the content are in the spare capacity.
    EXPECT_EQ(Capacity(sect).substr(198, 4), "wxyz");

    // Inserting grows by the inserted count; deleting never makes a block.
    Object insert = Make(std::string(256, 'a'));
    host.CallMethod<void>(insert, "InsertString", Str("XY"), 1);
    EXPECT_EQ(Size(insert), 256 + 1024 + 2);
    EXPECT_EQ(Content(insert), "XY" + std::string(256, 'a'));
    int before = host.RequestCount(Request::NewMemoryBlock);
    host.CallMethod<void>(insert, "Delete", 1, 100);
    EXPECT_EQ(host.RequestCount(Request::NewMemoryBlock), before);
    EXPECT_EQ(Size(insert), 256 + 1024 + 2);
    Object empty = Make();
    // With no content there is no position 1 to insert before, so the call is refused like any
    // destination past the end. The first bytes have to come from an append or a constructor.
    host.CallMethod<void>(empty, "InsertString", Str("XY"), 1);
    EXPECT_EQ(Content(empty), "");
}

// --- Reading -------------------------------------------------------------------

TEST_P(FastStringTest, SectionsAsStringsAreCutAtTheEndAndRefusedBeforeTheStart) {
    Object empty = Make();
    String whole = Keep(host.CallMethod<String>(empty, "GetString"));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(host.Text(whole), "");
    Object fs = Make("abcdef");
    struct Case {
        int32_t startPos, length;
        const char* section;  // nullptr: nil
    } cases[] = {
        {2, 3, "bcd"},         {5, 10, "ef"},     {7, 1, ""},       {8, 1, nullptr},        {0, 1, nullptr},
        {2, -1, nullptr},      {2, 0, ""},        {1, 6, "abcdef"}, {1, INT_MAX, "abcdef"}, {INT_MIN, 5, nullptr},
        {INT_MAX, 1, nullptr}, {6, INT_MAX, "f"},
    };
    for (const Case& c : cases) {
        String section = Keep(host.CallMethod<String>(fs, "GetSectString", c.startPos, c.length));
        if (c.section == nullptr) {
            EXPECT_EQ(section, nullptr) << c.startPos << ", " << c.length;
        } else {
            ASSERT_NE(section, nullptr) << c.startPos << ", " << c.length;
            EXPECT_EQ(host.Text(section), c.section) << c.startPos << ", " << c.length;
            EXPECT_EQ(host.RefCount(section), 1);
        }
        Object piece = Keep(host.CallMethod<Object>(fs, "GetFastString", c.startPos, c.length));
        if (c.section == nullptr) {
            EXPECT_EQ(piece, nullptr) << c.startPos << ", " << c.length;
        } else {
            ASSERT_NE(piece, nullptr) << c.startPos << ", " << c.length;
            EXPECT_EQ(host.RefCount(piece), 1);
            EXPECT_EQ(Content(piece), c.section);
            int32_t length = static_cast<int32_t>(std::strlen(c.section));
            // A section returned as a FastString is compacted, so its capacity equals its length.
            // An empty section still gets one byte, the smallest capacity Compact leaves.
            EXPECT_EQ(Size(piece), length > 0 ? length : 1);
            EXPECT_EQ(Increment(piece), 1024);
        }
    }
    EXPECT_EQ(Content(fs), "abcdef");
    host.FailNext(Request::BuildString, 1);
    EXPECT_EQ(host.CallMethod<String>(fs, "GetString"), nullptr);
    host.FailNext(Request::NewInstance, 1);
    EXPECT_EQ(host.CallMethod<Object>(fs, "GetFastString", 1, 2), nullptr);
    // The reserving growth fails: the new instance is given back.
    host.FailNext(Request::NewMemoryBlock, 1, 1);
    EXPECT_EQ(host.CallMethod<Object>(fs, "GetFastString", 1, 2), nullptr);
}

// Values are read in little-endian order from unaligned offsets: "ab" is 0x61, 0x62 and reads as
// 0x6261. A value has to lie wholly within the content, so GetShort works at 5 of six bytes and
// gives 0 at 6. A caller cannot tell that 0 from a stored 0.
TEST_P(FastStringTest, TypedReadersReadWholeValuesWithinTheContent) {
    Object fs = Make("abcdef");
    struct Case {
        const char* reader;
        int32_t offset;
        int32_t value;
    } cases[] = {
        {"GetByte", 1, 97},      {"GetByte", 6, 102},     {"GetByte", 0, 0},  {"GetByte", 7, 0},
        {"GetShort", 1, 0x6261}, {"GetShort", 5, 0x6665}, {"GetShort", 6, 0}, {"GetInteger", 3, 0x66656463},
        {"GetInteger", 4, 0},    {"GetInteger", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host.CallMethod<int32_t>(fs, c.reader, c.offset), c.value) << c.reader << " " << c.offset;
    }
    EXPECT_EQ(host.CallMethod<uint32_t>(fs, "GetColor", 1), 0x64636261u);
    EXPECT_EQ(host.CallMethod<uint32_t>(fs, "GetColor", 4), 0u);

    // The values lie end to end without padding: 2 bytes at 1, 4 at 3, 8 at 7 and 4 at 15, which
    // makes 18. GetSingle at 16 would need byte 19 and therefore gives 0. The short -1 has to come
    // back sign-extended, not as 65535.
    Object values = Make();
    host.CallMethod<void>(values, "AppendShort", -1);
    host.CallMethod<void>(values, "AppendSingle", -2.5f);
    host.CallMethod<void>(values, "AppendDouble", 1e300);
    host.CallMethod<void>(values, "AppendInteger", INT_MIN);
    EXPECT_EQ(host.CallMethod<int32_t>(values, "GetShort", 1), -1);
    EXPECT_EQ(host.CallMethod<float>(values, "GetSingle", 3), -2.5f);
    EXPECT_EQ(host.CallMethod<double>(values, "GetDouble", 7), 1e300);
    EXPECT_EQ(host.CallMethod<int32_t>(values, "GetInteger", 15), INT_MIN);
    EXPECT_EQ(host.CallMethod<float>(values, "GetSingle", 16), 0.0f);
    // Seven bytes never hold a double, whatever the offset. The capacity behind them is 256 bytes,
    // so a reader that checked against the size instead of the length would return something here.
    Object seven = Make("1234567");
    for (int32_t offset = -1; offset <= 8; ++offset)
        EXPECT_EQ(host.CallMethod<double>(seven, "GetDouble", offset), 0.0);
}

// A finish of 0 means the end of the content, and a finish before the start finds nothing. A match
// has to lie wholly inside the range, and positions are reported from the start of the content,
// not of the range: "abc" searched from 2 on is found at 7. The backward searches take the same
// range and report the last match. An empty or nil argument finds nothing, even for OutCharSet.
TEST_P(FastStringTest, SearchesReportOneBasedPositions) {
    Object fs = Make("abcdefabc");
    struct Case {
        const char* method;
        int32_t start, finish;
        const char* argument;
        int32_t found;
    } cases[] = {
        {"InStrB", 1, 6, "cd", 3},        {"InStrB", 1, 0, "abc", 1},    {"InRevStrB", 1, 0, "abc", 7},
        {"InStrB", 2, 0, "abc", 7},       {"InStrB", 1, 6, "abc", 1},    {"InRevStrB", 1, 6, "abc", 1},
        {"InStrB", 1, 0, "", 0},          {"InStrB", 1, 0, nullptr, 0},  {"InStrB", 1, 0, "abcdefabcd", 0},
        {"InStrB", 3, 2, "c", 0},         {"InStrB", 8, 0, "bc", 8},     {"InCharSet", 1, 0, "fe", 5},
        {"InRevCharSet", 1, 0, "fe", 6},  {"InCharSet", 1, 0, "xyz", 0}, {"OutCharSet", 1, 0, "ab", 3},
        {"OutRevCharSet", 1, 0, "bc", 7}, {"OutCharSet", 1, 0, "", 0},   {"OutCharSet", 1, 0, "abcdef", 0},
        {"InCharSet", 4, 5, "abc", 0},
    };
    for (const Case& c : cases) {
        String argument = c.argument == nullptr ? nullptr : Str(c.argument);
        EXPECT_EQ(host.CallMethod<int32_t>(fs, c.method, c.start, c.finish, argument), c.found)
            << c.method << "(" << c.start << ", " << c.finish << ", " << (c.argument ? c.argument : "nil") << ")";
    }
    EXPECT_EQ(host.CallMethod<int32_t>(fs, "InByte", 1, 6, 99), 3);
    EXPECT_EQ(host.CallMethod<int32_t>(fs, "InRevByte", 1, 0, 99), 9);
    // The low 8 bits of the argument are what is searched for, so 355 is the same as 99, the
    // letter "c".
    EXPECT_EQ(host.CallMethod<int32_t>(fs, "InByte", 1, 0, 99 + 256), 3);
    EXPECT_EQ(host.CallMethod<int32_t>(fs, "InByte", 1, 0, 120), 0);
    EXPECT_EQ(host.CallMethod<int32_t>(fs, "InByte", 4, 8, 99), 0);
    Object empty = Make();
    // Searches for a zero byte in an instance without content, so a search that looked into the
    // capacity could hit one there.
    EXPECT_EQ(host.CallMethod<int32_t>(empty, "InByte", 1, 0, 0), 0);
}

// The section has to lie inside the content and have exactly the pattern's length, so 3,3 with
// "cd" and 3,2 with "cde" are both unequal. Length 0 is never equal, not even to an empty pattern.
TEST_P(FastStringTest, MidEqualsBComparesASectionWithinTheContent) {
    Object fs = Make("abcdef");
    struct Case {
        int32_t startPos, length;
        const char* pattern;
        bool equal;
    } cases[] = {
        {3, 2, "cd", true},  {3, 3, "cd", false}, {3, 2, "cde", false}, {6, 1, "f", true},
        {6, 2, "fg", false}, {1, 0, "", false},   {3, 0, "", false},    {1, 6, "abcdef", true},
        {0, 1, "a", false},  {1, 1, "b", false},  {7, 1, "f", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host.CallMethod<bool>(fs, "MidEqualsB", c.startPos, c.length, Str(c.pattern)), c.equal)
            << c.startPos << ", " << c.length << ", " << c.pattern;
    }
    EXPECT_FALSE(host.CallMethod<bool>(fs, "MidEqualsB", 1, 0, nullptr));
    // A section one byte past the content lies outside it, even where the
    // capacity still holds the byte just deleted.
    host.CallMethod<void>(fs, "Delete", 6, 1);
    EXPECT_FALSE(host.CallMethod<bool>(fs, "MidEqualsB", 5, 2, Str("ef")));
}

// --- The source ----------------------------------------------------------------

TEST_P(FastStringTest, AStringBoundAsSourceIsViewedInPlace) {
    String s = Str("0123456789");
    Object fs = Make();
    host.CallMethod<void>(fs, "UseStringAsSource", s);
    MemoryBlock view = Keep(host.Get<MemoryBlock>(fs, "Source"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(host.SizeWord(view), 10);
    EXPECT_EQ(host.Bytes(view), "0123456789");
    EXPECT_EQ(host.RefCount(view), 2);
    struct Case {
        int32_t startPos, length;
        const char* appended;
    } cases[] = {
        {0, 3, "012"}, {1, 3, "123"}, {9, 1, "9"}, {0, 10, "0123456789"}, {8, 3, ""},
        {10, 1, ""},   {-1, 2, ""},   {0, 0, ""},  {INT_MAX, 2, ""},      {2, INT_MAX, ""},
    };
    // Grows along with the appends to the one instance. A refused section adds an empty string
    // here, so the comparison also shows that earlier content was not disturbed.
    std::string expected;
    for (const Case& c : cases) {
        host.CallMethod<void>(fs, "AppendSectSource", c.startPos, c.length);
        expected += c.appended;
        EXPECT_EQ(Content(fs), expected) << c.startPos << ", " << c.length;
    }
    // A nil string keeps the source; binding the same string again keeps one lock.
    host.CallMethod<void>(fs, "UseStringAsSource", nullptr);
    // One reference is the test's and one is the instance's lock. It stays 2 after binding the
    // same string again, so the new lock replaces the old one and is not added to it.
    EXPECT_EQ(host.RefCount(s), 2);
    host.CallMethod<void>(fs, "UseStringAsSource", s);
    EXPECT_EQ(host.RefCount(s), 2);
    EXPECT_EQ(host.RefCount(view), 1);  // the first view was given back
    // Setting Source to nil unbinds it and unlocks the string.
    host.Set(fs, "Source", nullptr);
    EXPECT_EQ(host.RefCount(s), 1);
    EXPECT_EQ(host.Get<MemoryBlock>(fs, "Source"), nullptr);
    host.CallMethod<void>(fs, "AppendSectSource", 0, 1);
    EXPECT_EQ(Content(fs), expected);
    // An empty string is viewed as an empty block.
    host.CallMethod<void>(fs, "UseStringAsSource", Str(""));
    MemoryBlock emptyView = Keep(host.Get<MemoryBlock>(fs, "Source"));
    ASSERT_NE(emptyView, nullptr);
    EXPECT_EQ(host.SizeWord(emptyView), 0);
    ExpectConsistent(fs);
}

// If the host cannot make the view, the new string is locked all the same, while the instance is
// left without a source block. The earlier source is gone too and does not come back as a
// fallback, so an append from the source adds nothing.
TEST_P(FastStringTest, AStringWithoutAViewIsLockedButGivesNothing) {
    String s = Str("abc");
    Object fs = Make();
    host.CallMethod<void>(fs, "UseStringAsSource", Str("old"));
    host.FailNext(Request::PtrToMemoryBlock, 1);
    host.CallMethod<void>(fs, "UseStringAsSource", s);
    EXPECT_EQ(host.RefCount(s), 2);
    EXPECT_EQ(host.Get<MemoryBlock>(fs, "Source"), nullptr);
    host.CallMethod<void>(fs, "AppendSectSource", 0, 1);
    EXPECT_EQ(Content(fs), "");
}

// A source block is held by one reference, however often it is assigned. Binding a block also
// unlocks a string bound before, since the string was locked for the sake of its view.
TEST_P(FastStringTest, ABlockBoundAsSourceHoldsOneReference) {
    MemoryBlock first = Block("first");
    MemoryBlock second = Block("second");
    String s = Str("string");
    Object fs = Make();
    host.CallMethod<void>(fs, "UseStringAsSource", s);
    host.Set(fs, "Source", first);
    EXPECT_EQ(host.RefCount(s), 1);
    EXPECT_EQ(host.RefCount(first), 2);
    // The block is already the source. Taking a reference without returning the earlier one would
    // make the count 3 here, and would leak one on each repeated assignment.
    host.Set(fs, "Source", first);
    EXPECT_EQ(host.RefCount(first), 2);
    MemoryBlock got = Keep(host.Get<MemoryBlock>(fs, "Source"));
    EXPECT_EQ(got, first);
    EXPECT_EQ(host.RefCount(first), 3);
    host.Set(fs, "Source", second);
    EXPECT_EQ(host.RefCount(first), 2);
    EXPECT_EQ(host.RefCount(second), 2);
    host.CallMethod<void>(fs, "AppendSectSource", 3, 3);
    EXPECT_EQ(Content(fs), "ond");
    // The instance's own result block as source, read after a growth replaced it.
    Object self = Make("xyz" + std::string(253, 'a'));
    MemoryBlock own = Keep(host.Get<MemoryBlock>(self, "Result"));
    host.Set(self, "Source", own);
    host.CallMethod<void>(self, "AppendSectSource", 0, 3);
    EXPECT_EQ(Content(self), "xyz" + std::string(253, 'a') + "xyz");
    EXPECT_EQ(host.RefCount(own), 2);  // ours and the source's; the result is a new block
}

// The view a string is bound through, handed back as the Source: nothing
// changes, and the instance's lock alone keeps the viewed bytes alive.
TEST_P(FastStringTest, SettingTheBoundViewAsSourceAgainKeepsItsStringLocked) {
    String s = host.NewString("0123456789");  // released below while still bound
    Object fs = Make();
    host.CallMethod<void>(fs, "UseStringAsSource", s);
    MemoryBlock view = Keep(host.Get<MemoryBlock>(fs, "Source"));
    host.Set(fs, "Source", view);
    EXPECT_EQ(host.RefCount(s), 2);
    EXPECT_EQ(host.RefCount(view), 2);
    host.Release(s);
    // The test's own reference is gone by now, so the string lives through the instance's lock
    // alone. If assigning the same view had been treated as a new source and dropped that lock,
    // the append below would read released text.
    ASSERT_TRUE(host.IsLive(s));
    host.CallMethod<void>(fs, "AppendSectSource", 1, 3);
    EXPECT_EQ(Content(fs), "123");
    host.Set(fs, "Source", nullptr);
    EXPECT_FALSE(host.IsLive(s));
    EXPECT_EQ(host.RefCount(view), 1);
    // The test's own reference to the view outlived the string: the host
    // kept the text and recorded the view.
    EXPECT_EQ(host.Bytes(view), "0123456789");
    EXPECT_EQ(host.TakeOrphanedViews().size(), 1u);
}

// A host program sets the source's view as Result (fs.Result = fs.Source):
// the instance keeps the viewed string locked for as long as it holds that
// view as its source or as its result, and gives it back once it holds it in
// neither. The test lets go of the string right after binding it, so whether
// the string is live says whether the instance still holds it.
TEST_P(FastStringTest, AResultThatIsTheSourcesViewKeepsItsStringLocked) {
    struct Bound {
        Object fs;
        String s;
        const uint8_t* text;  // the string's bytes, which the view shows
    };
    // Each case starts from an instance whose source and result are the same view of "hello
    // world". After its steps run, the case states whether the string is still locked, what the
    // content is, and whether the result still points into the string's own bytes.
    struct Case {
        const char* label;
        std::function<void(const Bound&)> then;
        bool stringHeld;
        const char* content;
        bool resultIsTheView;
        size_t viewsKeptPastTheString = 0;  // views the test itself holds when the string goes
    };
    // The text goes with its string, as in the real host, so that a read of
    // it after the instance let the string go is a use after free.
    host.KeepTextUnderViews(false);
    const Case cases[] = {
        {"as bound", [](const Bound&) {}, true, "", true},
        {"the source unbound, a byte appended in place",
         [&](const Bound& b) {
             host.Set(b.fs, "Source", nullptr);
             // The content is empty and the view offers 11 bytes, so the letter is written
             // straight into the string's text. No new block is made, so the lock has to outlast
             // the source.
             host.CallMethod<void>(b.fs, "AppendByte", 65);
         },
         true, "A", true},
        {"the source unbound, then the result grown",
         [&](const Bound& b) {
             host.Set(b.fs, "Source", nullptr);
             host.CallMethod<void>(b.fs, "AppendString", Str("abc"));
             // 3 + 10 = 13 bytes do not fit in 11, so the result moves to a block of its own. No
             // part of the instance shows the string any more, and this is the moment its lock has
             // to be given back.
             host.CallMethod<void>(b.fs, "AppendString", Str("0123456789"));
         },
         false, "abc0123456789", false},
        {"the source unbound, the result resized",
         [&](const Bound& b) {
             host.Set(b.fs, "Source", nullptr);
             host.CallMethod<void>(b.fs, "AppendString", Str("abc"));
             // Size 3 differs from the 11 bytes held, so the content is moved to a new block. That
             // ends the use of the view just as a growth does.
             host.Set(b.fs, "Size", 3);
         },
         false, "abc", false},
        {"the source unbound, the result replaced",
         [&](const Bound& b) {
             host.Set(b.fs, "Source", nullptr);
             host.Set(b.fs, "Result", Block("xyz"));
         },
         false, "", false},
        {"the result replaced, the view still the source",
         [&](const Bound& b) { host.Set(b.fs, "Result", Block("xyz")); }, true, "", false},
        {"a block bound as source",
         [&](const Bound& b) {
             host.Set(b.fs, "Source", Block("block"));
             host.CallMethod<void>(b.fs, "AppendSectSource", 1, 3);
         },
         true, "loc", true},
        {"a block bound as source, then the result replaced",
         [&](const Bound& b) {
             host.Set(b.fs, "Source", Block("block"));
             host.Set(b.fs, "Result", Block("xyz"));
         },
         false, "", false},
        {"the source unbound, then the result set as source again and replaced",
         [&](const Bound& b) {
             host.Set(b.fs, "Source", nullptr);
             // The test takes a reference to the view before making it the source again. The lock
             // has to pass from the result back to the source, so replacing the result afterwards
             // leaves the string held.
             MemoryBlock view = Keep(host.Get<MemoryBlock>(b.fs, "Result"));
             host.Set(b.fs, "Source", view);
             host.Set(b.fs, "Result", Block("xyz"));
         },
         true, "", false, 1},
        {"the same string bound again",
         [&](const Bound& b) {
             host.CallMethod<void>(b.fs, "UseStringAsSource", b.s);
             // The count of 1 is the instance's lock, as the test has already let go of the
             // string. Unlocking before locking again would have destroyed the string in the
             // middle of the call.
             EXPECT_EQ(host.RefCount(b.s), 1);
         },
         true, "", true},
        {"another string bound: the result gets a copy of its own",
         [&](const Bound& b) {
             host.CallMethod<void>(b.fs, "AppendString", Str("abc"));
             // The instance has one word for a locked string, so it cannot keep "hello world" for
             // the result and "other" for the source. The result is first copied to a block of its
             // own, of the same 11 bytes, and then the old string can go. The content becomes
             // "abc" followed by "ot".
             host.CallMethod<void>(b.fs, "UseStringAsSource", Str("other"));
             EXPECT_EQ(Size(b.fs), 11);
             host.CallMethod<void>(b.fs, "AppendSectSource", 0, 2);
         },
         false, "abcot", false},
        {"another string bound with no block for the copy: nothing changes",
         [&](const Bound& b) {
             // Without the copy the old string could not be unlocked while the result still shows
             // it, so the whole binding is abandoned. The source is therefore still the first
             // string, and the five bytes appended from it read "hello".
             host.FailNext(Request::NewMemoryBlock, 1);
             host.CallMethod<void>(b.fs, "UseStringAsSource", Str("other"));
             EXPECT_EQ(FieldsOf(b.fs).sourceString, reinterpret_cast<uint32_t>(b.s));
             host.CallMethod<void>(b.fs, "AppendSectSource", 0, 5);
         },
         true, "hello", true},
        {"the result appended to itself with a growth, the source unbound",
         [&](const Bound& b) {
             host.Set(b.fs, "Source", nullptr);
             host.CallMethod<void>(b.fs, "AppendString", Str("0123456789a"));
             MemoryBlock view = Keep(host.Get<MemoryBlock>(b.fs, "Result"));
             // The result is full with 11 bytes and is now appended to itself. The growth replaces
             // the view and frees the string, whose text is the very data being appended. The
             // bytes have to be copied before the lock is dropped, or they would be read after
             // their release.
             host.CallMethod<void>(b.fs, "AppendMemoryBlock", view);
         },
         false, "0123456789a0123456789a", false, 1},
        {"a section of the result appended to itself with a growth, the source unbound",
         [&](const Bound& b) {
             host.Set(b.fs, "Source", nullptr);
             host.CallMethod<void>(b.fs, "AppendString", Str("0123456789a"));
             MemoryBlock view = Keep(host.Get<MemoryBlock>(b.fs, "Result"));
             host.CallMethod<void>(b.fs, "AppendSectMemoryBlock", view, 2, 3);
         },
         false, "0123456789a234", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bound b;
        // Made without Keep, because both the instance and the string are let go within the loop
        // and checked there. Each case thus finishes its own cleanup before the next begins.
        b.fs = host.New("FastString");
        b.s = host.NewString("hello world");
        host.CallMethod<void>(b.fs, "UseStringAsSource", b.s);
        // From here on the instance's lock is the string's sole reference, which turns IsLive into
        // a direct question about whether the lock is still held.
        host.Release(b.s);
        MemoryBlock view = host.Get<MemoryBlock>(b.fs, "Source");
        b.text = host.Data(view);
        host.Set(b.fs, "Result", view);
        host.Release(view);
        // The capacity is the view's 11 bytes, but the length stays 0: assigning a result can
        // shorten the content, not extend it. That is why the first case expects empty content.
        EXPECT_EQ(Size(b.fs), 11);
        c.then(b);
        EXPECT_EQ(host.IsLive(b.s), c.stringHeld);
        EXPECT_EQ(Content(b.fs), c.content);
        // Compares addresses and does not read through the saved pointer, so the check also works
        // in cases where the string and its text are already gone.
        EXPECT_EQ(FieldsOf(b.fs).resultData == reinterpret_cast<uint32_t>(b.text), c.resultIsTheView);
        ExpectConsistent(b.fs);
        host.Release(b.fs);
        // Whatever the case did before, destroying the instance has to drop the last lock. A
        // string still alive here would mean that some path lost track of it.
        EXPECT_FALSE(host.IsLive(b.s));
        EXPECT_EQ(host.TakeOrphanedViews().size(), c.viewsKeptPastTheString);
    }
}

// --- The internals, as the replace-all function uses them ------------------------

// The library's code linked into this test, entered with hostsim's resolver,
// so that its class is the one the host makes instances of.
class FastStringInternals : public ::testing::Test {
protected:
    // Registers the class from the code linked into this test, not from the plugin file, so the
    // functions called directly and the instances the host makes belong to the same copy. It has
    // to run before the first instance is made.
    void SetUp() override { VESKPluginMain(&hostsim::Host::Resolve); }
    void TearDown() override { EXPECT_TRUE(host.Balanced()) << host.Report(); }

    FastStringData* DataOf(HostObject instance) { return FastStringDataOf(instance); }

    hostsim::Host host;
};

TEST_F(FastStringInternals, ANewInstanceFromNoBytesReservesRoomAndIsNotCompacted) {
    // A null address with a length means that this much room is reserved and nothing is copied, so
    // the length is 0 and the buffer keeps its spare room.
    HostObject instance = NewFastStringFromBytes(nullptr, 256);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(DataOf(instance)->length, 0);
    // The request is for 256 more bytes than the length given, here 512. The first block of 256 is
    // too small, so the normal growth rule applies: 0 + 1024 + 512 = 1536.
    EXPECT_EQ(DataOf(instance)->size, 0 + 1024 + 256 + 256);
    EXPECT_EQ(DataOf(instance)->increment, 1024);
    host.Release(instance);

    HostObject compacted = NewFastStringFromBytes(reinterpret_cast<const uint8_t*>("hello"), 5);
    ASSERT_NE(compacted, nullptr);
    // Given real bytes, the function copies them and then drops the spare room, which leaves a
    // capacity equal to the length.
    EXPECT_EQ(DataOf(compacted)->size, 5);
    HostString text = SectionToString(DataOf(compacted), 1, 5);
    EXPECT_EQ(host.Text(reinterpret_cast<String>(text)), "hello");
    host.Release(text);
    host.Release(compacted);

    // The reserving growth fails: the instance made is given back.
    host.FailNext(Request::NewMemoryBlock, 1, 1);
    EXPECT_EQ(NewFastStringFromBytes(nullptr, 256), nullptr);
    host.FailNext(Request::NewInstance, 1);
    EXPECT_EQ(NewFastStringFromBytes(nullptr, 256), nullptr);
    // Adding the 256 spare bytes to INT_MAX leaves the integer range, so the function gives up and
    // returns null, and the instance must not leak.
    EXPECT_EQ(NewFastStringFromBytes(nullptr, INT_MAX), nullptr);
}

TEST_F(FastStringInternals, AppendingFromABoundSourceAndTurningTheBufferIntoAString) {
    HostObject instance = NewFastStringFromBytes(nullptr, 256);
    ASSERT_NE(instance, nullptr);
    FastStringData* data = DataOf(instance);
    // Written straight to the field, without the setter's lower limit of 1. The few bytes appended
    // below fit in the 1536 already reserved, so this test never grows by it.
    data->increment = 10240;
    MemoryBlock block = host.NewMemoryBlockWith("container");
    SetSourceBlock(data, reinterpret_cast<HostMemoryBlock>(block));
    // The source holds a reference of its own beside the test's. It has to be cleared with
    // SetSourceBlock before the counts are compared, which brings the block back to 1.
    EXPECT_EQ(host.RefCount(block), 2);
    AppendFromSource(data, 0, 3);
    AppendBytes(data, reinterpret_cast<const uint8_t*>("-"), 1);
    // Source positions count from 0, so 6,3 in "container" is "ner". Together with "con" and the
    // dash this gives "con-ner", and the following section of length 0 adds nothing.
    AppendFromSource(data, 6, 3);
    AppendFromSource(data, 0, 0);
    HostString text = SectionToString(data, 1, data->length);
    EXPECT_EQ(host.Text(reinterpret_cast<String>(text)), "con-ner");
    host.Release(text);
    // Everything removed: a new empty string, not nil.
    data->length = 0;
    // Position 1 with length 0 is just past an empty content, which counts as an empty section. A
    // caller that turns its buffer into a string therefore gets nil on failure alone, not because
    // everything was removed.
    text = SectionToString(data, 1, data->length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(host.Text(reinterpret_cast<String>(text)), "");
    host.Release(text);
    SetSourceBlock(data, nullptr);
    EXPECT_EQ(host.RefCount(block), 1);
    AppendFromSource(data, 0, 1);
    EXPECT_EQ(data->length, 0);
    host.Release(block);
    host.Release(instance);
}

// --- Model-based random test ------------------------------------------------------

// Two instances driven by long random sequences of every method and property,
// beside the plain model; compared after every step, with host requests made
// to fail at random.
class FastStringModelTest : public FastStringTest {};

// The decisions of the steps, from a seeded engine.
class RandomChoices : public model::Choices {
public:
    explicit RandomChoices(uint32_t seed) : engine(seed) {}
    // The engine's output is fixed by the C++ standard, so a seed gives the same steps with any
    // standard library, which a library distribution would not promise. count has to be above 0,
    // because the remainder is taken by it.
    uint32_t Below(uint32_t count) override { return static_cast<uint32_t>(engine()) % count; }

private:
    std::mt19937 engine;
};

INSTANTIATE_TEST_SUITE_P(DataOffsets, FastStringModelTest, ::testing::Values(24, 0),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "Offset" + std::to_string(info.param);
                         });

TEST_P(FastStringModelTest, RandomSequencesAgreeWithTheModel) {
    // The offset is added so that the two instantiations run different sequences. The seed is
    // fixed, so a failure comes back on the next run, and the trace message names it.
    const uint32_t seed = 20240611u + static_cast<uint32_t>(GetParam());
    const int kSteps = 10000;
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomChoices choices(seed);
    model::Host modelHost;
    // The same limit goes to the model and to the simulated host. Requests above 64 KiB are
    // refused on both sides, which keeps the buffers small and reaches the failure paths through
    // size as well. Different limits would make the two disagree without any error in the class.
    modelHost.limit = 64 * 1024;
    host.SetAllocationLimit(modelHost.limit);
    // Runs the sequence once with blocks of exactly the size asked for and once with 5 bytes more.
    // The slack is set on both sides before the instances are made. The engine is not reseeded, so
    // the second round takes other steps than the first.
    for (int slack : {0, 5}) {
        host.SetMemoryBlockSlack(slack);
        modelHost.slack = slack;
        model::Comparison comparison(host, modelHost, choices);
        for (int step = 0; step < kSteps; ++step) {
            const std::string difference = comparison.Step(step);
            // Stops at the first difference. Once the class and the model disagree, the later
            // steps start from different states, and their reports would say nothing about the
            // cause.
            ASSERT_TRUE(difference.empty()) << difference;
        }
    }
}

}  // namespace
