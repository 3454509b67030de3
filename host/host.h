// The plug-in side of the host boundary: host references, value forms,
// registration records and the accessors that read host objects.
//
// The plug-ins know the host only through this header, host/services.h (the
// services they call) and host/binding.h (how those are bound). Host objects
// are read as raw 32-bit words at fixed byte offsets; nothing here calls the
// host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(sizeof(void*) == 4, "the plug-ins are built for 32-bit x86 only");

// The one exported symbol of a plug-in.
#if defined(_WIN32)
#define PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Host references. Distinct incomplete types keep a string from being
// passed where a MemoryBlock or an instance is meant. Any of them may be nil.
typedef struct HostStringObject* HostString;
typedef struct HostMemoryBlockObject* HostMemoryBlock;
typedef struct HostInstanceObject* HostObject;

// Host value forms: Boolean is one byte (0 false, 1 true), Color a 32-bit
// value; Integer is int32_t, Single float, Double double.
typedef uint8_t HostBoolean;
typedef uint32_t HostColor;

// Maps a NUL-terminated entry name to the address of a host service, or nil.
typedef void* (*HostResolver)(const char* entryName);

// The interface version that both plug-ins declare and that every class
// record carries.
constexpr int32_t kInterfaceVersion = 5;

// The generic routine type of the records; every routine is stored as one
// and called by the host with the arguments its declaration names.
typedef void (*HostFunction)(void);

// One global method, class method or extension method: three words.
struct MethodDefinition {
    HostFunction function;    // called when a host program calls the method
    HostFunction setter;      // nil, or called on assignment to a call of the method
    const char* declaration;  // the method's declaration in the host language
};

// One property: ten words, the unnamed ones always zero.
struct PropertyDefinition {
    uint32_t reserved0;
    const char* name;  // such as "Length"
    const char* type;  // "Integer", "String" or "MemoryBlock"
    uint32_t reserved3;
    HostFunction getter;  // called with the instance, returns the value
    HostFunction setter;  // nil when read-only; else (instance, unused, value)
    uint32_t reserved6[4];
};

// One class, or one extension of an existing host class: eighteen words.
struct ClassDefinition {
    int32_t version;   // kInterfaceVersion
    const char* name;  // the class, or the host class extended
    uint32_t reserved2;
    int32_t dataSize;          // bytes the host reserves in each instance
    int32_t dataOffset;        // written by the host at registration
    HostFunction constructor;  // (instance), or nil
    HostFunction destructor;   // (instance), or nil
    const PropertyDefinition* properties;
    int32_t propertyCount;
    const MethodDefinition* methods;
    int32_t methodCount;
    uint32_t reserved11[7];
};

static_assert(sizeof(MethodDefinition) == 3 * 4, "MethodDefinition is three words");
static_assert(offsetof(MethodDefinition, declaration) == 8, "MethodDefinition layout");
static_assert(sizeof(PropertyDefinition) == 10 * 4, "PropertyDefinition is ten words");
static_assert(offsetof(PropertyDefinition, name) == 4, "PropertyDefinition layout");
static_assert(offsetof(PropertyDefinition, getter) == 16, "PropertyDefinition layout");
static_assert(offsetof(PropertyDefinition, setter) == 20, "PropertyDefinition layout");
static_assert(sizeof(ClassDefinition) == 18 * 4, "ClassDefinition is eighteen words");
static_assert(offsetof(ClassDefinition, dataSize) == 12, "ClassDefinition layout");
static_assert(offsetof(ClassDefinition, dataOffset) == 16, "ClassDefinition layout");
static_assert(offsetof(ClassDefinition, constructor) == 20, "ClassDefinition layout");
static_assert(offsetof(ClassDefinition, properties) == 28, "ClassDefinition layout");
static_assert(offsetof(ClassDefinition, methods) == 36, "ClassDefinition layout");
static_assert(offsetof(ClassDefinition, methodCount) == 40, "ClassDefinition layout");

// Byte offsets of the words the plug-ins read in host objects.
enum : uint32_t {
    kStringStorageOffset = 4,     // storage pointer; the text starts at storage + 1
    kStringLengthOffset = 12,     // length in bytes
    kMemoryBlockSizeOffset = 24,  // size in bytes
    kMemoryBlockDataOffset = 28,  // data pointer
};

inline uint32_t ReadHostWord(const void* object, uint32_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, static_cast<const uint8_t*>(object) + offset, sizeof word);
    return word;
}

inline void WriteHostWord(void* object, uint32_t offset, uint32_t word) {
    std::memcpy(static_cast<uint8_t*>(object) + offset, &word, sizeof word);
}

// The two pointer words as they are, nil for a nil object: a string's
// storage pointer and a MemoryBlock's data pointer. The accessors below read
// them through these two.
inline uint8_t* StringStorage(HostString s) {
    return s != nullptr ? reinterpret_cast<uint8_t*>(ReadHostWord(s, kStringStorageOffset)) : nullptr;
}

inline uint8_t* MemoryBlockAddress(HostMemoryBlock block) {
    return block != nullptr ? reinterpret_cast<uint8_t*>(ReadHostWord(block, kMemoryBlockDataOffset)) : nullptr;
}

// A host string's length in bytes; nil, a negative length word or a missing
// storage pointer read as 0.
inline int32_t StringLength(HostString s) {
    if (StringStorage(s) == nullptr) return 0;
    int32_t length = static_cast<int32_t>(ReadHostWord(s, kStringLengthOffset));
    return length > 0 ? length : 0;
}

// Where a string's text begins (storage + 1), also for an empty string; nil
// for a nil string or one without storage.
inline uint8_t* StringTextAddress(HostString s) {
    uint8_t* storage = StringStorage(s);
    return storage != nullptr ? storage + 1 : nullptr;
}

// A host string's text; nil for a string that reads as empty.
inline uint8_t* StringText(HostString s) {
    if (StringLength(s) == 0) return nullptr;
    return StringStorage(s) + 1;
}

// A MemoryBlock's size in bytes; nil, a block without a data pointer or a
// negative size word read as 0.
inline int32_t MemoryBlockSize(HostMemoryBlock block) {
    if (MemoryBlockAddress(block) == nullptr) return 0;
    int32_t size = static_cast<int32_t>(ReadHostWord(block, kMemoryBlockSizeOffset));
    return size > 0 ? size : 0;
}

// A MemoryBlock's data; nil for a block that reads as empty.
inline uint8_t* MemoryBlockData(HostMemoryBlock block) {
    if (MemoryBlockSize(block) == 0) return nullptr;
    return MemoryBlockAddress(block);
}

// Writes a MemoryBlock's size word, as a view made by "PtrToMemoryBlock" needs.
inline void SetMemoryBlockSize(HostMemoryBlock block, int32_t size) {
    WriteHostWord(block, kMemoryBlockSizeOffset, static_cast<uint32_t>(size));
}

// The plug-in data of an instance of a registered class, at the offset the
// host wrote into the class record; read afresh on every call.
inline void* InstanceData(HostObject instance, const ClassDefinition& classDefinition) {
    return reinterpret_cast<uint8_t*>(instance) + classDefinition.dataOffset;
}
