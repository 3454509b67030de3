// "SelectFolder as FolderItem": the folder-browsing dialog.
#pragma once

#include "host/host.h"
#include "shell/shell_declarations.h"

// Shows the dialog over the foreground window, opened on the current
// directory, and returns the accepted folder as a FolderItem whose one
// reference passes to the caller; nil when cancelled or when anything fails.
HostObject SelectFolder();

// The dialog's callback: presets the selection to the current directory when
// the dialog opens, and shows the highlighted folder's path as status text.
// Always 0.
int32_t SHELL_STDCALL BrowseCallback(HWND window, UINT message, LPARAM lParam, LPARAM data);
