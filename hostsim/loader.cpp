#include "hostsim/loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostsim {

#if defined(_WIN32)

void* LoadPluginLibrary(const std::string& path, std::string* error) {
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(library);
}

void* FindPluginSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadPluginLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

#else

void* LoadPluginLibrary(const std::string& path, std::string* error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) *error = dlerror();
    return library;
}

void* FindPluginSymbol(void* library, const char* name) { return dlsym(library, name); }

void UnloadPluginLibrary(void* library) { dlclose(library); }

#endif

}  // namespace hostsim
