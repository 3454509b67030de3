/*
 * Turns a memory fault inside a plug-in routine into one line on standard error and an exit with
 * kFaultStatus. InstallFaultReport builds a table of routine addresses and descriptions from what
 * the host has registered and publishes it through faultNames. When a fault comes, the platform's
 * handler reads hostsim::routineInCall; Report then finds that address in the table and asks the
 * describe callback for the script's position. A null routineInCall means that no plug-in routine
 * was running, and the fault is passed on.
 */
#include "tools/plughost/fault_report.h"

#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/call.h"
#include "hostsim/host.h"

namespace plughost {

namespace {

// Made when the handler is installed, so that the handler itself only reads.
struct FaultNames {
    // Searched from the front, so a function registered under two names is reported by the first.
    std::vector<std::pair<const void*, std::string>> routines;  // each routine and how the report names it
    DescribePosition describe = nullptr;
    const void* context = nullptr;
};

// Null until the first install, which is also how InstallFaultReport knows whether the handler is
// in place.
FaultNames* faultNames = nullptr;

void AddMethods(const std::string& prefix, const std::vector<hostsim::RegisteredMethod>& methods, FaultNames* names) {
    for (const hostsim::RegisteredMethod& method : methods) {
        names->routines.emplace_back(method.function, prefix + method.declarationText);
        if (method.setter != nullptr)
            names->routines.emplace_back(method.setter, prefix + method.declarationText + " = value");
    }
}

// Gives a pointer into the table's own string, so nothing is allocated while a fault is handled.
const char* NameOf(const void* routine) {
    for (const auto& [address, name] : faultNames->routines) {
        if (address == routine) return name.c_str();
    }
    return "a routine of a plug-in";
}

void WriteError(const char* text, size_t length) {
    // write may take only part of the text, so the rest is offered again; an error or a count of
    // zero gives up.
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void WriteError(const char* text) { WriteError(text, std::strlen(text)); }

// What the script printed so far comes first; the plug-in was running, not
// the output stream, so its buffer is whole.
void Report(uintptr_t address, const void* routine) {
    std::cout.flush();
    // The prefix of the message when there is no describe callback.
    char where[512] = "plughost";
    if (faultNames->describe != nullptr) faultNames->describe(faultNames->context, where, sizeof where);
    char hex[16];
    // Padded to eight digits: address 16 becomes 0x00000010, which with its NUL takes 11 of the 16
    // bytes.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(address));
    WriteError(where);
    WriteError(": error: the plug-in touched memory at ");
    WriteError(hex);
    WriteError(" that no object holds, in ");
    WriteError(NameOf(routine));
    WriteError("\n");
}

#ifdef _WIN32

LONG CALLBACK OnException(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const void* routine = hostsim::routineInCall;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || routine == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    // For an access violation, element 1 holds the address that was touched; element 0 tells the
    // kind of access.
    Report(static_cast<uintptr_t>(record->ExceptionInformation[1]), routine);
    ExitProcess(kFaultStatus);
}

// The 1 puts this handler at the front of the vectored ones, which run before any frame-based
// handler.
void InstallHandler() { AddVectoredExceptionHandler(1, OnException); }

#else

void OnFault(int signal, siginfo_t* info, void* /*context*/) {
    const void* routine = hostsim::routineInCall;
    if (routine == nullptr) {
        // Not a plug-in's: the instruction faults again, with the system's own action.
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        sigaction(signal, &standard, nullptr);
        return;
    }
    Report(reinterpret_cast<uintptr_t>(info->si_addr), routine);
    // Skips exit handlers and static destructors, which would run on whatever state the fault
    // left; hence Report flushes std::cout itself.
    _exit(kFaultStatus);
}

void InstallHandler() {
    // Its own stack, so that the report is written whatever the plug-in did to its own.
    static char alternateStack[64 * 1024];
    stack_t stack = {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action = {};
    action.sa_sigaction = OnFault;
    // SA_SIGINFO supplies si_addr; without SA_ONSTACK the alternate stack would go unused, and an
    // exhausted stack would leave the handler no room.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

#endif

}  // namespace

// Calling it again rebuilds the table and replaces describe and context, but keeps the one
// handler. The context pointer is kept for the handler, so what it points to must stay alive.
// Under AddressSanitizer it does nothing.
void InstallFaultReport(const hostsim::Host& host, DescribePosition describe, const void* context) {
#if defined(__SANITIZE_ADDRESS__)
    (void)host;
    (void)describe;
    (void)context;
#else
    static FaultNames names;
    names.routines.clear();
    AddMethods("", host.GlobalMethods(), &names);
    for (const std::string& className : host.ClassOrder()) {
        const hostsim::RegisteredClass* registered = host.FindClass(className);
        AddMethods(registered->name + ".", registered->methods, &names);
        for (const hostsim::RegisteredProperty& property : registered->properties) {
            const std::string name = registered->name + "." + property.name;
            // A property Count of type Long in a class Range reads "Range.Count as Long", and its
            // setter "Range.Count = value".
            names.routines.emplace_back(property.getter, name + " as " + property.type);
            if (property.setter != nullptr) names.routines.emplace_back(property.setter, name + " = value");
        }
        if (registered->constructor != nullptr)
            names.routines.emplace_back(registered->constructor, "the constructor of " + registered->name);
        if (registered->destructor != nullptr)
            names.routines.emplace_back(registered->destructor, "the destructor of " + registered->name);
    }
    names.describe = describe;
    names.context = context;
    if (faultNames == nullptr) InstallHandler();
    faultNames = &names;
#endif
}

}  // namespace plughost
