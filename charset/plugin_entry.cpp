// The charset library's entry point, its global method table and the
// registration of everything it offers.
#include "charset/bindings.h"
#include "host/binding.h"
#include "memoryblock/memoryblock_extension.h"
#include "search/charset_cache.h"

namespace {

// Registered in this order; every setter is nil.
const MethodDefinition globalMethods[] = {
    {HostFunction(CharSetCaching),    nullptr, "CharSetCaching() as boolean"},
    {HostFunction(CharSetCachingSet), nullptr, "CharSetCachingSet(b as boolean)"},
    {HostFunction(CharSetClearCache), nullptr, "CharSetClearCache()"},
};

void PluginEntry() {
    for (const MethodDefinition& method : globalMethods) PluginRegisterMethod(&method);
    PluginRegisterClassExtension(&memoryBlockExtension);
    CharSetCachingSet(0);
    ClearCharSetCache();
}

}  // namespace

PLUGIN_EXPORT void VESKPluginMain(HostResolver resolver) {
    StoreResolver(resolver);
    void* registerVersion = resolver != nullptr ? resolver("RegisterPluginVersion") : nullptr;
    if (registerVersion != nullptr) reinterpret_cast<void (*)(int32_t)>(registerVersion)(5);
    PluginEntry();
}
