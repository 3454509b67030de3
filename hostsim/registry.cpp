/*
 * Reads the binary records plug-ins hand over into the registry's own tables and answers look-ups
 * in them. A registration entry logs an event, copies the record's texts and numbers, and stores
 * the result in globals_ or, under its lower-case name, in classes_. Problems go to the shared
 * faults list, and many of them do not stop the registration. FindMethod and FindProperty then
 * search these tables for a call, recording a fault when nothing fits. The pointers they return
 * lead into vectors that later registrations may change, so they should be used before the next
 * one.
 */
#include "hostsim/registry.h"

#include <cstring>

#include "hostsim/call.h"

namespace hostsim {

namespace {

// The index counts 4-byte words, not bytes: index 3 reads bytes 12 to 15.
uint32_t Word(const void* record, int index) {
    uint32_t word = 0;
    std::memcpy(&word, static_cast<const uint8_t*>(record) + 4 * index, sizeof word);
    return word;
}

void* WordPointer(const void* record, int index) { return reinterpret_cast<void*>(Word(record, index)); }

// Copies the text, so the plug-in's own string is not needed after registration; nil reads as
// empty.
std::string TextAt(const void* address) {
    return address != nullptr ? std::string(static_cast<const char*>(address)) : std::string();
}

void PutWord(void* object, uint32_t offset, uint32_t value) {
    std::memcpy(static_cast<uint8_t*>(object) + offset, &value, sizeof value);
}

}  // namespace

// MemoryBlock is the only class marked builtIn, which makes it the only one that can be extended
// and one that RegisterClass refuses to replace.
Registry::Registry(std::vector<std::string>* faults) : faults_(faults) {
    RegisteredClass memoryBlock;
    memoryBlock.name = "MemoryBlock";
    memoryBlock.builtIn = true;
    classes_["memoryblock"] = memoryBlock;
    classOrder_.push_back("MemoryBlock");
}

void Registry::RegisterPluginVersion(int32_t version) {
    interfaceVersion_ = version;
    events_.push_back({"RegisterPluginVersion", std::to_string(version)});
}

void Registry::RegisterMethod(const void* record) {
    if (record == nullptr) {
        faults_->push_back("PluginRegisterMethod of nil");
        return;
    }
    RegisteredMethod method;
    method.function = WordPointer(record, 0);
    method.setter = WordPointer(record, 1);
    method.declarationText = TextAt(WordPointer(record, 2));
    // Logged before parsing, so Events also shows declarations that are then rejected.
    events_.push_back({"PluginRegisterMethod", method.declarationText});
    std::string error;
    if (!ParseDeclaration(method.declarationText, &method.declaration, &error)) {
        faults_->push_back("PluginRegisterMethod: " + error);
        return;
    }
    // A missing routine is reported, but the method is still added and look-ups can find it.
    if (method.function == nullptr)
        faults_->push_back("PluginRegisterMethod without a routine: " + method.declarationText);
    globals_.push_back(method);
}

// Words used are 1 name, 3 data size, 5 constructor, 6 destructor, 7 and 8 properties and their
// count, 9 and 10 methods and their count. Errors are joined into one text, which the caller
// records as a single fault, and reading goes on after each. A count of zero or less skips its
// table, whose pointer may then be nil.
RegisteredClass Registry::ReadClassRecord(const void* record, std::string* error) {
    RegisteredClass registered;
    registered.name = TextAt(WordPointer(record, 1));
    registered.dataSize = static_cast<int32_t>(Word(record, 3));
    registered.constructor = WordPointer(record, 5);
    registered.destructor = WordPointer(record, 6);
    const uint8_t* properties = static_cast<const uint8_t*>(WordPointer(record, 7));
    int32_t propertyCount = static_cast<int32_t>(Word(record, 8));
    const uint8_t* methods = static_cast<const uint8_t*>(WordPointer(record, 9));
    int32_t methodCount = static_cast<int32_t>(Word(record, 10));
    if (Word(record, 0) != 5) *error += "class record version " + std::to_string(Word(record, 0)) + "; ";
    for (int32_t i = 0; i < methodCount; ++i) {
        // A method entry is three words, so entry 2 starts at byte 24.
        const uint8_t* entry = methods + 12 * i;
        RegisteredMethod method;
        method.function = WordPointer(entry, 0);
        method.setter = WordPointer(entry, 1);
        method.declarationText = TextAt(WordPointer(entry, 2));
        std::string parseError;
        if (!ParseDeclaration(method.declarationText, &method.declaration, &parseError)) {
            *error += parseError + "; ";
            // A method whose declaration does not parse is left out, while the rest of the class
            // is kept.
            continue;
        }
        registered.methods.push_back(method);
    }
    for (int32_t i = 0; i < propertyCount; ++i) {
        // A property entry is ten words, so entry 2 starts at byte 80. Words 1, 2, 4 and 5 are
        // read; the other six must be zero, but a property that breaks this is reported and still
        // added.
        const uint8_t* entry = properties + 40 * i;
        RegisteredProperty property;
        property.name = TextAt(WordPointer(entry, 1));
        property.type = TextAt(WordPointer(entry, 2));
        property.kind = KindOfType(property.type);
        property.getter = WordPointer(entry, 4);
        property.setter = WordPointer(entry, 5);
        for (int word : {0, 3, 6, 7, 8, 9}) {
            if (Word(entry, word) != 0) *error += "property " + property.name + " has a non-zero reserved word; ";
        }
        registered.properties.push_back(property);
    }
    return registered;
}

void Registry::RegisterClassExtension(const void* record) {
    if (record == nullptr) {
        faults_->push_back("PluginRegisterClassExtension of nil");
        return;
    }
    std::string error;
    RegisteredClass extension = ReadClassRecord(record, &error);
    events_.push_back({"PluginRegisterClassExtension", extension.name});
    if (!error.empty()) faults_->push_back("PluginRegisterClassExtension: " + error);
    auto found = classes_.find(Lowercase(extension.name));
    if (found == classes_.end() || !found->second.builtIn) {
        faults_->push_back("PluginRegisterClassExtension of a class the host does not have: " + extension.name);
        return;
    }
    RegisteredClass& target = found->second;
    // A later extension replaces the members of the earlier one instead of adding to them.
    if (target.extended) {
        target.methods.clear();
        target.properties.clear();
    }
    target.extended = true;
    // Only methods and properties are taken over; the data size, constructor and destructor in an
    // extension record have no effect.
    target.methods.insert(target.methods.end(), extension.methods.begin(), extension.methods.end());
    target.properties.insert(target.properties.end(), extension.properties.begin(), extension.properties.end());
}

void Registry::RegisterClass(void* record) {
    if (record == nullptr) {
        faults_->push_back("PluginRegisterClass of nil");
        return;
    }
    std::string error;
    RegisteredClass registered = ReadClassRecord(record, &error);
    events_.push_back({"PluginRegisterClass", registered.name});
    if (!error.empty()) faults_->push_back("PluginRegisterClass: " + error);
    auto existing = classes_.find(Lowercase(registered.name));
    if (existing != classes_.end() && existing->second.builtIn) {
        faults_->push_back("PluginRegisterClass of a host class: " + registered.name);
        return;
    }
    // The offset is kept with the class and also written to byte 16 of the plug-in's record, its
    // word 4, which is how the plug-in learns where its instance data starts. A refused host class
    // returns above and leaves the record untouched.
    registered.dataOffset = dataOffset_;
    PutWord(record, 16, static_cast<uint32_t>(dataOffset_));
    // Registering a name again replaces the whole class but keeps its first place and spelling in
    // the order.
    if (existing == classes_.end()) classOrder_.push_back(registered.name);
    classes_[Lowercase(registered.name)] = registered;
}

// --- Registry look-ups -----------------------------------------------------------

const RegisteredClass* Registry::FindClass(const std::string& name) const {
    auto found = classes_.find(Lowercase(name));
    return found == classes_.end() ? nullptr : &found->second;
}

// A class name restricts the search to that class, with no fall back to global methods. Text
// holding a parenthesis or " as " is compared as a whole declaration, and argumentKinds then plays
// no part; other text is taken as a bare name.
const RegisteredMethod* Registry::FindMethod(const std::string& className, const std::string& nameOrDeclaration,
                                             const std::vector<ValueKind>& argumentKinds, bool forSetter) {
    const std::vector<RegisteredMethod>* methods = &globals_;
    if (!className.empty()) {
        const RegisteredClass* registered = FindClass(className);
        if (registered == nullptr) {
            faults_->push_back("no class " + className);
            return nullptr;
        }
        methods = &registered->methods;
    }
    const bool byDeclaration = nameOrDeclaration.find('(') != std::string::npos ||
                               Lowercase(nameOrDeclaration).find(" as ") != std::string::npos;
    const std::string wanted = byDeclaration ? NormalDeclaration(nameOrDeclaration) : Lowercase(nameOrDeclaration);
    const RegisteredMethod* chosen = nullptr;
    int candidates = 0;
    // Walks backwards so that the latest registration wins among equal matches.
    for (auto it = methods->rbegin(); it != methods->rend(); ++it) {
        const RegisteredMethod& method = *it;
        if (byDeclaration) {
            if (NormalDeclaration(method.declarationText) == wanted) {
                chosen = &method;
                break;
            }
            continue;
        }
        if (Lowercase(method.declaration.name) != wanted) continue;
        if (forSetter && method.setter == nullptr) continue;
        // Counts methods of the right name whatever their arguments, so that the fault can tell an
        // unknown name from unsuitable arguments.
        ++candidates;
        // A setter call carries the assigned value as one extra last argument: two parameters need
        // three kinds. The loop below compares only the first two, so the kind of the assigned
        // value is not checked.
        const size_t expected = method.declaration.parameters.size() + (forSetter ? 1 : 0);
        if (argumentKinds.size() != expected) continue;
        bool fits = true;
        for (size_t i = 0; i < method.declaration.parameters.size(); ++i) {
            if (!KindFits(method.declaration.parameters[i].kind, argumentKinds[i])) fits = false;
        }
        if (fits && chosen == nullptr) chosen = &method;
    }
    if (chosen == nullptr) {
        std::string where = className.empty() ? "global method" : "method of " + className;
        faults_->push_back("no " + where + " \"" + nameOrDeclaration + "\"" +
                           (candidates > 0 ? " taking arguments of these types" : "") +
                           (forSetter ? " with a setter" : ""));
        return nullptr;
    }
    // Reached only by declaration, since the bare-name search has already passed over methods
    // without a setter.
    if (forSetter && chosen->setter == nullptr) {
        faults_->push_back("\"" + chosen->declarationText + "\" has no setter");
        return nullptr;
    }
    return chosen;
}

// The first match in registration order wins, unlike in FindMethod, and case is ignored. An
// unknown class and an unknown property give the same fault.
const RegisteredProperty* Registry::FindProperty(const std::string& className, const std::string& name) {
    const RegisteredClass* registered = FindClass(className);
    if (registered != nullptr) {
        for (const RegisteredProperty& property : registered->properties) {
            if (Lowercase(property.name) == Lowercase(name)) return &property;
        }
    }
    faults_->push_back("no property " + name + " of " + className);
    return nullptr;
}

}  // namespace hostsim
