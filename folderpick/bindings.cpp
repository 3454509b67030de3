#include "folderpick/bindings.h"

#include "host/binding.h"

namespace {
HostEntryBinding registerMethod = {"PluginRegisterMethod", nullptr};
HostEntryBinding folderItemFromPath = {"FolderItemFromPath", nullptr};
}  // namespace

void PluginRegisterMethod(const MethodDefinition* method) { CallBoundProcedure(registerMethod, method); }

HostObject FolderItemFromPath(const char* path) {
    return CallBound<HostObject>(folderItemFromPath, nullptr, path);
}
