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

#include "hostsim/call.h"
#include "hostsim/declaration.h"
#include "hostsim/value.h"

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
    ValueKind kind = ValueKind::None;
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

// The types of the values, for looking up an overload.
std::vector<ValueKind> KindsOf(const std::vector<Value>& values);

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
    // Calls of registered routines find the stack this many bytes (0, 4, 8
    // or 12) past a 16-byte boundary; 0 by default.
    void SetStackMisalignment(uint32_t bytes) { stackMisalignment_ = bytes; }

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
    R CallTyped(const RegisteredMethod* method, const void* instance, const std::vector<Value>& arguments);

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
    uint32_t stackMisalignment_ = 0;

    std::vector<void*> libraries_;
    void (*lastEntry_)(void* (*)(const char*)) = nullptr;
    std::string lastError_;

    int32_t interfaceVersion_ = 0;
    std::vector<RegistrationEvent> events_;
    std::vector<RegisteredMethod> globals_;
    std::map<std::string, RegisteredClass> classes_;  // by lower-case name
    std::vector<std::string> classOrder_;
};

// --- Typed calls: C++ values to and from the one value type -------------------

inline Value ArgumentValue(int32_t integer) { return IntegerValue(integer); }
inline Value ArgumentValue(uint32_t color) { return ColorValue(color); }
inline Value ArgumentValue(uint8_t byte) { return BooleanValue(byte); }
inline Value ArgumentValue(bool boolean) { return BooleanValue(boolean ? 1 : 0); }
inline Value ArgumentValue(float single) { return SingleValue(single); }
inline Value ArgumentValue(double number) { return DoubleValue(number); }
inline Value ArgumentValue(String s) { return ReferenceValue(ValueKind::String, s); }
inline Value ArgumentValue(MemoryBlock block) { return ReferenceValue(ValueKind::MemoryBlock, block); }
inline Value ArgumentValue(Object instance) { return ReferenceValue(ValueKind::Object, instance); }
inline Value ArgumentValue(std::nullptr_t) { return NilValue(); }
// A byref parameter: the address of the caller's variable.
inline Value ArgumentValue(int32_t* variable) { return ReferenceValue(ValueKind::Integer, variable); }
inline Value ArgumentValue(uint32_t* variable) { return ReferenceValue(ValueKind::Color, variable); }
inline Value ArgumentValue(uint8_t* variable) { return ReferenceValue(ValueKind::Boolean, variable); }
inline Value ArgumentValue(bool* variable) { return ReferenceValue(ValueKind::Boolean, variable); }
inline Value ArgumentValue(float* variable) { return ReferenceValue(ValueKind::Single, variable); }
inline Value ArgumentValue(double* variable) { return ReferenceValue(ValueKind::Double, variable); }

// The kind a result of type R is read as.
template <typename R>
ValueKind KindOfResult() {
    if constexpr (std::is_void<R>::value) return ValueKind::None;
    else if constexpr (std::is_same<R, bool>::value || std::is_same<R, uint8_t>::value) return ValueKind::Boolean;
    else if constexpr (std::is_same<R, int32_t>::value) return ValueKind::Integer;
    else if constexpr (std::is_same<R, uint32_t>::value) return ValueKind::Color;
    else if constexpr (std::is_same<R, float>::value) return ValueKind::Single;
    else if constexpr (std::is_same<R, double>::value) return ValueKind::Double;
    else if constexpr (std::is_same<R, String>::value) return ValueKind::String;
    else if constexpr (std::is_same<R, MemoryBlock>::value) return ValueKind::MemoryBlock;
    else return ValueKind::Object;
}

// Whether a result declared as declared may be read as R: only as its own
// type, an Integer and a Color being the same 32-bit word.
template <typename R>
bool ResultFits(ValueKind declared) {
    const ValueKind wanted = KindOfResult<R>();
    const bool words = KindFits(ValueKind::Integer, wanted) && KindFits(ValueKind::Integer, declared);
    return wanted == declared || words;
}

template <typename R>
R ResultAs(const Value& result) {
    if constexpr (std::is_void<R>::value) {
        return;
    } else {
        const Value value = Converted(result, Parameter{"", "", KindOfResult<R>(), false});
        if constexpr (std::is_same<R, bool>::value) return value.integer != 0;
        else if constexpr (std::is_integral<R>::value) return static_cast<R>(value.integer);
        else if constexpr (std::is_same<R, float>::value) return value.single;
        else if constexpr (std::is_same<R, double>::value) return value.decimal;
        else return static_cast<R>(value.reference);
    }
}

template <typename R, typename... Args>
R Host::CallTyped(const RegisteredMethod* method, const void* instance, const std::vector<Value>& arguments) {
    if (method == nullptr) return ResultAs<R>(Value{});
    if (!ResultFits<R>(method->declaration.resultKind)) {
        RecordFault("call of \"" + method->declarationText + "\": result type does not fit");
        return ResultAs<R>(Value{});
    }
    return ResultAs<R>(CallDynamic(*method, instance, arguments));
}

template <typename R, typename... Args>
R Host::Call(const std::string& nameOrDeclaration, Args... args) {
    const std::vector<Value> arguments = {ArgumentValue(args)...};
    return CallTyped<R>(FindMethod("", nameOrDeclaration, KindsOf(arguments), false), nullptr, arguments);
}

template <typename R, typename... Args>
R Host::CallMethod(const void* instance, const std::string& nameOrDeclaration, Args... args) {
    if (instance == nullptr) {
        RecordFault("method \"" + nameOrDeclaration + "\" called on Nil");
        return ResultAs<R>(Value{});
    }
    const std::vector<Value> arguments = {ArgumentValue(args)...};
    return CallTyped<R>(FindMethod(ClassForCall(instance), nameOrDeclaration, KindsOf(arguments), false), instance,
                        arguments);
}

template <typename... Args>
void Host::CallSetter(const void* instance, const std::string& nameOrDeclaration, Args... args) {
    if (instance == nullptr) {
        RecordFault("setter \"" + nameOrDeclaration + "\" called on Nil");
        return;
    }
    const std::vector<Value> arguments = {ArgumentValue(args)...};
    const RegisteredMethod* method = FindMethod(ClassForCall(instance), nameOrDeclaration, KindsOf(arguments), true);
    if (method != nullptr) CallSetterDynamic(*method, instance, arguments);
}

template <typename V>
V Host::Get(const void* instance, const std::string& property) {
    if (instance == nullptr) {
        RecordFault("property \"" + property + "\" read on Nil");
        return ResultAs<V>(Value{});
    }
    const RegisteredProperty* found = FindProperty(ClassForCall(instance), property);
    if (found == nullptr) return ResultAs<V>(Value{});
    if (!ResultFits<V>(found->kind)) {
        RecordFault("property \"" + property + "\" is " + found->type + ", read as another type");
        return ResultAs<V>(Value{});
    }
    return ResultAs<V>(GetDynamic(*found, instance));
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
    const Value given = ArgumentValue(value);
    if (!KindFits(found->kind, given.type)) {
        RecordFault("property \"" + property + "\" is " + found->type + ", assigned another type");
        return;
    }
    SetDynamic(*found, instance, given);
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
