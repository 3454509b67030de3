#include "hostsim/host.h"

#include <cstdio>
#include <cstdlib>

#include "hostsim/loader.h"

namespace hostsim {

namespace {

Host* activeHost = nullptr;

uint32_t Word(const void* record, int index) {
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(record) + 4 * index, sizeof word);
    return word;
}

void* WordPointer(const void* record, int index) { return reinterpret_cast<void*>(Word(record, index)); }

std::string TextAt(const void* address) {
    return address != nullptr ? std::string(static_cast<const char*>(address)) : std::string();
}

void PutWord(void* object, uint32_t offset, uint32_t value) {
    std::memcpy(static_cast<uint8_t*>(object) + offset, &value, sizeof value);
}

// The services, as the plug-ins call them: plain functions with the
// platform's C calling convention, acting on the active host. With no active
// host they do nothing and give nil.
void* BuildStringEntry(const void* bytes, int32_t length) {
    return activeHost ? activeHost->ServiceBuildString(bytes, length) : nullptr;
}
void LockObjectEntry(void* object) { if (activeHost) activeHost->ServiceLock(object, false); }
void UnlockObjectEntry(void* object) { if (activeHost) activeHost->ServiceUnlock(object, false); }
void LockStringEntry(void* s) { if (activeHost) activeHost->ServiceLock(s, true); }
void UnlockStringEntry(void* s) { if (activeHost) activeHost->ServiceUnlock(s, true); }
void* NewInstanceEntry(const char* className) {
    return activeHost ? activeHost->ServiceNewInstance(className) : nullptr;
}
void* NewMemoryBlockEntry(int32_t size) { return activeHost ? activeHost->ServiceNewMemoryBlock(size) : nullptr; }
void* PtrToMemoryBlockEntry(void* address) {
    return activeHost ? activeHost->ServicePtrToMemoryBlock(address) : nullptr;
}
void RegisterMethodEntry(const void* record) { if (activeHost) activeHost->ServiceRegisterMethod(record); }
void RegisterClassExtensionEntry(const void* record) {
    if (activeHost) activeHost->ServiceRegisterClassExtension(record);
}
void RegisterClassEntry(void* record) { if (activeHost) activeHost->ServiceRegisterClass(record); }
void RegisterPluginVersionEntry(int32_t version) { if (activeHost) activeHost->ServiceRegisterPluginVersion(version); }
void* FolderItemFromPathEntry(const char* path) {
    return activeHost ? activeHost->ServiceFolderItemFromPath(path) : nullptr;
}

struct Service {
    const char* name;
    void* address;
};

const Service services[] = {
    {"VESKBuildString", reinterpret_cast<void*>(&BuildStringEntry)},
    {"VESKLockObject", reinterpret_cast<void*>(&LockObjectEntry)},
    {"VESKUnlockObject", reinterpret_cast<void*>(&UnlockObjectEntry)},
    {"VESKLockString", reinterpret_cast<void*>(&LockStringEntry)},
    {"VESKUnlockString", reinterpret_cast<void*>(&UnlockStringEntry)},
    {"PluginNewInstance", reinterpret_cast<void*>(&NewInstanceEntry)},
    {"newMemoryBlock", reinterpret_cast<void*>(&NewMemoryBlockEntry)},
    {"PtrToMemoryBlock", reinterpret_cast<void*>(&PtrToMemoryBlockEntry)},
    {"PluginRegisterMethod", reinterpret_cast<void*>(&RegisterMethodEntry)},
    {"PluginRegisterClassExtension", reinterpret_cast<void*>(&RegisterClassExtensionEntry)},
    {"PluginRegisterClass", reinterpret_cast<void*>(&RegisterClassEntry)},
    {"RegisterPluginVersion", reinterpret_cast<void*>(&RegisterPluginVersionEntry)},
    {"FolderItemFromPath", reinterpret_cast<void*>(&FolderItemFromPathEntry)},
};

}  // namespace

Host::Host() {
    if (activeHost != nullptr) std::fprintf(stderr, "hostsim: a second Host replaces the active one\n");
    activeHost = this;
    RegisteredClass memoryBlock;
    memoryBlock.name = "MemoryBlock";
    memoryBlock.builtIn = true;
    classes_["memoryblock"] = memoryBlock;
    classOrder_.push_back("MemoryBlock");
}

Host::~Host() {
    for (auto& entry : objects_) {
        std::free(entry.second.buffer);
        std::free(const_cast<void*>(entry.first));
    }
    for (void* object : retired_) std::free(object);
    for (void* library : libraries_) UnloadPluginLibrary(library);
    if (activeHost == this) activeHost = nullptr;
}

Host* Host::Active() { return activeHost; }

// --- Loading --------------------------------------------------------------------

bool Host::Load(const std::string& path) {
    void* library = LoadPluginLibrary(path, &lastError_);
    if (library == nullptr) return false;
    void* entry = FindPluginSymbol(library, "VESKPluginMain");
    if (entry == nullptr) {
        lastError_ = path + " has no entry point VESKPluginMain";
        UnloadPluginLibrary(library);
        return false;
    }
    libraries_.push_back(library);
    lastEntry_ = reinterpret_cast<void (*)(void* (*)(const char*))>(entry);
    lastEntry_(&Host::Resolve);
    return true;
}

void Host::CallEntryAgain() {
    if (lastEntry_ != nullptr) lastEntry_(&Host::Resolve);
}

// --- Resolver -------------------------------------------------------------------

void* Host::Resolve(const char* entryName) {
    if (activeHost == nullptr || entryName == nullptr) return nullptr;
    std::string name(entryName);
    activeHost->lookups_[name]++;
    if (activeHost->hidden_.count(name) != 0) return nullptr;
    for (const Service& service : services) {
        if (name == service.name) return service.address;
    }
    return nullptr;
}

void Host::HideAllEntries() {
    for (const Service& service : services) hidden_.insert(service.name);
}

int Host::LookupCount(const std::string& name) const {
    auto found = lookups_.find(name);
    return found == lookups_.end() ? 0 : found->second;
}

// --- Fault injection -------------------------------------------------------------

void Host::FailNext(Request request, int count, int after) {
    FaultPlan plan;
    plan.skip = after;
    plan.failCount = count;
    faultPlans_[request] = plan;
}

void Host::FailEvery(Request request, int n) {
    FaultPlan plan;
    plan.every = n;
    faultPlans_[request] = plan;
}

void Host::ClearFaults() { faultPlans_.clear(); }

int Host::RequestCount(Request request) const {
    if (request == Request::Any) {
        int total = 0;
        for (const auto& entry : requestCounts_) total += entry.second;
        return total;
    }
    auto found = requestCounts_.find(request);
    return found == requestCounts_.end() ? 0 : found->second;
}

bool Host::ShouldFail(Request request) {
    requestCounts_[request]++;
    bool fail = false;
    for (Request plannedFor : {request, Request::Any}) {
        auto found = faultPlans_.find(plannedFor);
        if (found == faultPlans_.end()) continue;
        FaultPlan& plan = found->second;
        plan.seen++;
        if (plan.every > 0) {
            if (plan.seen % plan.every == 0) fail = true;
        } else if (plan.seen > plan.skip && plan.seen <= plan.skip + plan.failCount) {
            fail = true;
        }
    }
    if (fail) failedRequests_++;
    return fail;
}

// --- Objects -------------------------------------------------------------------

void* Host::AddObject(Kind kind, uint32_t objectSize, const std::string& origin) {
    void* object = std::malloc(objectSize);
    std::memset(object, kFreshBytePattern, objectSize);
    ObjectRecord record;
    record.kind = kind;
    record.serial = nextSerial_++;
    record.origin = origin;
    objects_[object] = record;
    return object;
}

void* Host::MakeString(const void* bytes, int32_t length, const std::string& origin) {
    void* object = AddObject(Kind::String, kStringObjectSize, origin);
    ObjectRecord& record = objects_[object];
    // Storage: one leading byte, the text, then the canary.
    record.bufferLength = 1 + static_cast<uint32_t>(length);
    record.buffer = static_cast<uint8_t*>(std::malloc(record.bufferLength + kCanaryLength));
    std::memset(record.buffer, kFreshBytePattern, record.bufferLength);
    std::memset(record.buffer + record.bufferLength, kCanaryByte, kCanaryLength);
    if (bytes != nullptr && length > 0) std::memcpy(record.buffer + 1, bytes, static_cast<size_t>(length));
    PutWord(object, 4, reinterpret_cast<uint32_t>(record.buffer));
    PutWord(object, 12, static_cast<uint32_t>(length));
    return object;
}

void* Host::MakeMemoryBlock(int32_t size, const std::string& origin) {
    void* object = AddObject(Kind::MemoryBlock, kMemoryBlockObjectSize, origin);
    ObjectRecord& record = objects_[object];
    record.bufferLength = static_cast<uint32_t>(size);
    record.buffer = static_cast<uint8_t*>(std::malloc(record.bufferLength + kCanaryLength));
    std::memset(record.buffer, kFreshBytePattern, record.bufferLength);
    std::memset(record.buffer + record.bufferLength, kCanaryByte, kCanaryLength);
    PutWord(object, 24, static_cast<uint32_t>(size));
    PutWord(object, 28, reinterpret_cast<uint32_t>(record.buffer));
    return object;
}

void* Host::MakeInstance(const RegisteredClass& registered, const std::string& origin) {
    uint32_t objectSize = static_cast<uint32_t>(registered.dataOffset + registered.dataSize);
    void* object = AddObject(Kind::Instance, objectSize + kCanaryLength, origin);
    ObjectRecord& record = objects_[object];
    record.className = registered.name;
    // The instance is its own buffer: the canary follows the plug-in data.
    record.bufferLength = objectSize;
    std::memset(static_cast<uint8_t*>(object) + objectSize, kCanaryByte, kCanaryLength);
    if (registered.constructor != nullptr) reinterpret_cast<void (*)(void*)>(registered.constructor)(object);
    return object;
}

String Host::NewString(const std::string& bytes, const std::string& origin) {
    return static_cast<String>(MakeString(bytes.data(), static_cast<int32_t>(bytes.size()), origin));
}

MemoryBlock Host::NewMemoryBlock(int32_t size, const std::string& origin) {
    return static_cast<MemoryBlock>(MakeMemoryBlock(size < 0 ? 0 : size, origin));
}

MemoryBlock Host::NewMemoryBlockWith(const std::string& bytes) {
    MemoryBlock block = NewMemoryBlock(static_cast<int32_t>(bytes.size()));
    std::memcpy(Data(block), bytes.data(), bytes.size());
    return block;
}

Object Host::NewInstance(const std::string& className) {
    const RegisteredClass* registered = FindClass(className);
    if (registered == nullptr || registered->builtIn) {
        RecordFault("New of unknown class " + className);
        return nullptr;
    }
    return static_cast<Object>(MakeInstance(*registered, "New " + registered->name));
}

std::string Host::Text(String s) const {
    if (s == nullptr) return std::string();
    uint32_t storage = Word(s, 1);
    int32_t length = static_cast<int32_t>(Word(s, 3));
    if (storage == 0 || length <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(storage) + 1, static_cast<size_t>(length));
}

std::string Host::Bytes(MemoryBlock block) const {
    if (block == nullptr || Data(block) == nullptr || SizeWord(block) <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(Data(block)), static_cast<size_t>(SizeWord(block)));
}

int32_t Host::SizeWord(MemoryBlock block) const {
    return block == nullptr ? 0 : static_cast<int32_t>(Word(block, 6));
}

uint8_t* Host::Data(MemoryBlock block) const {
    return block == nullptr ? nullptr : static_cast<uint8_t*>(WordPointer(block, 7));
}

uint8_t* Host::InstanceData(Object instance) const {
    const ObjectRecord* record = Find(instance);
    if (record == nullptr || record->kind != Kind::Instance) return nullptr;
    const RegisteredClass* registered = FindClass(record->className);
    return reinterpret_cast<uint8_t*>(instance) + registered->dataOffset;
}

std::string Host::FolderItemPath(Object item) const {
    const ObjectRecord* record = Find(item);
    return record != nullptr && record->kind == Kind::FolderItem ? record->path : std::string();
}

std::string Host::ClassOf(const void* object) const {
    const ObjectRecord* record = Find(object);
    if (record == nullptr) return std::string();
    switch (record->kind) {
        case Kind::String: return "String";
        case Kind::MemoryBlock:
        case Kind::View: return "MemoryBlock";
        case Kind::Instance: return record->className;
        case Kind::FolderItem: return "FolderItem";
    }
    return std::string();
}

Host::ObjectRecord* Host::Find(const void* object) {
    auto found = objects_.find(object);
    return found == objects_.end() ? nullptr : &found->second;
}

const Host::ObjectRecord* Host::Find(const void* object) const {
    auto found = objects_.find(object);
    return found == objects_.end() ? nullptr : &found->second;
}

bool Host::IsLive(const void* object) const { return Find(object) != nullptr; }

int Host::RefCount(const void* object) const {
    const ObjectRecord* record = Find(object);
    return record == nullptr ? 0 : record->refs;
}

void Host::Retain(const void* object) {
    ObjectRecord* record = Find(object);
    if (record == nullptr) {
        if (object != nullptr) RecordFault("retain of an object that is not live");
        return;
    }
    record->refs++;
}

void Host::Release(const void* object) {
    if (object == nullptr) return;
    ObjectRecord* record = Find(object);
    if (record == nullptr) {
        RecordFault("release of an object that is not live");
        return;
    }
    if (--record->refs == 0) Destroy(const_cast<void*>(object), *record);
}

bool Host::CanaryHit(const void* object, const ObjectRecord& record) const {
    const uint8_t* canary = nullptr;
    if (record.kind == Kind::Instance) canary = static_cast<const uint8_t*>(object) + record.bufferLength;
    else if (record.buffer != nullptr) canary = record.buffer + record.bufferLength;
    for (uint32_t i = 0; canary != nullptr && i < kCanaryLength; ++i) {
        if (canary[i] != kCanaryByte) return true;
    }
    return false;
}

void Host::Destroy(void* object, ObjectRecord& record) {
    // A registered class's destructor runs first, while the instance is still live.
    if (record.kind == Kind::Instance) {
        const RegisteredClass* registered = FindClass(record.className);
        if (registered != nullptr && registered->destructor != nullptr) {
            reinterpret_cast<void (*)(void*)>(registered->destructor)(object);
        }
    }
    ObjectRecord* current = Find(object);
    if (current == nullptr) return;
    if (CanaryHit(object, *current)) RecordFault("write past the end of " + Describe(object, *current));
    std::free(current->buffer);
    objects_.erase(object);
    // The object's own memory is kept, scrambled, so that a later release of
    // it is recognised as a release of a dead object, not of a new one.
    std::memset(object, kRetiredBytePattern, kStringObjectSize);
    retired_.push_back(object);
}

void Host::FreeReleasedObjects() {
    for (void* object : retired_) std::free(object);
    retired_.clear();
}

std::string Host::Describe(const void* object, const ObjectRecord& record) const {
    std::string kind;
    switch (record.kind) {
        case Kind::String: kind = "string"; break;
        case Kind::MemoryBlock: kind = "MemoryBlock"; break;
        case Kind::View: kind = "MemoryBlock view"; break;
        case Kind::Instance: kind = record.className + " instance"; break;
        case Kind::FolderItem: kind = "FolderItem"; break;
    }
    char address[16];
    std::snprintf(address, sizeof address, "%p", object);
    return kind + " #" + std::to_string(record.serial) + " at " + address + " made by " + record.origin;
}

// --- Accounting ----------------------------------------------------------------

void Host::RecordFault(const std::string& fault) { faults_.push_back(fault); }

bool Host::Balanced() {
    for (const auto& entry : objects_) {
        if (CanaryHit(entry.first, entry.second)) RecordFault("write past the end of " + Describe(entry.first, entry.second));
    }
    return objects_.empty() && faults_.empty();
}

std::string Host::Report() {
    std::string report;
    for (const std::string& fault : faults_) report += "fault: " + fault + "\n";
    for (const auto& entry : objects_) {
        report += "not released: " + Describe(entry.first, entry.second) + " (" +
                  std::to_string(entry.second.refs) + " reference" + (entry.second.refs == 1 ? "" : "s") +
                  ")\n";
    }
    return report;
}

// --- Services ------------------------------------------------------------------

void* Host::ServiceBuildString(const void* bytes, int32_t length) {
    if (ShouldFail(Request::BuildString)) return nullptr;
    if (length < 0) {
        RecordFault("VESKBuildString asked for a negative length");
        return nullptr;
    }
    if (length > allocationLimit_) return nullptr;
    return MakeString(bytes, length, "VESKBuildString");
}

void Host::ServiceLock(void* object, bool expectString) {
    const char* entry = expectString ? "VESKLockString" : "VESKLockObject";
    if (object == nullptr) return;
    ObjectRecord* record = Find(object);
    if (record == nullptr) {
        RecordFault(std::string(entry) + " of an object that is not live");
        return;
    }
    if ((record->kind == Kind::String) != expectString) {
        RecordFault(std::string(entry) + " of " + Describe(object, *record));
        return;
    }
    record->refs++;
}

void Host::ServiceUnlock(void* object, bool expectString) {
    const char* entry = expectString ? "VESKUnlockString" : "VESKUnlockObject";
    if (object == nullptr) return;
    ObjectRecord* record = Find(object);
    if (record == nullptr) {
        RecordFault(std::string(entry) + " of an object that is not live (double release or stray pointer)");
        return;
    }
    if ((record->kind == Kind::String) != expectString) {
        RecordFault(std::string(entry) + " of " + Describe(object, *record));
        return;
    }
    if (--record->refs == 0) Destroy(object, *record);
}

void* Host::ServiceNewInstance(const char* className) {
    if (ShouldFail(Request::NewInstance)) return nullptr;
    const RegisteredClass* registered = className != nullptr ? FindClass(className) : nullptr;
    if (registered == nullptr || registered->builtIn) {
        RecordFault("PluginNewInstance of unknown class " + TextAt(className));
        return nullptr;
    }
    return MakeInstance(*registered, "PluginNewInstance");
}

void* Host::ServiceNewMemoryBlock(int32_t size) {
    if (ShouldFail(Request::NewMemoryBlock)) return nullptr;
    if (size < 1) {
        RecordFault("newMemoryBlock asked for size " + std::to_string(size));
        return nullptr;
    }
    if (size > allocationLimit_) return nullptr;
    int64_t granted = static_cast<int64_t>(size) + memoryBlockSlack_;
    if (granted > INT32_MAX) granted = size;
    return MakeMemoryBlock(static_cast<int32_t>(granted), "newMemoryBlock");
}

void* Host::ServicePtrToMemoryBlock(void* address) {
    if (ShouldFail(Request::PtrToMemoryBlock)) return nullptr;
    void* object = AddObject(Kind::View, kMemoryBlockObjectSize, "PtrToMemoryBlock");
    PutWord(object, 24, kUnsetViewSize);
    PutWord(object, 28, reinterpret_cast<uint32_t>(address));
    return object;
}

void* Host::ServiceFolderItemFromPath(const char* path) {
    if (path == nullptr) {
        RecordFault("FolderItemFromPath of nil");
        return nullptr;
    }
    void* object = AddObject(Kind::FolderItem, 16, "FolderItemFromPath");
    objects_[object].path = path;
    return object;
}

void Host::ServiceRegisterPluginVersion(int32_t version) {
    interfaceVersion_ = version;
    events_.push_back({"RegisterPluginVersion", std::to_string(version)});
}

void Host::ServiceRegisterMethod(const void* record) {
    if (record == nullptr) {
        RecordFault("PluginRegisterMethod of nil");
        return;
    }
    RegisteredMethod method;
    method.function = WordPointer(record, 0);
    method.setter = WordPointer(record, 1);
    method.declarationText = TextAt(WordPointer(record, 2));
    events_.push_back({"PluginRegisterMethod", method.declarationText});
    std::string error;
    if (!ParseDeclaration(method.declarationText, &method.declaration, &error)) {
        RecordFault("PluginRegisterMethod: " + error);
        return;
    }
    if (method.function == nullptr) RecordFault("PluginRegisterMethod without a routine: " + method.declarationText);
    globals_.push_back(method);
}

RegisteredClass Host::ReadClassRecord(const void* record, std::string* error) {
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
        const uint8_t* entry = methods + 12 * i;
        RegisteredMethod method;
        method.function = WordPointer(entry, 0);
        method.setter = WordPointer(entry, 1);
        method.declarationText = TextAt(WordPointer(entry, 2));
        std::string parseError;
        if (!ParseDeclaration(method.declarationText, &method.declaration, &parseError)) {
            *error += parseError + "; ";
            continue;
        }
        registered.methods.push_back(method);
    }
    for (int32_t i = 0; i < propertyCount; ++i) {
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

void Host::ServiceRegisterClassExtension(const void* record) {
    if (record == nullptr) {
        RecordFault("PluginRegisterClassExtension of nil");
        return;
    }
    std::string error;
    RegisteredClass extension = ReadClassRecord(record, &error);
    events_.push_back({"PluginRegisterClassExtension", extension.name});
    if (!error.empty()) RecordFault("PluginRegisterClassExtension: " + error);
    auto found = classes_.find(Lowercase(extension.name));
    if (found == classes_.end() || !found->second.builtIn) {
        RecordFault("PluginRegisterClassExtension of a class the host does not have: " + extension.name);
        return;
    }
    RegisteredClass& target = found->second;
    if (target.extended) {
        target.methods.clear();
        target.properties.clear();
    }
    target.extended = true;
    target.methods.insert(target.methods.end(), extension.methods.begin(), extension.methods.end());
    target.properties.insert(target.properties.end(), extension.properties.begin(), extension.properties.end());
}

void Host::ServiceRegisterClass(void* record) {
    if (record == nullptr) {
        RecordFault("PluginRegisterClass of nil");
        return;
    }
    std::string error;
    RegisteredClass registered = ReadClassRecord(record, &error);
    events_.push_back({"PluginRegisterClass", registered.name});
    if (!error.empty()) RecordFault("PluginRegisterClass: " + error);
    auto existing = classes_.find(Lowercase(registered.name));
    if (existing != classes_.end() && existing->second.builtIn) {
        RecordFault("PluginRegisterClass of a host class: " + registered.name);
        return;
    }
    registered.dataOffset = dataOffset_;
    PutWord(record, 16, static_cast<uint32_t>(dataOffset_));
    if (existing == classes_.end()) classOrder_.push_back(registered.name);
    classes_[Lowercase(registered.name)] = registered;
}

// --- Registry look-ups -----------------------------------------------------------

const RegisteredClass* Host::FindClass(const std::string& name) const {
    auto found = classes_.find(Lowercase(name));
    return found == classes_.end() ? nullptr : &found->second;
}

std::string Host::ClassForCall(const void* instance) {
    std::string className = ClassOf(instance);
    if (className.empty()) RecordFault("call on an object that is not live");
    return className;
}

const RegisteredMethod* Host::FindMethod(const std::string& className, const std::string& nameOrDeclaration,
                                         const std::vector<ValueKind>& argumentKinds, bool forSetter) {
    const std::vector<RegisteredMethod>* methods = &globals_;
    if (!className.empty()) {
        const RegisteredClass* registered = FindClass(className);
        if (registered == nullptr) {
            RecordFault("no class " + className);
            return nullptr;
        }
        methods = &registered->methods;
    }
    const bool byDeclaration = nameOrDeclaration.find('(') != std::string::npos ||
                               Lowercase(nameOrDeclaration).find(" as ") != std::string::npos;
    const std::string wanted = byDeclaration ? NormalDeclaration(nameOrDeclaration) : Lowercase(nameOrDeclaration);
    const RegisteredMethod* chosen = nullptr;
    int candidates = 0;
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
        ++candidates;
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
        RecordFault("no " + where + " \"" + nameOrDeclaration + "\"" +
                    (candidates > 0 ? " taking arguments of these types" : "") + (forSetter ? " with a setter" : ""));
        return nullptr;
    }
    if (forSetter && chosen->setter == nullptr) {
        RecordFault("\"" + chosen->declarationText + "\" has no setter");
        return nullptr;
    }
    return chosen;
}

const RegisteredProperty* Host::FindProperty(const std::string& className, const std::string& name) {
    const RegisteredClass* registered = FindClass(className);
    if (registered != nullptr) {
        for (const RegisteredProperty& property : registered->properties) {
            if (Lowercase(property.name) == Lowercase(name)) return &property;
        }
    }
    RecordFault("no property " + name + " of " + className);
    return nullptr;
}

}  // namespace hostsim
