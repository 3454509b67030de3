// FastString reading, searching and the bound source: the content as host
// strings, new instances and typed values; searches over the content; the
// source that sections are appended from.
#include <climits>

#include "faststring/internals.h"
#include "faststring/routines.h"
#include "host/services.h"
#include "search/primitives.h"

namespace faststring {

namespace {

// The `width` bytes at the 1-based offset when they lie wholly within the
// content, else null.
const uint8_t* ValueAt(HostObject instance, int32_t offset, int32_t width) {
    const FastStringData* data = FastStringDataOf(instance);
    if (offset < 1 || offset > data->length - (width - 1)) return nullptr;
    return data->resultData + (offset - 1);
}

uint32_t LittleEndianWord(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

int32_t SetSearch(HostObject instance, int32_t start, int32_t finish, HostString charSet, int32_t step,
                  bool members) {
    const FastStringData* data = FastStringDataOf(instance);
    if (members) {
        return OneBasedPosition(FindInSet(data->resultData, data->length, ZeroBasedIndex(start), ZeroBasedIndex(finish),
                                          StringText(charSet), StringLength(charSet), step, nullptr));
    }
    return OneBasedPosition(FindNotInSet(data->resultData, data->length, ZeroBasedIndex(start), ZeroBasedIndex(finish),
                                         StringText(charSet), StringLength(charSet), step));
}

int32_t BytesSearch(HostObject instance, int32_t start, int32_t finish, HostString search, int32_t step) {
    const FastStringData* data = FastStringDataOf(instance);
    return OneBasedPosition(FindBytes(data->resultData, data->length, ZeroBasedIndex(start), ZeroBasedIndex(finish),
                                      StringText(search), StringLength(search), 0, -1, step));
}

int32_t ByteSearch(HostObject instance, int32_t start, int32_t finish, int32_t byte, int32_t step) {
    const FastStringData* data = FastStringDataOf(instance);
    return OneBasedPosition(
        FindByte(data->resultData, data->length, ZeroBasedIndex(start), ZeroBasedIndex(finish), byte, step));
}

// The address of a string's first text byte, also for an empty string; null
// for nil or a string without storage.
uint8_t* TextAddress(HostString s) {
    if (s == nullptr) return nullptr;
    uint32_t storage = ReadHostWord(s, kStringStorageOffset);
    return storage != 0 ? reinterpret_cast<uint8_t*>(storage) + 1 : nullptr;
}

}  // namespace

HostString GetString(HostObject instance) {
    const FastStringData* data = FastStringDataOf(instance);
    return SectionToString(data, 1, data->length);
}

HostString GetSectString(HostObject instance, int32_t startPos, int32_t length) {
    return SectionToString(FastStringDataOf(instance), startPos, length);
}

HostObject GetFastString(HostObject instance, int32_t startPos, int32_t length) {
    const FastStringData* data = FastStringDataOf(instance);
    // The section rule of SectionToString: cut at the end, refused before it.
    int64_t start = int64_t{startPos} - 1;
    int64_t count = length;
    if (start + count > data->length) count = data->length - start;
    if (count < 0 || start < 0) return nullptr;
    const uint8_t* bytes = data->resultData != nullptr ? data->resultData + start : nullptr;
    return NewFastStringFromBytes(bytes, static_cast<int32_t>(count));
}

int32_t GetByte(HostObject instance, int32_t offset) {
    const uint8_t* at = ValueAt(instance, offset, 1);
    return at != nullptr ? at[0] : 0;
}

int32_t GetInteger(HostObject instance, int32_t offset) {
    const uint8_t* at = ValueAt(instance, offset, 4);
    return at != nullptr ? static_cast<int32_t>(LittleEndianWord(at)) : 0;
}

int32_t GetShort(HostObject instance, int32_t offset) {
    const uint8_t* at = ValueAt(instance, offset, 2);
    return at != nullptr ? static_cast<int16_t>(at[0] | at[1] << 8) : 0;
}

HostColor GetColor(HostObject instance, int32_t offset) {
    const uint8_t* at = ValueAt(instance, offset, 4);
    return at != nullptr ? LittleEndianWord(at) : 0;
}

float GetSingle(HostObject instance, int32_t offset) {
    const uint8_t* at = ValueAt(instance, offset, 4);
    float value = 0.0f;
    if (at != nullptr) std::memcpy(&value, at, sizeof value);
    return value;
}

double GetDouble(HostObject instance, int32_t offset) {
    const uint8_t* at = ValueAt(instance, offset, 8);
    double value = 0.0;
    if (at != nullptr) std::memcpy(&value, at, sizeof value);
    return value;
}

int32_t OutCharSet(HostObject instance, int32_t start, int32_t finish, HostString charSet) {
    return SetSearch(instance, start, finish, charSet, +1, false);
}

int32_t OutRevCharSet(HostObject instance, int32_t start, int32_t finish, HostString charSet) {
    return SetSearch(instance, start, finish, charSet, -1, false);
}

int32_t InCharSet(HostObject instance, int32_t start, int32_t finish, HostString charSet) {
    return SetSearch(instance, start, finish, charSet, +1, true);
}

int32_t InRevCharSet(HostObject instance, int32_t start, int32_t finish, HostString charSet) {
    return SetSearch(instance, start, finish, charSet, -1, true);
}

int32_t InStrB(HostObject instance, int32_t start, int32_t finish, HostString search) {
    return BytesSearch(instance, start, finish, search, +1);
}

int32_t InRevStrB(HostObject instance, int32_t start, int32_t finish, HostString search) {
    return BytesSearch(instance, start, finish, search, -1);
}

int32_t InByte(HostObject instance, int32_t start, int32_t finish, int32_t byte) {
    return ByteSearch(instance, start, finish, byte, +1);
}

int32_t InRevByte(HostObject instance, int32_t start, int32_t finish, int32_t byte) {
    return ByteSearch(instance, start, finish, byte, -1);
}

HostBoolean MidEqualsB(HostObject instance, int32_t startPos, int32_t length, HostString pattern) {
    const FastStringData* data = FastStringDataOf(instance);
    // A section of fewer than one byte never equals a pattern; past that the
    // bounds are formed in 64 bits, and any that does not fit in 32 bits lies
    // outside the content, where the comparison is false anyway.
    if (length < 1) return 0;
    const int64_t first = int64_t{startPos} - 1;
    const int64_t last = int64_t{startPos} + length - 2;
    if (first < 0 || last > INT32_MAX) return 0;
    const int32_t patternLength = StringLength(pattern);
    return RangeEquals(data->resultData, data->length, static_cast<int32_t>(first), static_cast<int32_t>(last),
                       StringText(pattern), patternLength, 0, patternLength - 1)
               ? 1
               : 0;
}

HostMemoryBlock GetSource(HostObject instance) {
    const FastStringData* data = FastStringDataOf(instance);
    if (data->sourceBlock != nullptr) VESKLockObject(data->sourceBlock);
    return data->sourceBlock;
}

void SetSource(HostObject instance, uint32_t, HostMemoryBlock mb) { SetSourceBlock(FastStringDataOf(instance), mb); }

void UseStringAsSource(HostObject instance, HostString s) {
    if (s == nullptr) return;
    FastStringData* data = FastStringDataOf(instance);
    VESKLockString(s);
    if (data->sourceString != nullptr) VESKUnlockString(data->sourceString);
    data->sourceString = s;
    // A view of the string's bytes in place; it carries no size of its own.
    HostMemoryBlock view = PtrToMemoryBlock(TextAddress(s));
    if (view != nullptr) SetMemoryBlockSize(view, StringLength(s));
    if (data->sourceBlock != nullptr) VESKUnlockObject(data->sourceBlock);
    data->sourceBlock = view;
    data->sourceData = view != nullptr ? reinterpret_cast<uint8_t*>(ReadHostWord(view, kMemoryBlockDataOffset)) : nullptr;
}

void AppendSectSource(HostObject instance, int32_t startPos, int32_t length) {
    FastStringData* data = FastStringDataOf(instance);
    // Only a section wholly within the source block is read; any other appends
    // nothing, as for a section outside a MemoryBlock.
    const int32_t sourceSize = MemoryBlockSize(data->sourceBlock);
    if (startPos < 0 || length < 1 || length > sourceSize - startPos) return;
    AppendFromSource(data, startPos, length);
}

}  // namespace faststring
