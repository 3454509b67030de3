// A small plug-in that hostsim's own tests load: routines that pass every
// value form through, and routines that misbehave on purpose (double
// release, leak, write past the end) so that the tests can show hostsim
// catches them.
#include <cstdint>
#include <cstring>

#include "host/binding.h"
#include "host/services.h"

namespace {

int32_t AddIntegers(int32_t a, int32_t b) { return a + b; }
HostColor SwapColor(HostColor c) { return (c << 16) | (c >> 16); }
HostBoolean PassBoolean(HostBoolean b) { return b; }
float HalfOf(float x) { return x / 2; }
double TwiceOf(double x) { return x * 2; }
void Increment(int32_t* n) { *n += 1; }
// Each argument scaled by its own power of ten, so that an argument read
// from the wrong stack slot shows in the result.
double Mix(int32_t a, double d, HostBoolean b, float s, HostColor c) {
    return a + d * 10 + b * 100 + s * 1000 + c * 10000.0;
}

// How far past a 16-byte boundary the stack was at the call: the caller's
// stack pointer is 8 bytes above this routine's frame (return address and
// saved frame pointer).
int32_t StackOffset() {
    return static_cast<int32_t>((reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) + 8) % 16);
}

HostString Concat(HostString a, HostString b) {
    int32_t aLength = StringLength(a);
    int32_t bLength = StringLength(b);
    HostString joined = VESKBuildString(nullptr, aLength + bLength);
    if (joined == nullptr) return nullptr;
    if (aLength > 0) std::memcpy(StringText(joined), StringText(a), static_cast<size_t>(aLength));
    if (bLength > 0) std::memcpy(StringText(joined) + aLength, StringText(b), static_cast<size_t>(bLength));
    return joined;
}

HostString UnfilledString(int32_t length) { return VESKBuildString(nullptr, length); }
HostMemoryBlock NewBlock(int32_t size) { return newMemoryBlock(size); }
int32_t SizeOfBlock(HostMemoryBlock block) { return MemoryBlockSize(block); }

HostMemoryBlock ViewOf(HostString s) {
    HostMemoryBlock view = PtrToMemoryBlock(StringText(s));
    if (view != nullptr) SetMemoryBlockSize(view, StringLength(s));
    return view;
}

void ReleaseTwice(HostString s) {
    VESKLockString(s);
    VESKUnlockString(s);
    VESKUnlockString(s);
}

void LeakBlock(int32_t size) { newMemoryBlock(size); }

void WriteBytes(HostMemoryBlock block, int32_t count) {
    std::memset(MemoryBlockData(block), 'x', static_cast<size_t>(count));
}

void UnlockAsObject(HostString s) { VESKUnlockObject(s); }

// A class whose instance data is one word, with a property and a method
// that has a setter.
struct ProbeData {
    int32_t value;
    int32_t constructed;
};

ClassDefinition probeClass;

ProbeData* DataOf(HostObject instance) { return static_cast<ProbeData*>(InstanceData(instance, probeClass)); }

int32_t destructorRuns = 0;

void ProbeConstructor(HostObject instance) {
    DataOf(instance)->value = 0;
    DataOf(instance)->constructed = 1;
}
void ProbeDestructor(HostObject instance) { destructorRuns += DataOf(instance)->constructed; }
void ProbeInitialise(HostObject instance, int32_t value) { DataOf(instance)->value = value; }
int32_t ProbeGetValue(HostObject instance) { return DataOf(instance)->value; }
void ProbeSetValue(HostObject instance, int32_t, int32_t value) { DataOf(instance)->value = value; }
int32_t ProbeScaled(HostObject instance, int32_t factor) { return DataOf(instance)->value * factor; }
void ProbeSetScaled(HostObject instance, int32_t factor, int32_t value) { DataOf(instance)->value = value / factor; }
int32_t DestructorRuns() { return destructorRuns; }
HostObject NewProbe() { return PluginNewInstance("Probe"); }

// Overloads of one name told apart by the form of their argument: an
// Integer as it is, a Double times ten, a String's length plus 1000, a
// Probe's value plus 100.
int32_t KindOfInteger(int32_t n) { return n; }
int32_t KindOfDouble(double x) { return static_cast<int32_t>(x * 10); }
int32_t KindOfString(HostString s) { return 1000 + StringLength(s); }
int32_t KindOfProbe(HostObject probe) { return probe == nullptr ? -1 : DataOf(probe)->value + 100; }

int32_t FirstByte(HostMemoryBlock block) { return MemoryBlockSize(block) > 0 ? MemoryBlockData(block)[0] : -1; }

const MethodDefinition globalMethods[] = {
    {HostFunction(AddIntegers), nullptr, "AddIntegers(a as Integer, b as integer) as Integer"},
    {HostFunction(SwapColor), nullptr, "SwapColor(c as Color) as Color"},
    {HostFunction(PassBoolean), nullptr, "PassBoolean(b as boolean) as boolean"},
    {HostFunction(HalfOf), nullptr, "HalfOf(x as Single) as Single"},
    {HostFunction(TwiceOf), nullptr, "TwiceOf(x as Double) as Double"},
    {HostFunction(Increment), nullptr, "Increment(byref n as Integer)"},
    {HostFunction(Concat), nullptr, "Concat(a as String, b as String) as String"},
    {HostFunction(UnfilledString), nullptr, "UnfilledString(length as Integer) as String"},
    {HostFunction(NewBlock), nullptr, "NewBlock(size as Integer) as MemoryBlock"},
    {HostFunction(SizeOfBlock), nullptr, "SizeOf(block as MemoryBlock) as Integer"},
    {HostFunction(SizeOfBlock), nullptr, "SizeOf(block as MemoryBlock, unused as Integer) as Integer"},
    {HostFunction(ViewOf), nullptr, "ViewOf(s as String) as MemoryBlock"},
    {HostFunction(ReleaseTwice), nullptr, "ReleaseTwice(s as String)"},
    {HostFunction(LeakBlock), nullptr, "LeakBlock(size as Integer)"},
    {HostFunction(WriteBytes), nullptr, "WriteBytes(block as MemoryBlock, count as Integer)"},
    {HostFunction(UnlockAsObject), nullptr, "UnlockAsObject(s as String)"},
    {HostFunction(DestructorRuns), nullptr, "DestructorRuns() as Integer"},
    {HostFunction(NewProbe), nullptr, "NewProbe() as Probe"},
    {HostFunction(Mix), nullptr, "Mix(a as Integer, d as Double, b as Boolean, s as Single, c as Color) as Double"},
    {HostFunction(StackOffset), nullptr, "StackOffset() as Integer"},
    {HostFunction(KindOfString), nullptr, "Kind(s as String) as Integer"},
    {HostFunction(KindOfProbe), nullptr, "Kind(p as Probe) as Integer"},
    {HostFunction(KindOfDouble), nullptr, "Kind(x as Double) as Integer"},
    {HostFunction(KindOfInteger), nullptr, "Kind(n as Integer) as Integer"},
};

const MethodDefinition probeMethods[] = {
    {HostFunction(ProbeInitialise), nullptr, "Probe(value as Integer)"},
    {HostFunction(ProbeScaled), HostFunction(ProbeSetScaled), "Scaled(factor as Integer) as Integer"},
};

const PropertyDefinition probeProperties[] = {
    {0, "Value", "Integer", 0, HostFunction(ProbeGetValue), HostFunction(ProbeSetValue), {}},
};

const MethodDefinition extensionMethods[] = {
    {HostFunction(FirstByte), nullptr, "FirstByte() as Integer"},
};

const ClassDefinition memoryBlockExtension = {
    kInterfaceVersion,
    "MemoryBlock",
    0,
    0,
    0,
    nullptr,
    nullptr,
    nullptr,
    0,
    extensionMethods,
    sizeof extensionMethods / sizeof extensionMethods[0],
    {},
};

}  // namespace

PLUGIN_EXPORT void VESKPluginMain(HostResolver resolver) {
    StartPlugin(resolver);
    probeClass = {kInterfaceVersion,
                  "Probe",
                  0,
                  sizeof(ProbeData),
                  0,
                  HostFunction(ProbeConstructor),
                  HostFunction(ProbeDestructor),
                  probeProperties,
                  sizeof probeProperties / sizeof probeProperties[0],
                  probeMethods,
                  sizeof probeMethods / sizeof probeMethods[0],
                  {}};
    for (const MethodDefinition& method : globalMethods) PluginRegisterMethod(&method);
    PluginRegisterClassExtension(&memoryBlockExtension);
    PluginRegisterClass(&probeClass);
}
