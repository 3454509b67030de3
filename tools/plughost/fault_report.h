// Names the script's line when a plug-in routine touches memory that no
// object holds (a wild address given to a pointer function, say), in place of
// a bare segmentation fault or page-fault dump. The real host would crash
// there too: the report says where and why, and the run ends with a status
// of its own. Sanitizer builds keep the sanitizers' own reports.
#pragma once

#include <cstddef>

namespace hostsim {
class Host;
}

namespace plughost {

// The exit status of a run that such a fault ended.
constexpr int kFaultStatus = 4;

// Writes where the script is now ("script.bas:3") into buffer, at most size
// bytes with the NUL. Called from the fault handler: it must not allocate.
using DescribePosition = void (*)(const void* context, char* buffer, size_t size);

// Installs the handler for the rest of the process, naming the routines that
// host registered by now. A fault outside a plug-in routine is left to the
// system, as plughost's own fault would be.
void InstallFaultReport(const hostsim::Host& host, DescribePosition describe, const void* context);

}  // namespace plughost
