// What the plug-ins registered: global methods, classes and extensions of
// the host's own classes, read from the records they handed over, with the
// look-ups that calls need.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hostsim/declaration.h"
#include "hostsim/value.h"

namespace hostsim {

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
    bool builtIn = false;   // a host class such as MemoryBlock; plug-ins may extend it
    bool extended = false;  // a plug-in registered an extension of it
    int32_t dataSize = 0;
    int32_t dataOffset = 0;
    void* constructor = nullptr;
    void* destructor = nullptr;
    std::vector<RegisteredMethod> methods;
    std::vector<RegisteredProperty> properties;
};

// One call the plug-ins made to a registration entry, in order.
struct RegistrationEvent {
    std::string entry;   // "RegisterPluginVersion", "PluginRegisterMethod", ...
    std::string detail;  // the version, the declaration or the class name
};

class Registry {
public:
    // Knows the host's MemoryBlock class; faults are appended to faults,
    // which outlives the registry.
    explicit Registry(std::vector<std::string>* faults);

    // The offset of the plug-in data in instances of classes registered from
    // now on.
    void SetDataOffset(int32_t offset) { dataOffset_ = offset; }

    // The registration entries, reading the plug-ins' records.
    void RegisterMethod(const void* record);
    void RegisterClassExtension(const void* record);
    void RegisterClass(void* record);  // writes the data offset into the record
    void RegisterPluginVersion(int32_t version);

    int32_t InterfaceVersion() const { return interfaceVersion_; }
    const std::vector<RegistrationEvent>& Events() const { return events_; }
    const std::vector<RegisteredMethod>& GlobalMethods() const { return globals_; }
    const std::vector<std::string>& ClassOrder() const { return classOrder_; }
    const RegisteredClass* FindClass(const std::string& name) const;

    // Finds a global method (class empty) or a method of a class by bare
    // name with arguments of the given kinds (later registrations first), or
    // by full declaration text; nil with a fault recorded when none fits.
    const RegisteredMethod* FindMethod(const std::string& className, const std::string& nameOrDeclaration,
                                       const std::vector<ValueKind>& argumentKinds, bool forSetter);
    const RegisteredProperty* FindProperty(const std::string& className, const std::string& name);

private:
    RegisteredClass ReadClassRecord(const void* record, std::string* error);

    std::vector<std::string>* faults_;
    int32_t dataOffset_ = 24;
    int32_t interfaceVersion_ = 0;
    std::vector<RegistrationEvent> events_;
    std::vector<RegisteredMethod> globals_;
    std::map<std::string, RegisteredClass> classes_;  // by lower-case name
    std::vector<std::string> classOrder_;
};

}  // namespace hostsim
