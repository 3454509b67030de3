// The folderpick library's entry point and its one global method.
#include "folderpick/bindings.h"
#include "folderpick/select_folder.h"
#include "host/binding.h"

namespace {

const MethodDefinition selectFolderMethod =
    {HostFunction(SelectFolder), nullptr, "SelectFolder as FolderItem"};

void PluginEntry() { PluginRegisterMethod(&selectFolderMethod); }

}  // namespace

PLUGIN_EXPORT void VESKPluginMain(HostResolver resolver) {
    StoreResolver(resolver);
    void* registerVersion = resolver != nullptr ? resolver("RegisterPluginVersion") : nullptr;
    if (registerVersion != nullptr) reinterpret_cast<void (*)(int32_t)>(registerVersion)(5);
    PluginEntry();
}
