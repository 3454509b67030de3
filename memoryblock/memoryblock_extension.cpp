// The MemoryBlock extension: every routine works on the block it is called
// on, the instance, through its size word and data pointer. Offsets count
// bytes from the data pointer, starting at 0; searches report an offset from
// that pointer, or -1.
//
// No routine reads or writes outside a block: an accessor, view, write or
// copy whose bytes do not lie wholly within their block gives 0, false or
// nil, or changes nothing. A block without a data pointer, or with a
// negative size word, counts as empty.
#include "memoryblock/memoryblock_extension.h"

#include <cstring>

#include "host/services.h"
#include "search/primitives.h"

// Multi-byte values are stored little-endian; the target's own order is used.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the accessors assume a little-endian target");

namespace {

// The debugging view shows at most this many bytes.
constexpr int32_t kDebugViewLength = 256;

// The address of the width bytes at offset in the block, or nil when they
// do not all lie within it.
uint8_t* BytesAt(HostMemoryBlock block, int32_t offset, int32_t width) {
    if (!SectionInside(offset, width, MemoryBlockSize(block))) return nullptr;
    return MemoryBlockData(block) + offset;
}

// --- Searches -------------------------------------------------------------

int32_t OutCharSet(HostMemoryBlock instance, int32_t start, int32_t finish, HostMemoryBlock charSet) {
    return FindNotInSet(MemoryBlockData(instance), MemoryBlockSize(instance), start, finish, MemoryBlockData(charSet),
                        MemoryBlockSize(charSet), +1);
}

int32_t OutRevCharSet(HostMemoryBlock instance, int32_t start, int32_t finish, HostMemoryBlock charSet) {
    return FindNotInSet(MemoryBlockData(instance), MemoryBlockSize(instance), start, finish, MemoryBlockData(charSet),
                        MemoryBlockSize(charSet), -1);
}

int32_t InCharSet(HostMemoryBlock instance, int32_t start, int32_t finish, HostMemoryBlock charSet,
                  int32_t* charSetPos) {
    return FindInSet(MemoryBlockData(instance), MemoryBlockSize(instance), start, finish, MemoryBlockData(charSet),
                     MemoryBlockSize(charSet), +1, charSetPos);
}

int32_t InRevCharSet(HostMemoryBlock instance, int32_t start, int32_t finish, HostMemoryBlock charSet,
                     int32_t* charSetPos) {
    return FindInSet(MemoryBlockData(instance), MemoryBlockSize(instance), start, finish, MemoryBlockData(charSet),
                     MemoryBlockSize(charSet), -1, charSetPos);
}

int32_t InBlock(HostMemoryBlock instance, int32_t start, int32_t finish, HostMemoryBlock search) {
    return FindBytes(MemoryBlockData(instance), MemoryBlockSize(instance), start, finish, MemoryBlockData(search),
                     MemoryBlockSize(search), 0, -1, +1);
}

int32_t InRevBlock(HostMemoryBlock instance, int32_t start, int32_t finish, HostMemoryBlock search) {
    return FindBytes(MemoryBlockData(instance), MemoryBlockSize(instance), start, finish, MemoryBlockData(search),
                     MemoryBlockSize(search), 0, -1, -1);
}

int32_t InByte(HostMemoryBlock instance, int32_t start, int32_t finish, int32_t byte) {
    return FindByte(MemoryBlockData(instance), MemoryBlockSize(instance), start, finish, byte, +1);
}

int32_t InRevByte(HostMemoryBlock instance, int32_t start, int32_t finish, int32_t byte) {
    return FindByte(MemoryBlockData(instance), MemoryBlockSize(instance), start, finish, byte, -1);
}

// Any Forward byte other than 0 searches forward.
int32_t InSegBlock(HostMemoryBlock instance, int32_t start, int32_t finish, HostMemoryBlock search, int32_t searchStart,
                   int32_t searchFinish, HostBoolean forward) {
    return FindBytes(MemoryBlockData(instance), MemoryBlockSize(instance), start, finish, MemoryBlockData(search),
                     MemoryBlockSize(search), searchStart, searchFinish, forward != 0 ? +1 : -1);
}

int32_t InRange(HostMemoryBlock instance, int32_t start, int32_t finish, int32_t rangeStart, int32_t rangeEnd) {
    return FindOutOfRange(MemoryBlockData(instance), MemoryBlockSize(instance), start, finish, rangeStart, rangeEnd);
}

// True exactly when length equals the pattern's size and the length bytes
// from startPos lie within the instance and equal the pattern's bytes.
HostBoolean MidEqualsB(HostMemoryBlock instance, int32_t startPos, int32_t length, HostMemoryBlock pattern) {
    return StretchEquals(MemoryBlockData(instance), MemoryBlockSize(instance), startPos, length,
                         MemoryBlockData(pattern), MemoryBlockSize(pattern));
}

// --- Typed accessors, usable as functions and as assignment targets --------

HostColor ColorValue(HostMemoryBlock instance, int32_t offset) {
    HostColor value = 0;
    const uint8_t* bytes = BytesAt(instance, offset, sizeof value);
    if (bytes != nullptr) std::memcpy(&value, bytes, sizeof value);
    return value;
}

void SetColorValue(HostMemoryBlock instance, int32_t offset, HostColor value) {
    uint8_t* bytes = BytesAt(instance, offset, sizeof value);
    if (bytes != nullptr) std::memcpy(bytes, &value, sizeof value);
}

double DoubValue(HostMemoryBlock instance, int32_t offset) {
    double value = 0.0;
    const uint8_t* bytes = BytesAt(instance, offset, sizeof value);
    if (bytes != nullptr) std::memcpy(&value, bytes, sizeof value);
    return value;
}

void SetDoubValue(HostMemoryBlock instance, int32_t offset, double value) {
    uint8_t* bytes = BytesAt(instance, offset, sizeof value);
    if (bytes != nullptr) std::memcpy(bytes, &value, sizeof value);
}

// The stored byte is passed back as it is, even when it is neither 0 nor 1.
HostBoolean BooleanValue(HostMemoryBlock instance, int32_t offset) {
    const uint8_t* bytes = BytesAt(instance, offset, 1);
    return bytes != nullptr ? *bytes : 0;
}

void SetBooleanValue(HostMemoryBlock instance, int32_t offset, HostBoolean value) {
    uint8_t* bytes = BytesAt(instance, offset, 1);
    if (bytes != nullptr) *bytes = value;
}

constexpr int32_t kFourCharCodeLength = 4;

HostString FourCharCode(HostMemoryBlock instance, int32_t offset) {
    const uint8_t* bytes = BytesAt(instance, offset, kFourCharCodeLength);
    return bytes != nullptr ? VESKBuildString(bytes, kFourCharCodeLength) : nullptr;
}

// Stores the string's first four bytes; a shorter or nil string leaves
// zeros in the places it has no bytes for.
void SetFourCharCode(HostMemoryBlock instance, int32_t offset, HostString value) {
    uint8_t* bytes = BytesAt(instance, offset, kFourCharCodeLength);
    if (bytes == nullptr) return;
    uint8_t code[kFourCharCodeLength] = {0, 0, 0, 0};
    int32_t length = StringLength(value);
    if (length > kFourCharCodeLength) length = kFourCharCodeLength;
    if (length > 0) std::memcpy(code, StringText(value), static_cast<size_t>(length));
    std::memcpy(bytes, code, sizeof code);
}

// --- String views and writes ------------------------------------------------

HostString StringValueAt(HostMemoryBlock instance, int32_t offset, int32_t length) {
    if (!SectionInside(offset, length, MemoryBlockSize(instance))) return nullptr;
    if (length == 0) return VESKBuildString(nullptr, 0);
    return VESKBuildString(MemoryBlockData(instance) + offset, length);
}

HostString WholeStringValue(HostMemoryBlock instance) {
    return VESKBuildString(MemoryBlockData(instance), MemoryBlockSize(instance));
}

// The string's text may lie inside the block itself, so the move is
// overlap-safe. The block's size never changes.
void SetStringValue(HostMemoryBlock instance, HostString s, int32_t offset) {
    int32_t length = StringLength(s);
    if (length == 0) return;
    uint8_t* bytes = BytesAt(instance, offset, length);
    if (bytes != nullptr) std::memmove(bytes, StringText(s), static_cast<size_t>(length));
}

void SetToString(HostMemoryBlock instance, HostString s) { SetStringValue(instance, s, 0); }

// --- Copies -------------------------------------------------------------------

void CopyInternal(HostMemoryBlock instance, int32_t sourceOffset, int32_t byteCount, int32_t destinationOffset) {
    if (byteCount <= 0) return;
    const uint8_t* source = BytesAt(instance, sourceOffset, byteCount);
    uint8_t* destination = BytesAt(instance, destinationOffset, byteCount);
    if (source != nullptr && destination != nullptr) {
        std::memmove(destination, source, static_cast<size_t>(byteCount));
    }
}

// The instance may itself be the destination block.
void CopyToMemBlock(HostMemoryBlock instance, int32_t sourceOffset, int32_t byteCount, HostMemoryBlock destinationBlock,
                    int32_t destinationOffset) {
    if (byteCount <= 0) return;
    const uint8_t* source = BytesAt(instance, sourceOffset, byteCount);
    uint8_t* destination = BytesAt(destinationBlock, destinationOffset, byteCount);
    if (source != nullptr && destination != nullptr) {
        std::memmove(destination, source, static_cast<size_t>(byteCount));
    }
}

// --- Address, size and the debugging view -------------------------------------

// The data pointer word as it is, even for a block that counts as empty.
int32_t Address(HostMemoryBlock instance) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(MemoryBlockAddress(instance)));
}

int32_t GetSize(HostMemoryBlock instance) { return MemoryBlockSize(instance); }

// The first bytes of the block, at most 256, on one line: carriage returns
// and line feeds become spaces.
HostString DebugDataView(HostMemoryBlock instance) {
    int32_t length = MemoryBlockSize(instance);
    if (length > kDebugViewLength) length = kDebugViewLength;
    HostString view = VESKBuildString(MemoryBlockData(instance), length);
    if (view == nullptr) return nullptr;
    uint8_t* text = StringText(view);
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] == '\r' || text[i] == '\n') text[i] = ' ';
    }
    return view;
}

// --- Registration tables ----------------------------------------------------------

// Registered in this order; only the four typed accessors have a setter.
const MethodDefinition extensionMethods[] = {
    {HostFunction(OutCharSet), nullptr,
     "OutCharSet(Start as Integer, Finish as Integer, CharSet as MemoryBlock) as Integer"},
    {HostFunction(OutRevCharSet), nullptr,
     "OutRevCharSet(Start as Integer, Finish as Integer, CharSet as MemoryBlock) as Integer"},
    {HostFunction(InCharSet), nullptr,
     "InCharSet(Start as Integer, Finish as Integer, CharSet as MemoryBlock, byref CharSetPos as Integer) as Integer"},
    {HostFunction(InRevCharSet), nullptr,
     "InRevCharSet(Start as Integer, Finish as Integer, CharSet as MemoryBlock, byref CharSetPos as Integer) as Integer"},
    {HostFunction(InBlock), nullptr, "InBlock(Start as Integer, Finish as Integer, Search as MemoryBlock) as Integer"},
    {HostFunction(InRevBlock), nullptr,
     "InRevBlock(Start as Integer, Finish as Integer, Search as MemoryBlock) as Integer"},
    {HostFunction(InByte), nullptr, "InByte(Start as Integer, Finish as Integer, Byte as Integer) as Integer"},
    {HostFunction(InRevByte), nullptr, "InRevByte(Start as Integer, Finish as Integer, Byte as Integer) as Integer"},
    {HostFunction(InSegBlock), nullptr,
     "InSegBlock(Start as Integer, Finish as Integer, Search as MemoryBlock, SrStart as integer, SrFinish as Integer, Forward as Boolean) as Integer"},
    {HostFunction(InRange), nullptr,
     "InRange(Start as Integer, Finish as Integer, RangeStart as integer, RangeEnd as integer) as Integer"},
    {HostFunction(MidEqualsB), nullptr,
     "MidEqualsB(StartPos as integer, Length as integer, pattern as memoryblock) as boolean"},
    {HostFunction(ColorValue), HostFunction(SetColorValue), "ColorValue(Offset as integer) as Color"},
    {HostFunction(DoubValue), HostFunction(SetDoubValue), "DoubValue(Offset as integer) as Double"},
    {HostFunction(BooleanValue), HostFunction(SetBooleanValue), "BooleanValue(Offset as integer) as boolean"},
    {HostFunction(FourCharCode), HostFunction(SetFourCharCode), "FourCharCode(Offset as integer) as string"},
    {HostFunction(StringValueAt), nullptr, "StringValue(offset as Integer, length as Integer) as String"},
    {HostFunction(WholeStringValue), nullptr, "StringValue() as String"},
    {HostFunction(SetStringValue), nullptr, "SetStringValue(s as String, offset as Integer)"},
    {HostFunction(SetToString), nullptr, "SetToString(s as String)"},
    {HostFunction(CopyInternal), nullptr, "CopyInternal(srcOfs as Integer, numBytes as Integer, destOfs as Integer)"},
    {HostFunction(CopyToMemBlock), nullptr,
     "CopyToMemBlock(srcOfs as Integer, numBytes as Integer, destBlk as MemoryBlock, destOfs as Integer)"},
    {HostFunction(Address), nullptr, "Address() as Integer"},
};

// Both read-only.
const PropertyDefinition extensionProperties[] = {
    {0, "GetSize", "Integer", 0, HostFunction(GetSize), nullptr, {}},
    {0, "DebugDataView", "String", 0, HostFunction(DebugDataView), nullptr, {}},
};

}  // namespace

const ClassDefinition memoryBlockExtension = {
    kInterfaceVersion,
    "MemoryBlock",
    0,
    0,
    0,
    nullptr,
    nullptr,
    extensionProperties,
    sizeof extensionProperties / sizeof extensionProperties[0],
    extensionMethods,
    sizeof extensionMethods / sizeof extensionMethods[0],
    {},
};
