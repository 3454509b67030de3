// Host scripts made of arbitrary bytes, run by plughost's interpreter against
// both plug-ins: the input is the script, one line per line feed. A step
// limit and small limits on arrays, strings, host requests and the host's
// live bytes keep every input short; the dialog's user cancels at once. A
// crash, a bad access, a fault the host saw, or an object left alive at the
// end stops the fuzzer.
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>

#include "hostsim/declaration.h"
#include "hostsim/host.h"
#include "shellsim/shellsim.h"
#include "tools/plughost/interpreter.h"

namespace {

hostsim::Host& TheHost() {
    static hostsim::Host* host = [] {
        hostsim::Host* made = new hostsim::Host;
        made->SetAllocationLimit(1 << 16);
        made->SetLiveByteLimit(16 << 20);
        for (const char* path : {CHARSET_PLUGIN_PATH, FOLDERPICK_PLUGIN_PATH}) {
            if (!made->Load(path)) {
                std::fprintf(stderr, "script_fuzzer: %s\n", made->LastError().c_str());
                std::abort();
            }
        }
        return made;
    }();
    return *host;
}

// The pointer functions read and write wherever they are told: not fuzzed.
bool CallsRawMemory(const std::string& script) { return hostsim::Lowercase(script).find("atptr") != std::string::npos; }

// Takes every byte written and keeps none.
class DiscardingBuffer : public std::streambuf {
protected:
    int overflow(int byte) override { return traits_type::not_eof(byte); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string script(reinterpret_cast<const char*>(bytes), size);
    if (CallsRawMemory(script)) return -1;
    hostsim::Host& host = TheHost();
    static shellsim::ScriptedUser cancelling({{shellsim::ScriptedUser::Action::Cancel, ""}});
    shellsim::Reset();
    shellsim::SetUser(&cancelling);
    DiscardingBuffer buffer;
    std::ostream discarded(&buffer);
    {
        plughost::Session session(host, discarded, discarded);
        plughost::Limits limits;
        limits.steps = 2000;
        limits.arrayElements = 4096;
        limits.largestString = 1 << 16;
        session.SetLimits(limits);
        session.RunScriptText(script, "fuzz");
        // A view the script kept over a string it let go is the script's
        // doing, which plughost warns of; the host kept its text.
        host.TakeOrphanedViews();
        session.Finish(false);
    }
    if (!host.Faults().empty() || !host.Balanced()) {
        for (const std::string& fault : host.Faults())
            std::fprintf(stderr, "script_fuzzer: host fault: %s\n", fault.c_str());
        std::fprintf(stderr, "script_fuzzer: host report:\n%s", host.Report().c_str());
        std::abort();
    }
    host.FreeReleasedObjects();
    return 0;
}
