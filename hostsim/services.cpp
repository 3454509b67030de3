// The services the resolver hands out: what the plug-ins call, by name,
// through the pointers it gives.
#include <cstdint>
#include <string>

#include "hostsim/host.h"

namespace hostsim {

namespace {

// The services, as the plug-ins call them: plain functions with the
// platform's C calling convention, acting on the active host. With no active
// host they do nothing and give nil.
void* BuildStringEntry(const void* bytes, int32_t length) {
    return Host::Active() ? Host::Active()->ServiceBuildString(bytes, length) : nullptr;
}
void LockObjectEntry(void* object) {
    // The flag says whether a string is expected. The object and string entries share one host
    // routine and differ only in this value.
    if (Host* host = Host::Active()) host->ServiceLock(object, false);
}
void UnlockObjectEntry(void* object) {
    if (Host* host = Host::Active()) host->ServiceUnlock(object, false);
}
void LockStringEntry(void* s) {
    if (Host* host = Host::Active()) host->ServiceLock(s, true);
}
void UnlockStringEntry(void* s) {
    if (Host* host = Host::Active()) host->ServiceUnlock(s, true);
}
void* NewInstanceEntry(const char* className) {
    return Host::Active() ? Host::Active()->ServiceNewInstance(className) : nullptr;
}
void* NewMemoryBlockEntry(int32_t size) {
    return Host::Active() ? Host::Active()->ServiceNewMemoryBlock(size) : nullptr;
}
void* PtrToMemoryBlockEntry(void* address) {
    return Host::Active() ? Host::Active()->ServicePtrToMemoryBlock(address) : nullptr;
}
void RegisterMethodEntry(const void* record) {
    if (Host* host = Host::Active()) host->ServiceRegisterMethod(record);
}
void RegisterClassExtensionEntry(const void* record) {
    if (Host* host = Host::Active()) host->ServiceRegisterClassExtension(record);
}
void RegisterClassEntry(void* record) {
    if (Host* host = Host::Active()) host->ServiceRegisterClass(record);
}
void RegisterPluginVersionEntry(int32_t version) {
    if (Host* host = Host::Active()) host->ServiceRegisterPluginVersion(version);
}
void* FolderItemFromPathEntry(const char* path) {
    return Host::Active() ? Host::Active()->ServiceFolderItemFromPath(path) : nullptr;
}

// One name that plug-ins can ask for and the entry function it leads to.
struct Service {
    const char* name;
    void* address;
};

// Both Resolve and HideAllEntries walk this table, so a new service needs only its entry function
// and a row here. Each function's signature must match what plug-ins call, because the cast to
// void* hides a mismatch from the compiler.
const Service services[] = {
    {"VESKBuildString", reinterpret_cast<void*>(&BuildStringEntry)},
    {"VESKLockObject", reinterpret_cast<void*>(&LockObjectEntry)},
    {"VESKUnlockObject", reinterpret_cast<void*>(&UnlockObjectEntry)},
    {"VESKLockString", reinterpret_cast<void*>(&LockStringEntry)},
    {"VESKUnlockString", reinterpret_cast<void*>(&UnlockStringEntry)},
    {"PluginNewInstance", reinterpret_cast<void*>(&NewInstanceEntry)},
    {"newMemoryBlock", reinterpret_cast<void*>(&NewMemoryBlockEntry)},
    {"PtrToMemoryBlock", reinterpret_cast<void*>(&PtrToMemoryBlockEntry)},
    {"PluginRegisterMethod", reinterpret_cast<void*>(&RegisterMethodEntry)},
    {"PluginRegisterClassExtension", reinterpret_cast<void*>(&RegisterClassExtensionEntry)},
    {"PluginRegisterClass", reinterpret_cast<void*>(&RegisterClassEntry)},
    {"RegisterPluginVersion", reinterpret_cast<void*>(&RegisterPluginVersionEntry)},
    {"FolderItemFromPath", reinterpret_cast<void*>(&FolderItemFromPathEntry)},
};

}  // namespace

// The address handed out is not tied to a host: a plug-in may keep it, and each call acts on
// whichever host is active at that moment. Names are matched exactly, including case.
void* Host::Resolve(const char* entryName) {
    Host* host = Active();
    if (host == nullptr || entryName == nullptr) return nullptr;
    std::string name(entryName);
    // Counted before the hidden check and the search, so lookups_ also records names that are
    // hidden or unknown.
    host->lookups_[name]++;
    if (host->hidden_.count(name) != 0) return nullptr;
    for (const Service& service : services) {
        if (name == service.name) return service.address;
    }
    return nullptr;
}

// Affects later look-ups only; pointers a plug-in already holds keep working.
void Host::HideAllEntries() {
    for (const Service& service : services) hidden_.insert(service.name);
}

// The planned failure is asked for first, so a request that fails by plan records no fault even if
// its length is bad. A length of zero is valid and gives an empty string. Nil can also come from
// MakeString, when the live bytes would pass their limit.
void* Host::ServiceBuildString(const void* bytes, int32_t length) {
    if (plans_.ShouldFail(Request::BuildString)) return nullptr;
    if (length < 0) {
        RecordFault("VESKBuildString asked for a negative length");
        return nullptr;
    }
    if (Oversized(length)) return nullptr;
    return objects_.MakeString(bytes, length, "VESKBuildString");
}

// Checks liveness and type itself, so that the fault names the entry the plug-in called; Retain
// alone would accept either type.
void Host::ServiceLock(void* object, bool expectString) {
    const char* entry = expectString ? "VESKLockString" : "VESKLockObject";
    if (object == nullptr) return;
    if (!objects_.IsLive(object)) {
        RecordFault(std::string(entry) + " of an object that is not live");
        return;
    }
    // True when the type and the entry disagree. VESKLockObject on a string compares true with
    // false, so a fault is recorded and the count stays as it was.
    if ((objects_.ClassOf(object) == "String") != expectString) {
        RecordFault(std::string(entry) + " of " + objects_.Describe(object));
        return;
    }
    objects_.Retain(object);
}

void Host::ServiceUnlock(void* object, bool expectString) {
    const char* entry = expectString ? "VESKUnlockString" : "VESKUnlockObject";
    if (object == nullptr) return;
    if (!objects_.IsLive(object)) {
        RecordFault(std::string(entry) + " of an object that is not live (double release or stray pointer)");
        return;
    }
    if ((objects_.ClassOf(object) == "String") != expectString) {
        RecordFault(std::string(entry) + " of " + objects_.Describe(object));
        return;
    }
    // May drop the last reference and so run a class destructor inside this call; the pointer is
    // dead for the caller if it does.
    objects_.Release(object);
}

// A host class is refused like an unknown one, so a MemoryBlock cannot be made this way. The nil
// name is replaced by empty text in the fault because std::string cannot be built from nil.
void* Host::ServiceNewInstance(const char* className) {
    if (plans_.ShouldFail(Request::NewInstance)) return nullptr;
    const RegisteredClass* registered = className != nullptr ? FindClass(className) : nullptr;
    if (registered == nullptr || registered->builtIn) {
        RecordFault("PluginNewInstance of unknown class " + std::string(className != nullptr ? className : ""));
        return nullptr;
    }
    return MakeInstance(*registered, "PluginNewInstance");
}

// Unlike a string, a block of size zero is a fault. The size limit is applied to what was asked
// for, before any slack is added.
void* Host::ServiceNewMemoryBlock(int32_t size) {
    if (plans_.ShouldFail(Request::NewMemoryBlock)) return nullptr;
    if (size < 1) {
        RecordFault("newMemoryBlock asked for size " + std::to_string(size));
        return nullptr;
    }
    if (Oversized(size)) return nullptr;
    // With a slack of 8, a request for 100 makes a block of 108 bytes: its size word says 108 and
    // the canary starts there. The sum is made in 64 bits, and if it would not fit an int32_t the
    // slack is dropped.
    int64_t granted = static_cast<int64_t>(size) + memoryBlockSlack_;
    if (granted > INT32_MAX) granted = size;
    return objects_.MakeMemoryBlock(static_cast<int32_t>(granted), "newMemoryBlock");
}

// The address goes into the view unchecked, nil included, and the size limit is not consulted
// because no buffer is allocated.
void* Host::ServicePtrToMemoryBlock(void* address) {
    if (plans_.ShouldFail(Request::PtrToMemoryBlock)) return nullptr;
    return objects_.MakeView(address, "PtrToMemoryBlock");
}

// Nil must be stopped here, since the path is turned into a std::string on the way to
// MakeFolderItem. No planned failure is asked for on this service.
void* Host::ServiceFolderItemFromPath(const char* path) {
    if (path == nullptr) {
        RecordFault("FolderItemFromPath of nil");
        return nullptr;
    }
    return objects_.MakeFolderItem(path, "FolderItemFromPath");
}

// Limits a single request, whereas the store limits the sum of live bytes. A request equal to the
// limit passes; one byte more is counted and refused, without a fault.
bool Host::Oversized(int64_t bytes) {
    if (bytes <= allocationLimit_) return false;
    oversizedRequests_++;
    return true;
}

}  // namespace hostsim
