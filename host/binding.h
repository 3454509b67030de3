// Lazily bound host services.
//
// Each host service a plug-in calls is reached through one HostEntryBinding:
// on each use while its address is nil the stored resolver is asked for the
// entry name; once found the address is kept for the life of the library and
// the resolver is never asked for that name again.
#pragma once

#include "host/host.h"

struct HostEntryBinding {
    const char* entryName;  // exactly the host's entry name
    void* address;          // nil until resolved
};

// Stores the resolver that the entry point received; later uses of every
// unresolved binding ask this one.
void StoreResolver(HostResolver resolver);

// The first steps of every entry point: store the resolver, then declare the
// interface version through "RegisterPluginVersion", which is looked up on
// each entry and not kept; a host without it is not asked.
void StartPlugin(HostResolver resolver);

// The binding's entry address, resolving it first when needed; nil while
// the host does not know the entry.
void* BoundAddress(HostEntryBinding& binding);

// The binding's entry as a function of the given type, or nil.
template <typename Function>
Function BoundEntry(HostEntryBinding& binding) {
    return reinterpret_cast<Function>(BoundAddress(binding));
}

// Calls a binding's entry with args when it is resolved; otherwise gives
// the unresolved result, or (for a procedure) does nothing.
template <typename Result, typename... Args>
Result CallBound(HostEntryBinding& binding, Result unresolved, Args... args) {
    auto entry = BoundEntry<Result (*)(Args...)>(binding);
    return entry != nullptr ? entry(args...) : unresolved;
}

template <typename... Args>
void CallBoundProcedure(HostEntryBinding& binding, Args... args) {
    auto entry = BoundEntry<void (*)(Args...)>(binding);
    if (entry != nullptr) entry(args...);
}
