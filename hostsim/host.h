// hostsim: our stand-in for the host runtime.
//
// It loads plug-ins, answers their resolver look-ups with its own services,
// keeps the registry of what they registered, and lets tests and tools call
// the registered routines through the records only. It is stricter than a
// real host: every object is accounted for, a release of something that is
// not a live object is recorded as a fault instead of crashing, a canary
// behind every buffer is checked, fresh memory holds a non-zero pattern, and
// object requests can be made to fail.
//
// One Host is active at a time; the resolver and the services it hands out
// are plain C functions that act on the active Host.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "hostsim/declaration.h"

static_assert(sizeof(void*) == 4, "hostsim models a 32-bit host");

namespace hostsim {

// Host references as tests and tools hold them. Each points at an object
// laid out exactly as the plug-ins read it.
struct SimString;
struct SimMemoryBlock;
struct SimObject;
typedef SimString* String;
typedef SimMemoryBlock* MemoryBlock;
typedef SimObject* Object;

// Object layouts, in bytes.
enum : uint32_t {
    kStringObjectSize = 16,  // storage pointer at 4 (text at storage + 1), length at 12
    kMemoryBlockObjectSize = 32,  // size at 24, data pointer at 28
};

// Patterns that fresh memory is filled with, so that code relying on zeroed
// memory fails; and the size word a fresh "PtrToMemoryBlock" view carries.
enum : uint32_t {
    kFreshBytePattern = 0xA5,
    kRetiredBytePattern = 0xDD,
    kUnsetViewSize = 0x3EADBEEF,
    kCanaryLength = 16,
    kCanaryByte = 0xCA,
    kUnusedSetterArgument = 0x5EC0DA11,
};

// The four object requests that fault injection can fail.
enum class Request { BuildString, NewInstance, NewMemoryBlock, PtrToMemoryBlock, Any };

struct RegisteredMethod {
    std::string declarationText;
    Declaration declaration;
    void* function = nullptr;
    void* setter = nullptr;
};

struct RegisteredProperty {
    std::string name;
    std::string type;
    ValueKind kind = ValueKind::Nothing;
    void* getter = nullptr;
    void* setter = nullptr;
};

struct RegisteredClass {
    std::string name;
    bool builtIn = false;     // a host class such as MemoryBlock; plug-ins may extend it
    bool extended = false;    // a plug-in registered an extension of it
    int32_t dataSize = 0;
    int32_t dataOffset = 0;
    void* constructor = nullptr;
    void* destructor = nullptr;
    std::vector<RegisteredMethod> methods;
    std::vector<RegisteredProperty> properties;
};

// A value of any declared type, for calls built from a declaration at run
// time. A byref parameter takes the address of the caller's variable in
// reference; nil is a reference kind with a nil reference.
struct Value {
    ValueKind kind = ValueKind::Nothing;
    int32_t integer = 0;        // Integer and Color
    uint8_t boolean = 0;        // Boolean: the byte as passed, 0 false
    float single = 0;           // Single
    double number = 0;          // Double
    void* reference = nullptr;  // String, MemoryBlock, Object; a byref variable's address
};

Value IntegerValue(int32_t integer);
Value ColorValue(uint32_t color);
Value BooleanValue(uint8_t boolean);
Value SingleValue(float single);
Value DoubleValue(double number);
Value ReferenceValue(ValueKind kind, const void* reference);

// One call the plug-ins made to a registration entry, in order.
struct RegistrationEvent {
    std::string entry;   // "RegisterPluginVersion", "PluginRegisterMethod", ...
    std::string detail;  // the version, the declaration or the class name
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host* Active();

    // --- Settings (before loading) ---------------------------------------
    // The offset of the plug-in data in instances of classes registered from
    // now on. Non-zero by default; 0 is allowed.
    void SetDataOffset(int32_t offset) { dataOffset_ = offset; }
    // Extra bytes a new MemoryBlock gets beyond what was asked for.
    void SetMemoryBlockSlack(int32_t slack) { memoryBlockSlack_ = slack; }
    // The largest string or MemoryBlock the services make; a larger request
    // is refused with nil, as a host that runs out of memory does.
    void SetAllocationLimit(int32_t bytes) { allocationLimit_ = bytes; }

    // --- Loading ------------------------------------------------------------
    // Loads the plug-in and calls its entry point with the resolver. False
    // with LastError() when it cannot be loaded or has no entry point.
    bool Load(const std::string& path);
    // Calls the entry point of the plug-in loaded last again.
    void CallEntryAgain();
    const std::string& LastError() const { return lastError_; }

    // --- The resolver -------------------------------------------------------
    static void* Resolve(const char* entryName);
    void HideEntry(const std::string& name) { hidden_.insert(name); }
    void HideAllEntries();
    void RevealEntry(const std::string& name) { hidden_.erase(name); }
    int LookupCount(const std::string& name) const;

    // --- Fault injection -----------------------------------------------------
    // Fail `count` requests of that kind after letting `after` succeed.
    void FailNext(Request request, int count = 1, int after = 0);
    // Fail every n-th request of that kind (n >= 1), counting from now.
    void FailEvery(Request request, int n);
    void ClearFaults();
    // Requests of that kind answered (or failed) so far.
    int RequestCount(Request request) const;
    int FailedRequestCount() const { return failedRequests_; }

    // --- Objects for tests and tools (never failed by fault injection) ------
    // origin says what made the object in Report().
    String NewString(const std::string& bytes, const std::string& origin = "test string");
    MemoryBlock NewMemoryBlock(int32_t size, const std::string& origin = "test MemoryBlock");  // fresh pattern
    MemoryBlock NewMemoryBlockWith(const std::string& bytes);
    // A new instance as a host program's New makes it: the class constructor,
    // then the constructor method named as the class whose parameters fit.
    template <typename... Args>
    Object New(const std::string& className, Args... args);
    // A new instance with only the class constructor run.
    Object NewInstance(const std::string& className);

    std::string Text(String s) const;
    std::string Bytes(MemoryBlock block) const;
    int32_t SizeWord(MemoryBlock block) const;
    uint8_t* Data(MemoryBlock block) const;
    uint8_t* InstanceData(Object instance) const;
    std::string FolderItemPath(Object item) const;
    std::string ClassOf(const void* object) const;

    void Retain(const void* object);
    void Release(const void* object);
    bool IsLive(const void* object) const;
    int RefCount(const void* object) const;
    int LiveCount() const { return static_cast<int>(objects_.size()); }
    // Frees the memory kept for released objects, which otherwise grows for
    // as long as the host lives; a stray release of one of them is no longer
    // recognised afterwards. For long runs, such as a fuzzer's between inputs.
    void FreeReleasedObjects();

    // --- Accounting -----------------------------------------------------------
    // True when every object made was released exactly once, no canary was
    // hit and nothing went wrong: the faults and the objects left are in Report().
    bool Balanced();
    std::string Report();
    const std::vector<std::string>& Faults() const { return faults_; }
    void ClearFaultLog() { faults_.clear(); }
    void RecordFault(const std::string& fault);

    // --- Registry -----------------------------------------------------------
    int32_t InterfaceVersion() const { return interfaceVersion_; }
    const std::vector<RegistrationEvent>& Events() const { return events_; }
    const std::vector<RegisteredMethod>& GlobalMethods() const { return globals_; }
    const std::vector<std::string>& ClassOrder() const { return classOrder_; }
    const RegisteredClass* FindClass(const std::string& name) const;

    // Finds a global method (class empty) or a method of a class by bare
    // name with arguments of the given kinds, or by full declaration text.
    const RegisteredMethod* FindMethod(const std::string& className, const std::string& nameOrDeclaration,
                                       const std::vector<ValueKind>& argumentKinds, bool forSetter);
    const RegisteredProperty* FindProperty(const std::string& className, const std::string& name);

    // --- Typed calls through the registered records ----------------------------
    template <typename R, typename... Args>
    R Call(const std::string& nameOrDeclaration, Args... args);
    template <typename R, typename... Args>
    R CallMethod(const void* instance, const std::string& nameOrDeclaration, Args... args);
    // Assignment to a call of a method: the setter gets the method's arguments
    // and then the assigned value, which is the last of args.
    template <typename... Args>
    void CallSetter(const void* instance, const std::string& nameOrDeclaration, Args... args);
    template <typename V>
    V Get(const void* instance, const std::string& property);
    template <typename V>
    void Set(const void* instance, const std::string& property, V value);

    // --- Calls built at run time from the declarations --------------------------
    // The routine of method with the arguments in declaration order, the
    // instance first unless it is nil (a global method). Arguments that do not
    // fit the declaration are recorded as a fault and the call is not made.
    Value CallDynamic(const RegisteredMethod& method, const void* instance, const std::vector<Value>& arguments);
    // Assignment to a call of method: its arguments, then the assigned value.
    void CallSetterDynamic(const RegisteredMethod& method, const void* instance, const std::vector<Value>& arguments);
    Value GetDynamic(const RegisteredProperty& property, const void* instance);
    void SetDynamic(const RegisteredProperty& property, const void* instance, const Value& value);

    // --- Services the plug-ins reach through the resolver -----------------------
    void* ServiceBuildString(const void* bytes, int32_t length);
    void ServiceLock(void* object, bool expectString);
    void ServiceUnlock(void* object, bool expectString);
    void* ServiceNewInstance(const char* className);
    void* ServiceNewMemoryBlock(int32_t size);
    void* ServicePtrToMemoryBlock(void* address);
    void ServiceRegisterMethod(const void* record);
    void ServiceRegisterClassExtension(const void* record);
    void ServiceRegisterClass(void* record);
    void ServiceRegisterPluginVersion(int32_t version);
    void* ServiceFolderItemFromPath(const char* path);

private:
    enum class Kind { String, MemoryBlock, View, Instance, FolderItem };

    struct ObjectRecord {
        Kind kind;
        int refs = 1;
        uint64_t serial = 0;
        std::string origin;      // what made it
        std::string className;   // instances
        uint8_t* buffer = nullptr;  // owned buffer, canary behind bufferLength bytes
        uint32_t bufferLength = 0;
        std::string path;        // FolderItems
    };

    struct FaultPlan {
        int skip = 0;
        int failCount = 0;
        int every = 0;
        int seen = 0;
    };

    void* MakeString(const void* bytes, int32_t length, const std::string& origin);
    void* MakeMemoryBlock(int32_t size, const std::string& origin);
    void* MakeInstance(const RegisteredClass& registered, const std::string& origin);
    void* AddObject(Kind kind, uint32_t objectSize, const std::string& origin);
    void Destroy(void* object, ObjectRecord& record);
    bool CanaryHit(const void* object, const ObjectRecord& record) const;
    bool ShouldFail(Request request);
    ObjectRecord* Find(const void* object);
    const ObjectRecord* Find(const void* object) const;
    RegisteredClass ReadClassRecord(const void* record, std::string* error);
    std::string Describe(const void* object, const ObjectRecord& record) const;
    std::string ClassForCall(const void* instance);
    template <typename R, typename... Args>
    R CallResolved(const RegisteredMethod* method, const void* instance, bool withInstance, Args... args);

    std::map<const void*, ObjectRecord> objects_;
    std::vector<void*> retired_;  // released object memory, kept so stray releases are recognised
    std::vector<std::string> faults_;
    uint64_t nextSerial_ = 1;

    std::set<std::string> hidden_;
    std::map<std::string, int> lookups_;
    std::map<Request, FaultPlan> faultPlans_;
    std::map<Request, int> requestCounts_;
    int failedRequests_ = 0;

    int32_t dataOffset_ = 24;
    int32_t memoryBlockSlack_ = 0;
    int32_t allocationLimit_ = 256 << 20;

    std::vector<void*> libraries_;
    void (*lastEntry_)(void* (*)(const char*)) = nullptr;
    std::string lastError_;

    int32_t interfaceVersion_ = 0;
    std::vector<RegistrationEvent> events_;
    std::vector<RegisteredMethod> globals_;
    std::map<std::string, RegisteredClass> classes_;  // by lower-case name
    std::vector<std::string> classOrder_;
};

// --- Typed call machinery ------------------------------------------------------

// How a C++ argument or result type travels: the type passed on the stack and
// the kinds of declared type it may stand for.
template <typename T, typename Enable = void>
struct Marshal;

template <> struct Marshal<int32_t> { using Passed = int32_t; static bool Fits(ValueKind k) { return k == ValueKind::Integer || k == ValueKind::Color; } };
template <> struct Marshal<uint32_t> { using Passed = uint32_t; static bool Fits(ValueKind k) { return k == ValueKind::Integer || k == ValueKind::Color; } };
template <> struct Marshal<uint8_t> { using Passed = uint8_t; static bool Fits(ValueKind k) { return k == ValueKind::Boolean; } };
template <> struct Marshal<bool> { using Passed = uint8_t; static bool Fits(ValueKind k) { return k == ValueKind::Boolean; } };
template <> struct Marshal<float> { using Passed = float; static bool Fits(ValueKind k) { return k == ValueKind::Single; } };
template <> struct Marshal<double> { using Passed = double; static bool Fits(ValueKind k) { return k == ValueKind::Double; } };
template <> struct Marshal<String> { using Passed = void*; static bool Fits(ValueKind k) { return k == ValueKind::String; } };
template <> struct Marshal<MemoryBlock> { using Passed = void*; static bool Fits(ValueKind k) { return k == ValueKind::MemoryBlock; } };
template <> struct Marshal<Object> { using Passed = void*; static bool Fits(ValueKind k) { return k == ValueKind::Object; } };
template <> struct Marshal<std::nullptr_t> { using Passed = void*; static bool Fits(ValueKind k) { return k == ValueKind::String || k == ValueKind::MemoryBlock || k == ValueKind::Object; } };
template <> struct Marshal<void> { using Passed = void; static bool Fits(ValueKind k) { return k == ValueKind::Nothing; } };
// A byref parameter: the address of the caller's variable.
template <typename T> struct Marshal<T*, std::enable_if_t<!std::is_same<T, SimString>::value && !std::is_same<T, SimMemoryBlock>::value && !std::is_same<T, SimObject>::value>> {
    using Passed = T*;
    static bool Fits(ValueKind k) { return Marshal<T>::Fits(k); }
};

// The kind an argument of type T is looked up as; nil (nullptr) as Nothing,
// which fits any reference parameter.
template <typename T>
ValueKind KindForArgument() {
    if (std::is_same<T, std::nullptr_t>::value) return ValueKind::Nothing;
    for (ValueKind kind : {ValueKind::Integer, ValueKind::Boolean, ValueKind::Single, ValueKind::Double,
                           ValueKind::String, ValueKind::MemoryBlock, ValueKind::Object}) {
        if (Marshal<T>::Fits(kind)) return kind;
    }
    return ValueKind::Nothing;
}

template <typename T>
bool IsByReference() { return std::is_pointer<T>::value && !std::is_same<typename Marshal<T>::Passed, void*>::value; }

template <typename T>
typename Marshal<T>::Passed Pass(T value) { return (typename Marshal<T>::Passed)(value); }

template <typename... Args>
bool ArgumentsFit(const Declaration& declaration, std::string* mismatch) {
    const bool byReference[] = {IsByReference<Args>()..., false};
    bool (*const fits[])(ValueKind) = {&Marshal<Args>::Fits..., nullptr};
    if (declaration.parameters.size() != sizeof...(Args)) {
        *mismatch = "takes " + std::to_string(declaration.parameters.size()) + " arguments, given " +
                    std::to_string(sizeof...(Args));
        return false;
    }
    for (size_t i = 0; i < sizeof...(Args); ++i) {
        const Parameter& parameter = declaration.parameters[i];
        if (parameter.byReference != byReference[i] || !fits[i](parameter.kind)) {
            *mismatch = "argument " + std::to_string(i + 1) + " does not fit \"" + parameter.name + " as " +
                        parameter.type + "\"";
            return false;
        }
    }
    return true;
}

template <typename R>
R ZeroResult() {
    if constexpr (std::is_void<R>::value) {
        return;
    } else {
        return R{};
    }
}

template <typename R, typename... Args>
R Host::CallResolved(const RegisteredMethod* method, const void* instance, bool withInstance, Args... args) {
    using Result = typename Marshal<R>::Passed;
    if (method == nullptr) return ZeroResult<R>();
    std::string mismatch;
    if (!ArgumentsFit<Args...>(method->declaration, &mismatch) || !Marshal<R>::Fits(method->declaration.resultKind)) {
        RecordFault("call of \"" + method->declarationText + "\": " +
                    (mismatch.empty() ? "result type does not fit" : mismatch));
        return ZeroResult<R>();
    }
    if (withInstance) {
        auto function = reinterpret_cast<Result (*)(void*, typename Marshal<Args>::Passed...)>(method->function);
        if constexpr (std::is_void<R>::value) {
            function(const_cast<void*>(instance), Pass(args)...);
        } else {
            return (R)(function(const_cast<void*>(instance), Pass(args)...));
        }
    } else {
        auto function = reinterpret_cast<Result (*)(typename Marshal<Args>::Passed...)>(method->function);
        if constexpr (std::is_void<R>::value) {
            function(Pass(args)...);
        } else {
            return (R)(function(Pass(args)...));
        }
    }
}

template <typename R, typename... Args>
R Host::Call(const std::string& nameOrDeclaration, Args... args) {
    const RegisteredMethod* method = FindMethod("", nameOrDeclaration, {KindForArgument<Args>()...}, false);
    return CallResolved<R>(method, nullptr, false, args...);
}

template <typename R, typename... Args>
R Host::CallMethod(const void* instance, const std::string& nameOrDeclaration, Args... args) {
    if (instance == nullptr) {
        RecordFault("method \"" + nameOrDeclaration + "\" called on Nil");
        return ZeroResult<R>();
    }
    const RegisteredMethod* method =
        FindMethod(ClassForCall(instance), nameOrDeclaration, {KindForArgument<Args>()...}, false);
    return CallResolved<R>(method, instance, true, args...);
}

template <typename... Args>
void Host::CallSetter(const void* instance, const std::string& nameOrDeclaration, Args... args) {
    if (instance == nullptr) {
        RecordFault("setter \"" + nameOrDeclaration + "\" called on Nil");
        return;
    }
    const RegisteredMethod* method =
        FindMethod(ClassForCall(instance), nameOrDeclaration, {KindForArgument<Args>()...}, true);
    if (method == nullptr) return;
    // The setter's declaration is the method's with the value as one more parameter.
    RegisteredMethod setter = *method;
    Parameter value{"value", method->declaration.resultType, method->declaration.resultKind, false};
    setter.declaration.parameters.push_back(value);
    setter.declaration.resultKind = ValueKind::Nothing;
    setter.function = method->setter;
    CallResolved<void>(&setter, instance, true, args...);
}

template <typename V>
V Host::Get(const void* instance, const std::string& property) {
    if (instance == nullptr) {
        RecordFault("property \"" + property + "\" read on Nil");
        return ZeroResult<V>();
    }
    const RegisteredProperty* found = FindProperty(ClassForCall(instance), property);
    if (found == nullptr) return ZeroResult<V>();
    if (!Marshal<V>::Fits(found->kind)) {
        RecordFault("property \"" + property + "\" is " + found->type + ", read as another type");
        return ZeroResult<V>();
    }
    auto getter = reinterpret_cast<typename Marshal<V>::Passed (*)(void*)>(found->getter);
    return (V)(getter(const_cast<void*>(instance)));
}

template <typename V>
void Host::Set(const void* instance, const std::string& property, V value) {
    if (instance == nullptr) {
        RecordFault("property \"" + property + "\" assigned on Nil");
        return;
    }
    const RegisteredProperty* found = FindProperty(ClassForCall(instance), property);
    if (found == nullptr) return;
    if (found->setter == nullptr) {
        RecordFault("property \"" + property + "\" is read-only");
        return;
    }
    if (!Marshal<V>::Fits(found->kind)) {
        RecordFault("property \"" + property + "\" is " + found->type + ", assigned another type");
        return;
    }
    auto setter = reinterpret_cast<void (*)(void*, uint32_t, typename Marshal<V>::Passed)>(found->setter);
    setter(const_cast<void*>(instance), kUnusedSetterArgument, Pass(value));
}

template <typename... Args>
Object Host::New(const std::string& className, Args... args) {
    Object instance = NewInstance(className);
    if (instance == nullptr) return nullptr;
    const RegisteredClass* registered = FindClass(className);
    bool hasConstructorMethod = false;
    for (const RegisteredMethod& method : registered->methods) {
        if (Lowercase(method.declaration.name) == Lowercase(registered->name)) hasConstructorMethod = true;
    }
    if (hasConstructorMethod) CallMethod<void>(instance, registered->name, args...);
    else if (sizeof...(Args) != 0) RecordFault("class " + className + " has no constructor method");
    return instance;
}

}  // namespace hostsim
