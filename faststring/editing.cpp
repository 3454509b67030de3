// FastString editing: appends of strings, sections, other instances,
// MemoryBlocks and typed values; delete, insert and overwrite in place.
// Each call either does its whole work or, when an argument is refused or no
// room can be made, nothing at all.
#include <climits>

#include "faststring/internals.h"
#include "faststring/routines.h"
#include "search/primitives.h"

namespace faststring {

namespace {

// The hexadecimal digit character of a digit value: 0-9 as '0'-'9', 10 and up
// as 'A' onwards, the low 8 bits of the sum; formed unsigned so that any
// 32-bit value goes through without overflow.
uint8_t HexDigit(int32_t digit) {
    uint32_t character = static_cast<uint32_t>(digit) + (digit <= 9 ? 48u : 55u);
    return static_cast<uint8_t>(character);
}

// Appends a section of another instance's content: the room is made first
// and the section's address formed afterwards, since the other may be this
// instance.
void AppendSectionOf(FastStringData* data, const FastStringData* from, int32_t offset, int32_t count) {
    if (!EnsureFree(data, count)) return;
    AppendBytes(data, from->resultData + offset, count);
}

}  // namespace

void AppendString(HostObject instance, HostString s) {
    AppendBytes(FastStringDataOf(instance), StringText(s), StringLength(s));
}

void AppendSectString(HostObject instance, HostString s, int32_t startPos, int32_t length) {
    if (length < 1 || !SectionInside(ZeroBasedIndex(startPos), length, StringLength(s))) return;
    AppendBytes(FastStringDataOf(instance), StringText(s) + (startPos - 1), length);
}

void AppendFastString(HostObject instance, HostObject fs) {
    if (fs == nullptr) return;
    FastStringData* data = FastStringDataOf(instance);
    const FastStringData* from = FastStringDataOf(fs);
    // Content always lies in a result block. GCOVR_EXCL_BR_START
    if (from->length < 1 || from->resultBlock == nullptr) return;
    // GCOVR_EXCL_BR_STOP
    AppendSectionOf(data, from, 0, from->length);
}

void AppendSectFastString(HostObject instance, HostObject fs, int32_t startPos, int32_t length) {
    if (fs == nullptr) return;
    FastStringData* data = FastStringDataOf(instance);
    const FastStringData* from = FastStringDataOf(fs);
    // Content always lies in a result block with data. GCOVR_EXCL_BR_START
    if (length < 1 || !SectionInside(ZeroBasedIndex(startPos), length, from->length) || from->resultData == nullptr) {
        // GCOVR_EXCL_BR_STOP
        return;
    }
    AppendSectionOf(data, from, startPos - 1, length);
}

void AppendByte(HostObject instance, int32_t byte) {
    const uint8_t value = static_cast<uint8_t>(byte);
    AppendBytes(FastStringDataOf(instance), &value, 1);
}

void AppendHexNum4(HostObject instance, int32_t num) { AppendByte(instance, HexDigit(num)); }

void AppendHexByte(HostObject instance, int32_t byte) {
    // C++ division truncates toward zero, so the remainder takes the sign of
    // byte and (byte - low) / 16 is the quotient.
    const int32_t low = byte % 16;
    const int32_t high = byte / 16;
    const uint8_t digits[2] = {HexDigit(high), HexDigit(low)};
    AppendBytes(FastStringDataOf(instance), digits, 2);
}

void AppendShort(HostObject instance, int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    const uint8_t bytes[2] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)};
    AppendBytes(FastStringDataOf(instance), bytes, 2);
}

// Also the routine of "AppendColor(c as color)": a colour travels as its
// 32-bit value.
void AppendInteger(HostObject instance, int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    AppendBytes(FastStringDataOf(instance), bytes, 4);
}

// Floating-point values are stored as their IEEE 754 bytes in the machine's
// little-endian order.
void AppendSingle(HostObject instance, float value) {
    uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    AppendBytes(FastStringDataOf(instance), bytes, sizeof value);
}

void AppendDouble(HostObject instance, double value) {
    uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    AppendBytes(FastStringDataOf(instance), bytes, sizeof value);
}

void AppendMemoryBlock(HostObject instance, HostMemoryBlock mb) {
    const int32_t size = MemoryBlockSize(mb);
    if (size < 1) return;
    AppendFromBlock(FastStringDataOf(instance), mb, 0, size);
}

void AppendSectMemoryBlock(HostObject instance, HostMemoryBlock mb, int32_t startPos, int32_t length) {
    const int32_t size = MemoryBlockSize(mb);
    if (length < 1 || !SectionInside(startPos, length, size)) return;
    AppendFromBlock(FastStringDataOf(instance), mb, startPos, length);
}

void Delete(HostObject instance, int32_t startPos, int32_t length) {
    FastStringData* data = FastStringDataOf(instance);
    if (startPos > data->length || startPos < 1 || length < 1) return;
    const int32_t keptBefore = startPos - 1;
    if (length >= data->length - keptBefore) {
        data->length = keptBefore;
        return;
    }
    uint8_t* at = data->resultData + keptBefore;
    std::memmove(at, at + length, static_cast<size_t>(data->length - keptBefore - length));
    data->length -= length;
}

void InsertString(HostObject instance, HostString s, int32_t destPos) {
    InsertBytes(FastStringDataOf(instance), s, destPos, 1, StringLength(s));
}

void InsertSectString(HostObject instance, HostString s, int32_t destPos, int32_t srcStart, int32_t srcLength) {
    const int32_t available = StringLength(s);
    if (srcStart > available || srcStart < 1) return;
    // A section that runs past the end of s is cut at its end.
    const int32_t rest = available - (srcStart - 1);
    const int32_t count = srcLength > rest ? rest : srcLength;
    if (count < 1) return;
    InsertBytes(FastStringDataOf(instance), s, destPos, srcStart, count);
}

namespace {

// Overwrites count bytes at the 1-based destPos with bytes; length does not
// change. The room asked for is destPos + count free bytes beyond length,
// even when the bytes fit inside the content. A sum beyond 32 bits could never
// be made free, so it is refused like a failed growth.
void OverwriteAt(FastStringData* data, int32_t destPos, const uint8_t* bytes, int32_t count) {
    const int64_t wanted = int64_t{destPos} + count;
    // destPos <= length: past INT32_MAX only with gigabytes of content and text. GCOVR_EXCL_BR_START
    if (wanted > INT32_MAX || !EnsureFree(data, static_cast<int32_t>(wanted))) return;
    // GCOVR_EXCL_BR_STOP
    std::memmove(data->resultData + (destPos - 1), bytes, static_cast<size_t>(count));
}

}  // namespace

void ReplaceString(HostObject instance, HostString s, int32_t destPos) {
    FastStringData* data = FastStringDataOf(instance);
    const int32_t count = StringLength(s);
    if (destPos > data->length || destPos < 1 || count < 1) return;
    OverwriteAt(data, destPos, StringText(s), count);
}

void ReplaceSectString(HostObject instance, HostString s, int32_t destPos, int32_t srcStart, int32_t srcLength) {
    if (srcStart < 1) return;
    const int32_t rest = StringLength(s) - (srcStart - 1);
    const int32_t count = srcLength > rest ? rest : srcLength;
    FastStringData* data = FastStringDataOf(instance);
    if (destPos > data->length || destPos < 1 || count < 1) return;
    OverwriteAt(data, destPos, StringText(s) + (srcStart - 1), count);
}

}  // namespace faststring
