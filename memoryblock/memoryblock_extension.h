// The methods and properties that charset adds to the host's MemoryBlock
// class: searches at 0-based offsets, typed accessors that can also be
// assigned to, string views and writes, copies, the address and the size.
#pragma once

#include "host/host.h"

// The extension record that PluginEntry registers with
// "PluginRegisterClassExtension".
extern const ClassDefinition memoryBlockExtension;
