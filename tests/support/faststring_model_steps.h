// Random steps of FastString calls, each made both on instances through
// hostsim and on the plain model, and compared after every step. The
// model-based test draws the decisions from a seeded engine, a fuzzer from
// its input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/host.h"
#include "tests/support/faststring_model.h"

namespace model {

// Where the steps get their decisions.
class Choices {
public:
    virtual ~Choices() = default;
    // A value from 0 to count - 1; count is at least 1.
    virtual uint32_t Below(uint32_t count) = 0;
};

// Two FastString instances made through hostsim and their two models. A step
// picks an instance, a method or property and its arguments, and maybe a host
// request to refuse; it calls both and compares the results, the host
// requests made, after a refused request that the instance is unchanged, and
// every field and byte of both instances.
class Comparison {
public:
    // The host's slack and allocation limit must be modelHost's.
    Comparison(hostsim::Host& host, Host& modelHost, Choices& choices);
    // Releases the instances and every object the steps made.
    ~Comparison();
    Comparison(const Comparison&) = delete;
    Comparison& operator=(const Comparison&) = delete;

    // Runs step number `step`: empty when the plug-in and the model agree
    // after it, else the first difference found.
    std::string Step(int step);

private:
    struct Held {
        hostsim::MemoryBlock block;
        Block modelBlock;
    };

    int32_t Position(int32_t length);
    Text PickText();
    hostsim::String HostText(const Text& text);
    Held PickBlock();
    void Hold(hostsim::MemoryBlock block, const Block& modelBlock);

    // Each records the first difference and returns whether all is well.
    bool Holds(bool condition, const std::string& what);
    bool Same(int64_t plugin, int64_t modelValue, const std::string& what);
    bool SameBytes(const std::string& plugin, const std::string& modelBytes, const std::string& what);
    bool SameBlock(hostsim::MemoryBlock block, const Block& modelBlock, const std::string& what);
    bool Compare(hostsim::Object fs, const FastString& m, const std::string& what);
    bool Consistent(hostsim::Object fs, const std::string& what);
    std::string Snapshot(hostsim::Object fs);

    hostsim::Host& host_;
    Host& modelHost_;
    Choices& choices_;
    hostsim::Object instances_[2];
    FastString models_[2];
    std::vector<Held> held_;
    std::vector<hostsim::String> strings_;
    std::string name_;
    std::string difference_;
};

}  // namespace model
