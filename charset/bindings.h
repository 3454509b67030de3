// The host services that charset calls, each through its lazy binding. While
// an entry is unresolved, a call gives nil or has no effect.
#pragma once

#include "host/host.h"

// A new string of length bytes copied from bytes; with nil bytes, a string
// whose text the caller fills in place. nil on failure.
HostString VESKBuildString(const void* bytes, int32_t length);

// Add or drop one reference of an object or MemoryBlock, or of a string.
void VESKLockObject(void* object);
void VESKUnlockObject(void* object);
void VESKLockString(HostString s);
void VESKUnlockString(HostString s);

// A new instance of the named class with its constructor run, or nil.
HostObject PluginNewInstance(const char* className);

// A new MemoryBlock of at least size bytes (1 or more), or nil.
HostMemoryBlock newMemoryBlock(int32_t size);

// A MemoryBlock viewing the memory at address without owning it, or nil;
// the caller writes its size word.
HostMemoryBlock PtrToMemoryBlock(void* address);

void PluginRegisterMethod(const MethodDefinition* method);
void PluginRegisterClassExtension(const ClassDefinition* extension);
void PluginRegisterClass(ClassDefinition* classDefinition);
