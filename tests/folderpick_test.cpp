// folderpick through hostsim on the stand-in shell: what it registers, the
// dialog it opens, what each way of leaving the dialog gives, and that no
// outcome leaves an allocator reference or an item list behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hostsim/host.h"
#include "shellsim/shellsim.h"

namespace {

using shellsim::ScriptedUser;
using Action = shellsim::ScriptedUser::Action;
using Steps = std::vector<ScriptedUser::Step>;

// Used both to call the method and to check the registered text, so the plugin's declaration and
// this string must change together.
const char kDeclaration[] = "SelectFolder as FolderItem";

ScriptedUser::Step HighlightStep(const std::string& path) { return {Action::Highlight, path}; }
ScriptedUser::Step VirtualStep(const std::string& name) { return {Action::HighlightVirtual, name}; }
// A Step carries its argument as text, so the message number travels in decimal: 0xFFFFFFFF goes
// as "4294967295".
ScriptedUser::Step NotifyStep(UINT message) { return {Action::Notify, std::to_string(message)}; }
const ScriptedUser::Step kAccept = {Action::Accept, ""};
const ScriptedUser::Step kCancel = {Action::Cancel, ""};

// Ends each line with a newline; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) joined += line + "\n";
    return joined;
}

// A scratch tree of folders (alpha, beta, gamma and one whose path does not
// fit MAX_PATH), the current directory set into it and restored afterwards.
class FolderpickTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulated shell's state outlives a test, so sessions and counts are cleared before
        // anything is measured.
        shellsim::Reset();
        // With a null buffer getcwd allocates one large enough for the path, which must be freed
        // once the string has its copy.
        char* saved = getcwd(nullptr, 0);
        savedDirectory_ = saved;
        std::free(saved);
        // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over
        // the X's.
        char pattern[] = "/tmp/folderpick_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Paths are compared as text and getcwd reports them with symbolic links resolved, so the
        // root must be resolved too, in case the temporary directory is reached through a link.
        root_ = std::filesystem::canonical(pattern).string();
        for (const char* name : {"alpha", "beta", "gamma"}) std::filesystem::create_directory(Folder(name));
        // MAX_PATH is 260, so this path has 300 bytes, well past what a MAX_PATH buffer holds.
        longFolder_ = MakeFolderOfLength(Folder("deep"), MAX_PATH + 40);
        // Tests that do not change directory rely on this: the dialog is expected to open on
        // alpha.
        ASSERT_EQ(chdir(Folder("alpha").c_str()), 0);
    }

    void TearDown() override {
        // The process must leave the tree before it is removed. EXPECT rather than ASSERT lets the
        // removal and the reset run even when this fails.
        EXPECT_EQ(chdir(savedDirectory_.c_str()), 0);
        std::filesystem::remove_all(root_);
        shellsim::Reset();
    }

    std::string Folder(const std::string& name) const { return root_ + "/" + name; }

    // A new folder under base whose path is exactly length bytes long.
    static std::string MakeFolderOfLength(const std::string& base, size_t length) {
        // The base must be at least two bytes shorter than the wanted length, to leave room for a
        // slash and one character; a base already long enough is used as it is.
        std::string path = base;
        while (path.size() < length) {
            size_t remaining = length - path.size();
            // Each part counts its slash. Taking 100 only while more than 150 remain leaves at
            // least 51 for the next round, so no part shrinks to a bare slash and no name exceeds
            // 149 characters. From a 34-byte base to 259 bytes, 225 remain: a part of 100, then
            // one of 125.
            size_t part = remaining > 150 ? 100 : remaining;
            path += "/" + std::string(part - 1, 'd');
        }
        // Creates the missing parents as well, the base included.
        std::filesystem::create_directories(path);
        return path;
    }

    // Covers the shell's side: allocator references, item lists, allocations and recorded faults.
    // FolderItem references belong to the host and are checked separately with Balanced. The label
    // tells which case failed when this is called in a loop.
    static void ExpectNothingLeft(const std::string& label) {
        EXPECT_EQ(shellsim::AllocatorReferences(), 0) << label;
        EXPECT_EQ(shellsim::LiveItemLists(), 0) << label;
        EXPECT_EQ(shellsim::LiveAllocations(), 0) << label;
        EXPECT_TRUE(shellsim::Faults().empty()) << label << "\n" << Joined(shellsim::Faults());
    }

    static hostsim::Object SelectWith(hostsim::Host& host, ScriptedUser& user) {
        // The shell is given a pointer, so the user must outlive the call. Clearing it afterwards
        // keeps a later dialog from reaching a user that has gone out of scope; what the user
        // observed can still be read from the object itself.
        shellsim::SetUser(&user);
        hostsim::Object folder = host.Call<hostsim::Object>(kDeclaration);
        shellsim::SetUser(nullptr);
        // A non-null result carries a reference that the caller must release before checking
        // Balanced.
        return folder;
    }

    std::string savedDirectory_;
    std::string root_;
    std::string longFolder_;
};

TEST_F(FolderpickTest, LoadRegistersTheVersionThenSelectFolderAndNothingElse) {
    hostsim::Host host;
    ASSERT_TRUE(host.Load(FOLDERPICK_PLUGIN_PATH)) << host.LastError();
    // ASSERT, because the checks below index both events. Their order matters: the version comes
    // before the method.
    ASSERT_EQ(host.Events().size(), 2u);
    EXPECT_EQ(host.Events()[0].entry, "RegisterPluginVersion");
    EXPECT_EQ(host.Events()[0].detail, "5");
    EXPECT_EQ(host.Events()[1].entry, "PluginRegisterMethod");
    EXPECT_EQ(host.Events()[1].detail, kDeclaration);
    ASSERT_EQ(host.GlobalMethods().size(), 1u);
    EXPECT_EQ(host.GlobalMethods()[0].setter, nullptr);
    EXPECT_TRUE(host.GlobalMethods()[0].declaration.parameters.empty());
    EXPECT_EQ(host.ClassOrder().size(), 1u) << "only the host's own MemoryBlock class";
    // The FolderItem service is bound at its first use, not at load.
    EXPECT_EQ(host.LookupCount("FolderItemFromPath"), 0);
    EXPECT_EQ(host.LookupCount("PluginRegisterMethod"), 1);
    // Loading shows no dialog.
    EXPECT_TRUE(shellsim::Sessions().empty());
    // The shell allocator is asked for during a call to SelectFolder, not at load.
    EXPECT_EQ(shellsim::GetMallocCalls(), 0);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(FolderpickTest, AResolverThatLearnsEntriesLateBindsThemAtTheirNextUse) {
    hostsim::Host host;
    // Must come before Load, so that the plugin's first lookups find nothing. Load is still
    // expected to succeed, with nothing registered.
    host.HideAllEntries();
    ASSERT_TRUE(host.Load(FOLDERPICK_PLUGIN_PATH)) << host.LastError();
    EXPECT_TRUE(host.Events().empty());
    EXPECT_EQ(host.InterfaceVersion(), 0);

    host.RevealEntry("PluginRegisterMethod");
    // Revealing the entry registers nothing by itself; the plugin's entry point has to run again.
    // RegisterPluginVersion stays hidden, which shows that the method's registration does not
    // depend on it.
    host.CallEntryAgain();
    ASSERT_EQ(host.GlobalMethods().size(), 1u);

    // Without "FolderItemFromPath" an accepted folder gives nil, and nothing is left behind.
    ScriptedUser unresolved({kAccept});
    EXPECT_EQ(SelectWith(host, unresolved), nullptr);
    ASSERT_EQ(shellsim::Sessions().size(), 1u);
    // Shows that the nil above came from the unresolved entry and not from a cancelled dialog.
    EXPECT_TRUE(shellsim::Sessions()[0].accepted);
    ExpectNothingLeft("FolderItemFromPath unresolved");

    // The plugin's entry point is not run again here: the next SelectFolder must repeat the
    // lookup, so an earlier failure must not be remembered.
    host.RevealEntry("FolderItemFromPath");
    ScriptedUser resolved({kAccept});
    hostsim::Object folder = SelectWith(host, resolved);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(host.FolderItemPath(folder), Folder("alpha"));
    host.Release(folder);
    ExpectNothingLeft("FolderItemFromPath learned late");
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(FolderpickTest, TheDialogRecordNamesTheForegroundWindowOfEachCall) {
    hostsim::Host host;
    ASSERT_TRUE(host.Load(FOLDERPICK_PLUGIN_PATH)) << host.LastError();
    // The handles are just distinct values to compare. The null one in the middle would expose an
    // owner kept from the first call, and the last one an owner fixed at null.
    const HWND windows[] = {reinterpret_cast<HWND>(0x00012340), nullptr, reinterpret_cast<HWND>(0x00056780)};
    for (HWND window : windows) {
        shellsim::SetForegroundWindow(window);
        ScriptedUser user({kCancel});
        EXPECT_EQ(SelectWith(host, user), nullptr);
    }
    // Nothing resets the shell between the calls, so the sessions pile up in call order and
    // session i belongs to windows[i].
    ASSERT_EQ(shellsim::Sessions().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const BROWSEINFOA& info = shellsim::Sessions()[i].browseInfo;
        EXPECT_EQ(info.hwndOwner, windows[i]) << "call " << i;
        EXPECT_EQ(info.pidlRoot, nullptr);
        EXPECT_EQ(info.pszDisplayName, nullptr);
        EXPECT_EQ(info.lpszTitle, nullptr);
        // BIF_STATUSTEXT gives the dialog the status line that the callback fills;
        // BIF_RETURNONLYFSDIRS restricts the choice to file system folders.
        EXPECT_EQ(info.ulFlags, BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT);
        EXPECT_NE(info.lpfn, nullptr);
        EXPECT_EQ(info.lParam, 0);
        EXPECT_EQ(info.iImage, 0);
    }
    ExpectNothingLeft("three cancelled dialogs");
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(FolderpickTest, EachWayOfLeavingTheDialogGivesItsResultAndLeavesNothing) {
    struct Case {
        const char* label;
        Steps steps;
        std::string expected;  // the FolderItem's path; empty for nil
    };
    // Accepting an item without a path is refused and leaves the dialog open, so the script goes
    // on to its next step: a cancel in one case, gamma in the other. The 300-byte folder must give
    // nil, not a shortened path. "../beta" is taken from alpha, the current directory, and so
    // means the beta beside it.
    const Case cases[] = {
        {"cancel at once", {kCancel}, ""},
        {"the user goes away without a choice", {}, ""},
        {"accept the folder the dialog opened on", {kAccept}, Folder("alpha")},
        {"move to another folder and accept", {HighlightStep(Folder("beta")), kAccept}, Folder("beta")},
        {"move, then cancel", {HighlightStep(Folder("beta")), kCancel}, ""},
        {"an item without a path cannot be accepted", {VirtualStep("Network"), kAccept, kCancel}, ""},
        {"refused, then a folder",
         {VirtualStep("Network"), kAccept, HighlightStep(Folder("gamma")), kAccept},
         Folder("gamma")},
        {"a folder whose path does not fit", {HighlightStep(longFolder_), kAccept}, ""},
        {"a relative path is highlighted as its full path", {HighlightStep("../beta"), kAccept}, Folder("beta")},
    };
    for (const Case& c : cases) {
        // A fresh shell and a fresh host for each case, so that the session and lookup counts
        // below are those of one call.
        shellsim::Reset();
        hostsim::Host host;
        ASSERT_TRUE(host.Load(FOLDERPICK_PLUGIN_PATH)) << host.LastError();
        ScriptedUser user(c.steps);
        hostsim::Object folder = SelectWith(host, user);
        if (c.expected.empty()) {
            EXPECT_EQ(folder, nullptr) << c.label;
        } else {
            ASSERT_NE(folder, nullptr) << c.label;
            EXPECT_EQ(host.ClassOf(folder), "FolderItem") << c.label;
            EXPECT_EQ(host.FolderItemPath(folder), c.expected) << c.label;
            EXPECT_EQ(host.RefCount(folder), 1) << c.label << ": its one reference passes to the host";
            // Gives back that one reference; without this the Balanced check at the end of the
            // case would fail.
            host.Release(folder);
        }
        // The host's FolderItem service is asked for only when there is a path.
        EXPECT_EQ(host.LookupCount("FolderItemFromPath"), c.expected.empty() ? 0 : 1) << c.label;
        EXPECT_EQ(shellsim::Sessions().size(), 1u) << c.label;
        ExpectNothingLeft(c.label);
        EXPECT_TRUE(host.Balanced()) << c.label << "\n" << host.Report();
    }
}

TEST_F(FolderpickTest, TheDialogOpensOnTheCurrentDirectoryOfEachCall) {
    hostsim::Host host;
    ASSERT_TRUE(host.Load(FOLDERPICK_PLUGIN_PATH)) << host.LastError();
    // The first call opens on alpha and accepts beta; the second, after a
    // change of directory, opens on gamma, neither on beta nor on alpha.
    ScriptedUser first({HighlightStep(Folder("beta")), kAccept});
    hostsim::Object chosen = SelectWith(host, first);
    ASSERT_NE(chosen, nullptr);
    host.Release(chosen);
    // Same host and plugin as before, so a directory remembered from load or from the first call
    // would show up in the second session.
    ASSERT_EQ(chdir(Folder("gamma").c_str()), 0);
    ScriptedUser second({kCancel});
    EXPECT_EQ(SelectWith(host, second), nullptr);

    const char* expectedOpen[] = {"alpha", "gamma"};
    ASSERT_EQ(shellsim::Sessions().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const shellsim::Session& session = shellsim::Sessions()[i];
        const std::string directory = Folder(expectedOpen[i]);
        EXPECT_EQ(session.selectionAtOpen, directory) << "call " << i;
        EXPECT_EQ(session.statusAtOpen, directory) << "call " << i;
        ASSERT_GE(session.messages.size(), 1u);
        // The preset has to be the first message sent, ahead of any status text.
        const shellsim::SentMessage& preset = session.messages[0];
        EXPECT_EQ(preset.window, session.dialog);
        EXPECT_EQ(preset.message, BFFM_SETSELECTIONA);
        EXPECT_EQ(preset.wParam, 1u) << "the long parameter is a path";
        EXPECT_EQ(preset.text, directory);
        ASSERT_GE(session.callbacks.size(), 1u);
        // The dialog's window exists once this notice arrives, so it is the first point at which
        // the preset can be sent.
        EXPECT_EQ(session.callbacks[0].message, BFFM_INITIALIZED);
    }
    ExpectNothingLeft("two calls");
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(FolderpickTest, TheStatusTextFollowsTheHighlightAndKeepsItForItemsWithoutAPath) {
    hostsim::Host host;
    ASSERT_TRUE(host.Load(FOLDERPICK_PLUGIN_PATH)) << host.LastError();
    ScriptedUser user({HighlightStep(Folder("beta")), VirtualStep("Control Panel"), HighlightStep(Folder("gamma")),
                       HighlightStep(longFolder_), HighlightStep(Folder("alpha")), kCancel});
    EXPECT_EQ(SelectWith(host, user), nullptr);

    struct Seen {
        std::string selection;
        std::string status;
    };
    // Seven observations: one as the dialog opens and one after each of the six steps. "Control
    // Panel" has no path and the 300-byte folder's does not fit, so in both rows the status still
    // shows the folder before it.
    const Seen expected[] = {
        {Folder("alpha"), Folder("alpha")},  // as the dialog opened
        {Folder("beta"), Folder("beta")},   {"Control Panel", Folder("beta")},
        {Folder("gamma"), Folder("gamma")}, {longFolder_, Folder("gamma")},
        {Folder("alpha"), Folder("alpha")}, {Folder("alpha"), Folder("alpha")},  // after the cancel
    };
    const std::vector<shellsim::Observation>& seen = user.Observations();
    // Must hold before the loop, which indexes expected by the size of seen.
    ASSERT_EQ(seen.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].selection, expected[i].selection) << "observation " << i;
        EXPECT_EQ(seen[i].status, expected[i].status) << "observation " << i;
    }
    // Every status message has word parameter 0 and goes to the dialog; every callback answers 0.
    const shellsim::Session& session = shellsim::Sessions().at(0);
    int statusMessages = 0;
    for (const shellsim::SentMessage& message : session.messages) {
        EXPECT_EQ(message.window, session.dialog);
        // The preset's BFFM_SETSELECTIONA is passed over here because its word parameter is 1, not
        // 0.
        if (message.message != BFFM_SETSTATUSTEXTA) continue;
        ++statusMessages;
        EXPECT_EQ(message.wParam, 0u);
    }
    // These are alpha at opening, then beta, gamma and alpha again. The other two highlights must
    // send nothing at all, not even an empty text.
    EXPECT_EQ(statusMessages, 4) << "the preset and three highlights with a path";
    for (const shellsim::CallbackCall& call : session.callbacks) EXPECT_EQ(call.result, 0);
    ExpectNothingLeft("highlights");
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(FolderpickTest, OtherMessagesGetZeroAndChangeNothing) {
    hostsim::Host host;
    ASSERT_TRUE(host.Load(FOLDERPICK_PLUGIN_PATH)) << host.LastError();
    // Leaves out 1 and 2, BFFM_INITIALIZED and BFFM_SELCHANGED, which the callback does act on.
    // The two BFFM_SET values are normally sent to the dialog; here they arrive at the callback
    // instead.
    const UINT messages[] = {0, 3, 4, 5, BFFM_SETSTATUSTEXTA, BFFM_SETSELECTIONA, 0xFFFFFFFFu};
    Steps steps;
    for (UINT message : messages) steps.push_back(NotifyStep(message));
    steps.push_back(kCancel);
    ScriptedUser user(steps);
    EXPECT_EQ(SelectWith(host, user), nullptr);

    const shellsim::Session& session = shellsim::Sessions().at(0);
    const size_t sentAtOpen = 2;  // the preset and its status text
    // Still two after seven notices, so none of them made the callback send anything.
    EXPECT_EQ(session.messages.size(), sentAtOpen);
    // Opening gives BFFM_INITIALIZED and the preset's BFFM_SELCHANGED; then one call per notice.
    ASSERT_EQ(session.callbacks.size(), 2 + sizeof messages / sizeof messages[0]);
    // Skips the two callbacks from opening, so callback 2 + i answers messages[i]; with seven
    // notices the total is nine.
    for (size_t i = 0; i < sizeof messages / sizeof messages[0]; ++i) {
        EXPECT_EQ(session.callbacks[2 + i].message, messages[i]);
        EXPECT_EQ(session.callbacks[2 + i].result, 0) << "message " << messages[i];
    }
    for (const shellsim::Observation& seen : user.Observations()) EXPECT_EQ(seen.status, Folder("alpha"));
    ExpectNothingLeft("notices");
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(FolderpickTest, WithoutTheShellAllocatorNoDialogIsShown) {
    hostsim::Host host;
    ASSERT_TRUE(host.Load(FOLDERPICK_PLUGIN_PATH)) << host.LastError();
    // Set after Load and just before the call, so that the failure falls on SelectFolder's own
    // request.
    shellsim::FailNextGetMalloc();
    ScriptedUser user({kAccept});
    EXPECT_EQ(SelectWith(host, user), nullptr);
    // One request: a failure is not retried within the same call.
    EXPECT_EQ(shellsim::GetMallocCalls(), 1);
    EXPECT_TRUE(shellsim::Sessions().empty());
    // Not even the observation made at opening, so the user was never shown a dialog.
    EXPECT_TRUE(user.Observations().empty());
    EXPECT_EQ(host.LookupCount("FolderItemFromPath"), 0);
    ExpectNothingLeft("no allocator");

    // The failure was one call's: the next one shows the dialog.
    ScriptedUser next({kAccept});
    hostsim::Object folder = SelectWith(host, next);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(host.FolderItemPath(folder), Folder("alpha"));
    host.Release(folder);
    ExpectNothingLeft("allocator back");
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(FolderpickTest, ACurrentDirectoryThatDoesNotFitGivesNoPreset) {
    struct Case {
        const char* label;
        size_t length;  // of the current directory; 0 for one that was removed
        bool preset;
    };
    // The limit is a buffer of MAX_PATH, 260 bytes, including the terminating NUL: 259 characters
    // fill it exactly and 260 leave no room for the NUL.
    const Case cases[] = {
        {"259 bytes fit with the NUL", MAX_PATH - 1, true},
        {"260 bytes do not", MAX_PATH, false},
        {"well past the buffer", MAX_PATH + 200, false},
        {"a removed directory cannot be read", 0, false},
    };
    for (const Case& c : cases) {
        shellsim::Reset();
        std::string directory;
        if (c.length == 0) {
            directory = Folder("removed");
            std::filesystem::create_directory(directory);
            ASSERT_EQ(chdir(directory.c_str()), 0);
            // The directory is removed while it is current, which Linux allows; getcwd then fails,
            // whatever the size of the buffer.
            std::filesystem::remove(directory);
        } else {
            // The length is part of the name, as in "fit259", because the cases share one root and
            // must not build inside each other's folders.
            directory = MakeFolderOfLength(Folder("fit" + std::to_string(c.length)), c.length);
            ASSERT_EQ(directory.size(), c.length);
            ASSERT_EQ(chdir(directory.c_str()), 0);
        }
        hostsim::Host host;
        ASSERT_TRUE(host.Load(FOLDERPICK_PLUGIN_PATH)) << host.LastError();
        // One script serves both outcomes. With a preset the accept closes the dialog on that
        // folder; without one nothing is highlighted, the accept is refused and the cancel closes
        // it.
        ScriptedUser user({kAccept, kCancel});
        hostsim::Object folder = SelectWith(host, user);

        const shellsim::Session& session = shellsim::Sessions().at(0);
        int presets = 0;
        // Each comparison adds 0 or 1, so this counts the preset messages.
        for (const shellsim::SentMessage& message : session.messages) presets += message.message == BFFM_SETSELECTIONA;
        if (c.preset) {
            EXPECT_EQ(presets, 1) << c.label;
            EXPECT_EQ(session.selectionAtOpen, directory) << c.label;
            EXPECT_EQ(session.statusAtOpen, directory) << c.label;
            ASSERT_NE(folder, nullptr) << c.label;
            EXPECT_EQ(host.FolderItemPath(folder), directory) << c.label;
            host.Release(folder);
        } else {
            EXPECT_EQ(presets, 0) << c.label << ": an unfilled buffer is never sent";
            // Stricter than the count above: no status text may be sent either.
            EXPECT_TRUE(session.messages.empty()) << c.label;
            EXPECT_EQ(session.selectionAtOpen, "") << c.label;
            EXPECT_EQ(session.statusAtOpen, "") << c.label;
            EXPECT_EQ(user.RefusedSteps(), 1) << c.label << ": nothing to accept";
            EXPECT_EQ(folder, nullptr) << c.label;
        }
        // Moves back to a directory that exists, so that neither a long path nor the removed
        // directory stays current after the case.
        ASSERT_EQ(chdir(root_.c_str()), 0);
        ExpectNothingLeft(c.label);
        EXPECT_TRUE(host.Balanced()) << c.label << "\n" << host.Report();
    }
}

}  // namespace
