// The host services that charset calls, each bound lazily to its entry.
#include "host/binding.h"
#include "host/services.h"

namespace {
// The quoted names are what the host is asked for, so they must match its spelling exactly,
// whatever the variable is called. The null second member marks a binding that has not been
// resolved yet.
HostEntryBinding buildString = {"VESKBuildString", nullptr};
HostEntryBinding lockObject = {"VESKLockObject", nullptr};
HostEntryBinding unlockObject = {"VESKUnlockObject", nullptr};
HostEntryBinding lockString = {"VESKLockString", nullptr};
HostEntryBinding unlockString = {"VESKUnlockString", nullptr};
HostEntryBinding newInstance = {"PluginNewInstance", nullptr};
HostEntryBinding newBlock = {"newMemoryBlock", nullptr};
HostEntryBinding pointerToBlock = {"PtrToMemoryBlock", nullptr};
HostEntryBinding registerMethod = {"PluginRegisterMethod", nullptr};
HostEntryBinding registerClassExtension = {"PluginRegisterClassExtension", nullptr};
HostEntryBinding registerClass = {"PluginRegisterClass", nullptr};
}  // namespace

// The nullptr after the binding is the result given while the entry is unresolved, so a nil here
// can mean a missing entry as well as a failed build.
HostString VESKBuildString(const void* bytes, int32_t length) {
    return CallBound<HostString>(buildString, nullptr, bytes, length);
}

// Lock and unlock are bound separately and return nothing, so a caller cannot tell from the call
// whether a reference was really taken.
void VESKLockObject(void* object) { CallBoundProcedure(lockObject, object); }

void VESKUnlockObject(void* object) { CallBoundProcedure(unlockObject, object); }

void VESKLockString(HostString s) { CallBoundProcedure(lockString, s); }

void VESKUnlockString(HostString s) { CallBoundProcedure(unlockString, s); }

HostObject PluginNewInstance(const char* className) { return CallBound<HostObject>(newInstance, nullptr, className); }

HostMemoryBlock newMemoryBlock(int32_t size) { return CallBound<HostMemoryBlock>(newBlock, nullptr, size); }

// The block does not own the memory, so address must stay valid for as long as the block is used.
HostMemoryBlock PtrToMemoryBlock(void* address) { return CallBound<HostMemoryBlock>(pointerToBlock, nullptr, address); }

void PluginRegisterMethod(const MethodDefinition* method) { CallBoundProcedure(registerMethod, method); }

void PluginRegisterClassExtension(const ClassDefinition* extension) {
    CallBoundProcedure(registerClassExtension, extension);
}

// Unlike the two registrations above, this takes a non-const pointer, so the definition passed
// must be a writable object.
void PluginRegisterClass(ClassDefinition* classDefinition) { CallBoundProcedure(registerClass, classDefinition); }
