// The host services that folderpick calls, each bound lazily to its entry.
#include "host/binding.h"
#include "host/services.h"

namespace {
HostEntryBinding registerMethod = {"PluginRegisterMethod", nullptr};
HostEntryBinding folderItemFromPath = {"FolderItemFromPath", nullptr};
}  // namespace

void PluginRegisterMethod(const MethodDefinition* method) { CallBoundProcedure(registerMethod, method); }

HostObject FolderItemFromPath(const char* path) { return CallBound<HostObject>(folderItemFromPath, nullptr, path); }
