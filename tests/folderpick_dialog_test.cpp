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
#include <vector>

#include "hostsim/host.h"

namespace {

const char kDialogTitle[] = "Browse for Folder";
const int kTreeId = 0x3741;
const int kStatusId = 0x3743;
const DWORD kPollMilliseconds = 20;
const DWORD kWindowWaitMilliseconds = 20000;
const DWORD kSettleWaitMilliseconds = 5000;
const DWORD kChangeWaitMilliseconds = 5000;
const DWORD kScreenshotWaitMilliseconds = 10000;

// The plug-in's path as Windows names it: a Unix path is on drive Z.
std::string PluginPath() {
    std::string path = FOLDERPICK_PLUGIN_PATH;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::string LongPath(const std::string& path) {
    char buffer[MAX_PATH];
    DWORD length = GetLongPathNameA(path.c_str(), buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(buffer, length) : path;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Polls condition until it holds or the time is up.
template <typename Condition>
bool WaitFor(DWORD milliseconds, Condition condition) {
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(kPollMilliseconds);
    }
}

// The dialog of this process and its two controls.
struct Dialog {
    HWND window = nullptr;
    HWND status = nullptr;
    HWND tree = nullptr;
};

// The dialog once it is ready to be worked, or false. The window exists, with
// its title, before its controls are made and initialised; a handle looked up
// that early is nil, and reading text through it gives whatever was in the
// reader's buffer. So the dialog counts only once it is shown, which happens
// after its initialisation, and its status line and tree exist.
bool FindReadyDialog(Dialog* dialog) {
    HWND window = FindWindowA(nullptr, kDialogTitle);
    DWORD process = 0;
    if (window != nullptr) GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return false;
    dialog->window = window;
    dialog->status = GetDlgItem(window, kStatusId);
    dialog->tree = GetDlgItem(window, kTreeId);
    return dialog->status != nullptr && dialog->tree != nullptr;
}

std::string WindowText(HWND window) {
    char text[1024] = {0};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The dialog finds its preset folder by walking its tree from the top and
// comparing, at each level, the item of the parsed path with the items of the
// tree's listing, and Wine's items hold each folder's last access time, to
// two seconds. The file system moves the access time of a folder on its first
// listing after a change; if that happens to a folder of the path between the
// dialog's parse and its walk and crosses a two-second step, no item matches
// and the dialog opens without a selection. So every folder from the drive
// root down to path is listed until its access time is past its last change,
// which freezes it while the dialog runs.
bool ListFolder(const std::string& folder) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return true;
    while (FindNextFileA(search, &entry)) {
    }
    FindClose(search);
    WIN32_FILE_ATTRIBUTE_DATA times;
    return GetFileAttributesExA(folder.c_str(), GetFileExInfoStandard, &times) &&
           CompareFileTime(&times.ftLastAccessTime, &times.ftLastWriteTime) > 0;
}

bool SettleFolders(const std::vector<std::string>& paths) {
    bool settled = true;
    for (const std::string& path : paths) {
        for (size_t end = path.find('\\'); end != std::string::npos; end = path.find('\\', end + 1)) {
            const std::string folder = path.substr(0, end + 1);
            settled = WaitFor(kSettleWaitMilliseconds, [&] { return ListFolder(folder); }) && settled;
        }
        settled = WaitFor(kSettleWaitMilliseconds, [&] { return ListFolder(path + "\\"); }) && settled;
    }
    return settled;
}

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
    seen->found = WaitFor(kWindowWaitMilliseconds, [&] { return FindReadyDialog(&ready); });
    HWND dialog = ready.window;
    if (!seen->found) {
        if (dialog != nullptr) PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return;
    }
    HWND status = ready.status;
    HWND tree = ready.tree;
    bool going = WaitFor(kChangeWaitMilliseconds, [&] { return WindowText(status) == openPath; });
    seen->statusAtOpen = WindowText(status);
    if (going && !movedPath.empty()) {
        SendMessageA(tree, WM_KEYDOWN, VK_DOWN, 0x00500001);
        SendMessageA(tree, WM_KEYUP, VK_DOWN, static_cast<LPARAM>(0xC0500001u));
        going = WaitFor(kChangeWaitMilliseconds, [&] { return WindowText(status) == movedPath; });
        seen->statusAfterMove = WindowText(status);
    }
    const char* screenshotDirectory = std::getenv("FOLDERPICK_SCREENSHOT_DIRECTORY");
    if (going && screenshotDirectory != nullptr) {
        const std::string directory = screenshotDirectory;
        HANDLE marker = CreateFileA((directory + "\\dialog-open").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
        seen->screenshotTaken = WaitFor(kScreenshotWaitMilliseconds,
                                        [&] { return FileExists(directory + "\\screenshot-taken"); });
    }
    const int button = going && finish == Finish::Accept ? IDOK : IDCANCEL;
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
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
    ASSERT_TRUE(host.Load(PluginPath())) << host.LastError();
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
    ASSERT_TRUE(host.Load(PluginPath())) << host.LastError();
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
    ASSERT_TRUE(host.Load(PluginPath())) << host.LastError();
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
