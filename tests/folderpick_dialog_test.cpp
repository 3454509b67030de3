// The real folder dialog: folderpick.dll loaded into hostsim on Windows (or
// Wine), SelectFolder called on the main thread, and the dialog worked from
// a thread of this program as a person would: find the window, read the
// status line, move the highlight with a key in the tree, press OK or Cancel.
//
// When FOLDERPICK_SCREENSHOT_DIRECTORY is set, the worker writes
// "dialog-open" there while the dialog shows the moved highlight and waits
// (bounded) for "screenshot-taken", so that the script running this test
// can take a picture of the screen.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "hostsim/host.h"
#include "tests/support/dialog_driver.h"

namespace {

using namespace dialog_driver;

const DWORD kChangeWaitMilliseconds = 5000;

enum class Finish { Accept, Cancel };

// What the worker saw of one dialog.
struct Seen {
    bool found = false;
    std::string statusAtOpen;
    std::string statusAfterMove;
    bool screenshotTaken = false;
};

// Works the dialog: waits for it and for the status line to show
// openPath, optionally moves the highlight one folder down and waits for the
// status to show movedPath, then presses OK or Cancel. Closes the dialog
// with Cancel whatever went wrong, so that SelectFolder returns.
void WorkDialog(const std::string& openPath, const std::string& movedPath, Finish finish, Seen* seen) {
    Dialog ready;
    seen->found = WaitFor(kWindowWaitMilliseconds, [&] { return FindReadyDialog(GetCurrentProcessId(), &ready); });
    if (!seen->found) {
        if (ready.window != nullptr) Press(ready, IDCANCEL);
        return;
    }
    bool going = WaitFor(kChangeWaitMilliseconds, [&] { return ControlText(ready.status) == openPath; });
    seen->statusAtOpen = ControlText(ready.status);
    if (going && !movedPath.empty()) {
        MoveHighlightDown(ready);
        going = WaitFor(kChangeWaitMilliseconds, [&] { return ControlText(ready.status) == movedPath; });
        seen->statusAfterMove = ControlText(ready.status);
    }
    if (going) seen->screenshotTaken = OfferScreenshot();
    Press(ready, going && finish == Finish::Accept ? IDOK : IDCANCEL);
}

// Two folders side by side in a fresh folder of the temporary directory; the
// current directory is restored and the folders removed at the end.
class FolderDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char buffer[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, buffer);
        savedDirectory_ = buffer;
        GetTempPathA(MAX_PATH, buffer);
        root_ = LongPath(buffer) + "folderpick_dialog_" + std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
        for (const char* name : {"alpha", "beta"}) ASSERT_TRUE(CreateDirectoryA(Folder(name).c_str(), nullptr));
    }

    void TearDown() override {
        SetCurrentDirectoryA(savedDirectory_.c_str());
        for (const char* name : {"alpha", "beta"}) RemoveDirectoryA(Folder(name).c_str());
        RemoveDirectoryA(root_.c_str());
    }

    std::string Folder(const std::string& name) const { return root_ + "\\" + name; }

    // Calls SelectFolder with the current directory set to openPath while a
    // worker thread works the dialog.
    hostsim::Object Select(hostsim::Host& host, const std::string& openPath, const std::string& movedPath,
                           Finish finish, Seen* seen) {
        EXPECT_TRUE(SetCurrentDirectoryA(openPath.c_str()));
        EXPECT_TRUE(SettleFolders({Folder("alpha"), Folder("beta")}));
        std::thread worker(WorkDialog, openPath, movedPath, finish, seen);
        hostsim::Object folder = host.Call<hostsim::Object>("SelectFolder as FolderItem");
        worker.join();
        return folder;
    }

    std::string savedDirectory_;
    std::string root_;
};

TEST_F(FolderDialogTest, OpensOnTheCurrentDirectoryFollowsTheHighlightAndGivesTheAcceptedFolder) {
    hostsim::Host host;
    ASSERT_TRUE(host.Load(WindowsPath(FOLDERPICK_PLUGIN_PATH))) << host.LastError();
    Seen seen;
    hostsim::Object folder = Select(host, Folder("alpha"), Folder("beta"), Finish::Accept, &seen);
    ASSERT_TRUE(seen.found) << "no \"" << kDialogTitle << "\" window appeared";
    EXPECT_EQ(seen.statusAtOpen, Folder("alpha"));
    EXPECT_EQ(seen.statusAfterMove, Folder("beta"));
    if (std::getenv("FOLDERPICK_SCREENSHOT_DIRECTORY") != nullptr) {
        EXPECT_TRUE(seen.screenshotTaken) << "no screenshot of the open dialog";
    }
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(host.ClassOf(folder), "FolderItem");
    EXPECT_EQ(host.FolderItemPath(folder), Folder("beta"));
    host.Release(folder);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(FolderDialogTest, OpensOnTheNewCurrentDirectoryAndCancelGivesNil) {
    hostsim::Host host;
    ASSERT_TRUE(host.Load(WindowsPath(FOLDERPICK_PLUGIN_PATH))) << host.LastError();
    Seen first;
    hostsim::Object folder = Select(host, Folder("alpha"), "", Finish::Cancel, &first);
    ASSERT_TRUE(first.found);
    EXPECT_EQ(first.statusAtOpen, Folder("alpha"));
    EXPECT_EQ(folder, nullptr);
    // Not the folder of the last call: the directory current now.
    Seen second;
    folder = Select(host, Folder("beta"), "", Finish::Cancel, &second);
    ASSERT_TRUE(second.found);
    EXPECT_EQ(second.statusAtOpen, Folder("beta"));
    EXPECT_EQ(folder, nullptr);
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

// The host on 32-bit Windows keeps only 4-byte stack alignment at a call:
// SelectFolder called with the stack 4 and 12 bytes past a 16-byte boundary
// shows and gives the same as when aligned.
TEST_F(FolderDialogTest, WorksOnAMisalignedStack) {
    hostsim::Host host;
    ASSERT_TRUE(host.Load(WindowsPath(FOLDERPICK_PLUGIN_PATH))) << host.LastError();
    for (uint32_t misalignment : {4u, 12u}) {
        SCOPED_TRACE("stack misaligned by " + std::to_string(misalignment));
        host.SetStackMisalignment(misalignment);
        Seen seen;
        hostsim::Object folder = Select(host, Folder("alpha"), Folder("beta"), Finish::Accept, &seen);
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(seen.statusAtOpen, Folder("alpha"));
        EXPECT_EQ(seen.statusAfterMove, Folder("beta"));
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(host.FolderItemPath(folder), Folder("beta"));
        host.Release(folder);
    }
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

}  // namespace
