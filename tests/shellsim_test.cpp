// The stand-in shell itself: the current-directory convention, the counting
// allocator, paths of item lists, the faults it records, and the terminal
// user.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "shellsim/shellsim.h"

namespace {

using shellsim::ScriptedUser;
using Action = shellsim::ScriptedUser::Action;

// A scratch folder made the current directory for the test.
class ShellsimTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellsim::Reset();
        // With a null buffer and size 0, getcwd allocates the buffer itself, so the name is copied
        // into the string before it is freed.
        char* saved = getcwd(nullptr, 0);
        savedDirectory_ = saved;
        std::free(saved);
        char pattern[] = "/tmp/shellsim_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The path is resolved because the system reports the current directory without symbolic
        // links. If /tmp were a link, the unresolved name would not match it.
        root_ = std::filesystem::canonical(pattern).string();
        std::filesystem::create_directory(root_ + "/alpha");
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }

    // Leaves the scratch folder before deleting it. The check is an EXPECT, so the removal and the
    // Reset still run when chdir fails.
    void TearDown() override {
        EXPECT_EQ(chdir(savedDirectory_.c_str()), 0);
        std::filesystem::remove_all(root_);
        shellsim::Reset();
    }

    std::string savedDirectory_;
    std::string root_;
};

// A dialog without callback and without flags, so that any item can be accepted.
LPITEMIDLIST Browse(shellsim::User& user) {
    BROWSEINFOA info;
    std::memset(&info, 0, sizeof info);
    shellsim::SetUser(&user);
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    // The user is a local of the calling test, so the pointer is dropped before it can dangle. The
    // returned list belongs to the caller, who frees it through the shell allocator.
    shellsim::SetUser(nullptr);
    return chosen;
}

TEST_F(ShellsimTest, GetCurrentDirectoryFollowsTheWindowsConvention) {
    // The length leaves out the NUL. A filled buffer gives this number, which is below the buffer
    // length; a short one gives one more, which is above it, so the caller can tell the two apart.
    const DWORD length = static_cast<DWORD>(root_.size());
    struct Case {
        DWORD bufferLength;
        DWORD expected;
        bool filled;
    };
    const Case cases[] = {
        {length + 1, length, true},                                // room for the NUL: the length written
        {length + 50, length, true}, {length, length + 1, false},  // one short: untouched, the size needed
        {1, length + 1, false},      {0, length + 1, false},
    };
    for (const Case& c : cases) {
        char buffer[512];
        // root_ begins with a slash, so an 'x' still in the first byte shows that nothing was
        // written.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(GetCurrentDirectoryA(c.bufferLength, buffer), c.expected) << c.bufferLength;
        if (c.filled) {
            EXPECT_EQ(std::string(buffer), root_);
        } else {
            EXPECT_EQ(buffer[0], 'x') << c.bufferLength << ": an unfilled buffer stays untouched";
        }
    }
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), length + 1);

    // Removing the folder while it is current leaves the process in a directory without a path,
    // which makes the lookup fail. TearDown can still leave it, because it goes back by the saved
    // absolute path.
    std::filesystem::create_directory(root_ + "/gone");
    ASSERT_EQ(chdir((root_ + "/gone").c_str()), 0);
    std::filesystem::remove(root_ + "/gone");
    char buffer[MAX_PATH];
    EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), 0u) << "a directory that cannot be read";
}

TEST_F(ShellsimTest, TheAllocatorCountsReferencesAndBlocksAndRecordsMisuse) {
    IMalloc* first = nullptr;
    IMalloc* second = nullptr;
    ASSERT_GE(SHGetMalloc(&first), 0);
    ASSERT_GE(SHGetMalloc(&second), 0);
    EXPECT_EQ(first, second) << "one allocator for the process";
    EXPECT_EQ(shellsim::AllocatorReferences(), 2);

    void* block = first->lpVtbl->Alloc(first, 8);
    ASSERT_NE(block, nullptr);
    // Eight bytes take in the NUL, so the string comparison after Realloc has an end to stop at.
    std::memcpy(block, "abcdefg", 8);
    EXPECT_EQ(first->lpVtbl->GetSize(first, block), 8u);
    EXPECT_EQ(first->lpVtbl->DidAlloc(first, block), 1);
    // Realloc may move the block, so from here on only the new pointer counts as live. The old
    // block is replaced, not added to, and the live count stays at 1.
    void* grown = first->lpVtbl->Realloc(first, block, 64);
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(static_cast<char*>(grown), "abcdefg") << "Realloc keeps the contents";
    EXPECT_EQ(shellsim::LiveAllocations(), 1);
    first->lpVtbl->Free(first, grown);
    // Freeing null is allowed: it changes no count and records no fault.
    first->lpVtbl->Free(first, nullptr);
    EXPECT_EQ(shellsim::LiveAllocations(), 0);
    EXPECT_TRUE(shellsim::Faults().empty());

    char stranger[4];
    // Faults add up through the test, two here and a third for the surplus Release below.
    first->lpVtbl->Free(first, stranger);
    first->lpVtbl->Free(first, grown);
    EXPECT_EQ(shellsim::Faults().size(), 2u) << "a free of a block never handed out, and a second free";

    EXPECT_EQ(first->lpVtbl->Release(first), 1u);
    EXPECT_EQ(second->lpVtbl->Release(second), 0u);
    EXPECT_EQ(shellsim::AllocatorReferences(), 0);
    // The count is already 0 and must stay there instead of dropping to -1.
    first->lpVtbl->Release(first);
    EXPECT_EQ(shellsim::AllocatorReferences(), 0);
    EXPECT_EQ(shellsim::Faults().size(), 3u) << "a release too many";

    shellsim::FailNextGetMalloc();
    // The pointer starts out non-null, so the null check below proves that the failing call
    // cleared it.
    IMalloc* failed = first;
    EXPECT_LT(SHGetMalloc(&failed), 0);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(shellsim::AllocatorReferences(), 0);
    EXPECT_GE(SHGetMalloc(&failed), 0) << "only the next call fails";
    failed->lpVtbl->Release(failed);
    // Two calls at the start, the failed one and the one after it: a failed call is counted too.
    EXPECT_EQ(shellsim::GetMallocCalls(), 4);
}

TEST_F(ShellsimTest, ItemListsHaveAPathOnlyForFoldersWhosePathFits) {
    const std::string alpha = root_ + "/alpha";
    // Each pass adds 61 characters until the length reaches MAX_PATH, which leaves no room for the
    // NUL in a MAX_PATH buffer. The path is split into names of 60 because file systems limit the
    // length of a single name.
    std::string deep = root_;
    while (deep.size() < MAX_PATH) deep += "/" + std::string(60, 'd');
    std::filesystem::create_directories(deep);
    struct Case {
        ScriptedUser::Step highlight;
        bool hasPath;
        std::string path;
    };
    const Case cases[] = {
        {{Action::Highlight, alpha}, true, alpha},
        {{Action::Highlight, root_ + "/alpha/../alpha/."}, true, alpha},
        {{Action::HighlightVirtual, "Network"}, false, ""},
        {{Action::Highlight, deep}, false, ""},
    };
    IMalloc* allocator = nullptr;
    ASSERT_GE(SHGetMalloc(&allocator), 0);
    for (const Case& c : cases) {
        ScriptedUser user({c.highlight, {Action::Accept, ""}});
        LPITEMIDLIST chosen = Browse(user);
        ASSERT_NE(chosen, nullptr) << c.highlight.text;
        EXPECT_EQ(shellsim::LiveItemLists(), 1);
        char path[MAX_PATH];
        // The fill holds no NUL, so the empty string expected of the failing cases shows that the
        // call ends the buffer even when it returns 0.
        std::memset(path, 'x', sizeof path);
        EXPECT_EQ(SHGetPathFromIDListA(chosen, path) != 0, c.hasPath) << c.highlight.text;
        EXPECT_EQ(std::string(path), c.path) << c.highlight.text;
        allocator->lpVtbl->Free(allocator, chosen);
        EXPECT_EQ(shellsim::LiveItemLists(), 0);
        // The stale pointer is passed on purpose. Each pass adds one fault, so the four cases
        // leave four.
        EXPECT_EQ(SHGetPathFromIDListA(chosen, path), 0) << "a freed list";
    }
    allocator->lpVtbl->Release(allocator);
    EXPECT_EQ(shellsim::Faults().size(), sizeof cases / sizeof cases[0]) << "one for each use of a freed list";
    EXPECT_EQ(shellsim::LiveAllocations(), 0);
}

// A callback that frees the item list it is given, which belongs to the dialog.
int32_t SHELL_STDCALL FreeingCallback(HWND, UINT message, LPARAM lParam, LPARAM) {
    if (message != BFFM_SELCHANGED) return 0;
    IMalloc* allocator = nullptr;
    // The callback takes and gives back a reference of its own, so the Free of the dialog's list
    // is its only misuse.
    if (SHGetMalloc(&allocator) < 0) return 0;
    allocator->lpVtbl->Free(allocator, reinterpret_cast<void*>(lParam));
    allocator->lpVtbl->Release(allocator);
    return 0;
}

HWND openDialog = nullptr;

int32_t SHELL_STDCALL RememberingCallback(HWND window, UINT, LPARAM, LPARAM) {
    openDialog = window;
    return 0;
}

TEST_F(ShellsimTest, MisuseOfTheDialogIsRecorded) {
    BROWSEINFOA info;
    std::memset(&info, 0, sizeof info);
    info.lpfn = FreeingCallback;
    // Highlighting sends the selection change that makes FreeingCallback free the list. Cancelling
    // then returns null, so the test has no list of its own to free.
    ScriptedUser user({{Action::Highlight, root_}, {Action::Cancel, ""}});
    shellsim::SetUser(&user);
    EXPECT_EQ(SHBrowseForFolderA(&info), nullptr);
    ASSERT_EQ(shellsim::Faults().size(), 1u);
    EXPECT_NE(shellsim::Faults()[0].find("freed the item list"), std::string::npos) << shellsim::Faults()[0];

    info.lpfn = RememberingCallback;
    ScriptedUser cancel({{Action::Cancel, ""}});
    shellsim::SetUser(&cancel);
    EXPECT_EQ(SHBrowseForFolderA(&info), nullptr);
    shellsim::SetUser(nullptr);
    ASSERT_NE(openDialog, nullptr);
    // The handle was kept from a session that is over. The message is answered with 0 and becomes
    // the second fault.
    EXPECT_EQ(SendMessageA(openDialog, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>("late")), 0);
    EXPECT_EQ(shellsim::Faults().size(), 2u) << "a message to a dialog that has closed";
    EXPECT_EQ(shellsim::LiveAllocations(), 0);
}

TEST_F(ShellsimTest, TheTerminalUserHighlightsAcceptsAndCancels) {
    const std::string alpha = root_ + "/alpha";
    struct Case {
        std::string input;
        bool accepted;
        std::string item;
        std::string shown;  // a line the user must have been shown
    };
    // A line with a path highlights it and an empty line accepts it. In the second case the first
    // empty line finds nothing to accept, the dialog stays open, and the path and the next empty
    // line then succeed. Input that ends early, as in the last two cases, counts as not accepted.
    const Case cases[] = {
        {alpha + "\n\n", true, alpha, "Selected: " + alpha},
        {"\n" + alpha + "\n\n", true, alpha, "Nothing that can be accepted is selected."},
        {root_ + "/missing\n" + alpha + "\n\n", true, alpha, "No such folder: " + root_ + "/missing"},
        {alpha + "\ncancel\n", false, "", "Selected: " + alpha},
        {alpha + "\n", false, "", "Selected: (nothing)"},
        {"", false, "", "empty line accepts"},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the test and not for each case. Without this Reset the session count
        // would pass 1, and index 0 would still show the first case.
        shellsim::Reset();
        std::istringstream input(c.input);
        std::ostringstream output;
        shellsim::TerminalUser user(input, output);
        LPITEMIDLIST chosen = Browse(user);
        ASSERT_EQ(shellsim::Sessions().size(), 1u);
        EXPECT_EQ(shellsim::Sessions()[0].accepted, c.accepted) << c.input;
        EXPECT_EQ(shellsim::Sessions()[0].acceptedItem, c.item) << c.input;
        EXPECT_EQ(chosen != nullptr, c.accepted) << c.input;
        EXPECT_NE(output.str().find(c.shown), std::string::npos) << c.input << "\n" << output.str();
        if (chosen != nullptr) {
            IMalloc* allocator = nullptr;
            ASSERT_GE(SHGetMalloc(&allocator), 0);
            allocator->lpVtbl->Free(allocator, chosen);
            allocator->lpVtbl->Release(allocator);
        }
        EXPECT_EQ(shellsim::LiveAllocations(), 0);
        EXPECT_TRUE(shellsim::Faults().empty());
    }
}

}  // namespace
