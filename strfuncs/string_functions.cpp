// The global string, conversion and pointer functions. Each turns its host
// arguments into plain values first, then works on those; the searches and
// comparisons hand byte ranges to the range primitives.
#include "strfuncs/string_functions.h"

#include <cstring>

#include "host/services.h"
#include "search/primitives.h"

namespace {

// The text byte at a 0-based index, 0 outside the text.
int32_t ByteAt(HostString s, int32_t index) {
    // The bounds test comes before the read, so no byte outside the text is touched. A result of 0
    // can mean either a zero byte in the text or an index outside it.
    if (index < 0 || index >= StringLength(s)) return 0;
    return StringText(s)[index];
}

// Going through uint32_t keeps an address with its top bit set from being sign-extended where
// pointers are wider: -16 becomes 0xFFFFFFF0, with nothing above it.
void* Address(int32_t address) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(address)));
}

}  // namespace

int32_t OutCharSet(HostString container, int32_t start, int32_t finish, HostString charSet) {
    return one_based::FindNotInSet(StringText(container), StringLength(container), start, finish, StringText(charSet),
                                   StringLength(charSet), +1);
}

// Only the step of -1 differs from OutCharSet; start and finish keep their order and are not
// swapped for the backward search.
int32_t OutRevCharSet(HostString container, int32_t start, int32_t finish, HostString charSet) {
    return one_based::FindNotInSet(StringText(container), StringLength(container), start, finish, StringText(charSet),
                                   StringLength(charSet), -1);
}

int32_t InCharSet(HostString container, int32_t start, int32_t finish, HostString charSet) {
    return one_based::FindInSet(StringText(container), StringLength(container), start, finish, StringText(charSet),
                                StringLength(charSet), +1);
}

int32_t InRevCharSet(HostString container, int32_t start, int32_t finish, HostString charSet) {
    return one_based::FindInSet(StringText(container), StringLength(container), start, finish, StringText(charSet),
                                StringLength(charSet), -1);
}

// FastReplaceAllB passes start 1 and finish 0 to get the first match in a whole container, then
// subtracts 1 for a 0-based offset. It takes a negative offset as no match, so 0 must stay the
// answer for that.
int32_t FastInStrB(int32_t start, int32_t finish, HostString container, HostString find) {
    return one_based::FindBytes(StringText(container), StringLength(container), start, finish, StringText(find),
                                StringLength(find), +1);
}

int32_t FastInRevStrB(int32_t start, int32_t finish, HostString container, HostString find) {
    return one_based::FindBytes(StringText(container), StringLength(container), start, finish, StringText(find),
                                StringLength(find), -1);
}

// The byte value goes on as a full int32_t, not cut to eight bits as SetByteAtPtr does.
int32_t InByte(int32_t start, int32_t finish, HostString container, int32_t byte) {
    return one_based::FindByte(StringText(container), StringLength(container), start, finish, byte, +1);
}

int32_t InRevByte(int32_t start, int32_t finish, HostString container, int32_t byte) {
    return one_based::FindByte(StringText(container), StringLength(container), start, finish, byte, -1);
}

HostString EmptyString(int32_t length, int32_t charVal) {
    // A negative length is treated as 0.
    HostString made = VESKBuildString(nullptr, length > 0 ? length : 0);
    // A charVal outside 0 to 255 skips the fill and leaves the contents as VESKBuildString made
    // them.
    if (made != nullptr && length > 0 && charVal >= 0 && charVal <= 255) {
        std::memset(StringText(made), charVal, static_cast<size_t>(StringLength(made)));
    }
    return made;
}

// Offsets count from 1, so 1 reads index 0, and 0 gives index -1 and so the result 0. INT32_MIN is
// caught first because subtracting 1 from it would overflow.
int32_t MidAscB(HostString container, int32_t offset) { return offset > INT32_MIN ? ByteAt(container, offset - 1) : 0; }

// Offsets count from 0 here: for "AB", offset 1 gives 66, where MidAscB gives 65.
int32_t ByteOfString(HostString container, int32_t offset) { return ByteAt(container, offset); }

// An address from 0x80000000 up comes out negative; Address turns it back. The number does not
// keep the string alive.
int32_t StringToPointer(HostString s) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(StringTextAddress(s)));
}

// The caller must drop the view with VESKUnlockObject, as FastReplaceAllB does, which also takes
// nil as failure.
HostMemoryBlock UseStringAsMemoryBlock(HostString s) { return StringView(s); }

int32_t StringToInteger(HostString s) {
    // Least significant byte first; a shorter text leaves the high bytes 0.
    int32_t length = StringLength(s);
    const uint8_t* text = StringText(s);
    uint32_t value = 0;
    // Widening to uint32_t before the shift keeps a byte of 128 or more from overflowing a signed
    // int at shift 24. Bytes 1, 2 give 1 + 2 * 256 = 513; bytes after the fourth are ignored.
    for (int32_t i = 0; i < 4 && i < length; ++i) value |= static_cast<uint32_t>(text[i]) << (8 * i);
    return static_cast<int32_t>(value);
}

// The reverse of StringToInteger, always four bytes long: 513 becomes 1, 2, 0, 0.
HostString IntegerToString(int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    return VESKBuildString(bytes, 4);
}

int32_t ColorToInteger(HostColor color) { return static_cast<int32_t>(color); }

HostColor IntegerToColor(int32_t value) { return static_cast<HostColor>(value); }

// Compares the handles, not the text; StrEqualsB compares contents.
HostBoolean StringObjectsEqual(HostString s1, HostString s2) { return s1 == s2; }

HostBoolean MidEqualsB(HostString container, int32_t startPos, int32_t length, HostString pattern) {
    return StretchEquals(StringText(container), StringLength(container), ZeroBasedIndex(startPos), length,
                         StringText(pattern), StringLength(pattern));
}

HostBoolean StrEqualsB(HostString container, HostString pattern) {
    int32_t containerLength = StringLength(container);
    int32_t patternLength = StringLength(pattern);
    // Ranges are given by first and last index, inclusive, so three bytes are 0 to 2 and an empty
    // string is 0 to -1.
    return RangeEquals(StringText(container), containerLength, 0, containerLength - 1, StringText(pattern),
                       patternLength, 0, patternLength - 1);
}

HostString StrCopy(HostString s) {
    if (s == nullptr) return nullptr;
    int32_t length = StringLength(s);
    HostString copy = VESKBuildString(nullptr, length);
    // Copying by length carries zero bytes across too. If the new string could not be made, nil is
    // returned.
    if (copy != nullptr && length > 0) std::memmove(StringText(copy), StringText(s), static_cast<size_t>(length));
    return copy;
}

// Tests the length, so a string that exists but is empty also counts as nil.
HostBoolean StrIsNil(HostString s) { return StringLength(s) == 0; }

HostBoolean StrExists(HostString s) { return StringLength(s) != 0; }

int32_t GetLongAtPtr(int32_t address) {
    int32_t value = 0;
    // memcpy works at unaligned addresses, which a dereferenced int32_t pointer need not. The
    // caller must ensure four readable bytes there.
    std::memcpy(&value, Address(address), sizeof value);
    return value;
}

float GetFloatAtPtr(int32_t address) {
    float value = 0;
    // The bits are taken as they stand, with no numeric conversion: 0x3F800000 reads as 1.0.
    std::memcpy(&value, Address(address), sizeof value);
    return value;
}

double GetDoubleAtPtr(int32_t address) {
    double value = 0;
    std::memcpy(&value, Address(address), sizeof value);
    return value;
}

// Read as unsigned, so 0xFF gives 255 and not -1.
int32_t GetByteAtPtr(int32_t address) { return *static_cast<const uint8_t*>(Address(address)); }

// The value comes first and the address second, as in the other setters.
void SetLongAtPtr(int32_t value, int32_t address) { std::memcpy(Address(address), &value, sizeof value); }

void SetFloatAtPtr(float value, int32_t address) { std::memcpy(Address(address), &value, sizeof value); }

void SetDoubleAtPtr(double value, int32_t address) { std::memcpy(Address(address), &value, sizeof value); }

// Keeps the low eight bits only: 256 stores 0 and -1 stores 255.
void SetByteAtPtr(int32_t value, int32_t address) {
    *static_cast<uint8_t*>(Address(address)) = static_cast<uint8_t>(value);
}

HostBoolean VelmarIsDebug() { return false; }
