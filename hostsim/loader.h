// The seam between hostsim and the platform's library loader.
#pragma once

#include <string>

namespace hostsim {

// Loads the library at path; nil with a message in error when it cannot.
void* LoadPluginLibrary(const std::string& path, std::string* error);

// The address of an exported symbol, or nil.
void* FindPluginSymbol(void* library, const char* name);

void UnloadPluginLibrary(void* library);

}  // namespace hostsim
