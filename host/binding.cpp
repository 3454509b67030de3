#include "host/binding.h"

namespace {
HostResolver storedResolver = nullptr;
}

void StoreResolver(HostResolver resolver) { storedResolver = resolver; }

HostResolver StoredResolver() { return storedResolver; }

void* BoundAddress(HostEntryBinding& binding) {
    if (binding.address == nullptr && storedResolver != nullptr) {
        binding.address = storedResolver(binding.entryName);
    }
    return binding.address;
}
