#include "faststring/internals.h"

#include <climits>

#include "host/services.h"

namespace {

// Makes a block of newSize bytes, copies the first min(size, newSize) bytes
// of the old capacity into it and adopts it. False, unchanged, without a block.
bool ReplaceResultBlock(FastStringData* data, int32_t newSize) {
    HostMemoryBlock block = newMemoryBlock(newSize);
    if (block == nullptr) return false;
    int32_t copyCount = data->size < newSize ? data->size : newSize;
    // The host promises at least newSize bytes; never write past what it gave.
    int32_t blockSize = MemoryBlockSize(block);
    // For a host that gives less than it was asked; hostsim always gives the size asked. GCOVR_EXCL_BR_START
    if (copyCount > blockSize) copyCount = blockSize;
    // GCOVR_EXCL_BR_STOP
    uint8_t* newData = MemoryBlockData(block);
    // A size above 0 has data, and a new block of newSize >= 1 bytes has data. GCOVR_EXCL_BR_START
    if (copyCount > 0 && data->resultData != nullptr && newData != nullptr) {
        // GCOVR_EXCL_BR_STOP
        std::memmove(newData, data->resultData, static_cast<size_t>(copyCount));
    }
    AdoptResultBlock(data, block);
    return true;
}

// The section of count bytes of the content from the 1-based startPos, cut
// at the end of the content; false when it starts before the content, begins
// past its end, or count is negative. Else *bytes is its first byte (null
// without a result block) and *sectionCount its length.
bool ContentSection(const FastStringData* data, int32_t startPos, int32_t count, const uint8_t** bytes,
                    int32_t* sectionCount) {
    int64_t start = int64_t{startPos} - 1;
    int64_t n = count;
    if (start + n > data->length) n = data->length - start;
    if (n < 0 || start < 0) return false;
    *bytes = data->resultData != nullptr ? data->resultData + start : nullptr;
    *sectionCount = static_cast<int32_t>(n);
    return true;
}

// Whether block shows the bytes of s: its data starts at s's text, as a view
// of s made by UseStringAsSource does. A string without text shows nothing.
bool Views(HostMemoryBlock block, HostString s) {
    const uint8_t* text = StringTextAddress(s);
    return text != nullptr && MemoryBlockAddress(block) == text;
}

// Gives back the lock on the string bound as source once neither the source
// nor the result shows its bytes.
void ReleaseSourceStringIfUnviewed(FastStringData* data) {
    HostString s = data->sourceString;
    if (s == nullptr || Views(data->sourceBlock, s) || Views(data->resultBlock, s)) return;
    VESKUnlockString(s);
    data->sourceString = nullptr;
}

// Makes block (nil to unbind) the source, taking over the caller's reference
// on it; the reference on the block bound before is dropped.
void AdoptSourceBlock(FastStringData* data, HostMemoryBlock block) {
    if (data->sourceBlock != nullptr) VESKUnlockObject(data->sourceBlock);
    data->sourceBlock = block;
    data->sourceData = MemoryBlockAddress(block);
}

}  // namespace

bool GrowBy(FastStringData* data, int32_t needed) {
    // Additive growth from the content length, not from the capacity; the sum
    // is formed in 64 bits so that it cannot wrap.
    int64_t newSize = int64_t{data->length} + data->increment + needed;
    // length >= 0, increment >= 1 and needed >= 1 keep the sum above 0. GCOVR_EXCL_BR_START
    if (newSize <= 0 || newSize > INT32_MAX) return false;
    // GCOVR_EXCL_BR_STOP
    return ReplaceResultBlock(data, static_cast<int32_t>(newSize));
}

bool ResizeResult(FastStringData* data, int32_t newSize) {
    // Every caller asks for at least 1 byte. GCOVR_EXCL_BR_START
    if (newSize <= 0) return false;
    // GCOVR_EXCL_BR_STOP
    return ReplaceResultBlock(data, newSize);
}

void ReserveExactly(FastStringData* data, int32_t count, int32_t increment) {
    if (data->size < count) ResizeResult(data, count);
    data->increment = increment;
}

void AdoptResultBlock(FastStringData* data, HostMemoryBlock block) {
    // A result that was the view of the bound string kept that string locked.
    const bool viewedString = Views(data->resultBlock, data->sourceString);
    if (data->resultBlock != nullptr) VESKUnlockObject(data->resultBlock);
    data->resultBlock = block;
    data->resultData = MemoryBlockAddress(block);
    data->size = MemoryBlockSize(block);
    if (data->size < data->length) data->length = data->size;
    if (viewedString) ReleaseSourceStringIfUnviewed(data);
}

void InsertBytes(FastStringData* data, HostString s, int32_t destPos, int32_t srcStart, int32_t count) {
    if (s == nullptr || destPos > data->length || destPos < 1 || count < 1) return;
    if (!EnsureFree(data, count)) return;
    uint8_t* insertAt = data->resultData + (destPos - 1);
    std::memmove(insertAt + count, insertAt, static_cast<size_t>(data->length - destPos + 1));
    std::memmove(insertAt, StringText(s) + (srcStart - 1), static_cast<size_t>(count));
    data->length += count;
}

HostString SectionToString(const FastStringData* data, int32_t startPos, int32_t count) {
    const uint8_t* bytes = nullptr;
    int32_t sectionCount = 0;
    if (!ContentSection(data, startPos, count, &bytes, &sectionCount)) return nullptr;
    return VESKBuildString(bytes, sectionCount);
}

HostObject SectionToFastString(const FastStringData* data, int32_t startPos, int32_t count) {
    const uint8_t* bytes = nullptr;
    int32_t sectionCount = 0;
    if (!ContentSection(data, startPos, count, &bytes, &sectionCount)) return nullptr;
    return NewFastStringFromBytes(bytes, sectionCount);
}

HostObject NewFastStringFromBytes(const uint8_t* bytes, int32_t count) {
    HostObject instance = PluginNewInstance("FastString");
    if (instance == nullptr) return nullptr;
    FastStringData* data = FastStringDataOf(instance);
    int64_t reserve = int64_t{count} + 256;
    if (data->size - data->length < reserve) {
        if (reserve > INT32_MAX || !GrowBy(data, static_cast<int32_t>(reserve))) {
            VESKUnlockObject(instance);
            return nullptr;
        }
    }
    if (bytes == nullptr) return instance;
    AppendBytes(data, bytes, count);
    CompactResult(data);
    return instance;
}

void AppendFromSource(FastStringData* data, int32_t offset, int32_t count) {
    if (data->sourceData == nullptr || count < 1) return;
    // The room is made before the source pointer is formed: the source may be
    // the result block itself, which a growth replaces (the source keeps its
    // own reference, so the old bytes stay readable).
    if (!EnsureFree(data, count)) return;
    AppendBytes(data, data->sourceData + offset, count);
}

void SetSourceBlock(FastStringData* data, HostMemoryBlock mb) {
    if (mb != nullptr) VESKLockObject(mb);
    AdoptSourceBlock(data, mb);
    ReleaseSourceStringIfUnviewed(data);
}

void SetSourceString(FastStringData* data, HostString s) {
    if (s == nullptr) return;
    // The instance locks one string at a time. A result that still shows the
    // string bound before (its view, set as Result) first gets a block of its
    // own holding the same bytes; without one nothing changes.
    if (data->sourceString != s && Views(data->resultBlock, data->sourceString) &&
        !ResizeResult(data, data->size > 0 ? data->size : 1)) {
        return;
    }
    // The new lock before the old one goes, so that binding the string
    // already bound keeps it alive; the old view goes before its string.
    HostString previous = data->sourceString;
    VESKLockString(s);
    AdoptSourceBlock(data, StringView(s));
    data->sourceString = s;
    if (previous != nullptr) VESKUnlockString(previous);
}

void AppendFromBlock(FastStringData* data, HostMemoryBlock mb, int32_t offset, int32_t count) {
    // Room first: mb may be the result block itself. It may also show the
    // bound string's bytes, which the growth gives back when it replaces the
    // last view the instance held, so the string is held until the copy.
    HostString viewed = Views(mb, data->sourceString) ? data->sourceString : nullptr;
    if (viewed != nullptr) VESKLockString(viewed);
    if (EnsureFree(data, count)) AppendBytes(data, MemoryBlockData(mb) + offset, count);
    if (viewed != nullptr) VESKUnlockString(viewed);
}

void CompactResult(FastStringData* data) {
    if (data->size - data->length <= 0) return;
    int32_t newSize = data->length > 1 ? data->length : 1;
    if (newSize != data->size) ResizeResult(data, newSize);
}
