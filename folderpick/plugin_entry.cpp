// The folderpick library's entry point and its one global method.
#include "folderpick/select_folder.h"
#include "host/binding.h"
#include "host/services.h"

namespace {

const MethodDefinition selectFolderMethod = {HostFunction(SelectFolder), nullptr, "SelectFolder as FolderItem"};

void PluginEntry() { PluginRegisterMethod(&selectFolderMethod); }

}  // namespace

PLUGIN_EXPORT void VESKPluginMain(HostResolver resolver) {
    StartPlugin(resolver);
    PluginEntry();
}
