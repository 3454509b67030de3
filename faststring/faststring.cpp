// The FastString class: construction and destruction, the six properties,
// Compact, EnsureMinSize and CopyOfResult, and the class record with its
// method and property tables as the host registers them.
#include "faststring/internals.h"
#include "faststring/routines.h"
#include "host/services.h"

namespace faststring {

namespace {

constexpr int32_t kInitialSize = 256;
constexpr int32_t kInitialIncrement = 1024;

// Sets every field without looking at what was there, then takes a first
// result block; without one the instance stays at size 0 and its first
// append grows it.
void Initialise(FastStringData* data) {
    data->length = 0;
    data->size = 0;
    data->increment = kInitialIncrement;
    data->resultBlock = nullptr;
    data->resultData = nullptr;
    data->sourceBlock = nullptr;
    data->sourceData = nullptr;
    data->sourceString = nullptr;
    HostMemoryBlock block = newMemoryBlock(kInitialSize);
    if (block != nullptr) AdoptResultBlock(data, block);
}

// Gives back what the instance holds: the result block, then the source
// block, then the string bound as source (after every view of its bytes).
void ReleaseHeld(FastStringData* data) {
    data->resultData = nullptr;
    data->sourceData = nullptr;
    if (data->resultBlock != nullptr) {
        VESKUnlockObject(data->resultBlock);
        data->resultBlock = nullptr;
    }
    if (data->sourceBlock != nullptr) {
        VESKUnlockObject(data->sourceBlock);
        data->sourceBlock = nullptr;
    }
    if (data->sourceString != nullptr) {
        VESKUnlockString(data->sourceString);
        data->sourceString = nullptr;
    }
}

// The class constructor: the host runs it on every new instance.
void Construct(HostObject instance) { Initialise(FastStringDataOf(instance)); }

// The class destructor; length, size and increment are left as they are.
void Destruct(HostObject instance) { ReleaseHeld(FastStringDataOf(instance)); }

// "FastString()": runs on an instance that the class constructor has already
// initialised, so what that run took is given back before starting again.
void Reinitialise(HostObject instance) {
    FastStringData* data = FastStringDataOf(instance);
    ReleaseHeld(data);
    Initialise(data);
}

void ReinitialiseWith(HostObject instance, HostString s) {
    Reinitialise(instance);
    AppendBytes(FastStringDataOf(instance), StringText(s), StringLength(s));
}

int32_t GetLength(HostObject instance) { return FastStringDataOf(instance)->length; }

void SetLength(HostObject instance, uint32_t, int32_t value) {
    FastStringData* data = FastStringDataOf(instance);
    const int32_t n = value < 0 ? 0 : value;
    // Within the capacity the bytes there become content as they are; beyond
    // it the capacity becomes exactly n.
    if (n <= data->size || ResizeResult(data, n)) data->length = n;
}

int32_t GetSize(HostObject instance) { return FastStringDataOf(instance)->size; }

void SetSize(HostObject instance, uint32_t, int32_t value) {
    FastStringData* data = FastStringDataOf(instance);
    const int32_t n = value < 1 ? 1 : value;
    if (n != data->size) ResizeResult(data, n);
}

int32_t GetIncrement(HostObject instance) { return FastStringDataOf(instance)->increment; }

void SetIncrement(HostObject instance, uint32_t, int32_t value) {
    FastStringDataOf(instance)->increment = value > 1 ? value : 1;
}

int32_t GetFreeSize(HostObject instance) {
    const FastStringData* data = FastStringDataOf(instance);
    return data->size - data->length;
}

void SetFreeSize(HostObject instance, uint32_t, int32_t value) {
    FastStringData* data = FastStringDataOf(instance);
    if (data->size - data->length < value) GrowBy(data, value);
}

// The live result block, not a copy, with a reference for the caller.
HostMemoryBlock GetResult(HostObject instance) {
    const FastStringData* data = FastStringDataOf(instance);
    if (data->resultBlock != nullptr) VESKLockObject(data->resultBlock);
    return data->resultBlock;
}

void SetResult(HostObject instance, uint32_t, HostMemoryBlock mb) {
    if (mb == nullptr) return;
    // The new reference before the old one goes, so that setting the block
    // already held changes nothing.
    VESKLockObject(mb);
    AdoptResultBlock(FastStringDataOf(instance), mb);
}

void Compact(HostObject instance) { CompactResult(FastStringDataOf(instance)); }

void EnsureMinSize(HostObject instance, int32_t minSize) {
    FastStringData* data = FastStringDataOf(instance);
    // size is never negative, so size < minSize already means minSize > 0. GCOVR_EXCL_BR_START
    if (data->size < minSize && minSize > 0) ResizeResult(data, minSize);
    // GCOVR_EXCL_BR_STOP
}

HostMemoryBlock CopyOfResult(HostObject instance) {
    const FastStringData* data = FastStringDataOf(instance);
    if (data->length <= 0) return nullptr;
    HostMemoryBlock copy = newMemoryBlock(data->length);
    if (copy == nullptr) return nullptr;
    uint8_t* copyData = MemoryBlockData(copy);
    // Content lies in a block with data, and a new block of length >= 1 bytes has data. GCOVR_EXCL_BR_START
    if (data->resultData != nullptr && copyData != nullptr) {
        // GCOVR_EXCL_BR_STOP
        std::memcpy(copyData, data->resultData, static_cast<size_t>(data->length));
    }
    return copy;
}

// Rows 20 and 21 share one routine: a colour travels as its 32-bit value.
const MethodDefinition methods[] = {
    {HostFunction(ReinitialiseWith), nullptr, "FastString(s as string)"},
    {HostFunction(Reinitialise), nullptr, "FastString()"},
    {HostFunction(GetString), nullptr, "GetString() as String"},
    {HostFunction(GetSectString), nullptr, "GetSectString(StartPos as integer, Length as Integer) as String"},
    {HostFunction(GetFastString), nullptr, "GetFastString(StartPos as integer, Length as Integer) as FastString"},
    {HostFunction(GetByte), nullptr, "GetByte(Offset as integer) as integer"},
    {HostFunction(GetInteger), nullptr, "GetInteger(Offset as integer) as integer"},
    {HostFunction(GetShort), nullptr, "GetShort(Offset as integer) as integer"},
    {HostFunction(GetColor), nullptr, "GetColor(Offset as integer) as color"},
    {HostFunction(GetSingle), nullptr, "GetSingle(Offset as integer) as single"},
    {HostFunction(GetDouble), nullptr, "GetDouble(Offset as integer) as double"},
    {HostFunction(AppendString), nullptr, "AppendString(s as String)"},
    {HostFunction(AppendSectString), nullptr, "AppendSectString(s as String, StartPos as integer, Length as integer)"},
    {HostFunction(AppendFastString), nullptr, "AppendFastString(fs as FastString)"},
    {HostFunction(AppendSectFastString), nullptr,
     "AppendSectFastString(fs as FastString, StartPos as integer, Length as integer)"},
    {HostFunction(AppendByte), nullptr, "AppendByte(byte as Integer)"},
    {HostFunction(AppendHexNum4), nullptr, "AppendHexNum4(Num as Integer)"},
    {HostFunction(AppendHexByte), nullptr, "AppendHexByte(byte as Integer)"},
    {HostFunction(AppendShort), nullptr, "AppendShort(i as Integer)"},
    {HostFunction(AppendInteger), nullptr, "AppendInteger(i as Integer)"},
    {HostFunction(AppendInteger), nullptr, "AppendColor(c as color)"},
    {HostFunction(AppendSingle), nullptr, "AppendSingle(s as single)"},
    {HostFunction(AppendDouble), nullptr, "AppendDouble(d as double)"},
    {HostFunction(AppendMemoryBlock), nullptr, "AppendMemoryBlock(mb as MemoryBlock)"},
    {HostFunction(AppendSectMemoryBlock), nullptr,
     "AppendSectMemoryBlock(mb as MemoryBlock, StartPos as integer, Length as integer)"},
    {HostFunction(AppendSectSource), nullptr, "AppendSectSource(StartPos as integer, Length as integer)"},
    {HostFunction(UseStringAsSource), nullptr, "UseStringAsSource(s as String)"},
    {HostFunction(CopyOfResult), nullptr, "CopyOfResult() as MemoryBlock"},
    {HostFunction(Compact), nullptr, "Compact()"},
    {HostFunction(EnsureMinSize), nullptr, "EnsureMinSize(MinSize as Integer)"},
    {HostFunction(Delete), nullptr, "Delete(StartPos as integer, Length as integer)"},
    {HostFunction(InsertString), nullptr, "InsertString(s as string, DestPos as integer)"},
    {HostFunction(InsertSectString), nullptr,
     "InsertSectString(s as string, DestPos as integer, srStart as integer, srLen as integer)"},
    {HostFunction(ReplaceString), nullptr, "ReplaceString(s as string, DestPos as integer)"},
    {HostFunction(ReplaceSectString), nullptr,
     "ReplaceSectString(s as string, DestPos as integer, srStart as integer, SrLen as integer)"},
    {HostFunction(OutCharSet), nullptr,
     "OutCharSet(Start as Integer, Finish as Integer, CharSet as string) as Integer"},
    {HostFunction(OutRevCharSet), nullptr,
     "OutRevCharSet(Start as Integer, Finish as Integer, CharSet as string) as Integer"},
    {HostFunction(InCharSet), nullptr, "InCharSet(Start as Integer, Finish as Integer, CharSet as String) as Integer"},
    {HostFunction(InRevCharSet), nullptr,
     "InRevCharSet(Start as Integer, Finish as Integer, CharSet as String) as Integer"},
    {HostFunction(InStrB), nullptr, "InStrB(Start as Integer, Finish as Integer, Search as String) as Integer"},
    {HostFunction(InRevStrB), nullptr, "InRevStrB(Start as Integer, Finish as Integer, Search as String) as Integer"},
    {HostFunction(InByte), nullptr, "InByte(Start as Integer, Finish as Integer, Byte as Integer) as Integer"},
    {HostFunction(InRevByte), nullptr, "InRevByte(Start as Integer, Finish as Integer, Byte as Integer) as Integer"},
    {HostFunction(MidEqualsB), nullptr,
     "MidEqualsB(StartPos as integer, Length as integer, pattern as string) as boolean"},
};

const PropertyDefinition properties[] = {
    {0, "Length", "Integer", 0, HostFunction(GetLength), HostFunction(SetLength), {}},
    {0, "Size", "Integer", 0, HostFunction(GetSize), HostFunction(SetSize), {}},
    {0, "Increment", "Integer", 0, HostFunction(GetIncrement), HostFunction(SetIncrement), {}},
    {0, "FreeSize", "Integer", 0, HostFunction(GetFreeSize), HostFunction(SetFreeSize), {}},
    {0, "Result", "MemoryBlock", 0, HostFunction(GetResult), HostFunction(SetResult), {}},
    {0, "Source", "MemoryBlock", 0, HostFunction(GetSource), HostFunction(SetSource), {}},
};

static_assert(sizeof methods / sizeof methods[0] == 44, "the FastString method table has 44 rows");
static_assert(sizeof properties / sizeof properties[0] == 6, "the FastString property table has 6 rows");

}  // namespace

}  // namespace faststring

// Writable: the host stores the instance data offset in it at registration.
ClassDefinition fastStringClass = {
    kInterfaceVersion,
    "FastString",
    0,
    sizeof(FastStringData),
    0,
    HostFunction(faststring::Construct),
    HostFunction(faststring::Destruct),
    faststring::properties,
    sizeof faststring::properties / sizeof faststring::properties[0],
    faststring::methods,
    sizeof faststring::methods / sizeof faststring::methods[0],
    {},
};
