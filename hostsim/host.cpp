/*
 * Implements the Host's life, its loading of plug-ins, the making and reading of objects, and the
 * final accounting. Load finds a library's entry point and calls it with Host::Resolve, a plain
 * function that carries no Host pointer, which is why the active Host is kept in a file-level
 * variable. Objects come from the object store, while their text, size and data are read straight
 * from words in their memory. Faults gather in one list, which Balanced and Report read together
 * with the store's live objects and orphaned views.
 */
#include "hostsim/host.h"

#include <cstdio>
#include <cstring>

#include "hostsim/loader.h"

namespace hostsim {

namespace {

// The index counts 32-bit words, not bytes: index 3 reads bytes 12 to 15. Copying with memcpy asks
// nothing of the object's alignment or type.
uint32_t Word(const void* object, int index) {
    uint32_t word = 0;
    std::memcpy(&word, static_cast<const uint8_t*>(object) + 4 * index, sizeof word);
    return word;
}

Host* activeHost = nullptr;

}  // namespace

Host::Host() {
    if (activeHost != nullptr) std::fprintf(stderr, "hostsim: a second Host replaces the active one\n");
    activeHost = this;
}

Host::~Host() {
    // The active pointer is cleared only after the unloading, so code a library runs as it goes
    // can still find this Host if it is the active one.
    for (void* library : libraries_) UnloadPluginLibrary(library);
    // A Host that has been replaced must not clear the pointer, which by then belongs to its
    // successor.
    if (activeHost == this) activeHost = nullptr;
}

Host* Host::Active() { return activeHost; }

// --- Loading --------------------------------------------------------------------

bool Host::Load(const std::string& path) {
    void* library = LoadPluginLibrary(path, &lastError_);
    if (library == nullptr) return false;
    void* entry = FindPluginSymbol(library, "VESKPluginMain");
    // A library without the entry point is unloaded at once and never listed, so the destructor
    // does not unload it again. The previous lastEntry_ stays usable by CallEntryAgain.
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

// Looks up with find because operator[] would add an entry for a name never asked for, and cannot
// be used in a const method.
int Host::LookupCount(const std::string& name) const {
    auto found = lookups_.find(name);
    return found == lookups_.end() ? 0 : found->second;
}

// --- Objects for tests and tools ---------------------------------------------------

void* Host::MakeInstance(const RegisteredClass& registered, const std::string& origin) {
    void* object = objects_.MakeInstance(registered.name, registered.dataOffset, registered.dataSize,
                                         registered.destructor, origin);
    // The constructor runs only on an object that was really made. The running guard lives to the
    // end of this block and so spans the whole constructor call.
    if (object != nullptr && registered.constructor != nullptr) {
        const RoutineInCall running(registered.constructor);
        reinterpret_cast<void (*)(void*)>(registered.constructor)(object);
    }
    return object;
}

String Host::NewString(const std::string& bytes, const std::string& origin) {
    return static_cast<String>(objects_.MakeString(bytes.data(), static_cast<int32_t>(bytes.size()), origin));
}

MemoryBlock Host::NewMemoryBlock(int32_t size, const std::string& origin) {
    return static_cast<MemoryBlock>(objects_.MakeMemoryBlock(size < 0 ? 0 : size, origin));
}

MemoryBlock Host::NewMemoryBlockWith(const std::string& bytes) {
    MemoryBlock block = NewMemoryBlock(static_cast<int32_t>(bytes.size()));
    if (block != nullptr) std::memcpy(Data(block), bytes.data(), bytes.size());
    return block;
}

Object Host::NewInstance(const std::string& className) {
    const RegisteredClass* registered = FindClass(className);
    // Built-in classes are refused just like unknown ones; only classes that are registered and
    // not built in can be made here.
    if (registered == nullptr || registered->builtIn) {
        RecordFault("New of unknown class " + className);
        return nullptr;
    }
    return static_cast<Object>(MakeInstance(*registered, "New " + registered->name));
}

// Word 1 holds the address of the storage and word 3 the length. The text begins one byte into the
// storage, so a length of 5 copies its bytes 1 to 5. Nil, no storage and a length of zero or less
// all give an empty string.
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

// The word is read as signed, so a negative size comes back as it is; Bytes takes such a block as
// empty.
int32_t Host::SizeWord(MemoryBlock block) const { return block == nullptr ? 0 : static_cast<int32_t>(Word(block, 6)); }

uint8_t* Host::Data(MemoryBlock block) const {
    return block == nullptr ? nullptr : reinterpret_cast<uint8_t*>(Word(block, 7));
}

// --- Accounting ----------------------------------------------------------------

bool Host::Balanced() {
    // Has to come before the faults are looked at, since the store records what it finds in the
    // same list.
    objects_.CheckCanaries();
    return objects_.LiveCount() == 0 && faults_.empty() && objects_.OrphanedViews().empty();
}

std::string Host::Report() {
    std::string report;
    for (const std::string& fault : faults_) report += "fault: " + fault + "\n";
    for (const OrphanedView& orphan : objects_.OrphanedViews()) {
        report += "view left over freed text: " + orphan.view +
                  (orphan.madeAt.empty() ? "" : " (made at " + orphan.madeAt + ")") + " pointed into " + orphan.text +
                  " when it went" + (orphan.wentAt.empty() ? "" : " (at " + orphan.wentAt + ")") + "\n";
    }
    for (const LiveObject& object : objects_.LiveObjects()) {
        // One reference is written "(1 reference)", two "(2 references)".
        report += "not released: " + object.description + " (" + std::to_string(object.references) + " reference" +
                  (object.references == 1 ? "" : "s") + ")\n";
    }
    return report;
}

// Records the fault for the typed calls, which pass the class name straight on to the registry
// look-ups; the name returned is then empty.
std::string Host::ClassForCall(const void* instance) {
    std::string className = ClassOf(instance);
    if (className.empty()) RecordFault("call on an object that is not live");
    return className;
}

}  // namespace hostsim
