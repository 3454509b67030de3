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
#include <string>

#include "tests/support/dialog_driver.h"

namespace {

using namespace dialog_driver;

const DWORD kChangeWaitMilliseconds = 8000;
const DWORD kExitWaitMilliseconds = 20000;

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
        MoveHighlightDown(dialog);
        going = WaitFor(kChangeWaitMilliseconds, [&] { return ControlText(dialog.status) == beta; });
        Check(going, "status after the move: \"" + ControlText(dialog.status) + "\", expected \"" + beta + "\"");
    }
    if (going) Check(OfferScreenshot(), "no screenshot of the open dialog");
    if (dialog.window != nullptr) Press(dialog, going ? IDOK : IDCANCEL);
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
