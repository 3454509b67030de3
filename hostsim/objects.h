// The stand-in host's objects: strings, MemoryBlocks, views, instances and
// FolderItems, each laid out as the plug-ins read it and accounted for. A
// release of something that is not a live object is recorded as a fault
// instead of crashing, a canary behind every buffer is checked, and fresh
// memory holds a non-zero pattern. The bytes of live objects have a limit:
// past it, as when the system has no memory left, no object is made.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
    kStringObjectSize = 16,       // storage pointer at 4 (text at storage + 1), length at 12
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

// The bytes of live objects a host holds at most unless told otherwise.
constexpr int64_t kDefaultLiveByteLimit = int64_t{1} << 30;

// An object not yet released, as reports name it.
struct LiveObject {
    const void* address;
    std::string description;  // "MemoryBlock #3 at 0x... made by newMemoryBlock"
    int references;
};

// A view made by "PtrToMemoryBlock" that still pointed into a string's text
// when the string was freed. The text is kept until the last such view goes,
// so the view reads and writes what it did; the labels are what the store's
// labeller said at the time (empty without one).
struct OrphanedView {
    std::string view;    // "MemoryBlock view #4 made by PtrToMemoryBlock"
    std::string madeAt;  // where the view was made
    std::string text;    // the string that went: "string #3 made by VESKBuildString"
    std::string wentAt;  // where the string went
};

class ObjectStore {
public:
    // Faults are appended to faults, which outlives the store.
    explicit ObjectStore(std::vector<std::string>* faults) : faults_(faults) {}
    ~ObjectStore();
    ObjectStore(const ObjectStore&) = delete;
    ObjectStore& operator=(const ObjectStore&) = delete;

    // Each maker gives a new object with one reference, origin saying what
    // made it; nil when its bytes would take the live bytes past the limit
    // or the system has no memory for them.
    void* MakeString(const void* bytes, int32_t length, const std::string& origin);
    void* MakeMemoryBlock(int32_t size, const std::string& origin);  // fresh pattern
    void* MakeView(void* address, const std::string& origin);        // size word kUnsetViewSize
    // An instance of className with dataSize bytes of plug-in data at
    // dataOffset and a canary behind them; destructor (may be nil) runs on
    // the last release. The constructor is the caller's to run.
    void* MakeInstance(const std::string& className, int32_t dataOffset, int32_t dataSize, void* destructor,
                       const std::string& origin);
    void* MakeFolderItem(const std::string& path, const std::string& origin);

    // Asked for the current place ("script.bas:3") when a view is made and
    // when a string goes while a view points into it.
    void SetLabeller(std::function<std::string()> labeller) { labeller_ = std::move(labeller); }
    // Whether a string's text stays while views point into it (the default),
    // or goes with the string as in the real host, the views still recorded.
    void KeepTextUnderViews(bool keep) { keepsTextUnderViews_ = keep; }
    // Records the views that still point into the text of strings gone;
    // a view that went before this, together with its string, is not one.
    // Inline, for a client may check at every step and there is seldom a view to record.
    void CheckViews() {
        if (!unchecked_.empty()) RecordUncheckedViews();
    }
    // The views left over freed text so far (checked first); Take also
    // forgets them.
    const std::vector<OrphanedView>& OrphanedViews() {
        CheckViews();
        return orphanedViews_;
    }
    std::vector<OrphanedView> TakeOrphanedViews() {
        CheckViews();
        return std::exchange(orphanedViews_, {});
    }

    void SetLiveByteLimit(int64_t bytes) { liveByteLimit_ = bytes; }
    int64_t LiveBytes() const { return liveBytes_; }
    // Objects not made for want of memory so far.
    int MemoryRefusals() const { return memoryRefusals_; }

    bool IsLive(const void* object) const { return Find(object) != nullptr; }
    int RefCount(const void* object) const;
    int LiveCount() const { return static_cast<int>(objects_.size()); }
    // "String", "MemoryBlock" (views too), "FolderItem" or the instance's
    // class; empty for what is not live.
    std::string ClassOf(const void* object) const;
    uint8_t* InstanceData(const void* instance) const;
    std::string FolderItemPath(const void* item) const;
    // What the object is, as reports name it.
    std::string Describe(const void* object) const;

    // A retain or release of what is not live is recorded as a fault; a
    // release of nil does nothing.
    void Retain(const void* object);
    void Release(const void* object);
    // Frees the memory kept for released objects (see Host).
    void FreeReleasedObjects();

    // Records a fault for every live object, and every text kept for views,
    // whose canary was hit.
    void CheckCanaries();
    std::vector<LiveObject> LiveObjects() const;

private:
    enum class Kind { String, MemoryBlock, View, Instance, FolderItem };

    struct Record {
        Kind kind = Kind::String;
        int refs = 1;
        uint64_t serial = 0;
        std::string origin;          // what made it
        std::string className;       // instances
        int32_t dataOffset = 0;      // instances
        void* destructor = nullptr;  // instances
        uint8_t* buffer = nullptr;   // owned buffer, canary behind bufferLength bytes
        uint32_t bufferLength = 0;
        uint32_t objectSize = 0;
        std::string path;           // FolderItems
        uint8_t* viewed = nullptr;  // views: the storage of the string they point into, if any
        std::string madeAt;         // views: the labeller's place when made
    };

    // The storage of a string's text: while the string lives, and after it
    // went for as long as views point into it.
    struct Storage {
        uint32_t length = 0;          // bytes before the canary
        const void* owner = nullptr;  // the string; nil once it went
        int views = 0;                // live views pointing into it
        std::string description;      // of the string, once it went
    };

    bool Reserve(uint64_t bytes);
    void* AddObject(Kind kind, uint32_t objectSize, bool withBuffer, uint32_t bufferLength, const std::string& origin);
    void Destroy(void* object);
    bool CanaryHit(const void* object, const Record& record) const;
    static bool CanaryHit(const uint8_t* canary);
    // The storage that address lies in (its end included), or nil.
    uint8_t* StorageHolding(const void* address) const;
    // When a string goes: true, with each view noted for the next check,
    // when views point into its storage, which is then kept until the last
    // of them goes.
    bool KeepStorageForViews(const Record& record);
    void ViewGone(uint8_t* storage);
    void UncheckedViewGone(const void* view);
    std::string Label() const { return labeller_ ? labeller_() : std::string(); }
    std::string Describe(const void* object, const Record& record) const;
    // The object without its address, the same in every run:
    // "string #3 made by VESKBuildString".
    static std::string Name(const Record& record);
    static std::string Numbered(const Record& record);  // "string #3"
    Record* Find(const void* object);
    const Record* Find(const void* object) const;
    void RecordUncheckedViews();

    std::vector<std::string>* faults_;
    std::map<const void*, Record> objects_;
    std::vector<void*> retired_;            // released object memory, kept so stray releases are recognised
    std::map<uint8_t*, Storage> storages_;  // by address
    // Views whose string went since the last check, each with what it will
    // be recorded as unless it goes first.
    std::vector<std::pair<const void*, OrphanedView>> unchecked_;
    std::vector<OrphanedView> orphanedViews_;
    std::function<std::string()> labeller_;
    bool keepsTextUnderViews_ = true;
    uint64_t nextSerial_ = 1;
    int64_t liveBytes_ = 0;
    int64_t liveByteLimit_ = kDefaultLiveByteLimit;
    int memoryRefusals_ = 0;
};

}  // namespace hostsim
