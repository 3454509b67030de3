// Sequences of calls of the charset plug-in's registered routines, decoded
// from the input: each step picks a global function, a FastString method or
// property, or a MemoryBlock method, property or setter from hostsim's
// registry and builds its arguments from the input, taking strings, blocks
// and FastStrings from a pool that earlier steps filled (results of calls
// included). After the sequence everything is released: a crash, a bad
// access, a routine that returns a dead object, or a host left out of
// balance stops the fuzzer.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "hostsim/host.h"

namespace {

using hostsim::Host;
using hostsim::Value;
using hostsim::ValueKind;

constexpr size_t kMostSteps = 32;

// The pointer functions read and write wherever they are told: not fuzzed.
bool IsRawMemoryFunction(const std::string& name) {
    for (const char* raw : {"getlongatptr", "getfloatatptr", "getdoubleatptr", "getbyteatptr", "setlongatptr",
                            "setfloatatptr", "setdoubleatptr", "setbyteatptr"}) {
        if (hostsim::Lowercase(name) == raw) return true;
    }
    return false;
}

enum class Form { Method, Setter, Getter, PropertySetter };

struct Step {
    std::string className;  // empty for a global method
    Form form;
    const hostsim::RegisteredMethod* method;
    const hostsim::RegisteredProperty* property;
};

Host& TheHost() {
    static Host* host = [] {
        Host* made = new Host;
        made->SetAllocationLimit(1 << 16);
        if (!made->Load(CHARSET_PLUGIN_PATH)) {
            std::fprintf(stderr, "calls_fuzzer: %s\n", made->LastError().c_str());
            std::abort();
        }
        return made;
    }();
    return *host;
}

const std::vector<Step>& Steps() {
    static const std::vector<Step> steps = [] {
        std::vector<Step> found;
        Host& host = TheHost();
        for (const hostsim::RegisteredMethod& method : host.GlobalMethods()) {
            if (!IsRawMemoryFunction(method.declaration.name)) found.push_back({"", Form::Method, &method, nullptr});
        }
        for (const char* className : {"FastString", "MemoryBlock"}) {
            const hostsim::RegisteredClass* registered = host.FindClass(className);
            if (registered == nullptr) continue;
            for (const hostsim::RegisteredMethod& method : registered->methods) {
                found.push_back({className, Form::Method, &method, nullptr});
                if (method.setter != nullptr) found.push_back({className, Form::Setter, &method, nullptr});
            }
            for (const hostsim::RegisteredProperty& property : registered->properties) {
                found.push_back({className, Form::Getter, nullptr, &property});
                if (property.setter != nullptr) found.push_back({className, Form::PropertySetter, nullptr, &property});
            }
        }
        return found;
    }();
    return steps;
}

// The objects of one sequence, each holding one reference of the fuzzer's.
struct Pool {
    std::vector<const void*> strings;
    std::vector<const void*> blocks;
    std::vector<const void*> fastStrings;
    std::vector<int32_t*> variables;

    void Add(Host& host, const void* object) {
        if (object == nullptr) return;
        if (!host.IsLive(object)) {
            std::fprintf(stderr, "calls_fuzzer: a routine returned an object that is not live\n");
            std::abort();
        }
        std::string kind = host.ClassOf(object);
        if (kind == "String") strings.push_back(object);
        else if (kind == "MemoryBlock") blocks.push_back(object);
        else fastStrings.push_back(object);
    }

    void Release(Host& host) {
        for (auto* list : {&fastStrings, &blocks, &strings}) {
            for (const void* object : *list) host.Release(object);
            list->clear();
        }
        for (int32_t* variable : variables) delete variable;
        variables.clear();
    }
};

// nil, an object made now from the input, or one from the pool.
const void* Pick(FuzzInput& input, Host& host, Pool& pool, ValueKind kind, const std::string& type) {
    uint8_t choice = input.Byte();
    std::vector<const void*>* list = kind == ValueKind::String                  ? &pool.strings
                                     : kind == ValueKind::MemoryBlock           ? &pool.blocks
                                     : hostsim::Lowercase(type) == "faststring" ? &pool.fastStrings
                                                                                : nullptr;
    if (list == nullptr || choice % 4 == 0) return nullptr;
    if (choice % 4 == 1 || list->empty()) {
        const void* made = nullptr;
        if (kind == ValueKind::String) made = host.NewString(input.Bytes(2048));
        else if (kind == ValueKind::MemoryBlock) made = host.NewMemoryBlockWith(input.Bytes(2048));
        else made = host.NewInstance("FastString");
        pool.Add(host, made);
        return made;
    }
    return (*list)[input.Byte() % list->size()];
}

Value Argument(FuzzInput& input, Host& host, Pool& pool, const hostsim::Parameter& parameter) {
    if (parameter.byReference) {
        int32_t* variable = new int32_t(input.Integer());
        pool.variables.push_back(variable);
        return hostsim::ReferenceValue(parameter.kind, variable);
    }
    switch (parameter.kind) {
        case ValueKind::Integer: return hostsim::IntegerValue(input.Integer());
        case ValueKind::Color: return hostsim::ColorValue(static_cast<uint32_t>(input.Integer()));
        case ValueKind::Boolean: return hostsim::BooleanValue(input.Byte());
        case ValueKind::Single: return hostsim::SingleValue(static_cast<float>(input.Integer()) / 7);
        case ValueKind::Double: return hostsim::DoubleValue(static_cast<double>(input.Integer()) / 7);
        default:
            return hostsim::ReferenceValue(parameter.kind, Pick(input, host, pool, parameter.kind, parameter.type));
    }
}

void Run(FuzzInput& input, Host& host, Pool& pool, const Step& step) {
    const void* instance = nullptr;
    if (!step.className.empty()) {
        ValueKind kind = step.className == "MemoryBlock" ? ValueKind::MemoryBlock : ValueKind::Object;
        if (kind == ValueKind::MemoryBlock && pool.blocks.empty())
            pool.Add(host, host.NewMemoryBlockWith(input.Bytes(2048)));
        if (kind == ValueKind::Object && pool.fastStrings.empty()) pool.Add(host, host.NewInstance("FastString"));
        std::vector<const void*>& list = kind == ValueKind::MemoryBlock ? pool.blocks : pool.fastStrings;
        instance = list[input.Byte() % list.size()];
    }
    std::vector<Value> arguments;
    ValueKind resultKind = ValueKind::None;
    if (step.method != nullptr) {
        for (const hostsim::Parameter& parameter : step.method->declaration.parameters) {
            arguments.push_back(Argument(input, host, pool, parameter));
        }
    }
    switch (step.form) {
        case Form::Method:
            resultKind = step.method->declaration.resultKind;
            pool.Add(host, host.CallDynamic(*step.method, instance, arguments).reference);
            break;
        case Form::Setter: {
            hostsim::Parameter value{"value", step.method->declaration.resultType, step.method->declaration.resultKind,
                                     false};
            arguments.push_back(Argument(input, host, pool, value));
            host.CallSetterDynamic(*step.method, instance, arguments);
            break;
        }
        case Form::Getter: pool.Add(host, host.GetDynamic(*step.property, instance).reference); break;
        case Form::PropertySetter: {
            hostsim::Parameter value{"value", step.property->type, step.property->kind, false};
            host.SetDynamic(*step.property, instance, Argument(input, host, pool, value));
            break;
        }
    }
    (void)resultKind;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    Host& host = TheHost();
    const std::vector<Step>& steps = Steps();
    FuzzInput input(bytes, size);
    Pool pool;
    for (size_t n = 0; n < kMostSteps && !input.Empty(); ++n) {
        // A refused host request now and then, so that failure paths run too.
        uint8_t plan = input.Byte();
        if (plan >= 240) host.FailNext(hostsim::Request::Any, 1, plan % 4);
        Run(input, host, pool, steps[input.Byte() % steps.size()]);
        host.ClearFaults();
    }
    pool.Release(host);
    if (!host.Balanced()) {
        std::fprintf(stderr, "calls_fuzzer: host out of balance:\n%s", host.Report().c_str());
        std::abort();
    }
    // One host serves every input, loading the plug-in being slow: the memory
    // it keeps for released objects is freed so that it does not grow with
    // every input, and an input ends with as many frees as allocations, which
    // spares the fuzzer a leak scan of the whole heap after it.
    host.FreeReleasedObjects();
    return 0;
}
