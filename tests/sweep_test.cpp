// Every routine the charset plug-in registers, found in hostsim's registry,
// called with hostile arguments of each declared type, and called against a
// host that refuses its first, second, third ... request.
//
// Hostile arguments: a call must not crash, must not touch memory outside its
// objects (hostsim's canaries; the sanitizer build catches the rest) and must
// leave the host balanced once the test has released what it made and what
// the call returned. The product of all values is called where it is small,
// otherwise a covering sample: every pair of values of every two parameters,
// and rows in which every parameter takes its n-th value. Methods of a class
// are called on receivers in the states where bounds bite: FastStrings
// without a block, exactly full, with 1 to 8 bytes free, just compacted, with
// an Increment of 1 or INT32_MAX, with each kind of source, with the view of
// the string bound as source set as Result (with that string still the
// source, and unbound as source); MemoryBlocks of 0
// to 9 bytes, a string's view and one without data; and each is given its
// own block as an argument.
//
// Failing host: a call whose request was refused either still did its whole
// work (the same outcome as without the refusal) or did nothing: the
// instance and the arguments hold the same bytes and fields as before, the
// result is neutral (nil, 0, -1, false), and nothing leaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hostsim/host.h"

namespace {

using hostsim::Host;
using hostsim::IsReferenceKind;
using hostsim::Parameter;
using hostsim::RegisteredClass;
using hostsim::RegisteredMethod;
using hostsim::RegisteredProperty;
using hostsim::Request;
using hostsim::Value;
using hostsim::ValueKind;

// Large enough for every value of the sweep, small enough that a request for
// nearly 2 GiB is refused at once instead of being filled.
constexpr int32_t kAllocationLimit = 16 << 20;
// Rows of the full product are called up to this many; beyond it the
// covering sample of every combination of values of any three parameters.
constexpr size_t kFullProductLimit = 30000;
constexpr size_t kCoveringStrength = 3;
// Argument rows per routine replayed against the failing host.
constexpr size_t kFailingHostRows = 48;
// Argument rows per routine called again with the stack misaligned.
constexpr size_t kMisalignedRows = 200;
// A call never needs more host requests than this; more means a loop.
constexpr int kMostRequestsPerCall = 64;
// What a byref Integer holds before the call, and the guard words around it.
constexpr int32_t kUnwrittenVariable = 0x7EEEEEEE;
constexpr int32_t kGuardWord = 0x6A6A6A6A;

const int32_t kIntegers[] = {INT32_MIN, -2, -1, 0, 1, 2, 255, 256, 65536, INT32_MAX - 1, INT32_MAX};
const uint32_t kColors[] = {0x00000000, 0x00000001, 0x00FF8040, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
const uint8_t kBooleans[] = {0, 1, 255};
const float kSingles[] = {0.0f,
                          -0.0f,
                          1.5f,
                          -3.25e9f,
                          FLT_MAX,
                          FLT_MIN / 4,
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
const double kDoubles[] = {0.0,
                           -0.0,
                           1.5,
                           -3.25e18,
                           DBL_MAX,
                           DBL_MIN / 4,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};

// The eight pointer functions read and write at the address given: that is
// their job, so they are called only with valid addresses.
const char* const kRawMemoryFunctions[] = {"GetLongAtPtr", "GetFloatAtPtr", "GetDoubleAtPtr", "GetByteAtPtr",
                                           "SetLongAtPtr", "SetFloatAtPtr", "SetDoubleAtPtr", "SetByteAtPtr"};

// Bytes every text argument is cut from: letters, digits, CR, LF, NUL and
// bytes above 127, so that searches find something.
std::string TextOfLength(size_t length) {
    static const char alphabet[] = "hello world\r\nabcXYZ 0123456789";
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        text[i] = (i % 37 == 36) ? static_cast<char>(0x80 + i % 128) : alphabet[i % (sizeof alphabet - 1)];
    }
    return text;
}

std::string Lower(const std::string& text) { return hostsim::Lowercase(text); }

// --- Routines ------------------------------------------------------------------

enum class Form { Method, Setter, PropertyGetter, PropertySetter };

struct Routine {
    std::string owner;  // "" for a global method, else the class
    Form form;
    std::string name;  // the declaration text, or the property name
    std::string id;    // for test names and reports
};

// How GoogleTest shows a routine: its id, rather than the struct's bytes,
// which include unused string storage.
void PrintTo(const Routine& routine, std::ostream* out) { *out << routine.id; }

std::string IdOf(const std::string& owner, Form form, const std::string& name) {
    static const char* const forms[] = {"", "Set_", "Get_", "Let_"};
    std::string id = (owner.empty() ? "Global" : owner) + "_" + forms[static_cast<int>(form)];
    bool lastWasSeparator = true;
    for (char c : name) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (keep) id += c;
        else if (!lastWasSeparator) id += '_';
        lastWasSeparator = !keep;
    }
    while (!id.empty() && id.back() == '_') id.pop_back();
    return id;
}

bool IsRawMemoryFunction(const std::string& owner, const RegisteredMethod& method) {
    if (!owner.empty()) return false;
    for (const char* name : kRawMemoryFunctions) {
        if (Lower(method.declaration.name) == Lower(name)) return true;
    }
    return false;
}

// Every registered routine, read from a host that loaded the plug-in.
std::vector<Routine> RegisteredRoutines() {
    std::vector<Routine> routines;
    Host host;
    if (!host.Load(CHARSET_PLUGIN_PATH)) return routines;
    std::set<std::string> seen;
    auto add = [&](const std::string& owner, Form form, const std::string& name) {
        Routine routine{owner, form, name, IdOf(owner, form, name)};
        while (!seen.insert(routine.id).second) routine.id += "_again";
        routines.push_back(routine);
    };
    for (const RegisteredMethod& method : host.GlobalMethods()) add("", Form::Method, method.declarationText);
    for (const char* className : {"MemoryBlock", "FastString"}) {
        const RegisteredClass* registered = host.FindClass(className);
        if (registered == nullptr) continue;
        for (const RegisteredMethod& method : registered->methods) {
            add(registered->name, Form::Method, method.declarationText);
            if (method.setter != nullptr) add(registered->name, Form::Setter, method.declarationText);
        }
        for (const RegisteredProperty& property : registered->properties) {
            add(registered->name, Form::PropertyGetter, property.name);
            if (property.setter != nullptr) add(registered->name, Form::PropertySetter, property.name);
        }
    }
    return routines;
}

// --- Objects made for one call --------------------------------------------------

// Everything one call is given: what was made for it (released afterwards,
// newest first, the strings last, as views and instances may point into
// their text) and the byref variables with their guard words.
class Scene {
public:
    explicit Scene(Host& host) : host_(host) {}
    ~Scene() {
        std::vector<const void*> strings;
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            if (host_.ClassOf(*it) == "String") strings.push_back(*it);
            else host_.Release(*it);
        }
        for (const void* s : strings) host_.Release(s);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Host& host() { return host_; }
    const void* Keep(const void* object) {
        if (object != nullptr) made_.push_back(object);
        return object;
    }
    const std::vector<const void*>& Made() const { return made_; }

    int32_t* NewVariable() {
        variables_.emplace_back(new int32_t[3]{kGuardWord, kUnwrittenVariable, kGuardWord});
        return &variables_.back()[1];
    }
    const std::vector<std::unique_ptr<int32_t[]>>& Variables() const { return variables_; }

    const void* receiver = nullptr;

private:
    Host& host_;
    std::vector<const void*> made_;
    std::vector<std::unique_ptr<int32_t[]>> variables_;
};

struct Choice {
    std::string label;
    std::function<Value(Scene&)> make;
};
typedef std::vector<Choice> Domain;

Value Nil(ValueKind kind) { return hostsim::ReferenceValue(kind, nullptr); }

const RegisteredMethod* FindMethodNamed(const Host& host, const std::string& className, const std::string& name) {
    const RegisteredClass* registered = host.FindClass(className);
    if (registered == nullptr) return nullptr;
    for (const RegisteredMethod& method : registered->methods) {
        if (Lower(method.declaration.name) == Lower(name)) return &method;
    }
    return nullptr;
}

const RegisteredProperty* FindPropertyNamed(const Host& host, const std::string& className, const std::string& name) {
    const RegisteredClass* registered = host.FindClass(className);
    if (registered == nullptr) return nullptr;
    for (const RegisteredProperty& property : registered->properties) {
        if (Lower(property.name) == Lower(name)) return &property;
    }
    return nullptr;
}

// A MemoryBlock whose data is a host string's text, as the host makes it.
const void* NewStringView(Scene& scene, const std::string& text) {
    Host& host = scene.host();
    hostsim::String s = host.NewString(text);
    scene.Keep(s);
    uint32_t storage;
    std::memcpy(&storage, reinterpret_cast<const uint8_t*>(s) + 4, sizeof storage);
    void* view = host.ServicePtrToMemoryBlock(reinterpret_cast<uint8_t*>(storage) + 1);
    int32_t size = static_cast<int32_t>(text.size());
    std::memcpy(static_cast<uint8_t*>(view) + 24, &size, sizeof size);
    return scene.Keep(view);
}

// A view with no data at all: nil data pointer, size 0.
const void* NewEmptyView(Scene& scene) {
    void* view = scene.host().ServicePtrToMemoryBlock(nullptr);
    int32_t size = 0;
    std::memcpy(static_cast<uint8_t*>(view) + 24, &size, sizeof size);
    return scene.Keep(view);
}

const void* NewFastString(Scene& scene, const std::string& content) {
    Host& host = scene.host();
    hostsim::Object instance = host.NewInstance("FastString");
    scene.Keep(instance);
    const RegisteredMethod* append = FindMethodNamed(host, "FastString", "AppendString");
    if (!content.empty() && append != nullptr && instance != nullptr) {
        hostsim::String s = host.NewString(content);
        host.CallDynamic(*append, instance, {hostsim::ReferenceValue(ValueKind::String, s)});
        host.Release(s);
    }
    return instance;
}

// Sets an Integer property of a FastString, where it is registered with a setter.
void SetIntegerProperty(Host& host, const void* instance, const char* name, int32_t value) {
    const RegisteredProperty* property = FindPropertyNamed(host, "FastString", name);
    if (property != nullptr && property->setter != nullptr) {
        host.SetDynamic(*property, instance, hostsim::IntegerValue(value));
    }
}

// The FastString instance data, word by word.
enum : uint32_t {
    kFieldLength = 0,
    kFieldSize = 4,
    kFieldIncrement = 8,
    kFieldResultBlock = 12,
    kFieldResultData = 16,
    kFieldSourceBlock = 20,
    kFieldSourceData = 24,
    kFieldSourceString = 28,
    kFastStringDataSize = 32,
};

int32_t FieldOf(const uint8_t* data, uint32_t offset) {
    int32_t value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

// How a FastString receiver holds a source: none, a string bound with
// UseStringAsSource, a block, a view of a string the instance does not hold;
// a string bound whose view was then set as Result (fs.Result = fs.Source),
// and the same with Source then set to nil, the result the only holder of
// the view.
enum class SourceKind { None, String, Block, StringView, StringViewAsResult, StringViewOnlyAsResult };

bool BindsString(SourceKind kind) {
    return kind == SourceKind::String || kind == SourceKind::StringViewAsResult ||
           kind == SourceKind::StringViewOnlyAsResult;
}

// A state of a FastString in which the bounds of its routines bite.
struct FastStringState {
    const char* label;
    int32_t contentLength;
    int32_t freeBytes;       // the capacity set to content + this; -1: as the appends left it
    int32_t increment;       // 0: as made
    bool compacted;          // Compact called last
    bool firstBlockRefused;  // the host refused the constructor's block: no block, size 0
    SourceKind source;
};

const FastStringState kFastStringStates[] = {
    {"empty", 0, -1, 0, false, false, SourceKind::None},
    {"without a block, the first refused", 0, -1, 0, false, true, SourceKind::None},
    {"with content", 300, -1, 0, false, false, SourceKind::None},
    {"exactly full", 20, 0, 0, false, false, SourceKind::None},
    {"with 1 byte free", 20, 1, 0, false, false, SourceKind::None},
    {"with 2 bytes free", 20, 2, 0, false, false, SourceKind::None},
    {"with 3 bytes free", 20, 3, 0, false, false, SourceKind::None},
    {"with 4 bytes free", 20, 4, 0, false, false, SourceKind::None},
    {"with 7 bytes free", 20, 7, 0, false, false, SourceKind::None},
    {"with 8 bytes free", 20, 8, 0, false, false, SourceKind::None},
    {"just compacted", 300, -1, 0, true, false, SourceKind::None},
    {"full with Increment 1", 20, 0, 1, false, false, SourceKind::None},
    {"full with Increment INT32_MAX", 20, 0, INT32_MAX, false, false, SourceKind::None},
    {"with a string as source", 25, -1, 0, false, false, SourceKind::String},
    {"with a source block and 1 byte free", 25, 1, 0, false, false, SourceKind::Block},
    {"full with a string's view as source", 25, 0, 0, false, false, SourceKind::StringView},
    {"whose Result is its source string's view", 25, -1, 0, false, false, SourceKind::StringViewAsResult},
    {"whose Result is the view of the string it had as source", 25, -1, 0, false, false,
     SourceKind::StringViewOnlyAsResult},
};

// A FastString in the given state, made through its registered routines.
const void* NewFastStringInState(Scene& scene, const FastStringState& state) {
    Host& host = scene.host();
    const void* instance;
    if (state.firstBlockRefused) {
        host.FailNext(Request::NewMemoryBlock);
        instance = scene.Keep(host.NewInstance("FastString"));
        host.ClearFaults();
    } else {
        instance = NewFastString(scene, TextOfLength(static_cast<size_t>(state.contentLength)));
    }
    if (instance == nullptr) return nullptr;
    if (state.freeBytes >= 0) SetIntegerProperty(host, instance, "Size", state.contentLength + state.freeBytes);
    if (state.increment != 0) SetIntegerProperty(host, instance, "Increment", state.increment);
    const RegisteredMethod* compact = FindMethodNamed(host, "FastString", "Compact");
    if (state.compacted && compact != nullptr) host.CallDynamic(*compact, instance, {});
    const RegisteredMethod* useString = FindMethodNamed(host, "FastString", "UseStringAsSource");
    const RegisteredProperty* source = FindPropertyNamed(host, "FastString", "Source");
    const RegisteredProperty* result = FindPropertyNamed(host, "FastString", "Result");
    if (BindsString(state.source) && useString != nullptr) {
        hostsim::String s = host.NewString(TextOfLength(300));
        host.CallDynamic(*useString, instance, {hostsim::ReferenceValue(ValueKind::String, s)});
        host.Release(s);
        if (state.source != SourceKind::String && source != nullptr && result != nullptr) {
            const void* view = host.GetDynamic(*source, instance).reference;
            host.SetDynamic(*result, instance, hostsim::ReferenceValue(ValueKind::MemoryBlock, view));
            host.Release(view);
        }
        if (state.source == SourceKind::StringViewOnlyAsResult && source != nullptr) {
            host.SetDynamic(*source, instance, Nil(ValueKind::MemoryBlock));
        }
    } else if (state.source != SourceKind::None && source != nullptr && source->setter != nullptr) {
        const void* block = state.source == SourceKind::Block ? scene.Keep(host.NewMemoryBlockWith(TextOfLength(300)))
                                                              : NewStringView(scene, TextOfLength(300));
        host.SetDynamic(*source, instance, hostsim::ReferenceValue(ValueKind::MemoryBlock, block));
    }
    return instance;
}

// A FastString with content and a string bound as its source.
const void* NewFastStringWithSource(Scene& scene) {
    for (const FastStringState& state : kFastStringStates) {
        if (state.source == SourceKind::String) return NewFastStringInState(scene, state);
    }
    return nullptr;
}

bool CanBindSource(const Host& host) { return FindMethodNamed(host, "FastString", "UseStringAsSource") != nullptr; }

Domain StringDomain() {
    Domain domain = {{"nil", [](Scene&) { return Nil(ValueKind::String); }}};
    for (size_t length : {0u, 1u, 300u, 70000u}) {
        domain.push_back({"string of " + std::to_string(length), [length](Scene& scene) {
                              const void* s = scene.Keep(scene.host().NewString(TextOfLength(length)));
                              return hostsim::ReferenceValue(ValueKind::String, s);
                          }});
    }
    return domain;
}

// A host program that keeps a view of a string keeps the string as well, or
// the view may outlive it: when block, the receiver's Result, is the view of
// the string bound as its source, the scene holds that string too, so that
// what the block shows after the call is still there to be read.
void KeepViewedString(Scene& scene, const void* block) {
    Host& host = scene.host();
    if (block == nullptr || Lower(host.ClassOf(scene.receiver)) != "faststring") return;
    const uint8_t* data = host.InstanceData(static_cast<hostsim::Object>(const_cast<void*>(scene.receiver)));
    const void* s = reinterpret_cast<const void*>(FieldOf(data, kFieldSourceString));
    if (s == nullptr) return;
    uint32_t storage;
    std::memcpy(&storage, static_cast<const uint8_t*>(s) + 4, sizeof storage);
    const uint8_t* blockData = host.Data(static_cast<hostsim::MemoryBlock>(const_cast<void*>(block)));
    if (storage == 0 || blockData != reinterpret_cast<const uint8_t*>(storage) + 1) return;
    host.Retain(s);
    scene.Keep(s);
}

// MemoryBlock arguments; a method of a class is also given the block of the
// instance itself: a MemoryBlock's own self, a FastString's own Result.
Domain MemoryBlockDomain(const std::string& owner) {
    Domain domain = {{"nil", [](Scene&) { return Nil(ValueKind::MemoryBlock); }}};
    for (size_t size : {0u, 1u, 300u}) {
        domain.push_back({"block of " + std::to_string(size), [size](Scene& scene) {
                              const void* block = scene.Keep(scene.host().NewMemoryBlockWith(TextOfLength(size)));
                              return hostsim::ReferenceValue(ValueKind::MemoryBlock, block);
                          }});
    }
    domain.push_back({"string view", [](Scene& scene) {
                          return hostsim::ReferenceValue(ValueKind::MemoryBlock, NewStringView(scene, "hello world"));
                      }});
    if (Lower(owner) == "memoryblock") {
        domain.push_back({"the block itself", [](Scene& scene) {
                              return hostsim::ReferenceValue(ValueKind::MemoryBlock, scene.receiver);
                          }});
    } else if (Lower(owner) == "faststring") {
        domain.push_back({"the instance's own Result", [](Scene& scene) {
                              const RegisteredProperty* result = FindPropertyNamed(scene.host(), "FastString",
                                                                                   "Result");
                              const void* block = nullptr;
                              if (result != nullptr)
                                  block = scene.Keep(scene.host().GetDynamic(*result, scene.receiver).reference);
                              KeepViewedString(scene, block);
                              return hostsim::ReferenceValue(ValueKind::MemoryBlock, block);
                          }});
    }
    return domain;
}

Domain FastStringDomain(const Host& host, bool withReceiver) {
    Domain domain = {
        {"nil", [](Scene&) { return Nil(ValueKind::Object); }},
        {"empty FastString",
         [](Scene& scene) { return hostsim::ReferenceValue(ValueKind::Object, NewFastString(scene, "")); }},
        {"FastString with content",
         [](Scene& scene) {
             return hostsim::ReferenceValue(ValueKind::Object, NewFastString(scene, TextOfLength(300)));
         }},
    };
    if (CanBindSource(host)) {
        domain.push_back({"FastString with a source", [](Scene& scene) {
                              return hostsim::ReferenceValue(ValueKind::Object, NewFastStringWithSource(scene));
                          }});
    }
    if (withReceiver) {
        domain.push_back({"the instance itself",
                          [](Scene& scene) { return hostsim::ReferenceValue(ValueKind::Object, scene.receiver); }});
    }
    return domain;
}

// The values a parameter of the routine is given.
Domain DomainOf(const Host& host, const std::string& owner, const RegisteredMethod* method,
                const Parameter& parameter) {
    Domain domain;
    if (parameter.byReference) {
        domain.push_back({"a variable", [kind = parameter.kind](Scene& scene) {
                              return hostsim::ReferenceValue(kind, scene.NewVariable());
                          }});
        return domain;
    }
    if (method != nullptr && IsRawMemoryFunction(owner, *method) && Lower(parameter.name) == "addr") {
        domain.push_back({"a valid address", [](Scene& scene) {
                              const void* block = scene.Keep(scene.host().NewMemoryBlockWith(TextOfLength(8)));
                              return hostsim::IntegerValue(static_cast<int32_t>(reinterpret_cast<uint32_t>(
                                  scene.host().Data(static_cast<hostsim::MemoryBlock>(const_cast<void*>(block))))));
                          }});
        return domain;
    }
    switch (parameter.kind) {
        case ValueKind::Integer:
            for (int32_t v : kIntegers) {
                domain.push_back({std::to_string(v), [v](Scene&) { return hostsim::IntegerValue(v); }});
            }
            break;
        case ValueKind::Color:
            for (uint32_t v : kColors) {
                char label[16];
                std::snprintf(label, sizeof label, "&c%08X", static_cast<unsigned>(v));
                domain.push_back({label, [v](Scene&) { return hostsim::ColorValue(v); }});
            }
            break;
        case ValueKind::Boolean:
            for (uint8_t v : kBooleans) {
                domain.push_back({"boolean " + std::to_string(v), [v](Scene&) { return hostsim::BooleanValue(v); }});
            }
            break;
        case ValueKind::Single:
            for (float v : kSingles) {
                domain.push_back({std::to_string(v), [v](Scene&) { return hostsim::SingleValue(v); }});
            }
            break;
        case ValueKind::Double:
            for (double v : kDoubles) {
                domain.push_back({std::to_string(v), [v](Scene&) { return hostsim::DoubleValue(v); }});
            }
            break;
        case ValueKind::String: return StringDomain();
        case ValueKind::MemoryBlock: return MemoryBlockDomain(owner);
        case ValueKind::Object:
            if (Lower(parameter.type) == "faststring") return FastStringDomain(host, owner == "FastString");
            domain.push_back({"nil", [](Scene&) { return Nil(ValueKind::Object); }});
            break;
        case ValueKind::None:
        case ValueKind::Nil: break;
    }
    return domain;
}

// The instances a method of the class is called on; the host never calls
// one on nil.
Domain ReceiverDomain(const Host& host, const std::string& owner) {
    auto receiver = [](Scene& scene, const void* instance) {
        scene.receiver = instance;
        return hostsim::ReferenceValue(ValueKind::Object, instance);
    };
    Domain domain;
    if (Lower(owner) == "memoryblock") {
        for (size_t size : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 300u}) {
            domain.push_back({"on a block of " + std::to_string(size), [size, receiver](Scene& scene) {
                                  return receiver(scene,
                                                  scene.Keep(scene.host().NewMemoryBlockWith(TextOfLength(size))));
                              }});
        }
        domain.push_back({"on a string view",
                          [receiver](Scene& scene) { return receiver(scene, NewStringView(scene, "hello world")); }});
        domain.push_back(
            {"on a block without data", [receiver](Scene& scene) { return receiver(scene, NewEmptyView(scene)); }});
    } else if (Lower(owner) == "faststring") {
        for (const FastStringState& state : kFastStringStates) {
            if (BindsString(state.source) && !CanBindSource(host)) continue;
            domain.push_back({std::string("on a FastString ") + state.label, [&state, receiver](Scene& scene) {
                                  return receiver(scene, NewFastStringInState(scene, state));
                              }});
        }
    }
    return domain;
}

// --- Rows ------------------------------------------------------------------------

typedef std::vector<size_t> Row;

// Every way of choosing `count` of the dimensions 0 .. dimensions - 1, in order.
std::vector<std::vector<size_t>> DimensionChoices(size_t dimensions, size_t count) {
    std::vector<std::vector<size_t>> choices;
    std::vector<size_t> choice(count);
    for (size_t i = 0; i < count; ++i) choice[i] = i;
    while (count <= dimensions) {
        choices.push_back(choice);
        size_t i = count;
        while (i > 0 && choice[i - 1] == dimensions - count + i - 1) --i;
        if (i == 0) break;
        ++choice[i - 1];
        for (size_t j = i; j < count; ++j) choice[j] = choice[j - 1] + 1;
    }
    return choices;
}

// Every row of the product where it is small. Otherwise a covering sample:
// rows with every parameter at its n-th value, then rows chosen greedily
// until every combination of values of every kCoveringStrength parameters is
// in some row.
std::vector<Row> CoveringRows(const std::vector<size_t>& sizes) {
    std::vector<Row> rows;
    size_t product = 1;
    size_t largest = 1;
    for (size_t size : sizes) {
        product = product > kFullProductLimit ? product : product * size;
        largest = std::max(largest, size);
    }
    if (product <= kFullProductLimit) {
        Row row(sizes.size(), 0);
        for (size_t n = 0; n < product; ++n) {
            size_t rest = n;
            for (size_t d = 0; d < sizes.size(); ++d) {
                row[d] = rest % sizes[d];
                rest /= sizes[d];
            }
            rows.push_back(row);
        }
        return rows;
    }
    // A combination is its dimensions and their values: {d1, v1, d2, v2, ...}.
    const std::vector<std::vector<size_t>> choices = DimensionChoices(sizes.size(), kCoveringStrength);
    std::set<std::vector<size_t>> uncovered;
    for (const std::vector<size_t>& dimensions : choices) {
        std::vector<size_t> values(dimensions.size(), 0);
        while (true) {
            std::vector<size_t> combination;
            for (size_t i = 0; i < dimensions.size(); ++i) {
                combination.push_back(dimensions[i]);
                combination.push_back(values[i]);
            }
            uncovered.insert(combination);
            size_t i = 0;
            while (i < dimensions.size() && ++values[i] == sizes[dimensions[i]]) values[i++] = 0;
            if (i == dimensions.size()) break;
        }
    }
    const size_t unset = static_cast<size_t>(-1);
    // The uncovered combinations the row holds in dimensions that are set;
    // with `only` given, just those that include that dimension.
    auto covered = [&](const Row& row, size_t only) {
        std::vector<std::vector<size_t>> found;
        for (const std::vector<size_t>& dimensions : choices) {
            if (only != unset && std::find(dimensions.begin(), dimensions.end(), only) == dimensions.end()) continue;
            std::vector<size_t> combination;
            for (size_t d : dimensions) {
                if (row[d] == unset) break;
                combination.push_back(d);
                combination.push_back(row[d]);
            }
            if (combination.size() == 2 * dimensions.size() && uncovered.count(combination) != 0) {
                found.push_back(combination);
            }
        }
        return found;
    };
    auto cover = [&](const Row& row) {
        for (const std::vector<size_t>& combination : covered(row, unset)) uncovered.erase(combination);
        rows.push_back(row);
    };
    for (size_t n = 0; n < largest; ++n) {
        Row row(sizes.size());
        for (size_t d = 0; d < sizes.size(); ++d) row[d] = n % sizes[d];
        cover(row);
    }
    while (!uncovered.empty()) {
        const std::vector<size_t> first = *uncovered.begin();
        Row row(sizes.size(), unset);
        for (size_t i = 0; i < first.size(); i += 2) row[first[i]] = first[i + 1];
        for (size_t d = 0; d < sizes.size(); ++d) {
            if (row[d] != unset) continue;
            size_t best = 0;
            size_t bestGain = 0;
            for (size_t v = 0; v < sizes[d]; ++v) {
                row[d] = v;
                size_t gain = covered(row, d).size();
                if (gain > bestGain) {
                    best = v;
                    bestGain = gain;
                }
            }
            row[d] = best;
        }
        cover(row);
    }
    return rows;
}

// --- Calls ---------------------------------------------------------------------------

// One routine bound to a host: what it is, how to call it, and its domains
// (the receiver first for methods of a class).
struct Target {
    const RegisteredMethod* method = nullptr;
    const RegisteredProperty* property = nullptr;
    Form form = Form::Method;
    std::string owner;
    ValueKind resultKind = ValueKind::None;
    std::string resultType;
    std::vector<Domain> domains;
    bool isConstructor = false;
    bool bindsStringSource = false;  // FastString's UseStringAsSource
};

bool ResolveTarget(const Host& host, const Routine& routine, Target* target) {
    target->form = routine.form;
    target->owner = routine.owner;
    if (routine.form == Form::PropertyGetter || routine.form == Form::PropertySetter) {
        target->property = FindPropertyNamed(host, routine.owner, routine.name);
        if (target->property == nullptr) return false;
    } else {
        const std::vector<RegisteredMethod>* methods = &host.GlobalMethods();
        if (!routine.owner.empty()) methods = &host.FindClass(routine.owner)->methods;
        for (const RegisteredMethod& method : *methods) {
            if (method.declarationText == routine.name) target->method = &method;
        }
        if (target->method == nullptr) return false;
    }
    if (!routine.owner.empty()) target->domains.push_back(ReceiverDomain(host, routine.owner));
    switch (routine.form) {
        case Form::Method:
        case Form::Setter:
            for (const Parameter& parameter : target->method->declaration.parameters) {
                target->domains.push_back(DomainOf(host, routine.owner, target->method, parameter));
            }
            if (routine.form == Form::Setter) {
                Parameter value{"value", target->method->declaration.resultType, target->method->declaration.resultKind,
                                false};
                target->domains.push_back(DomainOf(host, routine.owner, nullptr, value));
            } else {
                target->resultKind = target->method->declaration.resultKind;
                target->resultType = target->method->declaration.resultType;
            }
            target->isConstructor = !routine.owner.empty() &&
                                    Lower(target->method->declaration.name) == Lower(routine.owner);
            target->bindsStringSource = Lower(routine.owner) == "faststring" &&
                                        Lower(target->method->declaration.name) == "usestringassource";
            break;
        case Form::PropertyGetter:
            target->resultKind = target->property->kind;
            target->resultType = target->property->type;
            break;
        case Form::PropertySetter: {
            Parameter value{"value", target->property->type, target->property->kind, false};
            target->domains.push_back(DomainOf(host, routine.owner, nullptr, value));
            break;
        }
    }
    for (const Domain& domain : target->domains) {
        if (domain.empty()) return false;
    }
    return true;
}

std::string Describe(const Target& target, const Row& row) {
    std::string text;
    for (size_t d = 0; d < row.size(); ++d) text += (d == 0 ? "" : ", ") + target.domains[d][row[d]].label;
    return "(" + text + ")";
}

struct Call {
    std::vector<Value> arguments;  // without the receiver
    Value result;
};

std::vector<Value> MakeArguments(const Target& target, const Row& row, Scene& scene) {
    std::vector<Value> arguments;
    for (size_t d = 0; d < row.size(); ++d) {
        Value value = target.domains[d][row[d]].make(scene);
        if (d == 0 && !target.owner.empty()) continue;
        arguments.push_back(value);
    }
    return arguments;
}

Value Invoke(Host& host, const Target& target, const void* receiver, const std::vector<Value>& arguments) {
    switch (target.form) {
        case Form::Method: return host.CallDynamic(*target.method, receiver, arguments);
        case Form::Setter: host.CallSetterDynamic(*target.method, receiver, arguments); break;
        case Form::PropertyGetter: return host.GetDynamic(*target.property, receiver);
        case Form::PropertySetter: host.SetDynamic(*target.property, receiver, arguments.at(0)); break;
    }
    return Value{};
}

// Problems with what a call returned or wrote to its byref variables.
std::string CheckResultAndVariables(Host& host, const Target& target, const Value& result, const Scene& scene) {
    std::string problems;
    if (IsReferenceKind(target.resultKind) && result.reference != nullptr) {
        std::string expected = target.resultKind == ValueKind::String        ? "string"
                               : target.resultKind == ValueKind::MemoryBlock ? "memoryblock"
                                                                             : Lower(target.resultType);
        if (!host.IsLive(result.reference)) problems += "returned an object that is not live; ";
        else if (Lower(host.ClassOf(result.reference)) != expected)
            problems += "returned a " + host.ClassOf(result.reference) + "; ";
    }
    int32_t longest = 0;
    for (const void* object : scene.Made()) {
        std::string kind = host.ClassOf(object);
        if (kind == "String")
            longest = std::max<int32_t>(longest,
                                        static_cast<int32_t>(
                                            host.Text(static_cast<hostsim::String>(const_cast<void*>(object))).size()));
        if (kind == "MemoryBlock")
            longest = std::max(longest, host.SizeWord(static_cast<hostsim::MemoryBlock>(const_cast<void*>(object))));
    }
    for (const auto& variable : scene.Variables()) {
        if (variable[0] != kGuardWord || variable[2] != kGuardWord) problems += "wrote beside its byref variable; ";
        int32_t value = variable[1];
        if (value != -1 && (value < 0 || value >= longest)) {
            problems += "left its byref variable at " + std::to_string(value) + ", not -1 or an index; ";
        }
    }
    return problems;
}

// --- Snapshots for the failing host ---------------------------------------------

std::string BytesAt(int32_t address, int32_t count) {
    if (address == 0 || count <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(static_cast<uint32_t>(address)), static_cast<size_t>(count));
}

// What can be seen of one object: exactly (its fields and the bytes it
// holds, for "nothing changed") or by content (for "the same outcome").
std::string Snapshot(Host& host, const void* object, bool exact) {
    if (object == nullptr || !host.IsLive(object)) return "nil";
    std::string kind = host.ClassOf(object);
    if (kind == "String") return "string:" + host.Text(static_cast<hostsim::String>(const_cast<void*>(object)));
    if (kind == "MemoryBlock") {
        auto block = static_cast<hostsim::MemoryBlock>(const_cast<void*>(object));
        std::string fields;
        if (exact) fields = std::to_string(reinterpret_cast<uint32_t>(host.Data(block))) + ":";
        return "block:" + fields + std::to_string(host.SizeWord(block)) + ":" +
               BytesAt(static_cast<int32_t>(reinterpret_cast<uint32_t>(host.Data(block))), host.SizeWord(block));
    }
    if (Lower(kind) == "faststring") {
        const uint8_t* data = host.InstanceData(static_cast<hostsim::Object>(const_cast<void*>(object)));
        int32_t length = FieldOf(data, kFieldLength);
        int32_t size = FieldOf(data, kFieldSize);
        std::string content = BytesAt(FieldOf(data, kFieldResultData), std::min(length, size));
        auto source = static_cast<hostsim::MemoryBlock>(reinterpret_cast<void*>(FieldOf(data, kFieldSourceBlock)));
        std::string sourceBytes = source != nullptr ? BytesAt(FieldOf(data, kFieldSourceData), host.SizeWord(source))
                                                    : "";
        std::string text = "faststring:" + std::to_string(length) + ":" +
                           std::to_string(FieldOf(data, kFieldIncrement)) + ":" + content + ":source " + sourceBytes;
        if (exact) text = std::string(reinterpret_cast<const char*>(data), kFastStringDataSize) + text;
        return text;
    }
    return kind;
}

std::string SceneSnapshot(Host& host, const Scene& scene, bool exact) {
    std::string text;
    for (const void* object : scene.Made()) text += Snapshot(host, object, exact) + "|";
    return text;
}

std::string ResultSnapshot(Host& host, const Target& target, const Value& result) {
    switch (target.resultKind) {
        case ValueKind::None: return "";
        case ValueKind::Integer:
        case ValueKind::Color: return std::to_string(result.integer);
        case ValueKind::Boolean: return std::to_string(result.integer);
        case ValueKind::Single: return std::string(reinterpret_cast<const char*>(&result.single), sizeof result.single);
        case ValueKind::Double:
            return std::string(reinterpret_cast<const char*>(&result.decimal), sizeof result.decimal);
        default: return Snapshot(host, result.reference, false);
    }
}

bool IsNeutral(const Target& target, const Value& result) {
    switch (target.resultKind) {
        case ValueKind::None: return true;
        case ValueKind::Integer:
        case ValueKind::Color: return result.integer == 0 || result.integer == -1;
        case ValueKind::Boolean: return result.integer == 0;
        case ValueKind::Single: return result.single == 0 || std::isnan(result.single);
        case ValueKind::Double: return result.decimal == 0 || std::isnan(result.decimal);
        default: return result.reference == nullptr;
    }
}

// --- The sweep ---------------------------------------------------------------------

struct Figures {
    std::set<std::string> routines;
    long calls = 0;
    long failuresInjected = 0;
} figures;

class Sweep : public ::testing::TestWithParam<Routine> {
protected:
    void SetUp() override {
        host_.SetAllocationLimit(kAllocationLimit);
        ASSERT_TRUE(host_.Load(CHARSET_PLUGIN_PATH)) << host_.LastError();
        ASSERT_TRUE(ResolveTarget(host_, GetParam(), &target_)) << "cannot sweep " << GetParam().name;
        // Both tests of a routine call the same rows; the sample is made once.
        static std::map<std::vector<size_t>, std::vector<Row>> samples;
        std::vector<size_t> sizes;
        for (const Domain& domain : target_.domains) sizes.push_back(domain.size());
        if (samples.count(sizes) == 0) samples[sizes] = CoveringRows(sizes);
        rows_ = samples[sizes];
        figures.routines.insert(GetParam().id);
    }

    // Switches the set searches' cache on or off, as a host program does.
    void SetCaching(uint8_t on) {
        const RegisteredMethod* caching = nullptr;
        for (const RegisteredMethod& method : host_.GlobalMethods()) {
            if (method.declaration.name == "CharSetCachingSet") caching = &method;
        }
        if (caching != nullptr) host_.CallDynamic(*caching, nullptr, {hostsim::BooleanValue(on)});
    }

    // Whatever the host holds beyond the plug-in's own objects after a call:
    // the report, or empty when balanced.
    std::string Imbalance() {
        if (host_.Balanced()) return std::string();
        return host_.Report();
    }

    Host host_;
    Target target_;
    std::vector<Row> rows_;
};

TEST_P(Sweep, HostileArguments) {
    bool setSearch = GetParam().name.find("CharSet") != std::string::npos;
    for (uint8_t caching : {uint8_t{0}, uint8_t{1}}) {
        if (caching && !setSearch) break;
        SetCaching(caching);
        for (const Row& row : rows_) {
            std::string problems;
            {
                Scene scene(host_);
                std::vector<Value> arguments = MakeArguments(target_, row, scene);
                Value result = Invoke(host_, target_, scene.receiver, arguments);
                ++figures.calls;
                problems = CheckResultAndVariables(host_, target_, result, scene);
                if (IsReferenceKind(target_.resultKind) && host_.IsLive(result.reference))
                    host_.Release(result.reference);
            }
            problems += Imbalance();
            if (!problems.empty()) {
                ADD_FAILURE() << GetParam().name << " called " << Describe(target_, row)
                              << (caching ? " with caching on" : "") << ":\n"
                              << problems;
                return;  // the host is out of balance from here on
            }
        }
    }
}

// An Integer result that is an address inside one of the scene's objects,
// as the object and the offset: those differ from call to call.
std::string IntegerOutcome(Host& host, const Scene& scene, int32_t value) {
    const uint32_t address = static_cast<uint32_t>(value);
    for (size_t i = 0; i < scene.Made().size(); ++i) {
        const void* object = scene.Made()[i];
        uint32_t first = 0;
        uint32_t size = 0;
        if (host.ClassOf(object) == "String") {
            uint32_t storage;
            std::memcpy(&storage, static_cast<const uint8_t*>(object) + 4, sizeof storage);
            first = storage + 1;
            size = static_cast<uint32_t>(host.Text(static_cast<hostsim::String>(const_cast<void*>(object))).size());
        } else if (host.ClassOf(object) == "MemoryBlock") {
            auto block = static_cast<hostsim::MemoryBlock>(const_cast<void*>(object));
            first = reinterpret_cast<uint32_t>(host.Data(block));
            size = static_cast<uint32_t>(std::max(host.SizeWord(block), 0));
        }
        if (first != 0 && address >= first && address - first <= size) {
            return "address in object " + std::to_string(i) + " at " + std::to_string(address - first);
        }
    }
    return std::to_string(value);
}

// Everything a call leaves that must not depend on the stack's alignment:
// the result, what the scene's objects hold and their reference counts, the
// byref variables and the host's balance.
std::string Outcome(Host& host, const Target& target, const Value& result, const Scene& scene) {
    std::string text = target.resultKind == ValueKind::Integer ? IntegerOutcome(host, scene, result.integer)
                                                               : ResultSnapshot(host, target, result);
    text += "|" + SceneSnapshot(host, scene, false);
    if (IsReferenceKind(target.resultKind) && result.reference != nullptr) {
        text += "result refs " + std::to_string(host.RefCount(result.reference)) + "|";
    }
    for (const void* object : scene.Made()) text += std::to_string(host.RefCount(object)) + ",";
    for (const auto& variable : scene.Variables()) text += "|" + std::to_string(variable[1]);
    return text;
}

// The host on 32-bit Windows keeps only 4-byte stack alignment at a call:
// rows spread over the sample, again with the stack 4, 8 and 12 bytes past
// a 16-byte boundary, give exactly what the aligned call gives, and nothing
// faults. The set cache, whose tables are found by address, is emptied
// before each call so that every call meets it alike. Linux i386's ABI
// keeps 16 bytes, which the .so may rely on.
TEST_P(Sweep, MisalignedStack) {
#if !defined(_WIN32)
    GTEST_SKIP() << "the Linux i386 ABI guarantees a 16-byte aligned stack at a call";
#endif
    const RegisteredMethod* clearCache = nullptr;
    for (const RegisteredMethod& method : host_.GlobalMethods()) {
        if (method.declaration.name == "CharSetClearCache") clearCache = &method;
    }
    const bool setSearch = GetParam().name.find("CharSet") != std::string::npos;
    const size_t step = std::max<size_t>(1, rows_.size() / kMisalignedRows);
    for (uint8_t caching : {uint8_t{0}, uint8_t{1}}) {
        if (caching && !setSearch) break;
        SetCaching(caching);
        for (size_t r = 0; r < rows_.size(); r += step) {
            const Row& row = rows_[r];
            std::string aligned;
            for (uint32_t misalignment : {0u, 4u, 8u, 12u}) {
                if (clearCache != nullptr) host_.CallDynamic(*clearCache, nullptr, {});
                host_.SetStackMisalignment(misalignment);
                std::string outcome;
                {
                    Scene scene(host_);
                    std::vector<Value> arguments = MakeArguments(target_, row, scene);
                    Value result = Invoke(host_, target_, scene.receiver, arguments);
                    ++figures.calls;
                    outcome = Outcome(host_, target_, result, scene);
                    if (IsReferenceKind(target_.resultKind) && host_.IsLive(result.reference)) {
                        host_.Release(result.reference);
                    }
                }
                host_.SetStackMisalignment(0);
                outcome += Imbalance();
                if (misalignment == 0) {
                    aligned = outcome;
                } else if (outcome != aligned) {
                    ADD_FAILURE() << GetParam().name << " called " << Describe(target_, row)
                                  << (caching ? " with caching on" : "") << " with the stack misaligned by "
                                  << misalignment << ":\n"
                                  << outcome << "\ninstead of, aligned:\n"
                                  << aligned;
                    return;
                }
            }
        }
    }
}

TEST_P(Sweep, FailingHost) {
    // Rows that ask the host for something, spread over the sample.
    size_t step = std::max<size_t>(1, rows_.size() / kFailingHostRows);
    for (size_t r = 0; r < rows_.size(); r += step) {
        const Row& row = rows_[r];
        // The outcome without refusals.
        std::string expectedResult;
        std::string expectedScene;
        int requests = 0;
        {
            Scene scene(host_);
            std::vector<Value> arguments = MakeArguments(target_, row, scene);
            int before = host_.RequestCount(Request::Any);
            Value result = Invoke(host_, target_, scene.receiver, arguments);
            ++figures.calls;
            requests = host_.RequestCount(Request::Any) - before;
            expectedResult = ResultSnapshot(host_, target_, result);
            expectedScene = SceneSnapshot(host_, scene, false);
            if (IsReferenceKind(target_.resultKind) && host_.IsLive(result.reference)) host_.Release(result.reference);
        }
        ASSERT_TRUE(host_.Balanced()) << GetParam().name << " called " << Describe(target_, row) << ":\n"
                                      << host_.Report();
        if (requests == 0) continue;
        for (int refused = 0; refused < kMostRequestsPerCall; ++refused) {
            std::string problems;
            bool refusalSeen = false;
            {
                Scene scene(host_);
                std::vector<Value> arguments = MakeArguments(target_, row, scene);
                std::string before = SceneSnapshot(host_, scene, true);
                int failedBefore = host_.FailedRequestCount();
                host_.FailNext(Request::Any, 1, refused);
                Value result = Invoke(host_, target_, scene.receiver, arguments);
                host_.ClearFaults();
                ++figures.calls;
                refusalSeen = host_.FailedRequestCount() > failedBefore;
                figures.failuresInjected += host_.FailedRequestCount() - failedBefore;
                bool sameOutcome = ResultSnapshot(host_, target_, result) == expectedResult &&
                                   SceneSnapshot(host_, scene, false) == expectedScene;
                bool unchanged = SceneSnapshot(host_, scene, true) == before && IsNeutral(target_, result);
                if (target_.isConstructor) {
                    // A constructor that cannot finish leaves an empty instance.
                    const uint8_t* data = host_.InstanceData(
                        static_cast<hostsim::Object>(const_cast<void*>(scene.receiver)));
                    unchanged = FieldOf(data, kFieldLength) == 0;
                }
                if (target_.bindsStringSource) {
                    // A string whose view the host refused is still held as the
                    // source string, with no source block: appends from the
                    // source then do nothing, rather than reading the old one.
                    // (A refused copy of a result that shows the string bound
                    // before changes nothing at all.)
                    const uint8_t* data = host_.InstanceData(
                        static_cast<hostsim::Object>(const_cast<void*>(scene.receiver)));
                    unchanged = unchanged ||
                                (FieldOf(data, kFieldSourceBlock) == 0 && FieldOf(data, kFieldSourceData) == 0 &&
                                 FieldOf(data, kFieldSourceString) ==
                                     static_cast<int32_t>(reinterpret_cast<uintptr_t>(arguments[0].reference)));
                }
                if (refusalSeen && !sameOutcome && !unchanged) {
                    problems += "request " + std::to_string(refused + 1) +
                                " refused: neither the whole work done nor everything left as it was (result " +
                                (IsNeutral(target_, result) ? "neutral" : "not neutral") + "); ";
                }
                if (IsReferenceKind(target_.resultKind) && host_.IsLive(result.reference))
                    host_.Release(result.reference);
            }
            if (!problems.empty() || !host_.Balanced()) {
                ADD_FAILURE() << GetParam().name << " called " << Describe(target_, row) << " with request "
                              << refused + 1 << " refused:\n"
                              << problems << Imbalance();
                return;
            }
            if (!refusalSeen) break;
        }
    }
}

std::string RoutineName(const ::testing::TestParamInfo<Routine>& info) { return info.param.id; }

INSTANTIATE_TEST_SUITE_P(Registry, Sweep, ::testing::ValuesIn(RegisteredRoutines()), RoutineName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Sweep);

// The figures of the run, for the closing note of CI.
class FiguresPrinter : public ::testing::Environment {
public:
    void TearDown() override {
        std::printf("sweep: %zu routines, %ld calls, %ld host requests refused\n", figures.routines.size(),
                    figures.calls, figures.failuresInjected);
    }
};
const ::testing::Environment* const figuresPrinter = ::testing::AddGlobalTestEnvironment(new FiguresPrinter);

// Each FastString receiver of the sweep is in the state its label names.
TEST(SweepReceivers, FastStringStatesAreThoseNamed) {
    Host host;
    ASSERT_TRUE(host.Load(CHARSET_PLUGIN_PATH)) << host.LastError();
    const RegisteredProperty* length = FindPropertyNamed(host, "FastString", "Length");
    const RegisteredProperty* size = FindPropertyNamed(host, "FastString", "Size");
    const RegisteredProperty* increment = FindPropertyNamed(host, "FastString", "Increment");
    ASSERT_TRUE(length != nullptr && size != nullptr && increment != nullptr);
    for (const FastStringState& state : kFastStringStates) {
        SCOPED_TRACE(state.label);
        {
            Scene scene(host);
            const void* instance = NewFastStringInState(scene, state);
            ASSERT_NE(instance, nullptr);
            const int32_t contentLength = host.GetDynamic(*length, instance).integer;
            const int32_t capacity = host.GetDynamic(*size, instance).integer;
            EXPECT_EQ(contentLength, state.contentLength);
            if (state.firstBlockRefused) {
                EXPECT_EQ(capacity, 0);
            } else if (state.freeBytes >= 0) {
                EXPECT_EQ(capacity - contentLength, state.freeBytes);
            } else if (state.compacted) {
                EXPECT_EQ(capacity, contentLength);
            } else {
                EXPECT_GT(capacity, contentLength);
            }
            EXPECT_EQ(host.GetDynamic(*increment, instance).integer, state.increment != 0 ? state.increment : 1024);
            const uint8_t* data = host.InstanceData(static_cast<hostsim::Object>(const_cast<void*>(instance)));
            EXPECT_EQ(FieldOf(data, kFieldSourceBlock) != 0,
                      state.source != SourceKind::None && state.source != SourceKind::StringViewOnlyAsResult);
            EXPECT_EQ(FieldOf(data, kFieldSourceString) != 0, BindsString(state.source));
            if (state.source == SourceKind::StringViewAsResult) {
                EXPECT_EQ(FieldOf(data, kFieldResultBlock), FieldOf(data, kFieldSourceBlock));
            }
            if (state.source == SourceKind::StringViewOnlyAsResult) {
                // The result shows the bound string's text: its storage plus 1.
                ASSERT_NE(FieldOf(data, kFieldSourceString), 0);
                uint32_t storage;
                std::memcpy(&storage, reinterpret_cast<const uint8_t*>(FieldOf(data, kFieldSourceString)) + 4,
                            sizeof storage);
                EXPECT_EQ(static_cast<uint32_t>(FieldOf(data, kFieldResultData)), storage + 1);
            }
        }
        EXPECT_TRUE(host.Balanced()) << host.Report();
    }
}

// The pointer functions, at valid addresses only: a get function reads the
// value its bytes hold, a set function writes the value's bytes and nothing
// beside them.
TEST(SweepRawMemory, ReadsAndWritesAtValidAddresses) {
    Host host;
    ASSERT_TRUE(host.Load(CHARSET_PLUGIN_PATH)) << host.LastError();
    int swept = 0;
    for (const RegisteredMethod& method : host.GlobalMethods()) {
        if (!IsRawMemoryFunction("", method)) continue;
        ++swept;
        SCOPED_TRACE(method.declarationText);
        const std::string name = Lower(method.declaration.name);
        const size_t width = name.find("double") != std::string::npos ? 8
                             : name.find("byte") != std::string::npos ? 1
                                                                      : 4;
        const int32_t integer = INT32_MIN + 0x1234;
        const float single = -1.5f;
        const double number = -1.5;
        hostsim::MemoryBlock block = host.NewMemoryBlockWith(TextOfLength(16));
        int32_t address = static_cast<int32_t>(reinterpret_cast<uint32_t>(host.Data(block) + 4));
        std::vector<Value> arguments;
        for (const Parameter& parameter : method.declaration.parameters) {
            if (Lower(parameter.name) == "addr") arguments.push_back(hostsim::IntegerValue(address));
            else if (parameter.kind == ValueKind::Single) arguments.push_back(hostsim::SingleValue(single));
            else if (parameter.kind == ValueKind::Double) arguments.push_back(hostsim::DoubleValue(number));
            else arguments.push_back(hostsim::IntegerValue(integer));
        }
        const std::string before = host.Bytes(block);
        Value result = host.CallDynamic(method, nullptr, arguments);
        std::string expected = before;
        if (method.declaration.resultKind == ValueKind::None) {
            const void* value = width == 8 ? static_cast<const void*>(&number)
                                : method.declaration.parameters[0].kind == ValueKind::Single
                                    ? static_cast<const void*>(&single)
                                    : &integer;
            std::memcpy(&expected[4], value, width);
        } else if (width == 1) {
            EXPECT_EQ(result.integer, static_cast<uint8_t>(before[4]));
        } else if (width == 8) {
            EXPECT_EQ(std::memcmp(&result.decimal, &before[4], 8), 0);
        } else if (method.declaration.resultKind == ValueKind::Single) {
            EXPECT_EQ(std::memcmp(&result.single, &before[4], 4), 0);
        } else {
            EXPECT_EQ(std::memcmp(&result.integer, &before[4], 4), 0);
        }
        EXPECT_EQ(host.Bytes(block), expected);
        host.Release(block);
        EXPECT_TRUE(host.Balanced()) << host.Report();
    }
    if (swept == 0) GTEST_SKIP() << "no pointer functions registered yet";
}

}  // namespace
