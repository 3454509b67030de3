// hostsim: our stand-in for the host runtime.
//
// It loads plug-ins, answers their resolver look-ups with its own services,
// keeps the registry of what they registered, and lets tests and tools call
// the registered routines through the records only. It is stricter than a
// real host: every object is accounted for (hostsim/objects.h), and object
// requests can be made to fail (hostsim/fault_plans.h). Host puts the parts
// together: the object store, the registry, the fault plans and the services
// (services.cpp) that the resolver hands out.
//
// One Host is active at a time; the resolver and the services it hands out
// are plain C functions that act on the active Host.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "hostsim/call.h"
#include "hostsim/declaration.h"
#include "hostsim/fault_plans.h"
#include "hostsim/objects.h"
#include "hostsim/registry.h"
#include "hostsim/value.h"

namespace hostsim {

// The types of the values, for looking up an overload.
std::vector<ValueKind> KindsOf(const std::vector<Value>& values);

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
    void SetDataOffset(int32_t offset) { registry_.SetDataOffset(offset); }
    // Extra bytes a new MemoryBlock gets beyond what was asked for.
    void SetMemoryBlockSlack(int32_t slack) { memoryBlockSlack_ = slack; }
    // The largest string or MemoryBlock the services make; a larger request
    // is refused with nil, as a host that runs out of memory does.
    void SetAllocationLimit(int32_t bytes) { allocationLimit_ = bytes; }
    // The bytes all live objects may take together (kDefaultLiveByteLimit
    // unless set); past it no object is made, for the plug-ins or for tools.
    void SetLiveByteLimit(int64_t bytes) { objects_.SetLiveByteLimit(bytes); }
    int64_t LiveBytes() const { return objects_.LiveBytes(); }
    // Objects refused for want of memory so far: requests above the
    // allocation limit, past the live-byte limit, or that the system could
    // not satisfy. A tool tells "out of memory" by this count growing.
    int MemoryRefusalCount() const { return objects_.MemoryRefusals() + oversizedRequests_; }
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
    void FailNext(Request request, int count = 1, int after = 0) { plans_.FailNext(request, count, after); }
    // Fail every n-th request of that kind (n >= 1), counting from now.
    void FailEvery(Request request, int n) { plans_.FailEvery(request, n); }
    void ClearFaults() { plans_.Clear(); }
    // Requests of that kind answered (or failed) so far.
    int RequestCount(Request request) const { return plans_.RequestCount(request); }
    int FailedRequestCount() const { return plans_.FailedCount(); }

    // --- Objects for tests and tools (never failed by fault injection) ------
    // origin says what made the object in Report(). Nil only for want of
    // memory (see SetLiveByteLimit).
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
    uint8_t* InstanceData(Object instance) const { return objects_.InstanceData(instance); }
    std::string FolderItemPath(Object item) const { return objects_.FolderItemPath(item); }
    std::string ClassOf(const void* object) const { return objects_.ClassOf(object); }

    void Retain(const void* object) { objects_.Retain(object); }
    void Release(const void* object) { objects_.Release(object); }
    bool IsLive(const void* object) const { return objects_.IsLive(object); }
    int RefCount(const void* object) const { return objects_.RefCount(object); }
    int LiveCount() const { return objects_.LiveCount(); }
    // Frees the memory kept for released objects, which otherwise grows for
    // as long as the host lives; a stray release of one of them is no longer
    // recognised afterwards. For long runs, such as a fuzzer's between inputs.
    void FreeReleasedObjects() { objects_.FreeReleasedObjects(); }

    // --- Views left over freed text ----------------------------------------------
    // A string released or unlocked for the last time while a view made by
    // "PtrToMemoryBlock" points into its text is freed, but its text is kept
    // until the last such view goes, so that nothing reads or writes freed
    // memory. A view that still lives at the next check is recorded; one that
    // goes first, as when a routine or a statement lets go of both, is not,
    // unless it goes at another place than its string did. Checks are made
    // before and after every call of a registered routine through the host,
    // at CheckViews, and as the views or the balance are asked for. The
    // labeller (may be empty) names the current place, "script.bas:3", when
    // a view is made, when its string goes and when it goes before a check.
    void SetLabeller(std::function<std::string()> labeller) { objects_.SetLabeller(std::move(labeller)); }
    // With false, the text goes with its string as in the real host, so that
    // a sanitizer sees a routine that reads through a view of a string it let
    // go; the views are recorded all the same.
    void KeepTextUnderViews(bool keep) { objects_.KeepTextUnderViews(keep); }
    // For a client that calls routines itself: a step (a statement) ends.
    void CheckViews() { objects_.CheckViews(); }
    const std::vector<OrphanedView>& OrphanedViews() { return objects_.OrphanedViews(); }
    // The views recorded so far, which are then forgotten.
    std::vector<OrphanedView> TakeOrphanedViews() { return objects_.TakeOrphanedViews(); }

    // --- Accounting -----------------------------------------------------------
    // True when every object made was released exactly once, no canary was
    // hit, no view was left over freed text (unless taken) and nothing went
    // wrong: the faults, the views and the objects left are in Report().
    bool Balanced();
    std::string Report();
    // The objects not released yet, in order of address, as Report() lists them.
    std::vector<LiveObject> LiveObjects() const { return objects_.LiveObjects(); }
    const std::vector<std::string>& Faults() const { return faults_; }
    void ClearFaultLog() { faults_.clear(); }
    void RecordFault(const std::string& fault) { faults_.push_back(fault); }

    // --- Registry -----------------------------------------------------------
    int32_t InterfaceVersion() const { return registry_.InterfaceVersion(); }
    const std::vector<RegistrationEvent>& Events() const { return registry_.Events(); }
    const std::vector<RegisteredMethod>& GlobalMethods() const { return registry_.GlobalMethods(); }
    const std::vector<std::string>& ClassOrder() const { return registry_.ClassOrder(); }
    const RegisteredClass* FindClass(const std::string& name) const { return registry_.FindClass(name); }

    // Finds a global method (class empty) or a method of a class by bare
    // name with arguments of the given kinds, or by full declaration text.
    const RegisteredMethod* FindMethod(const std::string& className, const std::string& nameOrDeclaration,
                                       const std::vector<ValueKind>& argumentKinds, bool forSetter) {
        return registry_.FindMethod(className, nameOrDeclaration, argumentKinds, forSetter);
    }
    const RegisteredProperty* FindProperty(const std::string& className, const std::string& name) {
        return registry_.FindProperty(className, name);
    }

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

    // --- Services the plug-ins reach through the resolver (services.cpp) --------
    void* ServiceBuildString(const void* bytes, int32_t length);
    void ServiceLock(void* object, bool expectString);
    void ServiceUnlock(void* object, bool expectString);
    void* ServiceNewInstance(const char* className);
    void* ServiceNewMemoryBlock(int32_t size);
    void* ServicePtrToMemoryBlock(void* address);
    void ServiceRegisterMethod(const void* record) { registry_.RegisterMethod(record); }
    void ServiceRegisterClassExtension(const void* record) { registry_.RegisterClassExtension(record); }
    void ServiceRegisterClass(void* record) { registry_.RegisterClass(record); }
    void ServiceRegisterPluginVersion(int32_t version) { registry_.RegisterPluginVersion(version); }
    void* ServiceFolderItemFromPath(const char* path);

private:
    void* MakeInstance(const RegisteredClass& registered, const std::string& origin);
    // Whether a request for bytes is above the allocation limit (counted).
    bool Oversized(int64_t bytes);
    std::string ClassForCall(const void* instance);
    template <typename R, typename... Args>
    R CallTyped(const RegisteredMethod* method, const void* instance, const std::vector<Value>& arguments);

    std::vector<std::string> faults_;  // before the parts, which record into it
    ObjectStore objects_{&faults_};
    Registry registry_{&faults_};
    FaultPlans plans_;

    std::set<std::string> hidden_;
    std::map<std::string, int> lookups_;

    int32_t memoryBlockSlack_ = 0;
    int32_t allocationLimit_ = 256 << 20;
    int oversizedRequests_ = 0;
    uint32_t stackMisalignment_ = 0;

    std::vector<void*> libraries_;
    void (*lastEntry_)(void* (*)(const char*)) = nullptr;
    std::string lastError_;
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
