// Works the real folder dialog as a person would, from a thread or a process
// other than the one that shows it: finds the window once it is ready, reads
// its status line, moves the highlight with a key in the tree, presses a
// button, and takes part in the screenshot handshake of
// folderpick_dialog_test.sh. Shared by the dialog tests of the plug-in and of
// plughost.exe.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace dialog_driver {

inline const char kDialogTitle[] = "Browse for Folder";
inline const int kTreeId = 0x3741;
inline const int kStatusId = 0x3743;
inline const DWORD kPollMilliseconds = 20;
inline const DWORD kWindowWaitMilliseconds = 20000;
inline const DWORD kSettleWaitMilliseconds = 5000;
inline const DWORD kScreenshotWaitMilliseconds = 10000;

// A path as Windows names it: a Unix path is on drive Z.
inline std::string WindowsPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

inline std::string LongPath(const std::string& path) {
    char buffer[MAX_PATH];
    DWORD length = GetLongPathNameA(path.c_str(), buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(buffer, length) : path;
}

inline bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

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

// The dialog and its two controls.
struct Dialog {
    HWND window = nullptr;
    HWND status = nullptr;
    HWND tree = nullptr;
};

// The dialog of process once it is ready to be worked, or false. The window
// exists, with its title, before its controls are made and initialised; a
// handle looked up that early is nil, and reading text through it gives
// whatever was in the reader's buffer. So the dialog counts only once it is
// shown, which happens after its initialisation, and its status line and
// tree exist.
inline bool FindReadyDialog(DWORD process, Dialog* dialog) {
    HWND window = FindWindowA(nullptr, kDialogTitle);
    DWORD owner = 0;
    if (window != nullptr) GetWindowThreadProcessId(window, &owner);
    if (owner != process || !IsWindowVisible(window)) return false;
    dialog->window = window;
    dialog->status = GetDlgItem(window, kStatusId);
    dialog->tree = GetDlgItem(window, kTreeId);
    return dialog->status != nullptr && dialog->tree != nullptr;
}

// The text of a control through WM_GETTEXT, which the system carries across
// threads and processes.
inline std::string ControlText(HWND control) {
    char text[1024] = {0};
    SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

// The dialog finds its preset folder by walking its tree from the top and
// comparing, at each level, the item of the parsed path with the items of the
// tree's listing, and Wine's items hold each folder's last access time, to
// two seconds. The file system moves the access time of a folder on its first
// listing after a change; if that happens to a folder of the path between the
// dialog's parse and its walk and crosses a two-second step, no item matches
// and the dialog opens without a selection. So every folder from the drive
// root down to each path is listed until its access time is past its last
// change, which freezes it while the dialog runs. On a file system that does
// not move access times (noatime, nodiratime) nothing can move under the
// dialog: there a folder is settled too once a listing that comes over a
// second after its access time leaves that time where it was. Where access
// times move, such a listing moves it, so the first check alone decides.
inline const ULONGLONG kSecondTicks = 10000000;

inline ULONGLONG Ticks(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

inline bool ListFolder(const std::string& folder) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    WIN32_FILE_ATTRIBUTE_DATA before;
    const bool known = GetFileAttributesExA(folder.c_str(), GetFileExInfoStandard, &before);
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return true;
    while (FindNextFileA(search, &entry)) {
    }
    FindClose(search);
    WIN32_FILE_ATTRIBUTE_DATA times;
    if (!GetFileAttributesExA(folder.c_str(), GetFileExInfoStandard, &times)) return false;
    if (CompareFileTime(&times.ftLastAccessTime, &times.ftLastWriteTime) > 0) return true;
    return known && CompareFileTime(&times.ftLastAccessTime, &before.ftLastAccessTime) == 0 &&
           Ticks(now) > Ticks(before.ftLastAccessTime) + kSecondTicks;
}

inline bool SettleFolders(const std::vector<std::string>& paths) {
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

// Moves the tree's highlight one folder down, as the Down key does.
inline void MoveHighlightDown(const Dialog& dialog) {
    SendMessageA(dialog.tree, WM_KEYDOWN, VK_DOWN, 0x00500001);
    SendMessageA(dialog.tree, WM_KEYUP, VK_DOWN, static_cast<LPARAM>(0xC0500001u));
}

// Clicks IDOK or IDCANCEL without waiting for the dialog to act on it.
inline void Press(const Dialog& dialog, int button) {
    PostMessageA(dialog.window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog.window, button)));
}

// With FOLDERPICK_SCREENSHOT_DIRECTORY set, writes "dialog-open" there and
// waits (bounded) for "screenshot-taken"; true once the picture is taken.
// Without the variable there is nothing to wait for, and it gives true.
inline bool OfferScreenshot() {
    const char* screenshotDirectory = std::getenv("FOLDERPICK_SCREENSHOT_DIRECTORY");
    if (screenshotDirectory == nullptr) return true;
    const std::string directory = screenshotDirectory;
    HANDLE marker = CreateFileA((directory + "\\dialog-open").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    return WaitFor(kScreenshotWaitMilliseconds, [&] { return FileExists(directory + "\\screenshot-taken"); });
}

}  // namespace dialog_driver
