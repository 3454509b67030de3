// The host services that folderpick calls, each through its lazy binding.
#pragma once

#include "host/host.h"

// Registers one global method; skipped while the entry is unresolved.
void PluginRegisterMethod(const MethodDefinition* method);

// A FolderItem for the NUL-terminated path, or nil (also while unresolved).
HostObject FolderItemFromPath(const char* path);
