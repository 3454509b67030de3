/*
 * One file-wide resolver pointer serves every binding; until it is set, BoundAddress gives nil
 * without recording a failure, so a binding used too early can still resolve on a later use.
 */
#include "host/binding.h"

namespace {
HostResolver storedResolver = nullptr;
}

void StoreResolver(HostResolver resolver) { storedResolver = resolver; }

void StartPlugin(HostResolver resolver) {
    StoreResolver(resolver);
    void* registerVersion = resolver != nullptr ? resolver("RegisterPluginVersion") : nullptr;
    if (registerVersion != nullptr) reinterpret_cast<void (*)(int32_t)>(registerVersion)(kInterfaceVersion);
}

void* BoundAddress(HostEntryBinding& binding) {
    if (binding.address == nullptr && storedResolver != nullptr) {
        binding.address = storedResolver(binding.entryName);
    }
    return binding.address;
}
