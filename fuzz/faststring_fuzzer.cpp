// The FastString against its plain model, with the steps of the model-based
// test: every decision of a step (the instance, the method or property, its
// arguments, the strings and MemoryBlocks given, the host request to refuse)
// is read from the input. The first byte chooses the slack of new blocks. A
// difference between the plug-in and the model, or a host left out of
// balance, stops the fuzzer with a description.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "hostsim/host.h"
#include "tests/support/faststring_model_steps.h"

namespace {

constexpr int kMostSteps = 64;
// As in the model-based test: growth past it is refused, and the sizes the
// steps reach stay small enough to compare byte for byte.
constexpr int32_t kAllocationLimit = 64 * 1024;

// Decisions from the input: as many bytes as a value below count needs.
class InputChoices : public model::Choices {
public:
    explicit InputChoices(FuzzInput& input) : input_(input) {}

    uint32_t Below(uint32_t count) override {
        uint32_t value = input_.Byte();
        if (count > 1u << 8) value = value << 8 | input_.Byte();
        if (count > 1u << 16) value = value << 16 | input_.Byte() << 8 | input_.Byte();
        return value % count;
    }

private:
    FuzzInput& input_;
};

hostsim::Host& TheHost() {
    static hostsim::Host* host = [] {
        hostsim::Host* made = new hostsim::Host;
        made->SetAllocationLimit(kAllocationLimit);
        if (!made->Load(CHARSET_PLUGIN_PATH)) {
            std::fprintf(stderr, "faststring_fuzzer: %s\n", made->LastError().c_str());
            std::abort();
        }
        return made;
    }();
    return *host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    hostsim::Host& host = TheHost();
    FuzzInput input(bytes, size);
    InputChoices choices(input);
    model::Host modelHost;
    modelHost.limit = kAllocationLimit;
    modelHost.slack = input.Byte() % 8;
    host.SetMemoryBlockSlack(modelHost.slack);
    {
        model::Comparison comparison(host, modelHost, choices);
        for (int step = 0; step < kMostSteps && !input.Empty(); ++step) {
            const std::string difference = comparison.Step(step);
            if (!difference.empty()) {
                std::fprintf(stderr, "faststring_fuzzer: the plug-in and the model differ, slack %d, %s\n",
                             modelHost.slack, difference.c_str());
                std::abort();
            }
        }
    }
    if (!host.Balanced()) {
        std::fprintf(stderr, "faststring_fuzzer: host out of balance:\n%s", host.Report().c_str());
        std::abort();
    }
    // Frees what the host keeps of the objects released, so that it does not
    // grow with every input (see calls_fuzzer).
    host.FreeReleasedObjects();
    return 0;
}
