// The host services that plug-in code calls, declared once for every floor.
//
// Each plug-in defines the services it uses in its own folder, each reached
// through its lazy binding (charset/bindings.cpp, folderpick/bindings.cpp,
// CMake targets charset_bindings and folderpick_bindings); a service a
// plug-in does not define stays unresolved at its link. While an entry is
// unresolved, a call gives nil or has no effect.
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

// A MemoryBlock viewing a string's text in place, its size the string's
// length; nil for a nil string or when the host makes no view.
inline HostMemoryBlock StringView(HostString s) {
    if (s == nullptr) return nullptr;
    HostMemoryBlock view = PtrToMemoryBlock(StringTextAddress(s));
    if (view != nullptr) SetMemoryBlockSize(view, StringLength(s));
    return view;
}

// A FolderItem for the NUL-terminated path, or nil.
HostObject FolderItemFromPath(const char* path);

// Registration: skipped while the entry is unresolved.
void PluginRegisterMethod(const MethodDefinition* method);
void PluginRegisterClassExtension(const ClassDefinition* extension);
void PluginRegisterClass(ClassDefinition* classDefinition);
