// hostsim's own tests, against the probe plug-in: a stand-in host that
// silently miscounted would hide every plug-in fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "hostsim/host.h"

using hostsim::Host;
using hostsim::MemoryBlock;
using hostsim::Object;
using hostsim::Request;
using hostsim::String;

namespace {

// Drives a simulated plug-in host through a small probe library and checks both what the calls
// return and what the host records about them. The fixture gives a test its own host with the
// probe loaded, and ExpectFault searches the fault log. Tests make strings, blocks and probe
// instances, pass them through plug-in routines, release them and then ask Balanced, which turns
// false on a leftover object or a logged fault. Tests that provoke faults therefore empty the log
// before a final balance check. The later tests that use no fixture cover entry lookup, the data
// offset, loading and declaration parsing.
class HostSimTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so a test never calls into a host
    // whose plug-in failed to load.
    void SetUp() override { ASSERT_TRUE(host.Load(PROBE_PLUGIN_PATH)) << host.LastError(); }

    // Passes if any logged fault contains the fragment. The log is left as it was, so a fault from
    // an earlier step can satisfy a later call: run ClearFaultLog between two expectations that
    // would match the same text.
    void ExpectFault(const std::string& fragment) {
        bool found = false;
        for (const std::string& fault : host.Faults()) found = found || fault.find(fragment) != std::string::npos;
        EXPECT_TRUE(found) << "no fault mentioning \"" << fragment << "\" in:\n" << host.Report();
    }

    // gtest builds a new fixture object for each test, so limits, labellers and failure plans set
    // on this host do not carry over into the next test.
    Host host;
};

TEST_F(HostSimTest, RecordsRegistrationsInOrderAndWritesTheDataOffset) {
    // Fatal, because the lines below index the first two events and count back from the last; a
    // shorter list would be read out of range.
    ASSERT_GE(host.Events().size(), 3u);
    EXPECT_EQ(host.Events()[0].entry, "RegisterPluginVersion");
    EXPECT_EQ(host.Events()[0].detail, "5");
    // The detail keeps the declaration as the plug-in spelled it, with "Integer" and "integer"
    // side by side, so the comparison is exact to the letter.
    EXPECT_EQ(host.Events()[1].detail, "AddIntegers(a as Integer, b as integer) as Integer");
    EXPECT_EQ(host.Events()[host.Events().size() - 2].entry, "PluginRegisterClassExtension");
    EXPECT_EQ(host.Events().back().entry, "PluginRegisterClass");
    EXPECT_EQ(host.InterfaceVersion(), 5);
    // The lower-case name finds the class that other tests create as "Probe": class lookup ignores
    // case.
    const hostsim::RegisteredClass* probe = host.FindClass("probe");
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->dataOffset, 24);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(HostSimTest, PassesEveryValueForm) {
    EXPECT_EQ(host.Call<int32_t>("AddIntegers", 40, 2), 42);
    // The two 16-bit halves change places: 0x1122 and 0x3344 give 0x33441122. A value cut to 16
    // bits on the way in or out could not produce this.
    EXPECT_EQ(host.Call<uint32_t>("SwapColor", uint32_t{0x11223344}), 0x33441122u);
    // 255 has to come back as 255 and not as 1, which shows that a Boolean travels as a raw byte.
    // The bool form on the next line only asks whether it is true.
    EXPECT_EQ(host.Call<uint8_t>("PassBoolean", uint8_t{255}), 255);
    EXPECT_TRUE(host.Call<bool>("PassBoolean", true));
    EXPECT_FLOAT_EQ(host.Call<float>("HalfOf", 3.0f), 1.5f);
    // NaN compares unequal to everything, itself included, so the result is tested with isnan and
    // not with an equality check.
    EXPECT_TRUE(std::isnan(host.Call<double>("TwiceOf", std::nan(""))));
    EXPECT_DOUBLE_EQ(host.Call<double>("TwiceOf", 2.25), 4.5);
    int32_t n = 41;
    host.Call<void>("Increment", &n);
    EXPECT_EQ(n, 42);

    String a = host.NewString("ab");
    // The explicit length 3 keeps the zero byte inside the string. Built from the bare literal, it
    // would end at "c" and the test would no longer show that lengths, not terminators, decide.
    String b = host.NewString(std::string("c\0d", 3));
    String joined = host.Call<String>("Concat", a, b);
    EXPECT_EQ(host.Text(joined), std::string("abc\0d", 5));
    // A nil string joins as an empty one: the result is just the three bytes of b.
    String fromNil = host.Call<String>("Concat", nullptr, b);
    EXPECT_EQ(host.Text(fromNil), std::string("c\0d", 3));
    for (String s : {a, b, joined, fromNil}) host.Release(s);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(HostSimTest, ChoosesOverloadsByArgumentsOrByDeclaration) {
    MemoryBlock block = host.NewMemoryBlock(7);
    EXPECT_EQ(host.Call<int32_t>("SizeOf", block), 7);
    EXPECT_EQ(host.Call<int32_t>("SizeOf", block, 0), 7);
    // A whole declaration can stand in place of the name. It is matched without regard to case or
    // spacing, and here it names the two-argument form outright instead of leaving the choice to
    // the arguments.
    EXPECT_EQ(host.Call<int32_t>("sizeof(BLOCK as memoryblock,unused as integer)  as integer", block, 0), 7);
    host.Release(block);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(HostSimTest, RejectsCallsThatDoNotFitTheDeclaration) {
    // A call that does not fit gives the zero of the requested type and logs a fault; nothing is
    // thrown, so the test can go on to the next misfit.
    EXPECT_EQ(host.Call<int32_t>("AddIntegers", 1), 0);
    ExpectFault("AddIntegers");
    host.ClearFaultLog();
    EXPECT_EQ(host.Call<int32_t>("NoSuchMethod"), 0);
    ExpectFault("NoSuchMethod");
    host.ClearFaultLog();
    // Name and arguments fit here; only the requested double disagrees with the declared Integer,
    // so the fault has to speak of the result type.
    EXPECT_EQ(host.Call<double>("AddIntegers", 1, 2), 0.0);
    ExpectFault("result type");
}

TEST_F(HostSimTest, FreshStringsAndBlocksHoldAPatternAndViewsAnUnsetSize) {
    String unfilled = host.Call<String>("UnfilledString", 4);
    // The bytes nobody wrote must show the host's fill pattern. That makes a plug-in that forgets
    // to fill its result visible, where zeros could pass for real data.
    EXPECT_EQ(host.Text(unfilled), std::string(4, static_cast<char>(hostsim::kFreshBytePattern)));
    MemoryBlock block = host.Call<MemoryBlock>("NewBlock", 3);
    EXPECT_EQ(host.Bytes(block), std::string(3, static_cast<char>(hostsim::kFreshBytePattern)));

    String text = host.NewString("view");
    MemoryBlock view = host.Call<MemoryBlock>("ViewOf", text);
    EXPECT_EQ(host.SizeWord(view), 4);
    EXPECT_EQ(host.Bytes(view), "view");
    // String and MemoryBlock are different pointer types, so the casts to const void* give the
    // list a single element type.
    for (const void* object : {static_cast<const void*>(unfilled), static_cast<const void*>(block),
                               static_cast<const void*>(view), static_cast<const void*>(text)}) {
        host.Release(object);
    }
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

// A view over a string's text that outlives the string: the text stays
// readable and writable until the last view goes, and each such view is
// recorded with the places the labeller gave.
TEST_F(HostSimTest, KeepsTheTextOfAStringThatGoesUnderAViewAndRecordsTheView) {
    std::string place;
    // The labeller reads place through a reference, so assigning to place changes the label given
    // to whatever happens next.
    host.SetLabeller([&place] { return place; });
    const int64_t liveBefore = host.LiveBytes();
    struct Case {
        const char* label;
        bool pluginUnlocks;  // the plug-in's unlock frees the string, else the owner's release
    };
    for (const Case& c : {Case{"released by its owner", false}, Case{"unlocked by the plug-in", true}}) {
        SCOPED_TRACE(c.label);
        String s = host.NewString("hello");
        place = "t.bas:1";
        MemoryBlock view = host.Call<MemoryBlock>("ViewOf", s);
        place = "t.bas:2";
        // Both branches take the last reference to s: the plug-in by dropping one it never took,
        // or the owner by an ordinary release. The view must be treated the same either way.
        if (c.pluginUnlocks) host.Call<void>("ReleaseTwice", s);
        else host.Release(s);
        // From here on s serves only as an address to ask about; its text is reached through the
        // view.
        EXPECT_FALSE(host.IsLive(s));
        EXPECT_EQ(host.Bytes(view), "hello");
        host.Data(view)[0] = 'J';
        EXPECT_EQ(host.Bytes(view), "Jello");
        // Asking for the list is enough to get a view that is still there recorded; no CheckViews
        // call is needed first. The size check is fatal because the next line takes element 0.
        ASSERT_EQ(host.OrphanedViews().size(), 1u);
        const hostsim::OrphanedView& orphan = host.OrphanedViews()[0];
        EXPECT_NE(orphan.view.find("MemoryBlock view #"), std::string::npos) << orphan.view;
        EXPECT_EQ(orphan.madeAt, "t.bas:1");
        EXPECT_NE(orphan.text.find("string #"), std::string::npos) << orphan.text;
        EXPECT_EQ(orphan.wentAt, "t.bas:2");
        EXPECT_FALSE(host.Balanced()) << "a view left over freed text fails the balance";
        EXPECT_NE(host.Report().find("view left over freed text"), std::string::npos) << host.Report();
        host.Release(view);
        // The live bytes return to the figure taken before the string was made, so neither the
        // view nor the kept text is still counted.
        EXPECT_EQ(host.LiveBytes(), liveBefore) << "the kept text is freed with its last view";
        // Taking the list also empties it. Without this the record of the first pass would still
        // be there in the second, and the size check of 1 would fail.
        EXPECT_EQ(host.TakeOrphanedViews().size(), 1u);
        EXPECT_TRUE(host.OrphanedViews().empty());
        EXPECT_TRUE(host.Balanced()) << host.Report();
    }
}

// Told to, the host frees the text with its string, as the real host does,
// so that a sanitizer sees a read through the view; the view is recorded all
// the same, and its release afterwards frees nothing more.
TEST_F(HostSimTest, FreesTheTextWithItsStringWhenToldToAndStillRecordsTheView) {
    // Must come before the string goes, since that is the moment when its text is either kept or
    // freed.
    host.KeepTextUnderViews(false);
    const int64_t liveBefore = host.LiveBytes();
    String s = host.NewString("hello");
    const int64_t withString = host.LiveBytes();
    MemoryBlock view = host.Call<MemoryBlock>("ViewOf", s);
    // The view's own cost is measured as a difference, so that the check below can tell its bytes
    // from those of the text.
    const int64_t viewBytes = host.LiveBytes() - withString;
    host.Release(s);
    EXPECT_EQ(host.LiveBytes(), liveBefore + viewBytes) << "nothing of the text is kept";
    // The test counts the view but never reads through it: with keeping switched off, its text is
    // already freed memory.
    ASSERT_EQ(host.OrphanedViews().size(), 1u);
    host.Release(view);
    EXPECT_EQ(host.LiveBytes(), liveBefore);
    EXPECT_EQ(host.TakeOrphanedViews().size(), 1u);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

// A view that goes before its string, or with it before the next check (as
// a statement's or a routine's end lets go of both), was never read after
// the text was freed: nothing is recorded.
TEST_F(HostSimTest, RecordsNoViewThatGoesBeforeItsStringOrWithIt) {
    // One constant label puts both releases at the same place. With different labels, a view that
    // goes after its string would be recorded even without a check in between.
    host.SetLabeller([] { return std::string("t.bas:1"); });
    for (bool viewFirst : {true, false}) {
        SCOPED_TRACE(viewFirst ? "the view first" : "the string first, then the view");
        String s = host.NewString("hello");
        MemoryBlock view = host.Call<MemoryBlock>("ViewOf", s);
        // The conditional needs one common pointer type for both branches, hence the cast. Nothing
        // may be called between the two releases that checks the views, or the string-first case
        // would be recorded.
        host.Release(viewFirst ? static_cast<const void*>(view) : s);
        host.Release(viewFirst ? static_cast<const void*>(s) : view);
        EXPECT_TRUE(host.OrphanedViews().empty());
        EXPECT_TRUE(host.Balanced()) << host.Report();
    }
}

// A view that goes before any check is recorded all the same when the
// labeller names another place than where its string went.
TEST_F(HostSimTest, RecordsAViewThatGoesAtAnotherPlaceThanItsString) {
    std::string place = "t.bas:1";
    host.SetLabeller([&place] { return place; });
    for (const char* later : {"t.bas:1", "t.bas:3"}) {
        SCOPED_TRACE(later);
        String s = host.NewString("hello");
        MemoryBlock view = host.Call<MemoryBlock>("ViewOf", s);
        // The string goes at "t.bas:1" in both passes; only the place where the view goes varies.
        // With later at "t.bas:1" nothing is recorded, with "t.bas:3" one view is, and its wentAt
        // names the string's place and not the view's.
        place = "t.bas:1";
        host.Release(s);
        place = later;
        host.Release(view);
        // The list is taken out and not just looked at, so each pass starts from an empty one.
        const std::vector<hostsim::OrphanedView> orphans = host.TakeOrphanedViews();
        ASSERT_EQ(orphans.size(), place == "t.bas:1" ? 0u : 1u);
        if (!orphans.empty()) {
            EXPECT_EQ(orphans[0].wentAt, "t.bas:1");
        }
        EXPECT_TRUE(host.Balanced()) << host.Report();
    }
}

// A view still there at a check is recorded, though it goes afterwards; a
// call of a registered routine checks before and after it runs.
TEST_F(HostSimTest, RecordsAViewAtTheNextCheck) {
    for (int check = 0; check < 2; ++check) {
        SCOPED_TRACE(check == 0 ? "CheckViews" : "a routine called");
        String s = host.NewString("hello");
        MemoryBlock view = host.Call<MemoryBlock>("ViewOf", s);
        host.Release(s);
        // The check has to fall between the two releases. In the first pass it is asked for
        // directly; in the second it comes with the call of SizeOf, which also shows that the view
        // still reports the 5 bytes of "hello".
        if (check == 0) host.CheckViews();
        else EXPECT_EQ(host.Call<int32_t>("SizeOf", view), 5);
        host.Release(view);
        EXPECT_EQ(host.TakeOrphanedViews().size(), 1u);
        EXPECT_TRUE(host.Balanced()) << host.Report();
    }
}

TEST_F(HostSimTest, KeepsTheTextUntilItsLastViewGoesAndChecksItsCanary) {
    // Measured before the string exists, so that the comparison at the end covers the string, its
    // kept text and all three views.
    const int64_t liveBefore = host.LiveBytes();
    String s = host.NewString("hello");
    MemoryBlock whole = host.Call<MemoryBlock>("ViewOf", s);
    // A view from the middle of the text, and one at its very end.
    MemoryBlock middle = static_cast<MemoryBlock>(host.ServicePtrToMemoryBlock(host.Data(whole) + 3));
    // Offset 5 is one past the final "o" and holds no character of the text. A view there must
    // still count as one over this string, which makes three views in the list below.
    MemoryBlock end = static_cast<MemoryBlock>(host.ServicePtrToMemoryBlock(host.Data(whole) + 5));
    host.Release(s);
    EXPECT_EQ(host.OrphanedViews().size(), 3u) << host.Report();
    EXPECT_TRUE(host.OrphanedViews()[0].madeAt.empty()) << "no labeller, no labels";
    host.Release(whole);
    host.Release(end);
    // With two of the three views gone the text must still be there: offset 3 of "hello" onwards
    // reads "lo".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(host.Data(middle)), 2), "lo");
    host.Data(middle)[2] = '!';  // the first byte past the text
    // This release lets go of the last view, so the text is freed here. The log has to hold the
    // overwritten byte at offset 5 (3 + 2) afterwards.
    host.Release(middle);
    EXPECT_EQ(host.LiveBytes(), liveBefore);
    ExpectFault("write past the end of the text of string #");
    host.ClearFaultLog();
    host.TakeOrphanedViews();
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(HostSimTest, CatchesADoubleRelease) {
    // The plug-in drops a reference it never took: the string dies early,
    // and the owner's own release is then caught as a double release.
    String s = host.NewString("x");
    host.Call<void>("ReleaseTwice", s);
    EXPECT_FALSE(host.IsLive(s));
    host.Release(s);
    // Nothing is left alive at this point; it is the logged double release alone that spoils the
    // balance.
    EXPECT_FALSE(host.Balanced());
    ExpectFault("not live");
    // The second expectation looks for the same words, so without this the first fault would
    // satisfy it and the plug-in's own release would go untested.
    host.ClearFaultLog();
    // A release by the plug-in of a dead string is caught the same way.
    host.Call<void>("ReleaseTwice", s);
    ExpectFault("not live");
}

TEST_F(HostSimTest, FreesReleasedObjectsAndKeepsTheLiveOnes) {
    String kept = host.NewString("kept");
    MemoryBlock block = host.NewMemoryBlockWith("block");
    // These two are dropped as soon as they are made. After the sweep only kept and block may be
    // counted, which gives the 2 below, and their contents must be unchanged.
    host.Release(host.NewString("dropped"));
    host.Release(host.NewMemoryBlock(3));
    host.FreeReleasedObjects();
    EXPECT_EQ(host.LiveCount(), 2);
    EXPECT_EQ(host.Text(kept), "kept");
    EXPECT_EQ(host.Bytes(block), "block");
    host.Release(kept);
    host.Release(block);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(HostSimTest, CatchesALeakAndNamesIt) {
    host.Call<void>("LeakBlock", 5);
    // Exactly 1 also shows that loading and registering the plug-in leaves no objects of its own
    // behind.
    EXPECT_EQ(host.LiveCount(), 1);
    EXPECT_FALSE(host.Balanced());
    EXPECT_NE(host.Report().find("MemoryBlock #"), std::string::npos) << host.Report();
    EXPECT_NE(host.Report().find("made by newMemoryBlock"), std::string::npos) << host.Report();
    const std::vector<hostsim::LiveObject> live = host.LiveObjects();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(host.ClassOf(live[0].address), "MemoryBlock");
    // The live list gives const addresses while SizeWord takes a MemoryBlock, so the const is cast
    // away just to read the size.
    EXPECT_EQ(host.SizeWord(static_cast<MemoryBlock>(const_cast<void*>(live[0].address))), 5);
    EXPECT_EQ(live[0].references, 1);
    // A result of 0 means that the description starts with these words, which is stricter than
    // containing them.
    EXPECT_EQ(live[0].description.find("MemoryBlock #"), 0u) << live[0].description;
    EXPECT_NE(live[0].description.find("made by newMemoryBlock"), std::string::npos) << live[0].description;
}

// An exhausted host: past the limit of live bytes every service and every
// maker for tools gives nil, and each refusal is counted; once objects are
// released there is room again. A request for nearly 2 GiB is refused too.
TEST_F(HostSimTest, PastItsLiveByteLimitMakesNothing) {
    // What one 1000-byte block costs the host: its contents, the block object and the canary
    // behind the contents. The limit counts all three.
    const int64_t block = 1000 + hostsim::kMemoryBlockObjectSize + hostsim::kCanaryLength;
    // Leaves room for exactly two such blocks, so the second still fits and after it a request for
    // a single byte is refused.
    host.SetLiveByteLimit(host.LiveBytes() + 2 * block);
    MemoryBlock first = host.Call<MemoryBlock>("NewBlock", 1000);
    MemoryBlock second = host.Call<MemoryBlock>("NewBlock", 1000);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(host.LiveBytes(), 2 * block);
    EXPECT_EQ(host.MemoryRefusalCount(), 0);
    EXPECT_EQ(host.Call<MemoryBlock>("NewBlock", 1), nullptr);
    EXPECT_EQ(host.Call<String>("UnfilledString", 1), nullptr);
    EXPECT_EQ(host.Call<Object>("NewProbe"), nullptr);
    EXPECT_EQ(host.NewString("x"), nullptr);
    EXPECT_EQ(host.NewMemoryBlockWith("x"), nullptr);
    // One refusal for each of the five attempts above: three through the plug-in's routines and
    // two through the makers meant for tools.
    EXPECT_EQ(host.MemoryRefusalCount(), 5);
    EXPECT_EQ(host.FailedRequestCount(), 0) << "refusals for memory are not injected faults";
    // Gives back precisely one block's worth, so the next request of 1000 bytes fits again up to
    // the last byte of the limit.
    host.Release(second);
    MemoryBlock again = host.Call<MemoryBlock>("NewBlock", 1000);
    EXPECT_NE(again, nullptr);
    host.Release(again);
    host.Release(first);
    EXPECT_EQ(host.LiveBytes(), 0);

    // Back at the default limit the two INT32_MAX requests must still fail, which brings the count
    // from 5 to 7.
    host.SetLiveByteLimit(hostsim::kDefaultLiveByteLimit);
    EXPECT_EQ(host.Call<MemoryBlock>("NewBlock", INT32_MAX), nullptr);
    EXPECT_EQ(host.Call<String>("UnfilledString", INT32_MAX), nullptr);
    EXPECT_EQ(host.MemoryRefusalCount(), 7);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(HostSimTest, CatchesAWritePastABuffersEnd) {
    MemoryBlock block = host.NewMemoryBlock(8);
    host.Call<void>("WriteBytes", block, 8);
    EXPECT_TRUE(host.Faults().empty()) << "writing exactly the size is fine";
    // The ninth byte lands one past the end of the 8-byte block, the smallest overrun there is.
    host.Call<void>("WriteBytes", block, 9);
    EXPECT_FALSE(host.Balanced());
    ExpectFault("write past the end");
    host.ClearFaultLog();
    // Clearing the log does not repair the overwritten byte, so the release finds the damage and
    // reports it once more.
    host.Release(block);
    ExpectFault("write past the end");
}

TEST_F(HostSimTest, CatchesAStringUnlockedAsAnObject) {
    String s = host.NewString("x");
    host.Call<void>("UnlockAsObject", s);
    // The wrong kind of unlock must be refused and not carried out: the string keeps its
    // reference, and the proper release below still balances.
    EXPECT_TRUE(host.IsLive(s));
    ExpectFault("VESKUnlockObject");
    host.ClearFaultLog();
    host.Release(s);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(HostSimTest, InstancesRunConstructorMethodsPropertiesSettersAndTheDestructor) {
    // The destructor count is compared as a difference, so the test does not depend on what the
    // counter stood at when it began.
    int32_t runsBefore = host.Call<int32_t>("DestructorRuns");
    Object probe = host.New("Probe", 12);
    // The property is read as "value" here and as "Value" below; both spellings reach the same
    // one.
    EXPECT_EQ(host.Get<int32_t>(probe, "value"), 12);
    host.Set(probe, "Value", 30);
    EXPECT_EQ(host.CallMethod<int32_t>(probe, "Scaled", 2), 60);
    // The setter takes the index first and the assigned value last. Scaled(3) = 27 stores 27 / 3 =
    // 9, the reverse of the method, where 30 scaled by 2 gave 60.
    host.CallSetter(probe, "Scaled", 3, 27);
    EXPECT_EQ(host.Get<int32_t>(probe, "Value"), 9);
    host.Release(probe);
    EXPECT_EQ(host.Call<int32_t>("DestructorRuns"), runsBefore + 1);

    // An instance made by the plug-in itself and not through New with an argument starts with
    // Value at 0.
    Object bare = host.Call<Object>("NewProbe");
    EXPECT_EQ(host.Get<int32_t>(bare, "Value"), 0);
    host.Release(bare);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(HostSimTest, ExtendsItsMemoryBlockClass) {
    MemoryBlock block = host.NewMemoryBlockWith("Q");
    EXPECT_EQ(host.CallMethod<int32_t>(block, "FirstByte"), 'Q');
    host.Release(block);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(HostSimTest, FailsRequestsAsPlanned) {
    // Two failures after one request let through: of the four calls below, the second and third
    // give nil.
    host.FailNext(Request::NewMemoryBlock, 2, 1);
    MemoryBlock results[4];
    for (MemoryBlock& result : results) result = host.Call<MemoryBlock>("NewBlock", 1);
    EXPECT_NE(results[0], nullptr);
    EXPECT_EQ(results[1], nullptr);
    EXPECT_EQ(results[2], nullptr);
    EXPECT_NE(results[3], nullptr);
    EXPECT_EQ(host.FailedRequestCount(), 2);
    // Refused requests are counted too: all 4 were made, though only 2 were granted.
    EXPECT_EQ(host.RequestCount(Request::NewMemoryBlock), 4);

    host.FailEvery(Request::Any, 2);
    String s = host.NewString("ab");
    String first = host.Call<String>("Concat", s, s);
    String second = host.Call<String>("Concat", s, s);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    host.ClearFaults();
    // Only the four that were granted are listed; results[1], results[2] and second are nil.
    for (const void* object : {static_cast<const void*>(results[0]), static_cast<const void*>(results[3]),
                               static_cast<const void*>(s), static_cast<const void*>(first)}) {
        host.Release(object);
    }
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(HostSimTest, RefusesRequestsAboveTheAllocationLimit) {
    // The limit is inclusive and compares the size asked for: 1001 is refused and 1000 granted.
    // The live byte limit differs in that it also counts the block object and its canary.
    host.SetAllocationLimit(1000);
    MemoryBlock refused = host.Call<MemoryBlock>("NewBlock", 1001);
    String refusedString = host.Call<String>("UnfilledString", INT32_MAX);
    MemoryBlock granted = host.Call<MemoryBlock>("NewBlock", 1000);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(refusedString, nullptr);
    EXPECT_EQ(host.SizeWord(granted), 1000);
    host.Release(granted);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

// Dynamic calls find the method by its declaration in the registry, as a
// tool walking every registration does.
const hostsim::RegisteredMethod& GlobalMethod(const Host& host, const std::string& name) {
    // Compares names with exact case and returns the first match as a reference into the host's
    // registry, so the result must not be used after the host is gone.
    for (const hostsim::RegisteredMethod& method : host.GlobalMethods()) {
        if (method.declaration.name == name) return method;
    }
    // ADD_FAILURE marks the test as failed but does not stop it, and a reference has to be
    // returned all the same. The first method stands in, which requires at least one to be
    // registered.
    ADD_FAILURE() << "no global method " << name;
    return host.GlobalMethods().front();
}

TEST_F(HostSimTest, CallsByDeclarationWithRunTimeValues) {
    using hostsim::ValueKind;
    EXPECT_EQ(host.CallDynamic(GlobalMethod(host, "AddIntegers"), nullptr,
                               {hostsim::IntegerValue(INT32_MIN), hostsim::IntegerValue(7)})
                  .integer,
              INT32_MIN + 7);
    // A Color comes back in the value's integer field; the cast lets it be compared as a 32-bit
    // pattern.
    EXPECT_EQ(
        static_cast<uint32_t>(
            host.CallDynamic(GlobalMethod(host, "SwapColor"), nullptr, {hostsim::ColorValue(0x11223344)}).integer),
        0x33441122u);
    EXPECT_EQ(host.CallDynamic(GlobalMethod(host, "PassBoolean"), nullptr, {hostsim::BooleanValue(255)}).integer, 255);
    EXPECT_FLOAT_EQ(host.CallDynamic(GlobalMethod(host, "HalfOf"), nullptr, {hostsim::SingleValue(3.0f)}).single, 1.5f);
    EXPECT_TRUE(
        std::isinf(host.CallDynamic(GlobalMethod(host, "TwiceOf"), nullptr, {hostsim::DoubleValue(HUGE_VAL)}).decimal));
    // Integer, Double (two slots), Boolean, Single and Color in one frame.
    hostsim::Value mixed = host.CallDynamic(GlobalMethod(host, "Mix"), nullptr,
                                            {hostsim::IntegerValue(1), hostsim::DoubleValue(2.5),
                                             hostsim::BooleanValue(1), hostsim::SingleValue(0.25f),
                                             hostsim::ColorValue(3)});
    EXPECT_EQ(mixed.type, ValueKind::Double);
    // Each argument has its own weight: 1, 2.5 times 10, 1 times 100, 0.25 times 1000 and 3 times
    // 10000 make 30376. An argument read from the wrong slot would change the sum.
    EXPECT_DOUBLE_EQ(mixed.decimal, 1 + 25 + 100 + 250 + 30000);

    int32_t n = 41;
    // A byref argument carries the address of the variable, so n itself changes and there is no
    // result to read.
    host.CallDynamic(GlobalMethod(host, "Increment"), nullptr, {hostsim::ReferenceValue(ValueKind::Integer, &n)});
    EXPECT_EQ(n, 42);

    String a = host.NewString("ab");
    hostsim::Value joined = host.CallDynamic(GlobalMethod(host, "Concat"), nullptr,
                                             {hostsim::ReferenceValue(ValueKind::String, a), hostsim::NilValue()});
    EXPECT_EQ(joined.type, ValueKind::String);
    EXPECT_EQ(host.Text(static_cast<String>(joined.reference)), "ab");
    host.Release(joined.reference);
    host.Release(a);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

// A host that keeps only 4-byte stack alignment: every value form still
// travels the same way when the stack is 4, 8 or 12 bytes past a 16-byte
// boundary at the call.
TEST_F(HostSimTest, CallsWithTheStackMisaligned) {
    // Zero is the aligned baseline: a failure there too would point to the call itself and not to
    // the misalignment.
    for (uint32_t misalignment : {0u, 4u, 8u, 12u}) {
        SCOPED_TRACE("misaligned by " + std::to_string(misalignment));
        host.SetStackMisalignment(misalignment);
        // The plug-in reports the offset it was called with. Without this check the loop could
        // pass with a stack that was never misaligned.
        EXPECT_EQ(host.Call<int32_t>("StackOffset"), static_cast<int32_t>(misalignment));
        EXPECT_EQ(host.Call<uint32_t>("SwapColor", 0x11223344u), 0x33441122u);
        EXPECT_EQ(host.Call<uint8_t>("PassBoolean", uint8_t{255}), 255);
        // Exact comparison is fine here: 1.5, -2.5 and the Mix total can all be held in binary
        // without rounding.
        EXPECT_EQ(host.Call<float>("HalfOf", 3.0f), 1.5f);
        EXPECT_EQ(host.Call<double>("TwiceOf", -1.25), -2.5);
        EXPECT_EQ(host.Call<double>("Mix", 1, 2.5, uint8_t{1}, 0.25f, 3u), 1 + 25 + 100 + 250 + 30000);
        int32_t n = 41;
        host.Call<void>("Increment", &n);
        EXPECT_EQ(n, 42);
    }
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(HostSimTest, CallsMethodsSettersAndPropertiesByDeclaration) {
    const hostsim::RegisteredClass* probeClass = host.FindClass("Probe");
    ASSERT_NE(probeClass, nullptr);
    const hostsim::RegisteredMethod* scaled = nullptr;
    for (const hostsim::RegisteredMethod& method : probeClass->methods) {
        // The pointer refers into the class's own method list, so it stays usable only as long as
        // that list does.
        if (method.declaration.name == "Scaled") scaled = &method;
    }
    ASSERT_NE(scaled, nullptr);
    // Relies on the first registered property being the one called "Value", as the Get by name
    // further down confirms. at() throws if the class has none.
    const hostsim::RegisteredProperty& value = probeClass->properties.at(0);

    Object probe = host.New("Probe", 0);
    host.SetDynamic(value, probe, hostsim::IntegerValue(30));
    EXPECT_EQ(host.GetDynamic(value, probe).integer, 30);
    EXPECT_EQ(host.CallDynamic(*scaled, probe, {hostsim::IntegerValue(2)}).integer, 60);
    // The value to assign follows the index in one argument list: 27 at index 3 stores 9, the same
    // as CallSetter does.
    host.CallSetterDynamic(*scaled, probe, {hostsim::IntegerValue(3), hostsim::IntegerValue(27)});
    EXPECT_EQ(host.Get<int32_t>(probe, "Value"), 9);
    host.Release(probe);

    MemoryBlock block = host.NewMemoryBlockWith("Q");
    const hostsim::RegisteredClass* memoryBlock = host.FindClass("MemoryBlock");
    // MemoryBlock is the host's own class, so its entry here holds what the plug-in added to it.
    // The block is passed as the instance and the argument list stays empty.
    EXPECT_EQ(host.CallDynamic(memoryBlock->methods.at(0), block, {}).integer, 'Q');
    host.Release(block);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(HostSimTest, RefusesDynamicCallsThatDoNotFitTheDeclaration) {
    struct Case {
        const char* what;
        const char* method;
        std::vector<hostsim::Value> arguments;
        const char* fault;
    };
    int32_t variable = 0;
    const Case cases[] = {
        {"too few arguments", "AddIntegers", {hostsim::IntegerValue(1)}, "takes 2 arguments, given 1"},
        {"a Double for an Integer", "AddIntegers", {hostsim::IntegerValue(1), hostsim::DoubleValue(2)}, "argument 2"},
        {"an Integer for a String", "Concat", {hostsim::IntegerValue(1), hostsim::NilValue()}, "argument 1"},
        {"byref without a variable",
         "Increment",
         {hostsim::ReferenceValue(hostsim::ValueKind::Integer, nullptr)},
         "byref"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the log for each case, so that "argument 1" or "argument 2" must come from the
        // call at hand.
        host.ClearFaultLog();
        hostsim::Value result = host.CallDynamic(GlobalMethod(host, c.method), nullptr, c.arguments);
        EXPECT_EQ(result.integer, 0);
        EXPECT_EQ(result.reference, nullptr);
        ExpectFault(c.fault);
    }
    EXPECT_EQ(variable, 0);
    // The refusals are expected, but a logged fault would fail the balance below. With the log
    // empty, that check shows that the refused calls left no objects behind.
    host.ClearFaultLog();
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST(HostSimResolver, HidesNamesLearnsThemLaterAndCountsLookups) {
    Host host;
    // Resolve is static, yet it honours what this host object hides. No plug-in is loaded, so the
    // lookups counted below are the test's own.
    host.HideEntry("newMemoryBlock");
    EXPECT_EQ(Host::Resolve("newMemoryBlock"), nullptr);
    host.RevealEntry("newMemoryBlock");
    EXPECT_NE(Host::Resolve("newMemoryBlock"), nullptr);
    EXPECT_EQ(Host::Resolve("NoSuchEntry"), nullptr);
    // The lookup that failed while the name was hidden counts as well as the one that succeeded.
    EXPECT_EQ(host.LookupCount("newMemoryBlock"), 2);
    EXPECT_EQ(host.LookupCount("NoSuchEntry"), 1);
}

TEST(HostSimDataOffset, ZeroPutsThePluginDataAtTheInstanceAddress) {
    Host host;
    // Has to come before Load, because the plug-in is given its offset while it registers its
    // class.
    host.SetDataOffset(0);
    ASSERT_TRUE(host.Load(PROBE_PLUGIN_PATH)) << host.LastError();
    Object probe = host.New("Probe", 5);
    EXPECT_EQ(host.InstanceData(probe), reinterpret_cast<uint8_t*>(probe));
    int32_t stored;
    // Copies the bytes out instead of reading through a cast pointer, so the check rests on no
    // assumption about alignment or aliasing. The constructor's 5 has to be at the very start of
    // the instance.
    std::memcpy(&stored, host.InstanceData(probe), sizeof stored);
    EXPECT_EQ(stored, 5);
    host.Release(probe);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST(HostSimLoading, ReportsALibraryThatCannotBeLoaded) {
    Host host;
    EXPECT_FALSE(host.Load("/nonexistent/plugin.so"));
    EXPECT_NE(host.LastError().find("/nonexistent/plugin.so"), std::string::npos) << host.LastError();
}

#if defined(_WIN32)
// Windows paths come with backslashes or with slashes (as the build writes
// them); both name the same library.
TEST(HostSimLoading, LoadsAPathWithBackslashes) {
    // The macro is a string literal, which must not be written to; the copy can be changed in
    // place.
    std::string path = PROBE_PLUGIN_PATH;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    Host host;
    ASSERT_TRUE(host.Load(path)) << host.LastError();
    // A real call shows that the library behind the rewritten path is loaded and registered.
    EXPECT_EQ(host.Call<int32_t>("AddIntegers", 40, 2), 42);
}
#endif

TEST(HostSimDeclarations, ParsesEveryForm) {
    struct Case {
        const char* text;
        const char* name;
        size_t parameters;
        hostsim::ValueKind result;
    };
    // Covers a name with empty parentheses and one with none, type words in either case, and
    // results with and without a type. FolderItem parses as the general Object kind, while
    // MemoryBlock has a kind of its own.
    const Case cases[] = {
        {"CharSetClearCache()", "CharSetClearCache", 0, hostsim::ValueKind::None},
        {"SelectFolder as FolderItem", "SelectFolder", 0, hostsim::ValueKind::Object},
        {"InByte(Start as Integer, Finish as integer, Container as String, Byte as Integer) as Integer", "InByte", 4,
         hostsim::ValueKind::Integer},
        {"CharSetCachingSet(b as boolean)", "CharSetCachingSet", 1, hostsim::ValueKind::None},
        {"X(byref p as Integer) as double", "X", 1, hostsim::ValueKind::Double},
        {"CopyOfResult() as MemoryBlock", "CopyOfResult", 0, hostsim::ValueKind::MemoryBlock},
    };
    for (const Case& c : cases) {
        hostsim::Declaration declaration;
        std::string error;
        ASSERT_TRUE(hostsim::ParseDeclaration(c.text, &declaration, &error)) << error;
        EXPECT_EQ(declaration.name, c.name);
        EXPECT_EQ(declaration.parameters.size(), c.parameters) << c.text;
        EXPECT_EQ(declaration.resultKind, c.result) << c.text;
    }
    hostsim::Declaration byReference;
    std::string error;
    ASSERT_TRUE(hostsim::ParseDeclaration("X(byref p as Integer)", &byReference, &error));
    EXPECT_TRUE(byReference.parameters[0].byReference);
    // In order: nothing at all, an unclosed list, a parameter without "as", one without a type, a
    // result without a type, a stray word after the list, and a list without a name.
    for (const char* bad : {"", "X(", "X(a Integer)", "X(a as)", "X() as", "X() extra", "(a as Integer)"}) {
        hostsim::Declaration declaration;
        EXPECT_FALSE(hostsim::ParseDeclaration(bad, &declaration, &error)) << bad;
    }
}

TEST_F(HostSimTest, ObjectsMadeForToolsNameTheirOriginInTheReport) {
    String literal = host.NewString("abc", "a string literal");
    MemoryBlock block = host.NewMemoryBlock(4, "New MemoryBlock");
    // No origin is given here, so the report must fall back on "test string", the label looked for
    // below.
    String plain = host.NewString("x");
    // The report has to be taken while the three objects are still live, as it is the live ones
    // that it names.
    const std::string report = host.Report();
    EXPECT_NE(report.find("made by a string literal"), std::string::npos) << report;
    EXPECT_NE(report.find("made by New MemoryBlock"), std::string::npos) << report;
    EXPECT_NE(report.find("made by test string"), std::string::npos) << report;
    EXPECT_EQ(host.Text(literal), "abc");
    EXPECT_EQ(host.SizeWord(block), 4);
    for (const void* object :
         {static_cast<const void*>(literal), static_cast<const void*>(block), static_cast<const void*>(plain)}) {
        host.Release(object);
    }
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

}  // namespace
