// The six range primitives and the occurrence routines: the tabled edge
// cases with expectations written from the rules, the membership cache as
// the set searches use it, every match position at every vector boundary,
// and a differential test against the reference implementation. Each check runs once per kernel level the
// CPU has, and the data sits against pages that may not be read, so an
// over-read faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "search/charset_cache.h"
#include "search/occurrences.h"
#include "search/primitives.h"
#include "search/search_kernels.h"
#include "tests/support/reference_primitives.h"

namespace {

// The cast keeps the address as it is. The cache tests depend on this, because they compare
// charSetCache.slots[i].setKey with the very pointer a search was given.
const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// A nil address has length 0, so a table row with a nil set passes nil and 0 together. strlen
// stops at the first zero byte, so data or sets that hold zero bytes need their length given
// separately.
int32_t Length(const char* text) { return text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text)); }

const char* LevelName(SearchKernelLevel level) {
    switch (level) {
        case SearchKernelLevel::Plain: return "plain kernels";
        case SearchKernelLevel::Sse2: return "SSE2 kernels";
        case SearchKernelLevel::Ssse3: return "SSSE3 kernels";
        case SearchKernelLevel::Sse42: return "SSE4.2 kernels";
        case SearchKernelLevel::Avx2: return "AVX2 kernels";
    }
    // No case above leads here; it answers for a value outside the enumerators and gives the
    // function a return on every path.
    return "?";
}

// Runs check once with each kernel level this CPU has, then goes back to
// the best one.
template <typename Check>
void ForEachKernelLevel(Check check) {
    // An ASSERT that fails inside check returns from that call alone. The loop then goes on to the
    // next level, and the best level is still restored at the end.
    for (SearchKernelLevel level : {SearchKernelLevel::Plain, SearchKernelLevel::Sse2, SearchKernelLevel::Ssse3,
                                    SearchKernelLevel::Sse42, SearchKernelLevel::Avx2}) {
        // A false return is taken to mean that the CPU lacks the level, so the level is passed
        // over without a failure. TheBaselineLevelsAlwaysRun below makes sure that the first two
        // levels are not lost this way.
        if (!SetSearchKernelLevel(level)) continue;
        // The trace lives until the end of this turn of the loop, so a failure in check names the
        // level it happened at.
        SCOPED_TRACE(LevelName(level));
        check();
    }
    // The level stays set after a call, so without this line whatever runs next would stay on the
    // last level that was accepted.
    SetSearchKernelLevel(BestSearchKernelLevel());
}

// Usable bytes between two pages that may not be touched (where the system
// lets us protect pages): data copied against either end faults on any read
// past it.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t capacity) {
#if defined(_WIN32)
        // Here the bytes lie in an ordinary vector with no guard pages around it, so the searches
        // are checked by their results alone.
        storage_.resize(capacity);
        start_ = storage_.data();
        usable_ = capacity;
#else
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Rounds the capacity up to whole pages, because protection works page by page. With
        // 4096-byte pages, a capacity of 70064 becomes 18 pages, or 73728 bytes, and 4096 stays
        // 4096.
        usable_ = (capacity + page_ - 1) / page_ * page_;
        // Two pages more than the usable bytes, one for the guard on each side. The layout is
        // guard, usable bytes, guard, and all of it is one mapping that the destructor gives back
        // in one call.
        void* base = mmap(nullptr, usable_ + 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) std::abort();
        base_ = static_cast<uint8_t*>(base);
        mprotect(base_, page_, PROT_NONE);
        // The trailing guard begins exactly where the usable bytes end. Rounding usable_ to whole
        // pages keeps this address on a page boundary, which mprotect requires.
        mprotect(base_ + page_ + usable_, page_, PROT_NONE);
        start_ = base_ + page_;
#endif
    }

    ~GuardedBuffer() {
#if !defined(_WIN32)
        // The length must be the same sum that was mapped, guards included, and the address must
        // be base_, not start_, which lies one page further on.
        munmap(base_, usable_ + 2 * page_);
#endif
    }

    // The object owns its mapping. A copy would hold the same base_, and the two destructors would
    // both unmap it.
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    // Where the n bytes go: right after the leading guard, at offset
    // alignment (0 to 63) from that page-aligned start, or right before the
    // trailing guard.
    enum Placement { kAfterStart, kAligned, kBeforeEnd };

    // Copies bytes into the buffer and returns where they begin. The bytes, plus alignment when
    // the placement is kAligned, must fit in usable_; nothing here checks that. A later Place
    // writes over the same memory, so one buffer serves one range at a time and pointers from
    // earlier calls then see the new bytes.
    uint8_t* Place(const std::vector<uint8_t>& bytes, Placement placement, size_t alignment) {
        uint8_t* at = start_;
        if (placement == kAligned) at = start_ + alignment;
        // The last byte lands directly before the trailing guard, so reading one byte past the
        // range faults. For empty bytes the address returned is the guard page itself, and reading
        // even one byte there faults.
        if (placement == kBeforeEnd) at = start_ + usable_ - bytes.size();
        // An empty vector may return a null data(), which memcpy must not be given even for a
        // length of 0.
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }

    uint8_t* Place(const char* text, Placement placement) {
        return Place(std::vector<uint8_t>(text, text + std::strlen(text)), placement, 0);
    }

private:
    uint8_t* start_ = nullptr;
    // The size after rounding up to pages, which can be larger than the capacity asked for.
    // kBeforeEnd counts back from it, and the destructor needs it to work out the mapped length.
    size_t usable_ = 0;
#if defined(_WIN32)
    std::vector<uint8_t> storage_;
#else
    // Start of the whole mapping, which is the leading guard page; start_ is one page above it.
    uint8_t* base_ = nullptr;
    size_t page_ = 0;
#endif
};

// The caching switch and the cache are shared by all searches in the process, so each test starts
// and ends with the cache empty and caching off. Tables are found by the address of the set, and a
// table left by an earlier test could otherwise answer for a different set at the same address.
// Thanks to TearDown, a test may also stop at a failed ASSERT with caching still on.
class PrimitivesTest : public ::testing::Test {
protected:
    void SetUp() override {
        CharSetClearCache();
        CharSetCachingSet(0);
    }
    void TearDown() override {
        CharSetClearCache();
        CharSetCachingSet(0);
    }
};

// ---------------------------------------------------------------------------
// The tabled edge cases. Each row is checked against the primitive at every
// kernel level and against the reference, so the oracle is held to the rules
// as well.

struct FindByteCase {
    const char* what;
    const char* data;  // nil for a nil address; the length is its own column
    int32_t dataLength;
    // The low end of the range in both directions, so a reverse search ends here. A negative value
    // counts as 0; a value at or beyond the length leaves nothing to visit.
    int32_t first;
    // The high end, itself included. A negative value, or one at or beyond the length, means the
    // last byte of the data.
    int32_t last;
    int32_t value;
    // The direction of the search: 1 visits from the low end up, -1 from the high end down. It
    // does not swap the meaning of first and last.
    int32_t step;
    int32_t expected;
};

// Bounds are brought into the data before the search: -7..99 over the 5 bytes of "hello" becomes
// 0..4, and the first 'l' is at 2. The value is cut to its low 8 bits, so 321, which is 256 + 65,
// looks for 'A'. The INT_MIN and INT_MAX rows are there for arithmetic on the bounds that could
// overflow, such as adding 1 to last.
const FindByteCase kFindByteCases[] = {
    {"l forward is the first l", "hello", 5, 0, -1, 'l', 1, 2},
    {"l reverse is the last l", "hello", 5, 0, -1, 'l', -1, 3},
    {"one-position range", "hello", 5, 3, 3, 'l', 1, 3},
    {"first above last visits nothing", "hello", 5, 4, 2, 'l', 1, -1},
    {"bounds far outside clamp to the data", "hello", 5, -7, 99, 'l', 1, 2},
    {"first at the length, forward", "hello", 5, 5, -1, 'l', 1, -1},
    {"first at the length, reverse", "hello", 5, 5, -1, 'l', -1, -1},
    {"last -1 covers the whole text", "hello", 5, 0, -1, 'o', 1, 4},
    {"last at the length runs to the end", "hello", 5, 0, 5, 'o', -1, 4},
    {"last bounds the high end in reverse", "hello", 5, 0, 2, 'l', -1, 2},
    {"first bounds the low end in reverse", "hello", 5, 3, -1, 'h', -1, -1},
    {"only the low 8 bits of the value: 321 is A", "xxAx", 4, 0, -1, 321, 1, 2},
    {"value -1 is the byte 255",
     "ab\xff"
     "c",
     4, 0, -1, -1, 1, 2},
    {"value 256 is the byte 0, absent", "abc", 3, 0, -1, 256, 1, -1},
    {"absent byte", "hello", 5, 0, -1, 'z', 1, -1},
    {"empty data", "", 0, 0, -1, 'a', 1, -1},
    {"negative length", "hello", -5, 0, -1, 'h', 1, -1},
    {"nil data", nullptr, 5, 0, -1, 'h', 1, -1},
    {"first INT_MIN, last INT_MAX", "hello", 5, INT_MIN, INT_MAX, 'l', -1, 3},
    {"first INT_MAX", "hello", 5, INT_MAX, INT_MAX, 'l', 1, -1},
    {"last INT_MIN runs to the end", "hello", 5, 1, INT_MIN, 'o', 1, 4},
    {"last INT_MAX - 1", "hello", 5, 0, INT_MAX - 1, 'h', -1, 0},
    {"length INT_MIN", "hello", INT_MIN, 0, -1, 'h', 1, -1},
};

TEST_F(PrimitivesTest, FindByteEdgeCases) {
    ForEachKernelLevel([] {
        for (const FindByteCase& c : kFindByteCases) {
            SCOPED_TRACE(c.what);
            const uint8_t* data = c.data ? Bytes(c.data) : nullptr;
            EXPECT_EQ(FindByte(data, c.dataLength, c.first, c.last, c.value, c.step), c.expected);
            EXPECT_EQ(reference::FindByte(data, c.dataLength, c.first, c.last, c.value, c.step), c.expected);
        }
    });
}

// Shared by the tables for FindInSet and FindNotInSet. There are no length columns, since Length
// derives both lengths from the strings; a nil set therefore always comes with length 0.
struct SetCase {
    const char* what;
    const char* data;
    int32_t first;
    int32_t last;
    const char* set;  // nil for a nil address
    int32_t step;
    int32_t expected;
    int32_t expectedIndex;  // matchIndex with caching off; FindInSet only
};

// An empty or nil set gives -1, although no byte of the data is a member of it; a search that only
// tested membership would answer 0. In the reverse row for "he", the first byte visited is the 'o'
// at 4, which is not a member, so the answer is 4. The last column is not read for this table.
const SetCase kFindNotInSetCases[] = {
    {"forward skips h and e", "hello", 0, -1, "he", 1, 2, -1},
    {"reverse stops at o", "hello", 0, -1, "he", -1, 4, -1},
    {"empty set", "hello", 0, -1, "", 1, -1, -1},
    {"nil set", "hello", 0, -1, nullptr, 1, -1, -1},
    {"every byte a member", "hello", 0, -1, "oleh", 1, -1, -1},
    {"range inside the members", "hello", 2, 3, "l", 1, -1, -1},
    {"reverse bounded by last", "hello", 0, 1, "e", -1, 0, -1},
    {"repeats in the set", "aaab", 0, -1, "aaaa", 1, 3, -1},
    {"empty range still -1", "hello", 3, 2, "x", 1, -1, -1},
    {"empty data", "", 0, -1, "a", 1, -1, -1},
    {"extreme bounds", "hello", INT_MIN, INT_MAX, "hel", -1, 4, -1},
};

// The index reported is that of the first equal byte in the set: 'l' at position 2 of "hello"
// gives 2 for the set "ooll", not 3. In the row bounded by first, the reverse search passes the
// 'o' at 4, which is not in "hl", and stops at the 'l' at 3, whose index in the set is 1.
const SetCase kFindInSetCases[] = {
    {"forward finds l, index 1 in ol", "hello", 0, -1, "ol", 1, 2, 1},
    {"reverse finds o, index 0 in ol", "hello", 0, -1, "ol", -1, 4, 0},
    {"first occurrence in the set is reported", "hello", 0, -1, "ooll", 1, 2, 2},
    {"no member", "hello", 0, -1, "xyz", 1, -1, -1},
    {"empty set", "hello", 0, -1, "", 1, -1, -1},
    {"nil set", "hello", 0, -1, nullptr, 1, -1, -1},
    {"range excludes the members", "hello", 0, 1, "lo", 1, -1, -1},
    {"reverse bounded by first", "hello", 3, -1, "hl", -1, 3, 1},
    {"empty data", "", 0, -1, "a", 1, -1, -1},
    {"extreme bounds", "hello", INT_MIN, INT_MIN, "e", 1, 1, 0},
    {"first INT_MAX", "hello", INT_MAX, -1, "h", -1, -1, -1},
};

TEST_F(PrimitivesTest, FindNotInSetEdgeCases) {
    ForEachKernelLevel([] {
        for (uint8_t caching : {0, 1}) {
            CharSetCachingSet(caching);
            for (const SetCase& c : kFindNotInSetCases) {
                SCOPED_TRACE(std::string(c.what) + (caching ? ", caching on" : ", caching off"));
                // Empties the cache before each row, so that with caching on the row builds its
                // own table and does not meet one left at the same address.
                CharSetClearCache();
                const uint8_t* set = c.set ? Bytes(c.set) : nullptr;
                EXPECT_EQ(FindNotInSet(Bytes(c.data), Length(c.data), c.first, c.last, set, Length(c.set), c.step),
                          c.expected);
                EXPECT_EQ(reference::FindNotInSet(Bytes(c.data), Length(c.data), c.first, c.last, set, Length(c.set),
                                                  c.step),
                          c.expected);
            }
        }
    });
}

TEST_F(PrimitivesTest, FindInSetEdgeCases) {
    ForEachKernelLevel([] {
        for (uint8_t caching : {0, 1}) {
            CharSetCachingSet(caching);
            for (const SetCase& c : kFindInSetCases) {
                SCOPED_TRACE(std::string(c.what) + (caching ? ", caching on" : ", caching off"));
                CharSetClearCache();
                const uint8_t* set = c.set ? Bytes(c.set) : nullptr;
                // With caching on the member's index is never reported.
                int32_t expectedIndex = caching ? -1 : c.expectedIndex;
                // 77 is neither -1 nor an index in the table, so a search that leaves matchIndex
                // unwritten fails the check below.
                int32_t matchIndex = 77;
                EXPECT_EQ(FindInSet(Bytes(c.data), Length(c.data), c.first, c.last, set, Length(c.set), c.step,
                                    &matchIndex),
                          c.expected);
                EXPECT_EQ(matchIndex, expectedIndex);
                // Set again, since the call above has already stored the right answer, which would
                // hide a reference that writes nothing.
                matchIndex = 77;
                EXPECT_EQ(reference::FindInSet(Bytes(c.data), Length(c.data), c.first, c.last, set, Length(c.set),
                                               c.step, &matchIndex),
                          c.expected);
                EXPECT_EQ(matchIndex, expectedIndex);
                // The index is optional: with no place to store it, the search must still return
                // the same position.
                EXPECT_EQ(FindInSet(Bytes(c.data), Length(c.data), c.first, c.last, set, Length(c.set), c.step,
                                    nullptr),
                          c.expected);
            }
        }
    });
}

// Both calls fail their checks, the first on a data length of 0 and the second on nil pointers.
// The 5 must still be replaced by -1, so a caller never sees an index left from an earlier search.
TEST_F(PrimitivesTest, FindInSetWritesMatchIndexBeforeCheckingAnything) {
    int32_t matchIndex = 5;
    EXPECT_EQ(FindInSet(Bytes("abc"), 0, 0, -1, Bytes("a"), 1, 1, &matchIndex), -1);
    EXPECT_EQ(matchIndex, -1);
    matchIndex = 5;
    EXPECT_EQ(FindInSet(nullptr, 3, 0, -1, nullptr, 0, 1, &matchIndex), -1);
    EXPECT_EQ(matchIndex, -1);
}

struct FindBytesCase {
    const char* what;
    const char* data;
    int32_t first;
    // Bounds where an occurrence may start, not where it must end. In "abcabc" with last 1, "bc"
    // is found at 1 although its second byte lies at 2.
    int32_t last;
    const char* pattern;  // nil for a nil address
    int32_t patternLength;
    int32_t patternFirst;
    // The last pattern byte to look for, itself included. A negative value or one equal to
    // patternLength runs to the end of the pattern, but a larger one makes the search fail: for
    // length 3, the value 3 is accepted and 4 gives -1.
    int32_t patternLast;
    int32_t step;
    int32_t expected;
};

const FindBytesCase kFindBytesCases[] = {
    {"bc forward", "abcabc", 0, -1, "bc", 2, 0, -1, 1, 1},
    {"bc reverse", "abcabc", 0, -1, "bc", 2, 0, -1, -1, 4},
    {"no start inside 2..3", "abcabc", 2, 3, "bc", 2, 0, -1, 1, -1},
    {"start at 4 inside 2..4", "abcabc", 2, 4, "bc", 2, 0, -1, 1, 4},
    {"an occurrence may run past last", "abcabc", 0, 1, "bc", 2, 0, -1, 1, 1},
    {"section b alone", "abcabc", 0, -1, "abc", 3, 1, 1, 1, 1},
    {"section b alone, reverse", "abcabc", 0, -1, "abc", 3, 1, 1, -1, 4},
    {"empty section", "abcabc", 0, -1, "abc", 3, 2, 0, 1, -1},
    {"patternLast beyond the length", "abcabc", 0, -1, "abc", 3, 0, 4, 1, -1},
    {"patternLast at the length runs to the end", "abcabc", 0, -1, "abc", 3, 1, 3, 1, 1},
    {"patternLast at length - 1 runs to the end", "abcabc", 0, -1, "abc", 3, 0, 2, -1, 3},
    {"negative patternLast runs to the end", "abcabc", 0, -1, "abc", 3, 1, -1, -1, 4},
    {"negative patternFirst starts at 0", "abcabc", 0, -1, "abc", 3, -9, -1, 1, 0},
    {"section longer than the data", "abc", 0, -1, "abcd", 4, 0, -1, 1, -1},
    {"section as long as the data", "abc", 0, -1, "abc", 3, 0, -1, -1, 0},
    {"last beyond the fitting positions", "abcabc", 0, 5, "abc", 3, 0, -1, -1, 3},
    {"first beyond the fitting positions", "abcabc", 4, -1, "abc", 3, 0, -1, 1, -1},
    {"absent section", "abcabc", 0, -1, "cb", 2, 0, -1, 1, -1},
    {"overlapping occurrences", "aaaa", 0, -1, "aa", 2, 0, -1, -1, 2},
    {"empty pattern", "abc", 0, -1, "", 0, 0, -1, 1, -1},
    {"nil pattern", "abc", 0, -1, nullptr, 3, 0, -1, 1, -1},
    {"empty data", "", 0, -1, "a", 1, 0, -1, 1, -1},
    {"patternFirst INT_MAX", "abc", 0, -1, "abc", 3, INT_MAX, -1, 1, -1},
    {"patternFirst INT_MIN", "abc", 0, -1, "bc", 2, INT_MIN, INT_MIN, 1, 1},
    {"patternLast INT_MAX", "abc", 0, -1, "bc", 2, 0, INT_MAX, 1, -1},
    {"negative patternLength", "abc", 0, -1, "abc", -3, 0, -5, 1, -1},
    {"patternLength INT_MIN", "abc", 0, -1, "abc", INT_MIN, INT_MAX, INT_MIN, 1, -1},
    {"extreme bounds", "abcabc", INT_MIN, INT_MAX, "ca", 2, 0, -1, -1, 2},
};

TEST_F(PrimitivesTest, FindBytesEdgeCases) {
    ForEachKernelLevel([] {
        for (const FindBytesCase& c : kFindBytesCases) {
            SCOPED_TRACE(c.what);
            // The pattern's length comes from the table, not from Length, so a nil pattern is also
            // tried with a positive length.
            const uint8_t* pattern = c.pattern ? Bytes(c.pattern) : nullptr;
            EXPECT_EQ(FindBytes(Bytes(c.data), Length(c.data), c.first, c.last, pattern, c.patternLength,
                                c.patternFirst, c.patternLast, c.step),
                      c.expected);
            EXPECT_EQ(reference::FindBytes(Bytes(c.data), Length(c.data), c.first, c.last, pattern, c.patternLength,
                                           c.patternFirst, c.patternLast, c.step),
                      c.expected);
        }
    });
}

struct RangeEqualsCase {
    const char* what;
    const char* a;
    int32_t aLength;
    int32_t aFirst;
    // Unlike last in the searches, a negative value here does not mean the end of the data. It is
    // used as it stands when the two spans are compared.
    int32_t aLast;
    const char* b;  // nil for a nil address
    int32_t bLength;
    int32_t bFirst;
    int32_t bLast;
    bool expected;
};

// Each first must lie inside its data and each last below its length; then the spans, last minus
// first, must agree. The spans 0..-5 and 1..-4 are both -5, so they are equal with no byte
// compared, even for "abc" and "xyz". With lasts of INT_MIN the subtraction does not fit in 32
// bits, yet firsts of 0 and 1 must still count as different spans. The "abcd" rows have a matching
// byte just beyond the length, so that only the bounds check can make them false.
const RangeEqualsCase kRangeEqualsCases[] = {
    {"same bytes", "abc", 3, 0, 2, "abc", 3, 0, 2, true},
    {"last byte differs", "abc", 3, 0, 2, "abd", 3, 0, 2, false},
    {"sections at different offsets", "abc", 3, 1, 2, "bc", 2, 0, 1, true},
    {"different spans", "abc", 3, 0, 1, "abc", 3, 0, 2, false},
    {"empty b", "abc", 3, 0, 2, "", 0, 0, -1, false},
    {"zero bLength even with bounds 0..-1", "abc", 3, 0, -1, "abc", 0, 0, -1, false},
    {"last below first on both sides", "abc", 3, 2, 1, "xyz", 3, 1, 0, true},
    {"negative lasts with equal spans", "abc", 3, 0, -5, "xyz", 3, 1, -4, true},
    {"negative last with a different span", "abc", 3, 0, -1, "abc", 3, 0, 1, false},
    {"aFirst at the length", "abc", 3, 3, 2, "abc", 3, 2, 1, false},
    {"aLast at the length", "abc", 3, 1, 3, "abc", 3, 0, 2, false},
    {"negative aFirst", "abc", 3, -1, 1, "abc", 3, 0, 2, false},
    {"bFirst at the length", "abc", 3, 0, 0, "abc", 3, 3, 3, false},
    {"bLast at the length", "abc", 3, 0, 1, "abc", 3, 2, 3, false},
    {"aLast at the length, the byte beyond it matching", "abcd", 3, 0, 3, "abcd", 4, 0, 3, false},
    {"bLast at the length, the byte beyond it matching", "abcd", 4, 0, 3, "abcd", 3, 0, 3, false},
    {"nil b", "abc", 3, 0, 2, nullptr, 3, 0, 2, false},
    {"lasts INT_MIN with equal spans", "abc", 3, 1, INT_MIN, "abc", 3, 1, INT_MIN, true},
    {"lasts INT_MIN with spans one apart", "abc", 3, 0, INT_MIN, "abc", 3, 1, INT_MIN, false},
    {"first INT_MAX", "abc", 3, INT_MAX, INT_MAX, "abc", 3, 0, 0, false},
    {"length INT_MIN", "abc", INT_MIN, 0, 0, "abc", 3, 0, 0, false},
};

// Runs at the current kernel level alone; the random cases further down repeat RangeEquals at each
// level.
TEST_F(PrimitivesTest, RangeEqualsEdgeCases) {
    for (const RangeEqualsCase& c : kRangeEqualsCases) {
        SCOPED_TRACE(c.what);
        const uint8_t* b = c.b ? Bytes(c.b) : nullptr;
        EXPECT_EQ(RangeEquals(Bytes(c.a), c.aLength, c.aFirst, c.aLast, b, c.bLength, c.bFirst, c.bLast), c.expected);
        EXPECT_EQ(reference::RangeEquals(Bytes(c.a), c.aLength, c.aFirst, c.aLast, b, c.bLength, c.bFirst, c.bLast),
                  c.expected);
    }
}

TEST_F(PrimitivesTest, RangeEqualsAtOneAddressIsTrueWithoutComparing) {
    // Ranges that start at one address are equal without a comparison, but
    // only once the bounds have passed: a bLength of -6 still gives false.
    const uint8_t* text = Bytes("abcdef");
    // The same base pointer, the same bounds and a valid length: the plainest case of two ranges
    // at one address.
    EXPECT_TRUE(RangeEquals(text, 6, 1, 4, text, 6, 1, 4));
    // One address can be reached from two bases: text + 2 and (text + 1) + 1 are the same byte,
    // and both spans are 2.
    EXPECT_TRUE(RangeEquals(text, 6, 2, 4, text + 1, 5, 1, 3));
    EXPECT_FALSE(RangeEquals(text, 6, 1, 4, text, -6, 1, 4));
}

struct FindOutOfRangeCase {
    const char* what;
    const char* data;
    int32_t dataLength;
    int32_t first;
    int32_t last;
    // low and high are compared as whole numbers and are not cut to 8 bits like the value of
    // FindByte. The row 256..1000 shows it: cut to 8 bits the range would be 0..232 and hold all
    // of "hello", but the expected answer is 0, because no byte reaches 256.
    int32_t low;
    int32_t high;
    int32_t expected;
};

// Both ends of low..high belong to the range. For 101..108, which is e..l, the bytes of "hello"
// are 104, 101, 108, 108 and 111, and the first one outside is the 'o' at 4. If low is above high
// nothing is inside, so the first byte visited is the answer. There is no step; the search goes
// upwards.
const FindOutOfRangeCase kFindOutOfRangeCases[] = {
    {"all lower-case letters inside a..z", "hello", 5, 0, -1, 97, 122, -1},
    {"o is above e..l", "hello", 5, 0, -1, 101, 108, 4},
    {"low above high: the first visited", "hello", 5, 0, -1, 200, 100, 0},
    {"low above high from first 2", "hello", 5, 2, -1, 200, 100, 2},
    {"e is below h..z", "hello", 5, 0, -1, 104, 300, 1},
    {"l is above a negative low .. h", "hello", 5, 0, -1, -5, 104, 2},
    {"bounds INT_MIN..INT_MAX hold everything", "hello", 5, 0, -1, INT_MIN, INT_MAX, -1},
    {"low INT_MAX", "hello", 5, 0, -1, INT_MAX, INT_MAX, 0},
    {"high INT_MIN", "hello", 5, 1, -1, INT_MIN, INT_MIN, 1},
    {"high below 0", "hello", 5, 0, -1, -10, -1, 0},
    {"low above 255", "hello", 5, 0, -1, 256, 1000, 0},
    {"0..254 leaves out 255",
     "a\xff"
     "b",
     3, 0, -1, 0, 254, 1},
    {"1..255 leaves out nothing here",
     "a\xff"
     "b",
     3, 0, -1, 1, 255, -1},
    {"range ends before the o", "hello", 5, 0, 3, 101, 108, -1},
    {"e is below f..l", "hello", 5, 0, 3, 102, 108, 1},
    {"range starts after the e", "hello", 5, 2, 3, 102, 108, -1},
    {"empty range", "hello", 5, 3, 2, 200, 100, -1},
    {"empty data", "", 0, 0, -1, 200, 100, -1},
    {"nil data", nullptr, 5, 0, -1, 200, 100, -1},
    {"extreme bounds", "hello", 5, INT_MIN, INT_MAX, 102, 200, 1},
};

TEST_F(PrimitivesTest, FindOutOfRangeEdgeCases) {
    ForEachKernelLevel([] {
        for (const FindOutOfRangeCase& c : kFindOutOfRangeCases) {
            SCOPED_TRACE(c.what);
            const uint8_t* data = c.data ? Bytes(c.data) : nullptr;
            EXPECT_EQ(FindOutOfRange(data, c.dataLength, c.first, c.last, c.low, c.high), c.expected);
            EXPECT_EQ(reference::FindOutOfRange(data, c.dataLength, c.first, c.last, c.low, c.high), c.expected);
        }
    });
}

// The occurrences, left to right without overlapping; offsets are counted
// from the first index looked at.
struct OccurrencesCase {
    const char* what;
    const char* text;  // nil for a nil address
    int32_t textLength;
    // The first index looked at; a negative value counts as 0. Offsets are relative to it after
    // that correction, so from -3 in "xax" the 'a' has offset 1, not 4.
    int32_t from;
    const char* pattern;  // nil for a nil address
    int32_t patternLength;
    int32_t capacity;
    // The number of all occurrences, whatever the capacity. FindOccurrences stores and returns
    // fewer when the capacity is smaller, so a row can expect a count of 2 with one offset.
    int32_t expectedCount;
    std::vector<int32_t> expectedOffsets;
};

// After an occurrence the search goes on behind its last byte. In "abababa" the pattern "aba" also
// starts at 2, but that overlaps the one at 0, so the next one taken is at 4. From index 1 of
// "aaaaa", "aa" is taken at 1 and 3, which gives the offsets 0 and 2.
const OccurrencesCase kOccurrencesCases[] = {
    {"aa in aaaa twice, not three times", "aaaa", 4, 0, "aa", 2, 8, 2, {0, 2}},
    {"aba in abababa at 0 and 4", "abababa", 7, 0, "aba", 3, 8, 2, {0, 4}},
    {"from 1, offsets from there", "aaaaa", 5, 1, "aa", 2, 8, 2, {0, 2}},
    {"capacity 1 gives the first", "abcabc", 6, 0, "bc", 2, 1, 2, {1}},
    {"capacity equal to the count", "abcabcabc", 9, 0, "abc", 3, 3, 3, {0, 3, 6}},
    {"a single byte everywhere", "xxx", 3, 0, "x", 1, 8, 3, {0, 1, 2}},
    {"the pattern is the text", "abc", 3, 0, "abc", 3, 8, 1, {0}},
    {"from at the last place it fits", "abc", 3, 1, "bc", 2, 8, 1, {0}},
    {"from past the last place it fits", "abc", 3, 2, "bc", 2, 8, 0, {}},
    {"a negative from counts as 0", "xax", 3, -3, "a", 1, 8, 1, {1}},
    {"from INT_MIN", "xax", 3, INT_MIN, "a", 1, 8, 1, {1}},
    {"from INT_MAX", "xax", 3, INT_MAX, "a", 1, 8, 0, {}},
    {"pattern longer than the text", "ab", 2, 0, "abc", 3, 8, 0, {}},
    {"absent pattern", "hello", 5, 0, "lol", 3, 8, 0, {}},
    {"empty pattern", "hello", 5, 0, "", 0, 8, 0, {}},
    {"negative pattern length", "hello", 5, 0, "h", -1, 8, 0, {}},
    {"nil pattern", "hello", 5, 0, nullptr, 1, 8, 0, {}},
    {"nil text", nullptr, 5, 0, "h", 1, 8, 0, {}},
    {"empty text", "", 0, 0, "h", 1, 8, 0, {}},
    {"text length INT_MIN", "hello", INT_MIN, 0, "h", 1, 8, 0, {}},
    {"capacity 0 writes nothing", "hello", 5, 0, "h", 1, 0, 1, {}},
};

TEST_F(PrimitivesTest, OccurrencesEdgeCases) {
    ForEachKernelLevel([] {
        for (const OccurrencesCase& c : kOccurrencesCases) {
            SCOPED_TRACE(c.what);
            const uint8_t* text = c.text ? Bytes(c.text) : nullptr;
            const uint8_t* pattern = c.pattern ? Bytes(c.pattern) : nullptr;
            EXPECT_EQ(CountOccurrences(text, c.textLength, c.from, pattern, c.patternLength), c.expectedCount);
            EXPECT_EQ(reference::CountOccurrences(text, c.textLength, c.from, pattern, c.patternLength),
                      c.expectedCount);
            // Room for 8 offsets, the largest capacity in the table. The -99 is no possible
            // offset, so an entry counted as written but never stored shows up in the comparison.
            // The second vector holds the reference's output; the expectations are in the table.
            std::vector<int32_t> offsets(8, -99), expected(8, -99);
            int32_t written = FindOccurrences(text, c.textLength, c.from, pattern, c.patternLength, offsets.data(),
                                              c.capacity);
            // Cuts the vector to the number returned, so the one comparison below checks the
            // number and the offsets together.
            offsets.resize(static_cast<size_t>(written));
            EXPECT_EQ(offsets, c.expectedOffsets);
            written = reference::FindOccurrences(text, c.textLength, c.from, pattern, c.patternLength, expected.data(),
                                                 c.capacity);
            expected.resize(static_cast<size_t>(written));
            EXPECT_EQ(expected, c.expectedOffsets);
        }
    });
}

// ---------------------------------------------------------------------------
// The set searches and the membership cache.

TEST_F(PrimitivesTest, CachedSetSearchTakesTheTableEvenWhenNothingIsVisited) {
    // The first search has first 4 above last 2, the second starts at 9 in 5 bytes, so neither
    // visits a byte. Both must still enter their set in the cache, since the slots filled are
    // state that later searches meet.
    const uint8_t* set = Bytes("ab");
    CharSetCachingSet(1);
    EXPECT_EQ(FindInSet(Bytes("hello"), 5, 4, 2, set, 2, 1, nullptr), -1);
    // lastSlot counts from 1 and slots from 0: after a clear the first table is in slots[0] and
    // lastSlot is 1. A lastSlot of 0 means that no slot has been taken yet.
    EXPECT_EQ(charSetCache.lastSlot, 1);
    EXPECT_EQ(charSetCache.slots[0].setKey, set);
    // set + 1 is a different address, so it gets a slot of its own although its byte is also part
    // of the first set.
    EXPECT_EQ(FindNotInSet(Bytes("hello"), 5, 9, -1, set + 1, 1, -1), -1);
    EXPECT_EQ(charSetCache.lastSlot, 2);
    EXPECT_EQ(charSetCache.slots[1].setKey, set + 1);
}

// The first search fails on a data length of 0, the second on a set length of 0, and neither may
// take a slot. The last search succeeds, but with caching off it must not touch the cache either.
TEST_F(PrimitivesTest, SetSearchesThatFailTheirChecksLeaveTheCache) {
    CharSetCachingSet(1);
    EXPECT_EQ(FindInSet(Bytes("hello"), 0, 0, -1, Bytes("h"), 1, 1, nullptr), -1);
    EXPECT_EQ(FindNotInSet(Bytes("hello"), 5, 0, -1, Bytes("h"), 0, 1), -1);
    EXPECT_EQ(charSetCache.lastSlot, 0);
    CharSetCachingSet(0);
    EXPECT_EQ(FindInSet(Bytes("hello"), 5, 0, -1, Bytes("h"), 1, 1, nullptr), 0);
    EXPECT_EQ(charSetCache.lastSlot, 0);
}

// Data long enough for every kernel's vectors: the answer is at the far end.
std::string Padded(const char* tail) { return std::string(200, '.') + tail; }

TEST_F(PrimitivesTest, CachedTablesHoldOnlyTheFirst256SetBytes) {
    // The 'z' has index 280, beyond the 256 bytes that a cached table takes in. With caching on,
    // 'z' is therefore not a member; with caching off it is, and the same four searches give
    // opposite answers.
    std::string set = std::string(280, 'a') + "z";
    ForEachKernelLevel([&] {
        for (const std::string& data : {std::string("xyz"), Padded("xyz")}) {
            int32_t n = static_cast<int32_t>(data.size());
            CharSetClearCache();
            CharSetCachingSet(1);
            int32_t matchIndex = 0;
            EXPECT_EQ(FindInSet(Bytes(data.c_str()), n, 0, -1, Bytes(set.c_str()), 281, 1, &matchIndex), -1);
            // Looks at the last byte alone, the 'z', which the table does not hold. It uses the
            // table that the search before it built.
            EXPECT_EQ(FindNotInSet(Bytes(data.c_str()), n, n - 1, -1, Bytes(set.c_str()), 281, 1), n - 1);
            CharSetCachingSet(0);
            // The table is still in the cache, but with caching off the search reads the set
            // itself and finds the 'z'.
            EXPECT_EQ(FindInSet(Bytes(data.c_str()), n, 0, -1, Bytes(set.c_str()), 281, 1, &matchIndex), n - 1);
            EXPECT_EQ(matchIndex, 280);
            EXPECT_EQ(FindNotInSet(Bytes(data.c_str()), n, n - 1, -1, Bytes(set.c_str()), 281, 1), -1);
        }
    });
}

TEST_F(PrimitivesTest, CachedTablesGoStaleUntilCleared) {
    ForEachKernelLevel([] {
        for (const std::string& data : {std::string("xy"), Padded("xy")}) {
            int32_t n = static_cast<int32_t>(data.size());
            // An array the test can write to, since the point is to change the set without
            // changing its address.
            uint8_t set[1] = {'x'};
            CharSetClearCache();
            CharSetCachingSet(1);
            EXPECT_EQ(FindInSet(Bytes(data.c_str()), n, 0, -1, set, 1, 1, nullptr), n - 2);
            set[0] = 'y';
            // A table is looked up by the set's address, so the change goes unnoticed: the table
            // still holds 'x', which is at n - 2, and not 'y'. Code that reuses a set buffer with
            // caching on has to clear the cache itself.
            EXPECT_EQ(FindInSet(Bytes(data.c_str()), n, 0, -1, set, 1, 1, nullptr), n - 2);
            // Starts on the 'x'. The old table still counts it as a member, so the answer is the
            // 'y' behind it; after the clear below, the same search stops on the 'x' at once.
            EXPECT_EQ(FindNotInSet(Bytes(data.c_str()), n, n - 2, -1, set, 1, 1), n - 1);
            CharSetClearCache();
            EXPECT_EQ(FindInSet(Bytes(data.c_str()), n, 0, -1, set, 1, 1, nullptr), n - 1);
            EXPECT_EQ(FindNotInSet(Bytes(data.c_str()), n, n - 2, -1, set, 1, 1), n - 2);
        }
    });
}

TEST_F(PrimitivesTest, CachedTableKeepsTheLengthItWasBuiltWith) {
    const uint8_t* set = Bytes("ab");
    ForEachKernelLevel([&] {
        for (const std::string& data : {std::string("b"), Padded("b")}) {
            int32_t n = static_cast<int32_t>(data.size());
            CharSetClearCache();
            CharSetCachingSet(1);
            // Builds the table from one byte of the set, so it holds 'a' alone. The next search
            // gives length 2 at the same address, gets that same table and misses the 'b'.
            EXPECT_EQ(FindInSet(Bytes(data.c_str()), n, 0, -1, set, 1, -1, nullptr), -1);
            EXPECT_EQ(FindInSet(Bytes(data.c_str()), n, 0, -1, set, 2, -1, nullptr), -1);
            CharSetCachingSet(0);
            EXPECT_EQ(FindInSet(Bytes(data.c_str()), n, 0, -1, set, 2, -1, nullptr), n - 1);
            // Switching caching off and on again does not empty the cache, so the table with 'a'
            // alone answers once more.
            CharSetCachingSet(1);
            EXPECT_EQ(FindInSet(Bytes(data.c_str()), n, 0, -1, set, 2, -1, nullptr), -1);
        }
    });
}

TEST_F(PrimitivesTest, ReplacedSlotsAnswerForTheirNewSet) {
    // Six sets in turn through four slots, each searched over long data, so
    // that every slot is rebuilt once and its new members are the ones used.
    const char* sets[] = {"a", "bc", "def", "ghij", "klmno", "pqrstu"};
    std::string data(300, '.');
    ForEachKernelLevel([&] {
        CharSetClearCache();
        CharSetCachingSet(1);
        for (int round = 0; round < 2; ++round) {
            for (const char* set : sets) {
                SCOPED_TRACE(set);
                // The six sets have no letter in common, so a slot that still held the members of
                // the set it had before would miss this byte and give -1 instead of 250.
                data[250] = set[0];
                EXPECT_EQ(FindInSet(Bytes(data.c_str()), 300, 0, -1, Bytes(set), Length(set), 1, nullptr), 250);
                EXPECT_EQ(FindNotInSet(Bytes(data.c_str()), 300, 250, -1, Bytes(set), Length(set), -1), 299);
            }
        }
    });
}

// ---------------------------------------------------------------------------
// Every match position in ranges of 1 to 176 bytes (a vector, a block of the
// SSE2 kernels' eight vectors and two more), against both guarded ends and at
// shifting alignments: a background of 'a' with one 'b' at p, which searches
// in both directions must find, then a second 'b' at the last byte, which
// tells them apart.

TEST_F(PrimitivesTest, EveryMatchPositionAtEveryLength) {
    // The longest range is 176 bytes and the largest alignment 63, so 4096 bytes hold every
    // placement.
    GuardedBuffer buffer(4096);
    const uint8_t fewSet[] = {'b', 'x'};
    // Nine members, among them 0 and 255, the two ends of the byte range. None of them is 'a', so
    // 'b' remains the one member in the data.
    const uint8_t manySet[] = {'q', 'b', 'r', 's', 't', 'u', 'v', 0, 255};
    const uint8_t lowManySet[] = {'q', 'r', 'b', 's'};
    // Nine high nibbles, each with other low nibbles: more than eight buckets.
    const uint8_t scatteredSet[] = {0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78, 0x89, 'b'};
    // Longer than the sets compared byte by byte with caching off.
    const uint8_t longSet[] = "qrstuvwxyzqrstuvwxyzb\xf0";
    const uint8_t background[] = {'a'};
    // Holds 'a' but not 'b', so in the search for non-members the 'b' is the one byte that stops
    // it.
    const uint8_t manyBackground[] = {'c', 'a', 'd', 'e', 200};
    const uint8_t endsWithB[] = {'a', 'a', 'a', 'b'};
    const uint8_t startsWithB[] = {'b', 'a', 'a'};
    const uint8_t pairEndingInB[] = {'a', 'b'};
    ForEachKernelLevel([&] {
        for (GuardedBuffer::Placement placement :
             {GuardedBuffer::kAfterStart, GuardedBuffer::kBeforeEnd, GuardedBuffer::kAligned}) {
            // These two loops make 176 * 177 / 2 = 15576 pairs of length and position for each
            // placement. The checks are ASSERTs for that reason: the first failure ends the level
            // instead of printing thousands more.
            for (int32_t n = 1; n <= 176; ++n) {
                for (int32_t p = 0; p < n; ++p) {
                    SCOPED_TRACE("length " + std::to_string(n) + ", b at " + std::to_string(p));
                    std::vector<uint8_t> bytes(n, 'a');
                    bytes[p] = 'b';
                    // The alignment moves with n and p, so that a match falls on different sides
                    // of the vector boundaries. It stays within 0..63 and has an effect for
                    // kAligned alone.
                    const uint8_t* data = buffer.Place(bytes, placement, (n + 3 * p) % 64);
                    for (int32_t step : {1, -1}) {
                        ASSERT_EQ(FindByte(data, n, 0, -1, 'b', step), p);
                        ASSERT_EQ(FindOutOfRange(data, n, 0, -1, 'a', 'a'), p);
                        // "aaab" has its 'b' at the end and so starts 3 bytes before p; with p
                        // below 3 it does not fit in front of the 'b'.
                        ASSERT_EQ(FindBytes(data, n, 0, -1, endsWithB, 4, 0, -1, step), p >= 3 ? p - 3 : -1);
                        // "baa" needs two bytes after the 'b', so the last p that works is n - 3:
                        // for n = 5 the pattern is found at p = 2 but not at 3.
                        ASSERT_EQ(FindBytes(data, n, 0, -1, startsWithB, 3, 0, -1, step), p <= n - 3 ? p : -1);
                        ASSERT_EQ(FindBytes(data, n, 0, -1, pairEndingInB, 2, 0, -1, step), p >= 1 ? p - 1 : -1);
                        for (uint8_t caching : {0, 1}) {
                            // The cache is not cleared between positions. That is sound because
                            // the set arrays do not change while the test runs, so a table kept
                            // from an earlier position is still right.
                            CharSetCachingSet(caching);
                            ASSERT_EQ(FindInSet(data, n, 0, -1, fewSet, 2, step, nullptr), p);
                            ASSERT_EQ(FindInSet(data, n, 0, -1, manySet, 9, step, nullptr), p);
                            ASSERT_EQ(FindInSet(data, n, 0, -1, lowManySet, 4, step, nullptr), p);
                            ASSERT_EQ(FindInSet(data, n, 0, -1, scatteredSet, 10, step, nullptr), p);
                            // The length 22 counts two runs of ten letters, the 'b' and the 0xf0,
                            // and leaves out the zero that ends the literal.
                            ASSERT_EQ(FindInSet(data, n, 0, -1, longSet, 22, step, nullptr), p);
                            ASSERT_EQ(FindNotInSet(data, n, 0, -1, background, 1, step), p);
                            ASSERT_EQ(FindNotInSet(data, n, 0, -1, manyBackground, 5, step), p);
                        }
                        // The checks with the second 'b' below are to run without the cache.
                        CharSetCachingSet(0);
                    }
                    // With p at the last byte, the second 'b' would fall on the first one and
                    // there would be nothing to tell apart.
                    if (p == n - 1) continue;
                    bytes[n - 1] = 'b';
                    // The buffer holds a copy, so the changed bytes have to be placed again.
                    data = buffer.Place(bytes, placement, (n + 3 * p) % 64);
                    ASSERT_EQ(FindByte(data, n, 0, -1, 'b', 1), p);
                    // From here on the two directions have different answers. A kernel that
                    // reported the lowest match of the range for a reverse search would have
                    // passed the checks above with one 'b'.
                    ASSERT_EQ(FindByte(data, n, 0, -1, 'b', -1), n - 1);
                    ASSERT_EQ(FindInSet(data, n, 0, -1, manySet, 9, 1, nullptr), p);
                    ASSERT_EQ(FindInSet(data, n, 0, -1, manySet, 9, -1, nullptr), n - 1);
                    ASSERT_EQ(FindNotInSet(data, n, 0, -1, background, 1, 1), p);
                    ASSERT_EQ(FindNotInSet(data, n, 0, -1, background, 1, -1), n - 1);
                }
            }
        }
    });
}

// Sets on either side of what an image of a set holds (16 bytes, or 16
// distinct values of a cached set) and of the ranges the image searches,
// with zero bytes in the sets and the data (which the string instructions
// take as bytes like any other, their lengths given): every length from 1 to
// 300 against the guarded ends and at shifting alignments, both ways, for
// members and non-members, caching on and off, at every level, against the
// reference.
TEST_F(PrimitivesTest, SetsAroundTheImageLimitsMatchTheReference) {
    GuardedBuffer buffer(4096);
    std::string sixteen, seventeen;
    // The values are 0, 17, 34 and so on up to 255, or 0x00, 0x11 up to 0xff: sixteen distinct
    // bytes with both the zero byte and 255 among them. 'q' is 113, no multiple of 17, so adding
    // it makes seventeen distinct values.
    for (int v = 0; v < 16; ++v) sixteen += static_cast<char>(v * 17);
    seventeen = sixteen + 'q';
    // Local to this test, where it hides the SetCase used by the tables. The set is a std::string
    // because some sets contain zero bytes, at which a char pointer measured by strlen would end.
    struct SetCase {
        const char* what;
        std::string set;
    };
    const SetCase sets[] = {
        {"a zero byte and 'x' repeated, four bytes", std::string("\0\0x\0", 4)},
        {"three bytes", "x\xffy"},
        {"sixteen distinct bytes", sixteen},
        {"seventeen distinct bytes", seventeen},
        {"forty bytes of sixteen distinct values", sixteen + sixteen + sixteen.substr(0, 8)},
        {"forty bytes of seventeen distinct values", seventeen + sixteen + sixteen.substr(0, 7)},
    };
    // A fixed seed, and remainders of the raw numbers instead of a library distribution, so the
    // data is the same on each run and with each standard library.
    std::mt19937 engine(7);
    for (const SetCase& c : sets) {
        SCOPED_TRACE(c.what);
        const uint8_t* set = reinterpret_cast<const uint8_t*>(c.set.data());
        const int32_t setLength = static_cast<int32_t>(c.set.size());
        for (int32_t n = 1; n <= 300; ++n) {
            SCOPED_TRACE("length " + std::to_string(n));
            // Mostly members, so that both searches find something near either end.
            std::vector<uint8_t> bytes(static_cast<size_t>(n));
            for (uint8_t& byte : bytes) {
                // About 7 bytes in 8 are drawn from the set. Of the others a quarter are zero and
                // the rest are random, and these may happen to be members as well.
                byte = engine() % 8 != 0 ? set[engine() % static_cast<uint32_t>(setLength)]
                                         : static_cast<uint8_t>(engine() % 4 == 0 ? 0 : engine());
            }
            for (GuardedBuffer::Placement placement :
                 {GuardedBuffer::kAfterStart, GuardedBuffer::kBeforeEnd, GuardedBuffer::kAligned}) {
                const uint8_t* data = buffer.Place(bytes, placement, static_cast<size_t>(n % 61));
                ForEachKernelLevel([&] {
                    for (uint8_t caching : {0, 1}) {
                        // Each level and caching mode starts with an empty cache, so with caching
                        // on the table is built again and not taken over from the level before.
                        CharSetClearCache();
                        CharSetCachingSet(caching);
                        for (int32_t step : {1, -1}) {
                            ASSERT_EQ(FindInSet(data, n, 0, -1, set, setLength, step, nullptr),
                                      reference::FindInSet(data, n, 0, -1, set, setLength, step, nullptr));
                            ASSERT_EQ(FindNotInSet(data, n, 0, -1, set, setLength, step),
                                      reference::FindNotInSet(data, n, 0, -1, set, setLength, step));
                        }
                    }
                    CharSetCachingSet(0);
                });
            }
        }
    }
}

// A candidate that passes the kernels' byte filter but is no occurrence, at
// every position of a range: the search passes it and goes on to the
// occurrence beyond it (at the far end in either direction). Changing each
// byte of the pattern in turn makes one of the candidates pass whichever two
// bytes the filter tests. The ranges run from below one vector of the short
// scans to several vectors of the widest kernel.
TEST_F(PrimitivesTest, FindBytesGoesOnPastCandidatesThatDoNotMatch) {
    GuardedBuffer buffer(4096);
    const uint8_t pattern[] = {'w', 'o', 'r', 'd'};
    ForEachKernelLevel([&] {
        for (int32_t n : {13, 21, 67, 400}) {
            for (int32_t step : {1, -1}) {
                // The true occurrence lies at the end that the search reaches last, so the false
                // candidate at p is met before it in either direction.
                const int32_t occurrence = step > 0 ? n - 4 : 0;
                for (int32_t changed = 0; changed < 4; ++changed) {
                    // p runs from 4 to n - 8, so the candidate never overlaps the occurrence at
                    // 0..3 or at n - 4..n - 1. For n = 13 that leaves p = 4 and p = 5.
                    for (int32_t p = 4; p + 4 <= n - 4; ++p) {
                        SCOPED_TRACE("length " + std::to_string(n) + ", step " + std::to_string(step) + ", byte " +
                                     std::to_string(changed) + " changed, candidate at " + std::to_string(p));
                        std::vector<uint8_t> bytes(n, ' ');
                        std::copy(pattern, pattern + 4, bytes.begin() + occurrence);
                        std::copy(pattern, pattern + 4, bytes.begin() + p);
                        // 'x' is not in the pattern, so this one byte is certain to spoil the copy
                        // while the other three still match.
                        bytes[p + changed] = 'x';
                        const uint8_t* data = buffer.Place(bytes, GuardedBuffer::kAligned, p % 64);
                        ASSERT_EQ(FindBytes(data, n, 0, -1, pattern, 4, 0, -1, step), occurrence);
                    }
                }
            }
        }
    });
}

// A pattern rewritten in place between searches, as a FastString buffer may
// be, is searched for as it now is: each byte of it in turn is changed to a
// rare one, which moves its rarest bytes, and the search at the same address
// that follows finds the new pattern, planted in a range long enough for the
// kernels, and not the old one planted before it. Lengths 3 to 33 cross each
// width at which two patterns are told apart.
TEST_F(PrimitivesTest, FindBytesSearchesForAPatternRewrittenInPlace) {
    ForEachKernelLevel([] {
        for (int32_t k = 3; k <= 33; ++k) {
            std::vector<uint8_t> pattern(static_cast<size_t>(k), 'e');
            // Repeats a to e, so 'q' is not in the pattern until it is put there below.
            for (int32_t i = 0; i < k; ++i) pattern[static_cast<size_t>(i)] = static_cast<uint8_t>('a' + i % 5);
            for (int32_t changed = 0; changed < k; ++changed) {
                SCOPED_TRACE("length " + std::to_string(k) + ", byte " + std::to_string(changed) + " changed");
                std::vector<uint8_t> bytes(400, ' ');
                std::copy(pattern.begin(), pattern.end(), bytes.begin() + 100);
                // Searches with the old pattern first, so that whatever the search may keep about
                // the pattern at this address dates from before the change. The vector is never
                // resized, so the address stays the same for all changes of one length.
                ASSERT_EQ(FindBytes(bytes.data(), 400, 0, -1, pattern.data(), k, 0, -1, 1), 100);
                const uint8_t before = pattern[static_cast<size_t>(changed)];
                pattern[static_cast<size_t>(changed)] = 'q';
                // The old copy stays at 100 and the new one goes to 300. With at most 33 bytes
                // they do not touch, and the position found tells which pattern was searched for:
                // 100 would be the old one.
                std::copy(pattern.begin(), pattern.end(), bytes.begin() + 300);
                EXPECT_EQ(FindBytes(bytes.data(), 400, 0, -1, pattern.data(), k, 0, -1, 1), 300);
                EXPECT_EQ(FindBytes(bytes.data(), 400, 0, -1, pattern.data(), k, 0, -1, -1), 300);
                // Puts the byte back, so each turn differs from the a to e pattern in one place
                // only.
                pattern[static_cast<size_t>(changed)] = before;
            }
        }
    });
}

// The occurrences in ranges of 1 to 100 bytes (past three vectors of the
// widest kernel), placed as above: a background of 'a' with one 'b' at p (or
// none, p == n), patterns that meet it at either end or not at all, that
// overlap themselves or not, shorter and longer than a vector, looked for
// from 0 and from the middle, as many as fit and a few at a time.

TEST_F(PrimitivesTest, OccurrencesAtEveryPositionAndLength) {
    GuardedBuffer buffer(4096);
    const char* patterns[] = {
        "b", "a", "ab", "aa", "bab", "aaa", "abaa", "aaaaaaaaaaaaaaaaab", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
    // A range has at most 100 bytes, so it holds at most 100 occurrences even of a single byte.
    // 160 entries leave room for all of them and for the untouched entry checked below.
    std::vector<int32_t> offsets(160), expected(160);
    ForEachKernelLevel([&] {
        for (GuardedBuffer::Placement placement :
             {GuardedBuffer::kAfterStart, GuardedBuffer::kBeforeEnd, GuardedBuffer::kAligned}) {
            for (int32_t n = 1; n <= 100; ++n) {
                for (int32_t p = 0; p <= n; ++p) {
                    SCOPED_TRACE("length " + std::to_string(n) + ", b at " + std::to_string(p));
                    std::vector<uint8_t> bytes(n, 'a');
                    if (p < n) bytes[p] = 'b';
                    const uint8_t* data = buffer.Place(bytes, placement, (n + 3 * p) % 64);
                    for (const char* pattern : patterns) {
                        // p / 2 lies between the start and the 'b', so the search begins in the
                        // middle of the data and the offsets no longer equal positions. For p of 0
                        // or 1 both values are 0.
                        for (int32_t from : {0, p / 2}) {
                            // No more than 140 occurrences: all of them fit.
                            int32_t wanted = reference::FindOccurrences(data, n, from, Bytes(pattern), Length(pattern),
                                                                        expected.data(), 160);
                            ASSERT_EQ(CountOccurrences(data, n, from, Bytes(pattern), Length(pattern)), wanted)
                                << pattern << " from " << from;
                            ASSERT_EQ(FindOccurrences(data, n, from, Bytes(pattern), Length(pattern), offsets.data(),
                                                      160),
                                      wanted)
                                << pattern << " from " << from;
                            // The first wanted entries are compared alone; what lies behind them
                            // is left over from earlier searches.
                            ASSERT_TRUE(std::equal(offsets.begin(), offsets.begin() + wanted, expected.begin()))
                                << pattern << " from " << from;
                            // Capacities that one vector, or two, can fill exactly.
                            for (int32_t capacity : {1, 16, 32}) {
                                // -1 is never an offset, so an entry that still holds it has not
                                // been written since this fill.
                                std::fill(offsets.begin(), offsets.end(), -1);
                                // What a limited search must return. For pattern "a" in 40 bytes
                                // without a 'b' there are 40 occurrences, so the capacities 1, 16
                                // and 32 are all filled; with 5 occurrences, 16 and 32 both give
                                // 5.
                                int32_t some = std::min(capacity, wanted);
                                ASSERT_EQ(FindOccurrences(data, n, from, Bytes(pattern), Length(pattern),
                                                          offsets.data(), capacity),
                                          some)
                                    << pattern << " from " << from << ", capacity " << capacity;
                                ASSERT_TRUE(std::equal(offsets.begin(), offsets.begin() + some, expected.begin()))
                                    << pattern << " from " << from << ", capacity " << capacity;
                                // The entry right behind the last one reported must be untouched.
                                // A kernel that stores a whole vector of offsets at once and so
                                // writes past the capacity, or past the last occurrence, is caught
                                // here.
                                ASSERT_EQ(offsets[some], -1)
                                    << pattern << " from " << from << ", capacity " << capacity;
                            }
                        }
                    }
                }
            }
        }
    });
}

// ---------------------------------------------------------------------------
// The differential test: random cases from a fixed seed, every primitive at
// every level against the reference. A failure names the seed and the case,
// and case c is made by an engine seeded with kSeed + c alone.

constexpr uint32_t kSeed = 0x5eed2024;
// Changing this number adds or drops cases at the end; the inputs of the others stay the same,
// because each case has its own engine.
constexpr int kCases = 5000;

// Makes the inputs of one random case from one engine. Each call draws from the engine, so a draw
// added, removed or moved changes all the values drawn after it in that case, and a case number
// noted earlier then stands for other inputs.
class CaseMaker {
public:
    explicit CaseMaker(uint32_t seed) : engine_(seed) {}

    // Both ends can be drawn, and low must not be above high. Standard libraries may turn the
    // engine's numbers into a range differently, so one seed can give different cases with another
    // library.
    int32_t Between(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(engine_); }
    // True about once in n draws; n must be at least 1, and for n = 1 it is always true.
    bool OneIn(int32_t n) { return Between(1, n) == 1; }

    // A bound for a range of the given length: mostly near it, sometimes far.
    int32_t Bound(int32_t length) {
        const int32_t extremes[] = {INT_MIN,    INT_MIN + 1, -1000,      -1,          0,      1,
                                    length - 1, length,      length + 1, INT_MAX - 1, INT_MAX};
        // The array has 11 entries, so the indexes run from 0 to 10; this range has to follow when
        // entries are added or removed.
        if (OneIn(4)) return extremes[Between(0, 10)];
        return Between(-5, length + 5);
    }

    // About one case in 60 is long; of the rest a third have at most 40 bytes and the others at
    // most 300. The data buffers of the test are sized for the 70000 given here, so the two must
    // change together.
    int32_t DataLength() {
        if (OneIn(60)) return Between(1000, 70000);
        if (OneIn(3)) return Between(0, 40);
        return Between(0, 300);
    }

    // Bytes from an alphabet that makes matches likely at varied distances:
    // random bytes, a few values, or one value with rare others.
    std::vector<uint8_t> Data(int32_t length) {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        int kind = Between(0, 2);
        uint8_t common = static_cast<uint8_t>(Between(0, 255));
        // One byte in rarity is a random one. With rarity 1 all bytes are random; with length + 1
        // there is on average less than one stray byte in the whole range, so a search runs far
        // before it stops.
        int32_t rarity = Between(1, length + 1);
        std::vector<uint8_t> alphabet(static_cast<size_t>(Between(1, 4)));
        for (uint8_t& value : alphabet) value = static_cast<uint8_t>(Between(0, 255));
        for (uint8_t& value : bytes) {
            if (kind == 0) {
                value = static_cast<uint8_t>(Between(0, 255));
            } else if (kind == 1) {
                value = alphabet[Between(0, static_cast<int32_t>(alphabet.size()) - 1)];
            } else {
                value = OneIn(rarity) ? static_cast<uint8_t>(Between(0, 255)) : common;
            }
        }
        return bytes;
    }

    // 0 to 300 bytes (fewer for long data), taken from the data or at random,
    // with repeats.
    std::vector<uint8_t> Set(const std::vector<uint8_t>& data) {
        // A quarter of the sets for shorter data may have up to 300 bytes, which goes past the 256
        // set bytes that a cached table holds. The set buffer of the test is sized for these 300.
        int32_t length = data.size() > 1000 ? Between(0, 20) : Between(0, OneIn(4) ? 300 : 8);
        std::vector<uint8_t> set(static_cast<size_t>(length));
        for (uint8_t& value : set) {
            // Two thirds of the members come from the data, so searches do find something. With
            // empty data there is no index to draw, so the members are random.
            bool fromData = !data.empty() && !OneIn(3);
            value = fromData ? data[Between(0, static_cast<int32_t>(data.size()) - 1)]
                             : static_cast<uint8_t>(Between(0, 255));
        }
        return set;
    }

    // A piece of the data, sometimes with one byte changed, or random bytes.
    std::vector<uint8_t> Pattern(const std::vector<uint8_t>& data) {
        int32_t length = OneIn(8) ? Between(0, 300) : Between(0, 20);
        std::vector<uint8_t> pattern(static_cast<size_t>(length));
        int32_t size = static_cast<int32_t>(data.size());
        if (size >= length && !OneIn(4)) {
            // The start is drawn so that the whole piece lies in the data; if the piece is as long
            // as the data, the start is 0.
            int32_t from = Between(0, size - length);
            for (int32_t i = 0; i < length; ++i) pattern[i] = data[from + i];
            // Flipping one bit always changes the byte, so the result is a near match that differs
            // from its source in one place.
            if (length > 0 && OneIn(3)) pattern[Between(0, length - 1)] ^= 1;
        } else {
            for (uint8_t& value : pattern) value = static_cast<uint8_t>(Between(0, 255));
        }
        return pattern;
    }

    // The numbers 0 to 2 stand for the three enumerators of Placement, in the order of their
    // declaration.
    GuardedBuffer::Placement Placement() { return static_cast<GuardedBuffer::Placement>(Between(0, 2)); }

private:
    std::mt19937 engine_;
};

TEST_F(PrimitivesTest, MatchesTheReferenceOnRandomCases) {
    // Puts the seed into the test's XML report, where it can be read even when nothing fails.
    RecordProperty("seed", std::to_string(kSeed));
    // Each buffer has room for the longest range CaseMaker can make and for an alignment of up to
    // 63. The four inputs have buffers of their own because they are in use at the same time.
    GuardedBuffer dataBuffer(70000 + 64), otherBuffer(70000 + 64), setBuffer(300 + 64), patternBuffer(300 + 64);
    for (int c = 0; c < kCases; ++c) {
        CaseMaker make(kSeed + static_cast<uint32_t>(c));
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ", case " + std::to_string(c));
        std::vector<uint8_t> bytes = make.Data(make.DataLength());
        std::vector<uint8_t> setBytes = make.Set(bytes);
        std::vector<uint8_t> patternBytes = make.Pattern(bytes);
        // A copy of the data, with one bit of one byte flipped in about half the cases, so
        // RangeEquals meets equal ranges as well as ranges that differ in one place.
        std::vector<uint8_t> otherBytes = bytes;
        if (!otherBytes.empty() && make.OneIn(2)) {
            otherBytes[make.Between(0, static_cast<int32_t>(otherBytes.size()) - 1)] ^= 0x80;
        }
        const uint8_t* data = dataBuffer.Place(bytes, make.Placement(), make.Between(0, 63));
        const uint8_t* other = otherBuffer.Place(otherBytes, make.Placement(), make.Between(0, 63));
        const uint8_t* set = setBuffer.Place(setBytes, make.Placement(), make.Between(0, 63));
        const uint8_t* pattern = patternBuffer.Place(patternBytes, make.Placement(), make.Between(0, 63));
        int32_t dataLength = static_cast<int32_t>(bytes.size());
        int32_t setLength = static_cast<int32_t>(setBytes.size());
        int32_t patternLength = static_cast<int32_t>(patternBytes.size());
        // The lengths were taken before this, so a nil address usually comes with a positive
        // length and the searches have to test the pointer itself.
        if (make.OneIn(50)) data = nullptr;
        if (make.OneIn(50)) set = nullptr;
        // Gives RangeEquals two ranges in the same memory, or two nil addresses when data has just
        // been made nil.
        if (make.OneIn(8)) other = data;
        int32_t first = make.Bound(dataLength);
        int32_t last = make.Bound(dataLength);
        // Most reversed bounds are put in order, since they would visit nothing; one in four stays
        // to test just that. A negative last is left alone because it means the end of the data.
        if (first > last && last >= 0 && !make.OneIn(4)) std::swap(first, last);
        int32_t step = make.OneIn(2) ? 1 : -1;
        int32_t patternFirst = make.Bound(patternLength);
        int32_t patternLast = make.Bound(patternLength);
        // Half the values are bytes of the data, or 0 if there is none. The others run from -300
        // to 600, so many lie outside 0..255 and test that only the low 8 bits count.
        int32_t value = make.OneIn(2) ? bytes.empty() ? 0 : bytes[make.Between(0, dataLength - 1)]
                                      : make.Between(-300, 600);
        int32_t low = make.Between(-10, 265), high = make.Between(-10, 265);
        if (low > high && !make.OneIn(4)) std::swap(low, high);
        // Narrows the range to at most 2 on either side of a byte value. In data with one common
        // byte, the search for a byte out of range then often has a long way to go.
        if (make.OneIn(3) && value >= 0 && value <= 255) {
            low = value - make.Between(0, 2);
            high = value + make.Between(0, 2);
        }
        if (make.OneIn(8)) low = make.Bound(255);
        if (make.OneIn(8)) high = make.Bound(255);
        int32_t otherFirst = make.Bound(dataLength), otherLast = make.Bound(dataLength);
        // Equal bounds on both sides in half the cases; bounds drawn independently seldom have
        // equal spans, and the bytes would then hardly ever be compared.
        if (make.OneIn(2)) {
            otherFirst = first;
            otherLast = last;
        }
        // The same set address with a cache kept from earlier cases tests stale
        // tables; mostly the cache starts empty.
        uint8_t caching = make.OneIn(2) ? 1 : 0;
        // With a kept cache, tables also pass from one level to the next within the case. The
        // inputs can be made again from the case number alone, but the tables met depend on the
        // cases that ran before.
        bool keepCache = make.OneIn(4);
        int32_t capacity = make.Between(1, 300);
        std::vector<int32_t> offsets(static_cast<size_t>(capacity)), expectedOffsets(offsets.size());

        ForEachKernelLevel([&] {
            CharSetCachingSet(caching);
            if (!keepCache) CharSetClearCache();
            EXPECT_EQ(FindNotInSet(data, dataLength, first, last, set, setLength, step),
                      reference::FindNotInSet(data, dataLength, first, last, set, setLength, step));
            // Both start with the same value, so a search that leaves its index unwritten where
            // the reference writes one gives a difference.
            int32_t matchIndex = 99, expectedIndex = 99;
            EXPECT_EQ(FindInSet(data, dataLength, first, last, set, setLength, step, &matchIndex),
                      reference::FindInSet(data, dataLength, first, last, set, setLength, step, &expectedIndex));
            EXPECT_EQ(matchIndex, expectedIndex);
            EXPECT_EQ(FindByte(data, dataLength, first, last, value, step),
                      reference::FindByte(data, dataLength, first, last, value, step));
            EXPECT_EQ(FindBytes(data, dataLength, first, last, pattern, patternLength, patternFirst, patternLast, step),
                      reference::FindBytes(data, dataLength, first, last, pattern, patternLength, patternFirst,
                                           patternLast, step));
            EXPECT_EQ(RangeEquals(data, dataLength, first, last, other, dataLength, otherFirst, otherLast),
                      reference::RangeEquals(data, dataLength, first, last, other, dataLength, otherFirst, otherLast));
            EXPECT_EQ(FindOutOfRange(data, dataLength, first, last, low, high),
                      reference::FindOutOfRange(data, dataLength, first, last, low, high));
            // first serves as the index to start from here, so it is often negative or beyond the
            // data.
            EXPECT_EQ(CountOccurrences(data, dataLength, first, pattern, patternLength),
                      reference::CountOccurrences(data, dataLength, first, pattern, patternLength));
            int32_t written = FindOccurrences(data, dataLength, first, pattern, patternLength, offsets.data(),
                                              capacity);
            EXPECT_EQ(written, reference::FindOccurrences(data, dataLength, first, pattern, patternLength,
                                                          expectedOffsets.data(), capacity));
            // Compares the entries reported as written and no more; the vectors keep their
            // contents from one level to the next.
            EXPECT_TRUE(std::equal(offsets.begin(), offsets.begin() + written, expectedOffsets.begin()));
        });
        // Stops after the first case that failed, once all levels have run it, so the output shows
        // which levels agree on that one input.
        if (HasFailure()) break;
    }
}

// The SSE4.2 level runs in every test of every level where the processor
// has it; a processor without it leaves those runs out, which this says.
TEST(SearchKernelLevelTest, TheStringInstructionLevelRunsWhereTheProcessorHasIt) {
    if (!SetSearchKernelLevel(SearchKernelLevel::Sse42)) {
        GTEST_SKIP() << "this processor lacks SSE4.2: the tests of every level ran without the SSE4.2 kernels";
    }
    const uint8_t data[] = {'a', 0, 'b', 'c'};
    // The zero byte is a member like any other. Forward the first member is the 0 at 1, in reverse
    // it is the 'c' at 3, and from 1 on the first non-member is the 'b' at 2. Code that took the
    // zero as the end of the set or of the data would give other answers.
    const uint8_t set[] = {'c', 0};
    EXPECT_EQ(FindInSet(data, 4, 0, -1, set, 2, 1, nullptr), 1);
    EXPECT_EQ(FindInSet(data, 4, 0, -1, set, 2, -1, nullptr), 3);
    EXPECT_EQ(FindNotInSet(data, 4, 1, -1, set, 2, 1), 2);
    // This test sets the level itself and not through ForEachKernelLevel, so it has to go back to
    // the best level for the tests after it.
    EXPECT_TRUE(SetSearchKernelLevel(BestSearchKernelLevel()));
}

// ForEachKernelLevel silently passes over a level that is refused. If Plain or SSE2 were ever
// refused, the other tests would still pass with fewer runs; here the refusal is a failure.
TEST(SearchKernelLevelTest, TheBaselineLevelsAlwaysRun) {
    EXPECT_TRUE(SetSearchKernelLevel(SearchKernelLevel::Plain));
    EXPECT_TRUE(SetSearchKernelLevel(SearchKernelLevel::Sse2));
    EXPECT_TRUE(SetSearchKernelLevel(BestSearchKernelLevel()));
}

}  // namespace
