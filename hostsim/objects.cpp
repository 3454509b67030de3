/*
 * Makes reference-counted imitation host objects in raw malloc memory and keeps the bookkeeping
 * for them in separate maps keyed by address. The Make functions get their memory from AddObject
 * and then write the words a plug-in reads; the last Release leads to Destroy, which checks the
 * canary, returns the bytes to the count and retires the object's memory. The text of a string is
 * tracked a second time in storages_, because a view can outlast the string it points into.
 * Whoever frees such a buffer must therefore agree with storages_ on who owns it.
 */
#include "hostsim/objects.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostsim/call.h"

namespace hostsim {

namespace {

// Goes through memcpy so that neither the alignment of the offset nor the type of the untyped
// memory matters. The caller vouches that offset + 4 lies within the object.
void PutWord(void* object, uint32_t offset, uint32_t value) {
    std::memcpy(static_cast<uint8_t*>(object) + offset, &value, sizeof value);
}

}  // namespace

// Drops whatever is left without running class destructors or checking canaries.
ObjectStore::~ObjectStore() {
    for (auto& entry : objects_) {
        std::free(entry.second.buffer);
        std::free(const_cast<void*>(entry.first));
    }
    for (auto& entry : storages_) {
        // A text whose string is still live was freed above as that record's buffer; only texts
        // without an owner remain to be freed here.
        if (entry.second.owner == nullptr) std::free(entry.first);
    }
    for (void* object : retired_) std::free(object);
}

// Only tests the limit and counts a refusal; AddObject adds the bytes once the memory is really
// there. A request that lands exactly on the limit passes.
bool ObjectStore::Reserve(uint64_t bytes) {
    if (static_cast<uint64_t>(liveBytes_) + bytes > static_cast<uint64_t>(liveByteLimit_)) {
        memoryRefusals_++;
        return false;
    }
    return true;
}

// The object's memory, filled with the fresh pattern, and with withBuffer a
// buffer of bufferLength bytes, filled alike, with the canary behind it.
void* ObjectStore::AddObject(Kind kind, uint32_t objectSize, bool withBuffer, uint32_t bufferLength,
                             const std::string& origin) {
    // Computed in 64 bits so that a length near the top of the 32-bit range does not wrap when the
    // canary is added. A buffer of length 0 still gets its 16 canary bytes, so it is never nil.
    const uint64_t bufferBytes = withBuffer ? uint64_t{bufferLength} + kCanaryLength : 0;
    if (!Reserve(objectSize + bufferBytes)) return nullptr;
    void* object = std::malloc(objectSize);
    uint8_t* buffer = bufferBytes == 0 ? nullptr : static_cast<uint8_t*>(std::malloc(bufferBytes));
    // Either allocation may have failed alone, so both are freed; free accepts nil. Reserve
    // counted nothing for this request, hence the refusal is counted here.
    if (object == nullptr || (bufferBytes != 0 && buffer == nullptr)) {
        std::free(object);
        std::free(buffer);
        memoryRefusals_++;
        return nullptr;
    }
    std::memset(object, kFreshBytePattern, objectSize);
    Record record;
    record.kind = kind;
    record.serial = nextSerial_++;
    record.origin = origin;
    record.objectSize = objectSize;
    if (buffer != nullptr) {
        std::memset(buffer, kFreshBytePattern, bufferLength);
        std::memset(buffer + bufferLength, kCanaryByte, kCanaryLength);
        record.buffer = buffer;
        record.bufferLength = bufferLength;
    }
    liveBytes_ += static_cast<int64_t>(objectSize + bufferBytes);
    // The map's nodes do not move, so a Record pointer or reference stays good while other objects
    // are added, until its own entry is erased.
    objects_[object] = record;
    return object;
}

void* ObjectStore::MakeString(const void* bytes, int32_t length, const std::string& origin) {
    // Storage: one leading byte, the text, then the canary.
    void* object = AddObject(Kind::String, kStringObjectSize, true, 1 + static_cast<uint32_t>(length), origin);
    if (object == nullptr) return nullptr;
    uint8_t* storage = objects_[object].buffer;
    // Registered so that MakeView can find the string by any address inside its text. The record
    // and this entry name the same buffer, which the string owns while owner is set.
    Storage& kept = storages_[storage];
    kept.length = 1 + static_cast<uint32_t>(length);
    kept.owner = object;
    // Without bytes the text keeps the fresh pattern, though the length word still states the full
    // length.
    if (bytes != nullptr && length > 0) std::memcpy(storage + 1, bytes, static_cast<size_t>(length));
    // The word holds the address of the leading byte, not of the text. The cast to 32 bits loses
    // nothing, as the header insists on 4-byte pointers.
    PutWord(object, 4, reinterpret_cast<uint32_t>(storage));
    PutWord(object, 12, static_cast<uint32_t>(length));
    return object;
}

void* ObjectStore::MakeMemoryBlock(int32_t size, const std::string& origin) {
    void* object = AddObject(Kind::MemoryBlock, kMemoryBlockObjectSize, true, static_cast<uint32_t>(size), origin);
    if (object == nullptr) return nullptr;
    const Record& record = objects_[object];
    PutWord(object, 24, static_cast<uint32_t>(size));
    PutWord(object, 28, reinterpret_cast<uint32_t>(record.buffer));
    return object;
}

void* ObjectStore::MakeView(void* address, const std::string& origin) {
    void* object = AddObject(Kind::View, kMemoryBlockObjectSize, false, 0, origin);
    if (object == nullptr) return nullptr;
    Record& record = objects_[object];
    record.madeAt = Label();
    // An address outside every string's storage leaves viewed nil, and the view then has no say in
    // when memory is freed.
    record.viewed = StorageHolding(address);
    if (record.viewed != nullptr) storages_[record.viewed].views++;
    PutWord(object, 24, kUnsetViewSize);
    PutWord(object, 28, reinterpret_cast<uint32_t>(address));
    return object;
}

void* ObjectStore::MakeInstance(const std::string& className, int32_t dataOffset, int32_t dataSize, void* destructor,
                                const std::string& origin) {
    // The instance is its own buffer: the canary follows the plug-in data.
    const uint32_t size = static_cast<uint32_t>(dataOffset + dataSize);
    // The canary is part of the object size here. With dataOffset 8 and dataSize 24, size is 32,
    // the canary fills bytes 32 to 47 and 48 bytes are counted.
    void* object = AddObject(Kind::Instance, size + kCanaryLength, false, 0, origin);
    if (object == nullptr) return nullptr;
    Record& record = objects_[object];
    record.className = className;
    record.dataOffset = dataOffset;
    record.destructor = destructor;
    // With no separate buffer, bufferLength serves as the offset of the canary within the object,
    // which is how CanaryHit reads it.
    record.bufferLength = size;
    std::memset(static_cast<uint8_t*>(object) + size, kCanaryByte, kCanaryLength);
    return object;
}

void* ObjectStore::MakeFolderItem(const std::string& path, const std::string& origin) {
    // The 16 bytes keep the fresh pattern; the path lives only in the record.
    void* object = AddObject(Kind::FolderItem, 16, false, 0, origin);
    if (object != nullptr) objects_[object].path = path;
    return object;
}

ObjectStore::Record* ObjectStore::Find(const void* object) {
    auto found = objects_.find(object);
    return found == objects_.end() ? nullptr : &found->second;
}

const ObjectStore::Record* ObjectStore::Find(const void* object) const {
    auto found = objects_.find(object);
    return found == objects_.end() ? nullptr : &found->second;
}

// Zero for what is not live, and also for an instance whose destructor is running, since Destroy
// starts after the count has dropped.
int ObjectStore::RefCount(const void* object) const {
    const Record* record = Find(object);
    return record == nullptr ? 0 : record->refs;
}

std::string ObjectStore::ClassOf(const void* object) const {
    const Record* record = Find(object);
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

uint8_t* ObjectStore::InstanceData(const void* instance) const {
    const Record* record = Find(instance);
    if (record == nullptr || record->kind != Kind::Instance) return nullptr;
    return static_cast<uint8_t*>(const_cast<void*>(instance)) + record->dataOffset;
}

std::string ObjectStore::FolderItemPath(const void* item) const {
    const Record* record = Find(item);
    return record != nullptr && record->kind == Kind::FolderItem ? record->path : std::string();
}

void ObjectStore::Retain(const void* object) {
    Record* record = Find(object);
    if (record == nullptr) {
        // Nil is passed over silently, as in Release.
        if (object != nullptr) faults_->push_back("retain of an object that is not live");
        return;
    }
    record->refs++;
}

void ObjectStore::Release(const void* object) {
    if (object == nullptr) return;
    Record* record = Find(object);
    if (record == nullptr) {
        faults_->push_back("release of an object that is not live");
        return;
    }
    if (--record->refs == 0) Destroy(const_cast<void*>(object));
}

// Views and FolderItems have neither a buffer nor a canary, so they never count as hit.
bool ObjectStore::CanaryHit(const void* object, const Record& record) const {
    if (record.kind == Kind::Instance) return CanaryHit(static_cast<const uint8_t*>(object) + record.bufferLength);
    return record.buffer != nullptr && CanaryHit(record.buffer + record.bufferLength);
}

bool ObjectStore::CanaryHit(const uint8_t* canary) {
    for (uint32_t i = 0; i < kCanaryLength; ++i) {
        if (canary[i] != kCanaryByte) return true;
    }
    return false;
}

uint8_t* ObjectStore::StorageHolding(const void* address) const {
    uint8_t* const byte = static_cast<uint8_t*>(const_cast<void*>(address));
    // Finds the first storage that starts after the address, then steps back to the one that
    // starts at or before it.
    auto after = storages_.upper_bound(byte);
    if (after == storages_.begin()) return nullptr;
    --after;
    // The end counts as inside because the text of an empty string starts there: its length is 1,
    // and storage + 1 is both text and end. For a five-letter text the length is 6, so offsets 0
    // to 6 match and 7 does not.
    return byte <= after->first + after->second.length ? after->first : nullptr;
}

bool ObjectStore::KeepStorageForViews(const Record& record) {
    auto found = storages_.find(record.buffer);
    if (found->second.views == 0) {
        storages_.erase(found);
        return false;
    }
    // From here the storage belongs to its views. The description is saved now because the
    // string's record is about to be erased.
    found->second.owner = nullptr;
    found->second.description = Name(record);
    const std::string wentAt = Label();
    for (auto& entry : objects_) {
        if (entry.second.kind == Kind::View && entry.second.viewed == record.buffer) {
            unchecked_.push_back(
                {entry.first, {Name(entry.second), entry.second.madeAt, found->second.description, wentAt}});
            // The storage is about to be freed, so the view must forget it; otherwise Destroy
            // would later call ViewGone for an entry that no longer exists.
            if (!keepsTextUnderViews_) entry.second.viewed = nullptr;
        }
    }
    if (keepsTextUnderViews_) return true;
    storages_.erase(found);
    return false;
}

void ObjectStore::RecordUncheckedViews() {
    for (auto& entry : unchecked_) orphanedViews_.push_back(std::move(entry.second));
    unchecked_.clear();
}

// A view whose string went since the last check is recorded all the same
// when it goes at another place than its string did (a later statement of a
// script), and forgotten when it goes at the same place.
void ObjectStore::UncheckedViewGone(const void* view) {
    auto entry = std::find_if(unchecked_.begin(), unchecked_.end(),
                              [view](const auto& unchecked) { return unchecked.first == view; });
    if (entry == unchecked_.end()) return;
    const std::string here = Label();
    for (; entry != unchecked_.end(); ++entry) {
        if (entry->first == view && entry->second.wentAt != here) orphanedViews_.push_back(entry->second);
    }
    unchecked_.erase(std::remove_if(unchecked_.begin(), unchecked_.end(),
                                    [view](const auto& unchecked) { return unchecked.first == view; }),
                     unchecked_.end());
}

// The last view of a string that went frees its storage.
void ObjectStore::ViewGone(uint8_t* storage) {
    auto found = storages_.find(storage);
    Storage& kept = found->second;
    // While the string lives, its own Destroy frees the storage, even if no view is left.
    if (--kept.views > 0 || kept.owner != nullptr) return;
    // Catches writes made through a view after the string went, and must come before the free. A
    // hit already reported is reported again, as the canary is not restored.
    if (CanaryHit(storage + kept.length)) faults_->push_back("write past the end of the text of " + kept.description);
    liveBytes_ -= static_cast<int64_t>(kept.length + kCanaryLength);
    std::free(storage);
    storages_.erase(found);
}

void ObjectStore::Destroy(void* object) {
    // A registered class's destructor runs first, while the instance is still live.
    const Record* record = Find(object);
    if (record->kind == Kind::Instance && record->destructor != nullptr) {
        const RoutineInCall running(record->destructor);
        reinterpret_cast<void (*)(void*)>(record->destructor)(object);
    }
    // The destructor can call back into the store, even so far that this object is already gone,
    // so the earlier record pointer is not reused.
    Record* current = Find(object);
    if (current == nullptr) return;
    if (CanaryHit(object, *current)) faults_->push_back("write past the end of " + Describe(object, *current));
    uint64_t bufferBytes = current->buffer == nullptr ? 0 : uint64_t{current->bufferLength} + kCanaryLength;
    // A string's text that views still point into stays, and its bytes
    // stay counted, until the last of them goes.
    if (current->kind == Kind::String && KeepStorageForViews(*current)) {
        // Ownership has passed to storages_: the free below then does nothing. For a five-letter
        // string, 16 bytes leave the count now and the other 22 (6 and the canary) in ViewGone.
        current->buffer = nullptr;
        bufferBytes = 0;
    }
    if (current->kind == Kind::View && current->viewed != nullptr) {
        UncheckedViewGone(object);
        ViewGone(current->viewed);
    }
    liveBytes_ -= static_cast<int64_t>(current->objectSize + bufferBytes);
    std::free(current->buffer);
    objects_.erase(object);
    // The object's own memory is kept, scrambled, so that a later release of
    // it is recognised as a release of a dead object, not of a new one.
    std::memset(object, kRetiredBytePattern, kStringObjectSize);
    // These bytes have already left liveBytes_, so retired memory does not weigh on the limit. The
    // scramble covers 16 bytes, which fits the smaller objects too.
    retired_.push_back(object);
}

// Afterwards malloc may hand these addresses out again, so a late release of an old reference
// could match a new object instead of being recorded as a fault.
void ObjectStore::FreeReleasedObjects() {
    for (void* object : retired_) std::free(object);
    retired_.clear();
}

std::string ObjectStore::Describe(const void* object) const {
    const Record* record = Find(object);
    return record == nullptr ? std::string("an object that is not live") : Describe(object, *record);
}

std::string ObjectStore::Describe(const void* object, const Record& record) const {
    char address[16];
    std::snprintf(address, sizeof address, "%p", object);
    return Numbered(record) + " at " + address + " made by " + record.origin;
}

std::string ObjectStore::Name(const Record& record) { return Numbered(record) + " made by " + record.origin; }

std::string ObjectStore::Numbered(const Record& record) {
    std::string kind;
    switch (record.kind) {
        case Kind::String: kind = "string"; break;
        case Kind::MemoryBlock: kind = "MemoryBlock"; break;
        case Kind::View: kind = "MemoryBlock view"; break;
        case Kind::Instance: kind = record.className + " instance"; break;
        case Kind::FolderItem: kind = "FolderItem"; break;
    }
    return kind + " #" + std::to_string(record.serial);
}

void ObjectStore::CheckCanaries() {
    for (const auto& entry : objects_) {
        if (CanaryHit(entry.first, entry.second)) {
            faults_->push_back("write past the end of " + Describe(entry.first, entry.second));
        }
    }
    for (const auto& entry : storages_) {
        // Texts with a living owner were covered by the loop above; testing them here would report
        // one hit twice.
        if (entry.second.owner == nullptr && CanaryHit(entry.first + entry.second.length)) {
            faults_->push_back("write past the end of the text of " + entry.second.description);
        }
    }
}

// The order is that of the addresses, not of creation; the serial in the description tells the
// latter.
std::vector<LiveObject> ObjectStore::LiveObjects() const {
    std::vector<LiveObject> live;
    for (const auto& entry : objects_)
        live.push_back({entry.first, Describe(entry.first, entry.second), entry.second.refs});
    return live;
}

}  // namespace hostsim
