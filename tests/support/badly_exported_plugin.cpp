// A plug-in whose tables break the rules on purpose, so that the export and
// import check is seen to catch it: a second exported function and, on
// Windows, an entry point whose stdcall name is decorated (@4). It needs the
// C library, which its check does not allow, and has a static constructor,
// which the loader runs before the entry point.
#include <cstdlib>

#include "host/host.h"

#if defined(_WIN32)
PLUGIN_EXPORT void __stdcall VESKPluginMain(HostResolver) {}
#else
PLUGIN_EXPORT void VESKPluginMain(HostResolver) {}
#endif

struct SeedsAtLoad {
    SeedsAtLoad() { std::srand(1); }
} seedsAtLoad;

PLUGIN_EXPORT int32_t SecondExport(const char* text) { return std::atoi(text); }
