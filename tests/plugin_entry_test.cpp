// The charset entry point: what the host sees at load, the lazy bindings,
// and a second call of the entry point.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/services.h"
#include "hostsim/host.h"
#include "search/charset_cache.h"

// Checks a plugin's entry point from two sides. The CharsetLoad tests load the built plugin into a
// simulated host and read back what it registered, which names it looked up and how its methods
// answer. The CharsetBindings tests call the entry point declared here directly, with resolvers
// that log the names they are asked for. That second group shares one table and two logs, emptied
// before each test, while addresses the plugin code has already resolved survive from test to
// test, so its tests depend on running in file order.
PLUGIN_EXPORT void VESKPluginMain(HostResolver resolver);

namespace {

// The global methods in the order they are registered.
const char* const kGlobalDeclarations[] = {
    "CharSetCaching() as boolean",
    "CharSetCachingSet(b as boolean)",
    "CharSetClearCache()",
    "OutCharSet(Container as String, Start as Integer, Finish as Integer, CharSet as String) as Integer",
    "OutRevCharSet(Container as String, Start as Integer, Finish as Integer, CharSet as String) as Integer",
    "InCharSet(Container as String, Start as Integer, Finish as Integer, CharSet as String) as Integer",
    "InRevCharSet(Container as String, Start as Integer, Finish as Integer, CharSet as String) as Integer",
    "FastInStrB(Start as Integer, Finish as integer, Container as String, Find as string) as Integer",
    "FastInRevStrB(Start as Integer, Finish as integer, Container as String, Find as string) as Integer",
    "InByte(Start as Integer, Finish as integer, Container as String, Byte as Integer) as Integer",
    "InRevByte(Start as Integer, Finish as integer, Container as String, Byte as Integer) as Integer",
    "EmptyString(Length as Integer, CharVal as integer) as String",
    "MidAscB(Container as String, Offset as Integer) as Integer",
    "ByteOfString(Container as String, Offset as Integer) as Integer",
    "StringToPointer(TheString as String) as Integer",
    "UseStringAsMemoryBlock(TheString as String) as MemoryBlock",
    "StringToInteger(TheString as String) as Integer",
    "IntegerToString(TheInt as Integer) as String",
    "ColorToInteger(c as Color) as Integer",
    "IntegerToColor(c as Integer) as Color",
    "StringObjectsEqual(s1 as string, s2 as string) as boolean",
    "FastReplaceAllB(Container as string, sFrom as string, sTo as string) as string",
    "MidEqualsB(Container as string, StartPos as integer, Length as integer, pattern as string) as boolean",
    "StrEqualsB(Container as string, pattern as string) as boolean",
    "StrCopy(s as string) as string",
    "StrIsNil(s as string) as boolean",
    "StrExists(s as string) as boolean",
    "GetLongAtPtr(Addr as integer) as integer",
    "GetFloatAtPtr(Addr as integer) as single",
    "GetDoubleAtPtr(Addr as integer) as double",
    "GetByteAtPtr(Addr as integer) as integer",
    "SetLongAtPtr(Val as integer, Addr as integer)",
    "SetFloatAtPtr(Val as single, Addr as integer)",
    "SetDoubleAtPtr(Val as double, Addr as integer)",
    "SetByteAtPtr(Val as integer, Addr as integer)",
    "VelmarIsDebug() as boolean",
};

// With the 36 declarations above, the whole sequence is 39 events: the version, the methods, one
// class extension and one class. Adding or moving a registration means changing this list too.
TEST(CharsetLoad, RegistersTheVersionThenEveryMethodInOrder) {
    hostsim::Host host;
    ASSERT_TRUE(host.Load(CHARSET_PLUGIN_PATH)) << host.LastError();
    std::vector<hostsim::RegistrationEvent> expected = {{"RegisterPluginVersion", "5"}};
    for (const char* declaration : kGlobalDeclarations) expected.push_back({"PluginRegisterMethod", declaration});
    expected.push_back({"PluginRegisterClassExtension", "MemoryBlock"});
    expected.push_back({"PluginRegisterClass", "FastString"});
    // Has to be an ASSERT: the loop below uses one index for both lists and would run past the
    // shorter one.
    ASSERT_EQ(host.Events().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(host.Events()[i].entry, expected[i].entry) << "event " << i;
        EXPECT_EQ(host.Events()[i].detail, expected[i].detail) << "event " << i;
    }
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST(CharsetLoad, CachingStartsOffAndFollowsTheSwitch) {
    hostsim::Host host;
    ASSERT_TRUE(host.Load(CHARSET_PLUGIN_PATH)) << host.LastError();
    EXPECT_FALSE(host.Call<bool>("CharSetCaching"));
    host.Call<void>("CharSetCachingSet", true);
    EXPECT_TRUE(host.Call<bool>("CharSetCaching"));
    // Clearing the cache leaves the switch alone, so caching still reads as on afterwards.
    host.Call<void>("CharSetClearCache");
    EXPECT_TRUE(host.Call<bool>("CharSetCaching"));
    // The switch keeps the byte it is given instead of reducing it to 0 or 1: 7 reads back as 7.
    host.Call<void>("CharSetCachingSet", uint8_t{7});
    EXPECT_EQ(host.Call<uint8_t>("CharSetCaching"), 7);
    host.Call<void>("CharSetCachingSet", false);
    EXPECT_FALSE(host.Call<bool>("CharSetCaching"));
    // A new load starts with caching off whatever the last state was.
    host.Call<void>("CharSetCachingSet", true);
    // The switch is on at this point, so the off reading that follows can come only from the entry
    // point resetting it.
    host.CallEntryAgain();
    EXPECT_FALSE(host.Call<bool>("CharSetCaching"));
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

// Finding no entry at all is not a load failure: Load succeeds and the registrations simply do not
// happen.
TEST(CharsetLoad, AResolverThatKnowsNothingGetsNothingRegistered) {
    hostsim::Host host;
    host.HideAllEntries();
    ASSERT_TRUE(host.Load(CHARSET_PLUGIN_PATH)) << host.LastError();
    EXPECT_TRUE(host.Events().empty());
    EXPECT_EQ(host.InterfaceVersion(), 0);
    // Learned later, the registration entry is bound at its next use.
    host.RevealEntry("PluginRegisterMethod");
    host.CallEntryAgain();
    // All 36 methods arrive at the second entry although the first could not find the name, so a
    // failed lookup must not be remembered as final.
    EXPECT_EQ(host.GlobalMethods().size(), sizeof kGlobalDeclarations / sizeof kGlobalDeclarations[0]);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST(CharsetLoad, AsksTheResolverOncePerKnownName) {
    hostsim::Host host;
    host.HideEntry("PluginRegisterClass");
    ASSERT_TRUE(host.Load(CHARSET_PLUGIN_PATH)) << host.LastError();
    host.CallEntryAgain();
    // Two entries register 36 methods each, yet the name is asked for once: the address is kept
    // after the first success.
    EXPECT_EQ(host.LookupCount("PluginRegisterMethod"), 1);
    // The version entry is looked up by the entry point itself, each time.
    EXPECT_EQ(host.LookupCount("RegisterPluginVersion"), 2);
}

// A resolver of our own for the bindings: counts what it is asked and
// answers from a table that a test can change.
std::map<std::string, void*> knownEntries;
// Names asked for, in order. OtherResolver adds a prefix to its own, so one log shows which
// resolver was asked.
std::vector<std::string> lookups;
std::vector<std::string> calls;

void* RecordingResolver(const char* name) {
    lookups.push_back(name);
    auto found = knownEntries.find(name);
    return found == knownEntries.end() ? nullptr : found->second;
}

// Resolves nothing, so a binding that still works once this resolver is installed must be using an
// address stored earlier.
void* OtherResolver(const char* name) {
    lookups.push_back(std::string("other:") + name);
    return nullptr;
}

// The recorders are handed over as void* and called through the plugin code's own pointer types,
// so their signatures must match those types exactly.
void RecordVersion(int32_t version) { calls.push_back("version " + std::to_string(version)); }
void RecordMethod(const MethodDefinition* method) { calls.push_back(method->declaration); }
HostString FirstBuildString(const void*, int32_t) {
    calls.push_back("first build");
    return nullptr;
}
// Differs from FirstBuildString only in the text it logs, which reveals the address a binding
// holds.
HostString SecondBuildString(const void*, int32_t) {
    calls.push_back("second build");
    return nullptr;
}

// SetUp empties the table and the logs but cannot unbind anything: resolved addresses and the
// stored resolver outlive each test.
class CharsetBindings : public ::testing::Test {
protected:
    void SetUp() override {
        knownEntries.clear();
        lookups.clear();
        calls.clear();
    }
};

int Count(const std::vector<std::string>& items, const std::string& item) {
    int count = 0;
    // The comparison adds 1 or 0. It matches whole strings, so a name with the "other:" prefix is
    // not counted as the plain name.
    for (const std::string& each : items) count += each == item;
    return count;
}

// A nil resolver: the entry point returns with nothing registered, and every
// binding stays unresolved without asking anything. Runs before the test
// below, while nothing in this process is bound.
TEST_F(CharsetBindings, ANilResolverRegistersNothingAndBindsNothing) {
    VESKPluginMain(nullptr);
    EXPECT_EQ(VESKBuildString("ab", 2), nullptr);
    EXPECT_EQ(PluginNewInstance("FastString"), nullptr);
    EXPECT_EQ(newMemoryBlock(4), nullptr);
    // These return nothing to compare; getting past them without a crash is the check.
    VESKLockString(nullptr);
    VESKUnlockString(nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(lookups.empty());
}

// Runs last in this suite's file order: the bindings of this process stay
// bound once resolved, so the unresolved cases come first.
TEST_F(CharsetBindings, UnresolvedEntriesGiveNilOrDoNothingUntilLearned) {
    VESKPluginMain(&RecordingResolver);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(VESKBuildString("ab", 2), nullptr);
    EXPECT_EQ(PluginNewInstance("FastString"), nullptr);
    EXPECT_EQ(newMemoryBlock(4), nullptr);
    EXPECT_EQ(PtrToMemoryBlock(nullptr), nullptr);
    VESKLockObject(nullptr);
    VESKUnlockObject(nullptr);
    VESKLockString(nullptr);
    VESKUnlockString(nullptr);
    // Each use of an unresolved binding asks again.
    EXPECT_EQ(VESKBuildString(nullptr, 0), nullptr);
    EXPECT_EQ(Count(lookups, "VESKBuildString"), 2);

    // Extending the table is enough, with no new entry call: the stored resolver is asked again at
    // the next use.
    knownEntries["VESKBuildString"] = reinterpret_cast<void*>(&FirstBuildString);
    knownEntries["RegisterPluginVersion"] = reinterpret_cast<void*>(&RecordVersion);
    knownEntries["PluginRegisterMethod"] = reinterpret_cast<void*>(&RecordMethod);
    // The first of these two calls makes the third lookup and binds the address, the second goes
    // straight to it: two builds, three lookups in total.
    VESKBuildString(nullptr, 0);
    VESKBuildString(nullptr, 0);
    EXPECT_EQ(Count(calls, "first build"), 2);
    EXPECT_EQ(Count(lookups, "VESKBuildString"), 3);

    lookups.clear();
    calls.clear();
    // Puts the cache into a used state, switched on and with a table requested, so that the checks
    // after the next entry can show a reset.
    charSetCache.cachingEnabled = 1;
    const uint8_t set[] = {'a'};
    MembershipTable(set, 1);
    VESKPluginMain(&RecordingResolver);
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0], "version 5");
    for (size_t i = 0; i < sizeof kGlobalDeclarations / sizeof kGlobalDeclarations[0]; ++i) {
        // Entry 0 is the version, so declaration i stands at i + 1.
        ASSERT_LT(i + 1, calls.size());
        EXPECT_EQ(calls[i + 1], kGlobalDeclarations[i]);
    }
    EXPECT_EQ(charSetCache.cachingEnabled, 0);
    EXPECT_EQ(charSetCache.lastSlot, 0);
    for (const CharSetCacheSlot& slot : charSetCache.slots) EXPECT_EQ(slot.setKey, nullptr);

    // A second entry stores the new resolver; bound entries keep their
    // addresses and are never looked up again.
    knownEntries["VESKBuildString"] = reinterpret_cast<void*>(&SecondBuildString);
    lookups.clear();
    calls.clear();
    VESKPluginMain(&OtherResolver);
    VESKBuildString(nullptr, 0);
    EXPECT_EQ(Count(calls, "first build"), 1);
    EXPECT_EQ(Count(lookups, "other:VESKBuildString"), 0);
    EXPECT_EQ(Count(lookups, "other:RegisterPluginVersion"), 1);
    EXPECT_EQ(newMemoryBlock(1), nullptr);
    // This name was never bound, so its use goes to the resolver stored by the latest entry.
    EXPECT_EQ(Count(lookups, "other:newMemoryBlock"), 1);
    // The two expected lookups are the version and newMemoryBlock. A plain "VESKBuildString" would
    // mean that the old resolver had been asked.
    EXPECT_TRUE(lookups.size() >= 2 && Count(lookups, "VESKBuildString") == 0);
}

}  // namespace
