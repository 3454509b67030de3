// Replace-all, called as the host calls it: the listed edge cases, the
// object-identity rules, random inputs against a plain reference, and a
// failure of every host request it makes, one at a time. Every suite runs
// with instance data at a non-zero offset and at offset 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hostsim/host.h"

using hostsim::Request;
using hostsim::String;

namespace {

const char* const kReplaceAll = "FastReplaceAllB";

// Left to right, non-overlapping: after an occurrence the scan goes on at
// the byte that follows it.
std::string ReferenceReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    std::string result;
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, from.size(), from) == 0) {
            result += to;
            i += from.size();
        } else {
            result += text[i++];
        }
    }
    return result;
}

// Whether replace-all gives the container itself: no occurrence, or a
// replacement that holds the same bytes as what it replaces.
bool ReturnsContainer(const std::string& text, const std::string& from, const std::string& to) {
    return from.empty() || text.find(from) == std::string::npos || to == from;
}

class ReplaceAll : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        host.SetDataOffset(GetParam());
        ASSERT_TRUE(host.Load(CHARSET_PLUGIN_PATH)) << host.LastError();
    }

    void TearDown() override {
        // Newest first, so that a view goes before the string it views.
        for (auto object = owned.rbegin(); object != owned.rend(); ++object) host.Release(*object);
        owned.clear();
        EXPECT_TRUE(host.Balanced()) << host.Report();
    }

    String Make(const char* text) { return text == nullptr ? nullptr : Keep(host.NewString(text)); }
    String MakeBytes(const std::string& bytes) { return Keep(host.NewString(bytes)); }

    String Keep(String s) {
        if (s != nullptr) owned.push_back(s);
        return s;
    }

    // Calls replace-all and checks the result against the reference: the
    // container itself with one more reference, or a new string holding the
    // expected bytes with the one reference the caller owns.
    void ExpectReplaced(String container, String from, String to) {
        const std::string text = host.Text(container);
        const std::string expected = ReferenceReplaceAll(text, host.Text(from), host.Text(to));
        const int containerReferences = host.RefCount(container);
        String result = Keep(host.Call<String>(kReplaceAll, container, from, to));
        if (container == nullptr) {
            EXPECT_EQ(result, nullptr);
        } else if (ReturnsContainer(text, host.Text(from), host.Text(to))) {
            EXPECT_EQ(result, container);
            EXPECT_EQ(host.RefCount(container), containerReferences + 1);
        } else {
            ASSERT_NE(result, nullptr);
            EXPECT_NE(result, container);
            EXPECT_EQ(host.RefCount(result), 1);
            EXPECT_EQ(host.Text(result), expected);
            EXPECT_EQ(host.RefCount(container), containerReferences);
        }
    }

    hostsim::Host host;
    std::vector<const void*> owned;
};

INSTANTIATE_TEST_SUITE_P(DataOffsets, ReplaceAll, ::testing::Values(24, 0));

TEST_P(ReplaceAll, GivesTheListedResults) {
    struct ReplaceCase {
        const char* container;
        const char* from;
        const char* to;  // nullptr: nil
        std::string expected;
    };
    const ReplaceCase cases[] = {
        {"aaa", "aa", "b", "ba"},                                           // no overlap, taken from the left
        {"abXab", "ab", "Z", "ZXZ"},                                        // occurrences at both ends
        {"x.y", ".", "...", "x...y"},                                       // a longer replacement
        {"x-y-z", "-", "", "xyz"},                                          // removal with an empty replacement
        {"x-y-z", "-", nullptr, "xyz"},                                     // and with a nil one
        {"Aa", "a", "b", "Ab"},                                             // exact bytes, no case folding
        {"abc", "abc", "", ""},                                             // everything removed
        {"abab", "ab", nullptr, ""},      {"aaaa", "aa", "aaa", "aaaaaa"},  // the result is not rescanned
        {"abcabc", "bc", "cb", "acbacb"}, {"a", "a", "bcd", "bcd"},
    };
    for (const ReplaceCase& c : cases) {
        String container = Make(c.container);
        String result = Keep(host.Call<String>(kReplaceAll, container, Make(c.from), Make(c.to)));
        ASSERT_NE(result, nullptr) << c.container << " / " << c.from;
        EXPECT_NE(result, container) << c.container << " / " << c.from;
        EXPECT_EQ(host.Text(result), c.expected) << c.container << " / " << c.from;
    }
}

TEST_P(ReplaceAll, EverythingRemovedIsANewEmptyString) {
    String container = Make("abc");
    String result = Keep(host.Call<String>(kReplaceAll, container, Make("abc"), Make("")));
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, container);
    EXPECT_EQ(host.Text(result), "");
    EXPECT_FALSE(host.Call<bool>("StringObjectsEqual", result, container));
}

TEST_P(ReplaceAll, ReturnsTheContainerItselfWhenNothingChanges) {
    struct IdentityCase {
        const char* container;
        const char* from;
        const char* to;
    };
    const IdentityCase cases[] = {
        {"hello", "xyz", "a"},    // no occurrence
        {"hello", "", "a"},       // empty sFrom
        {"hello", nullptr, "a"},  // nil sFrom
        {"hello", "ll", "ll"},    // sTo equals sFrom
        {"", "a", "b"},           // empty container
        {"ab", "abc", "x"},       // sFrom longer than the container
        {"", "", ""},
        {"", nullptr, nullptr},
    };
    for (const IdentityCase& c : cases) {
        String container = Make(c.container);
        const int before = host.RefCount(container);
        const int madeBefore = host.RequestCount(Request::Any);
        String result = Keep(host.Call<String>(kReplaceAll, container, Make(c.from), Make(c.to)));
        EXPECT_EQ(result, container) << c.container << " / " << (c.from ? c.from : "nil");
        EXPECT_TRUE(host.Call<bool>("StringObjectsEqual", result, container));
        EXPECT_EQ(host.RefCount(container), before + 1);
        // Nothing is made or copied on the way out.
        EXPECT_EQ(host.RequestCount(Request::Any), madeBefore);
    }
    EXPECT_EQ(host.Call<String>(kReplaceAll, nullptr, Make("a"), Make("b")), nullptr);
    EXPECT_EQ(host.Call<String>(kReplaceAll, nullptr, nullptr, nullptr), nullptr);
}

TEST_P(ReplaceAll, GrowsPastTheFirstCapacityWithoutAGrowthPerMatch) {
    const std::string text(100000, 'a');
    String container = MakeBytes(text);
    const int blocksBefore = host.RequestCount(Request::NewMemoryBlock);
    String result = Keep(host.Call<String>(kReplaceAll, container, Make("a"), Make("xyz")));
    ASSERT_NE(result, nullptr);
    const std::string built = host.Text(result);
    ASSERT_EQ(built.size(), 300000u);
    EXPECT_EQ(built, ReferenceReplaceAll(text, "a", "xyz"));
    // The instance's first block, its reserve and one block of the exact result.
    EXPECT_LE(host.RequestCount(Request::NewMemoryBlock) - blocksBefore, 3);
}

TEST_P(ReplaceAll, MatchesTheReferenceOnRandomInputs) {
    std::mt19937 random(20240611);
    const std::string alphabets[] = {"ab", "abc", "a\xff", "aab"};
    auto randomText = [&](const std::string& alphabet, size_t length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string& alphabet = alphabets[random() % 4];
        // Short texts, and longer ones that reach the block filter and its tail.
        const size_t length = round % 4 == 0 ? random() % 300 : random() % 40;
        const std::string text = randomText(alphabet, length);
        std::string from = randomText(alphabet, 1 + random() % 5);
        // Often a piece of the text itself, so that there are occurrences.
        if (random() % 2 == 0 && text.size() >= from.size())
            from = text.substr(random() % (text.size() - from.size() + 1), from.size());
        const std::string to = randomText(alphabet, random() % 6);
        const bool nilTo = to.empty() && random() % 2 == 0;
        SCOPED_TRACE("round " + std::to_string(round) + ": \"" + text + "\" / \"" + from + "\" / " +
                     (nilTo ? std::string("nil") : "\"" + to + "\""));
        ExpectReplaced(MakeBytes(text), MakeBytes(from), nilTo ? nullptr : MakeBytes(to));
        if (::testing::Test::HasFailure()) return;
        for (auto object = owned.rbegin(); object != owned.rend(); ++object) host.Release(*object);
        owned.clear();
        ASSERT_TRUE(host.Balanced()) << host.Report();
    }
}

TEST_P(ReplaceAll, PatternsOfEveryLengthAtEveryPlace) {
    // Occurrences of patterns of 1 to 20 bytes at every offset of a text
    // long enough for several filtered blocks, touching and apart.
    for (size_t patternLength = 1; patternLength <= 20; ++patternLength) {
        std::string pattern;
        for (size_t i = 0; i < patternLength; ++i) pattern += static_cast<char>('A' + i);
        for (size_t at = 0; at < 50; at += 7) {
            std::string text(at, '.');
            text += pattern + pattern + "." + pattern;
            text += std::string(at % 19, '.');
            text += pattern;
            ExpectReplaced(MakeBytes(text), MakeBytes(pattern), Make("-"));
            // A near miss: all bytes but the last.
            ExpectReplaced(MakeBytes(text), MakeBytes(pattern.substr(0, patternLength - 1) + "#"), Make("-"));
        }
    }
}

TEST_P(ReplaceAll, BinaryBytesAndLongPieces) {
    const std::string text("\0\xff\0\xff\x80\0\xff", 7);
    ExpectReplaced(MakeBytes(text), MakeBytes(std::string("\0\xff", 2)), MakeBytes(std::string(40, '\0')));
    std::string longText;
    for (int i = 0; i < 2000; ++i) longText += "the quick brown fox jumps over the lazy dog ";
    ExpectReplaced(MakeBytes(longText), Make("the"), Make("a"));
    ExpectReplaced(MakeBytes(longText), Make(" "), Make(""));
    ExpectReplaced(MakeBytes(longText), Make("dog the"), MakeBytes(std::string(1000, 'z')));
}

TEST_P(ReplaceAll, ShrinkingTailsUseUpTheRoomBeforeTheSourceEnds) {
    // A tail made of occurrences that shrink or vanish: the result ends long
    // before the source does, at every offset of the stretch before it.
    for (size_t before = 0; before < 40; ++before) {
        std::string text = std::string(before, '.') + "x" + std::string(400, 'a');
        for (int i = 0; i < 40; ++i) text += ".abababab";  // one unchanged byte between runs
        for (const char* to : {"", "c"}) {
            ExpectReplaced(MakeBytes(text), Make("ab"), Make(to));
            ExpectReplaced(MakeBytes(text), Make("aa"), Make(to));
            ExpectReplaced(MakeBytes(text), Make("a"), Make(to));
        }
    }
}

// Every host request that replace-all makes fails in turn, one at a time:
// the result is nil or correct, never partial, and nothing leaks.
TEST_P(ReplaceAll, SurvivesAFailureOfEveryHostRequest) {
    struct FaultCase {
        std::string container;
        const char* from;
        const char* to;
    };
    const FaultCase cases[] = {
        {"one two one", "one", "three"},
        {std::string(5000, 'a'), "a", "bcd"},  // needs a block beyond the first reserve
        {"xyxy", "xy", ""},                    // everything removed
        {"a-b-c", "-", nullptr},               // no replacement view
    };
    const Request requests[] = {Request::BuildString, Request::NewInstance, Request::NewMemoryBlock,
                                Request::PtrToMemoryBlock};
    for (const FaultCase& c : cases) {
        const std::string expected = ReferenceReplaceAll(c.container, c.from, c.to ? c.to : "");
        for (Request request : requests) {
            // How many requests of this kind a call makes when nothing fails.
            String container = MakeBytes(c.container);
            String from = Make(c.from);
            String to = Make(c.to);
            const int before = host.RequestCount(request);
            Keep(host.Call<String>(kReplaceAll, container, from, to));
            const int made = host.RequestCount(request) - before;
            for (int failing = 0; failing < made; ++failing) {
                SCOPED_TRACE(c.container.substr(0, 20) + " / request kind " +
                             std::to_string(static_cast<int>(request)) + " failing #" + std::to_string(failing));
                host.FailNext(request, 1, failing);
                String result = Keep(host.Call<String>(kReplaceAll, container, from, to));
                host.ClearFaults();
                if (result != nullptr) {
                    EXPECT_NE(result, container);
                    EXPECT_EQ(host.Text(result), expected);
                }
                EXPECT_EQ(host.RefCount(container), 1);
            }
            for (auto object = owned.rbegin(); object != owned.rend(); ++object) host.Release(*object);
            owned.clear();
            ASSERT_TRUE(host.Balanced()) << host.Report();
        }
        // A host that makes no MemoryBlock at all gives nil.
        String container = MakeBytes(c.container);
        host.FailEvery(Request::NewMemoryBlock, 1);
        EXPECT_EQ(host.Call<String>(kReplaceAll, container, Make(c.from), Make(c.to)), nullptr);
        host.ClearFaults();
    }
}

// When the block of the exact result length cannot be had, one growth as an
// append would make gives the room, and the result is still whole.
TEST_P(ReplaceAll, FallsBackToOneGrowthWhenTheExactBlockIsRefused) {
    const std::string text(5000, 'a');
    String container = MakeBytes(text);
    // The first two blocks are the instance's own; the third is the exact result.
    host.FailNext(Request::NewMemoryBlock, 1, 2);
    String result = Keep(host.Call<String>(kReplaceAll, container, Make("a"), Make("bcd")));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(host.Text(result), ReferenceReplaceAll(text, "a", "bcd"));
    EXPECT_EQ(host.FailedRequestCount(), 1);
    EXPECT_EQ(host.RequestCount(Request::NewMemoryBlock), 4);
}

// When the room for the result cannot be had, the result is nil, never a
// string that silently lacks bytes, and everything made is released.
TEST_P(ReplaceAll, GivesNilWhenTheRoomForTheResultCannotBeHad) {
    struct RoomCase {
        const char* what;
        std::string container;
        std::string to;
        int refusedBlocks;  // MemoryBlocks refused after the instance's first two
    };
    const RoomCase cases[] = {
        {"the exact block and the growth after it refused", std::string(5000, 'a'), "bcd", 2},
        {"a result longer than a 32-bit length", std::string(1 << 20, 'a'), std::string(2100, 'z'), 0},
    };
    for (const RoomCase& c : cases) {
        String container = MakeBytes(c.container);
        const int failedBefore = host.FailedRequestCount();
        if (c.refusedBlocks > 0) host.FailNext(Request::NewMemoryBlock, c.refusedBlocks, 2);
        EXPECT_EQ(Keep(host.Call<String>(kReplaceAll, container, Make("a"), MakeBytes(c.to))), nullptr) << c.what;
        host.ClearFaults();
        EXPECT_EQ(host.FailedRequestCount() - failedBefore, c.refusedBlocks) << c.what;
        EXPECT_EQ(host.RefCount(container), 1) << c.what;
    }
}

}  // namespace
