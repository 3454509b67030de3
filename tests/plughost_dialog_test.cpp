// plughost.exe shows the real folder dialog: `plughost.exe folderpick -e
// "Print SelectFolder"` runs in a folder of its own, and this program works
// the dialog of that process as a person would: waits for it, reads the
// status line, moves the highlight one folder down, presses OK, and checks
// what plughost printed and its exit status.
//
// With FOLDERPICK_SCREENSHOT_DIRECTORY set it writes "dialog-open" there
// while the dialog shows the moved highlight and waits (bounded) for
// "screenshot-taken", as folderpick_dialog_test.sh expects.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace {

const char kDialogTitle[] = "Browse for Folder";
const int kTreeId = 0x3741;
const int kStatusId = 0x3743;
const DWORD kPollMilliseconds = 20;
const DWORD kWindowWaitMilliseconds = 20000;
const DWORD kChangeWaitMilliseconds = 8000;
const DWORD kScreenshotWaitMilliseconds = 10000;
const DWORD kExitWaitMilliseconds = 20000;
const DWORD kSettleWaitMilliseconds = 5000;

std::string WindowsPath(std::string path) {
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

template <typename Condition>
bool WaitFor(DWORD milliseconds, Condition condition) {
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(kPollMilliseconds);
    }
}

// The dialog finds its preset folder by walking its tree from the top and
// comparing, at each level, the item of the parsed path with the items of the
// tree's listing, and Wine's items hold each folder's last access time, to
// two seconds. The file system moves the access time of a folder on its first
// listing after a change; if that happens to a folder of the path between the
// dialog's parse and its walk and crosses a two-second step, no item matches
// and the dialog opens without a selection. So every folder from the drive
// root down to each path is listed until its access time is past its last
// change, which freezes it while plughost.exe runs.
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

bool SettleFolders(std::initializer_list<std::string> paths) {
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

// The text of a control of another process, through WM_GETTEXT, which the
// system carries across processes.
std::string ControlText(HWND control) {
    char text[1024] = {0};
    SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

struct Dialog {
    HWND window = nullptr;
    HWND status = nullptr;
    HWND tree = nullptr;
};

// The dialog of process once it is shown and its controls exist.
bool FindReadyDialog(DWORD process, Dialog* dialog) {
    HWND window = FindWindowA(nullptr, kDialogTitle);
    DWORD owner = 0;
    if (window != nullptr) GetWindowThreadProcessId(window, &owner);
    if (owner != process || !IsWindowVisible(window)) return false;
    dialog->window = window;
    dialog->status = GetDlgItem(window, kStatusId);
    dialog->tree = GetDlgItem(window, kTreeId);
    return dialog->status != nullptr && dialog->tree != nullptr;
}

std::string FileText(const std::string& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return text;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    std::fclose(file);
    return text;
}

int failures = 0;

void Check(bool condition, const std::string& what) {
    if (condition) return;
    std::printf("FAIL: %s\n", what.c_str());
    failures++;
}

// Runs plughost.exe in alpha, its output into a file, and works its dialog.
void RunPlughost(const std::string& alpha, const std::string& beta, const std::string& output) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    Check(SettleFolders({alpha, beta}), "the access times of the new folders did not settle");
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = out;
    std::string command = "\"" + WindowsPath(PLUGHOST_PATH) + "\" folderpick -e \"Print SelectFolder\"";
    PROCESS_INFORMATION child = {};
    const bool started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, alpha.c_str(),
                                        &startup, &child) != 0;
    CloseHandle(out);
    Check(started, "cannot start " + command);
    if (!started) return;
    Dialog dialog;
    const bool found = WaitFor(kWindowWaitMilliseconds, [&] { return FindReadyDialog(child.dwProcessId, &dialog); });
    Check(found, std::string("no \"") + kDialogTitle + "\" window of plughost.exe appeared");
    bool going = found && WaitFor(kChangeWaitMilliseconds, [&] { return ControlText(dialog.status) == alpha; });
    if (found) Check(going, "status at open: \"" + ControlText(dialog.status) + "\", expected \"" + alpha + "\"");
    if (going) {
        SendMessageA(dialog.tree, WM_KEYDOWN, VK_DOWN, 0x00500001);
        SendMessageA(dialog.tree, WM_KEYUP, VK_DOWN, static_cast<LPARAM>(0xC0500001u));
        going = WaitFor(kChangeWaitMilliseconds, [&] { return ControlText(dialog.status) == beta; });
        Check(going, "status after the move: \"" + ControlText(dialog.status) + "\", expected \"" + beta + "\"");
    }
    const char* screenshotDirectory = std::getenv("FOLDERPICK_SCREENSHOT_DIRECTORY");
    if (going && screenshotDirectory != nullptr) {
        const std::string directory = screenshotDirectory;
        HANDLE marker = CreateFileA((directory + "\\dialog-open").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
        Check(WaitFor(kScreenshotWaitMilliseconds, [&] { return FileExists(directory + "\\screenshot-taken"); }),
              "no screenshot of the open dialog");
    }
    if (dialog.window != nullptr) {
        const int button = going ? IDOK : IDCANCEL;
        PostMessageA(dialog.window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog.window, button)));
    }
    const bool ended = WaitForSingleObject(child.hProcess, kExitWaitMilliseconds) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(child.hProcess, 1);
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    Check(ended, "plughost.exe did not end once the dialog was closed");
    Check(status == 0, "plughost.exe exit status " + std::to_string(status));
    const std::string printed = FileText(output);
    const std::string expected = "<FolderItem " + beta + ">\n";
    Check(printed == expected, "plughost.exe printed \"" + printed + "\", expected \"" + expected + "\"");
}

}  // namespace

int main() {
    char buffer[MAX_PATH];
    GetTempPathA(MAX_PATH, buffer);
    const std::string root = LongPath(buffer) + "plughost_dialog_" + std::to_string(GetCurrentProcessId());
    const std::string alpha = root + "\\alpha";
    const std::string beta = root + "\\beta";
    const std::string output = root + "\\output.txt";
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA(alpha.c_str(), nullptr);
    CreateDirectoryA(beta.c_str(), nullptr);

    RunPlughost(alpha, beta, output);

    DeleteFileA(output.c_str());
    RemoveDirectoryA(alpha.c_str());
    RemoveDirectoryA(beta.c_str());
    RemoveDirectoryA(root.c_str());
    std::printf("%s\n", failures == 0 ? "plughost.exe and the real folder dialog: all checks passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
