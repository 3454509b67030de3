#include "hostsim/loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostsim {

#if defined(_WIN32)

namespace {

// The system's text for an error code, without the line break it ends with.
std::string SystemErrorText(DWORD code) {
    char buffer[512] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                  sizeof buffer, nullptr);
    std::string text(buffer, length);
    text.erase(text.find_last_not_of("\r\n ") + 1);
    return text;
}

}  // namespace

void* LoadPluginLibrary(const std::string& path, std::string* error) {
    // The loader wants backslashes; paths may come with either.
    std::string windowsPath = path;
    for (char& c : windowsPath) {
        if (c == '/') c = '\\';
    }
    // A library that cannot be loaded gives an error, never a dialog box.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE library = LoadLibraryA(windowsPath.c_str());
    DWORD code = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (library == nullptr) {
        *error = "cannot load " + path + ": " + SystemErrorText(code) + " (error " + std::to_string(code) + ")";
    }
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
