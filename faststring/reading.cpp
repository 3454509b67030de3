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
    // The bound is length, the content, not the block's capacity, so spare bytes behind the
    // content can't be read. With 10 bytes of content and width 4, offset 7 covers bytes 7 to 10
    // and passes, while 8 gives null.
    const FastStringData* data = FastStringDataOf(instance);
    if (!SectionInside(ZeroBasedIndex(offset), width, data->length)) return nullptr;
    // The subtraction waits until the check has passed, so offset is at least 1 here and the
    // pointer stays inside the content.
    return data->resultData + (offset - 1);
}

// Built by shifts, so bytes may sit at any alignment. Each byte is widened to unsigned before
// shifting, since a top byte of 0x80 or more would not fit a signed int. Bytes 78 56 34 12 (hex)
// give 0x12345678.
uint32_t LittleEndianWord(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

}  // namespace

HostString GetString(HostObject instance) {
    const FastStringData* data = FastStringDataOf(instance);
    return SectionToString(data, 1, data->length);
}

// Nothing is checked here: SectionToString cuts a section that runs past the end, where ValueAt
// refuses one. From 10 bytes, startPos 8 with length 5 gives 3 bytes.
HostString GetSectString(HostObject instance, int32_t startPos, int32_t length) {
    return SectionToString(FastStringDataOf(instance), startPos, length);
}

HostObject GetFastString(HostObject instance, int32_t startPos, int32_t length) {
    return SectionToFastString(FastStringDataOf(instance), startPos, length);
}

// The byte comes back as 0 to 255. A 0 may be a stored zero or an offset outside the content; the
// caller can't tell them apart, and the same holds for the other typed getters.
int32_t GetByte(HostObject instance, int32_t offset) {
    const uint8_t* at = ValueAt(instance, offset, 1);
    return at != nullptr ? at[0] : 0;
}

int32_t GetInteger(HostObject instance, int32_t offset) {
    const uint8_t* at = ValueAt(instance, offset, 4);
    return at != nullptr ? static_cast<int32_t>(LittleEndianWord(at)) : 0;
}

// The two bytes are joined as an int, and the cast to 16 bits then brings in the sign: FE FF (hex)
// is 65534 before the cast and -2 after it.
int32_t GetShort(HostObject instance, int32_t offset) {
    const uint8_t* at = ValueAt(instance, offset, 2);
    return at != nullptr ? static_cast<int16_t>(at[0] | at[1] << 8) : 0;
}

HostColor GetColor(HostObject instance, int32_t offset) {
    const uint8_t* at = ValueAt(instance, offset, 4);
    return at != nullptr ? LittleEndianWord(at) : 0;
}

// Copied with memcpy because the offset need not be aligned for a float, so a direct read through
// a cast pointer would be undefined. value keeps its 0 when the offset is refused.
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

// start and finish go on unchecked, still 1-based, together with the content length. The last
// argument sets the direction: +1 here, -1 in OutRevCharSet, as in the other search pairs below.
int32_t OutCharSet(HostObject instance, int32_t start, int32_t finish, HostString charSet) {
    const FastStringData* data = FastStringDataOf(instance);
    return one_based::FindNotInSet(data->resultData, data->length, start, finish, StringText(charSet),
                                   StringLength(charSet), +1);
}

int32_t OutRevCharSet(HostObject instance, int32_t start, int32_t finish, HostString charSet) {
    const FastStringData* data = FastStringDataOf(instance);
    return one_based::FindNotInSet(data->resultData, data->length, start, finish, StringText(charSet),
                                   StringLength(charSet), -1);
}

int32_t InCharSet(HostObject instance, int32_t start, int32_t finish, HostString charSet) {
    const FastStringData* data = FastStringDataOf(instance);
    return one_based::FindInSet(data->resultData, data->length, start, finish, StringText(charSet),
                                StringLength(charSet), +1);
}

int32_t InRevCharSet(HostObject instance, int32_t start, int32_t finish, HostString charSet) {
    const FastStringData* data = FastStringDataOf(instance);
    return one_based::FindInSet(data->resultData, data->length, start, finish, StringText(charSet),
                                StringLength(charSet), -1);
}

int32_t InStrB(HostObject instance, int32_t start, int32_t finish, HostString search) {
    const FastStringData* data = FastStringDataOf(instance);
    return one_based::FindBytes(data->resultData, data->length, start, finish, StringText(search), StringLength(search),
                                +1);
}

int32_t InRevStrB(HostObject instance, int32_t start, int32_t finish, HostString search) {
    const FastStringData* data = FastStringDataOf(instance);
    return one_based::FindBytes(data->resultData, data->length, start, finish, StringText(search), StringLength(search),
                                -1);
}

int32_t InByte(HostObject instance, int32_t start, int32_t finish, int32_t byte) {
    const FastStringData* data = FastStringDataOf(instance);
    return one_based::FindByte(data->resultData, data->length, start, finish, byte, +1);
}

int32_t InRevByte(HostObject instance, int32_t start, int32_t finish, int32_t byte) {
    const FastStringData* data = FastStringDataOf(instance);
    return one_based::FindByte(data->resultData, data->length, start, finish, byte, -1);
}

// Unlike the searches, StretchEquals takes a 0-based start, hence the conversion.
HostBoolean MidEqualsB(HostObject instance, int32_t startPos, int32_t length, HostString pattern) {
    const FastStringData* data = FastStringDataOf(instance);
    return StretchEquals(data->resultData, data->length, ZeroBasedIndex(startPos), length, StringText(pattern),
                         StringLength(pattern))
               ? 1
               : 0;
}

HostMemoryBlock GetSource(HostObject instance) {
    const FastStringData* data = FastStringDataOf(instance);
    // The caller gets a reference of its own, and the instance keeps the one it holds. Without
    // this lock, the caller's release would drop the instance's reference.
    if (data->sourceBlock != nullptr) VESKLockObject(data->sourceBlock);
    return data->sourceBlock;
}

// The unnamed middle argument is ignored.
void SetSource(HostObject instance, uint32_t, HostMemoryBlock mb) { SetSourceBlock(FastStringDataOf(instance), mb); }

// A nil s leaves the present source bound; unbinding takes SetSource with nil.
void UseStringAsSource(HostObject instance, HostString s) { SetSourceString(FastStringDataOf(instance), s); }

// startPos is 0-based here, unlike the 1-based positions of the content routines. With a 10-byte
// source, startPos 6 and length 4 appends the last four bytes; startPos 7 appends nothing rather
// than a cut section.
void AppendSectSource(HostObject instance, int32_t startPos, int32_t length) {
    FastStringData* data = FastStringDataOf(instance);
    // Only a section wholly within the source block is read; any other appends
    // nothing, as for a section outside a MemoryBlock.
    if (length < 1 || !SectionInside(startPos, length, MemoryBlockSize(data->sourceBlock))) return;
    AppendFromSource(data, startPos, length);
}

}  // namespace faststring
