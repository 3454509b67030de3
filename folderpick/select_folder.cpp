#include "folderpick/select_folder.h"

#include "host/services.h"

int32_t SHELL_STDCALL BrowseCallback(HWND window, UINT message, LPARAM lParam, LPARAM) {
    char path[MAX_PATH];
    if (message == BFFM_INITIALIZED) {
        // A directory that does not fit leaves the buffer unfilled and
        // reports the size it needs: then the dialog opens without a preset.
        DWORD length = GetCurrentDirectoryA(MAX_PATH, path);
        if (length != 0 && length < MAX_PATH) {
            SendMessageA(window, BFFM_SETSELECTIONA, 1, reinterpret_cast<LPARAM>(path));
        }
    } else if (message == BFFM_SELCHANGED) {
        // The item list belongs to the dialog; a folder without a path keeps the old text.
        if (SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), path)) {
            SendMessageA(window, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(path));
        }
    }
    return 0;
}

HostObject SelectFolder() {
    IMalloc* allocator = nullptr;
    if (SHGetMalloc(&allocator) < 0) return nullptr;

    BROWSEINFOA browseInfo = {};
    browseInfo.hwndOwner = GetForegroundWindow();
    browseInfo.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    browseInfo.lpfn = BrowseCallback;

    LPITEMIDLIST chosen = SHBrowseForFolderA(&browseInfo);
    if (chosen == nullptr) {
        allocator->lpVtbl->Release(allocator);
        return nullptr;
    }
    char path[MAX_PATH];
    HostObject folder = nullptr;
    if (SHGetPathFromIDListA(chosen, path)) folder = FolderItemFromPath(path);
    allocator->lpVtbl->Free(allocator, chosen);
    allocator->lpVtbl->Release(allocator);
    return folder;
}
