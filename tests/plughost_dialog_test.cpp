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
const int kAttempts = 3;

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

enum class Outcome { Checked, NoSelection };

// Runs plughost.exe in alpha, its output into a file, and works its dialog.
// NoSelection when the dialog opened without alpha selected and last is
// false: then nothing is checked, the dialog is cancelled.
Outcome RunPlughost(const std::string& alpha, const std::string& beta, const std::string& output, bool last) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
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
    if (!started) return Outcome::Checked;
    Dialog dialog;
    const bool found = WaitFor(kWindowWaitMilliseconds, [&] { return FindReadyDialog(child.dwProcessId, &dialog); });
    Check(found, std::string("no \"") + kDialogTitle + "\" window of plughost.exe appeared");
    bool going = found && WaitFor(kChangeWaitMilliseconds, [&] { return ControlText(dialog.status) == alpha; });
    const bool noSelection = found && !going && !last;
    if (found && !noSelection) {
        Check(going, "status at open: \"" + ControlText(dialog.status) + "\", expected \"" + alpha + "\"");
    }
    if (going) {
        SendMessageA(dialog.tree, WM_KEYDOWN, VK_DOWN, 0x00500001);
        SendMessageA(dialog.tree, WM_KEYUP, VK_DOWN, static_cast<LPARAM>(0xC0500001u));
        going = WaitFor(kChangeWaitMilliseconds, [&] { return ControlText(dialog.status) == beta; });
        Check(going, "status after the move: \"" + ControlText(dialog.status) + "\", expected \"" + beta + "\"");
    }
    const char* screenshotDirectory = std::getenv("FOLDERPICK_SCREENSHOT_DIRECTORY");
    if (going && screenshotDirectory != nullptr) {
        const std::string directory = screenshotDirectory;
        HANDLE marker = CreateFileA((directory + "\\dialog-open").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    if (noSelection) return ended ? Outcome::NoSelection : Outcome::Checked;
    Check(ended, "plughost.exe did not end once the dialog was closed");
    Check(status == 0, "plughost.exe exit status " + std::to_string(status));
    const std::string printed = FileText(output);
    const std::string expected = "<FolderItem " + beta + ">\n";
    Check(printed == expected, "plughost.exe printed \"" + printed + "\", expected \"" + expected + "\"");
    return Outcome::Checked;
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

    // Under load Wine now and then opens the dialog of a fresh session
    // without the selection the plug-in asked for (the status line stays
    // empty); such a dialog is cancelled and plughost.exe run again, up to
    // kAttempts times; the attempt that gets the selection is checked in full.
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (RunPlughost(alpha, beta, output, attempt == kAttempts) != Outcome::NoSelection) break;
        std::printf("attempt %d: the dialog opened without the selection; running plughost.exe again\n", attempt);
    }

    DeleteFileA(output.c_str());
    RemoveDirectoryA(alpha.c_str());
    RemoveDirectoryA(beta.c_str());
    RemoveDirectoryA(root.c_str());
    std::printf("%s\n", failures == 0 ? "plughost.exe and the real folder dialog: all checks passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
