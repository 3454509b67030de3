// The charset library's entry point, its global method table and the
// registration of everything it offers.
#include "faststring/internals.h"
#include "host/binding.h"
#include "host/services.h"
#include "memoryblock/memoryblock_extension.h"
#include "search/charset_cache.h"
#include "strfuncs/string_functions.h"

namespace {

// Registered in this order; every setter is nil.
const MethodDefinition globalMethods[] = {
    {HostFunction(CharSetCaching), nullptr, "CharSetCaching() as boolean"},
    {HostFunction(CharSetCachingSet), nullptr, "CharSetCachingSet(b as boolean)"},
    {HostFunction(CharSetClearCache), nullptr, "CharSetClearCache()"},
    {HostFunction(OutCharSet), nullptr,
     "OutCharSet(Container as String, Start as Integer, Finish as Integer, CharSet as String) as Integer"},
    {HostFunction(OutRevCharSet), nullptr,
     "OutRevCharSet(Container as String, Start as Integer, Finish as Integer, CharSet as String) as Integer"},
    {HostFunction(InCharSet), nullptr,
     "InCharSet(Container as String, Start as Integer, Finish as Integer, CharSet as String) as Integer"},
    {HostFunction(InRevCharSet), nullptr,
     "InRevCharSet(Container as String, Start as Integer, Finish as Integer, CharSet as String) as Integer"},
    {HostFunction(FastInStrB), nullptr,
     "FastInStrB(Start as Integer, Finish as integer, Container as String, Find as string) as Integer"},
    {HostFunction(FastInRevStrB), nullptr,
     "FastInRevStrB(Start as Integer, Finish as integer, Container as String, Find as string) as Integer"},
    {HostFunction(InByte), nullptr,
     "InByte(Start as Integer, Finish as integer, Container as String, Byte as Integer) as Integer"},
    {HostFunction(InRevByte), nullptr,
     "InRevByte(Start as Integer, Finish as integer, Container as String, Byte as Integer) as Integer"},
    {HostFunction(EmptyString), nullptr, "EmptyString(Length as Integer, CharVal as integer) as String"},
    {HostFunction(MidAscB), nullptr, "MidAscB(Container as String, Offset as Integer) as Integer"},
    {HostFunction(ByteOfString), nullptr, "ByteOfString(Container as String, Offset as Integer) as Integer"},
    {HostFunction(StringToPointer), nullptr, "StringToPointer(TheString as String) as Integer"},
    {HostFunction(UseStringAsMemoryBlock), nullptr, "UseStringAsMemoryBlock(TheString as String) as MemoryBlock"},
    {HostFunction(StringToInteger), nullptr, "StringToInteger(TheString as String) as Integer"},
    {HostFunction(IntegerToString), nullptr, "IntegerToString(TheInt as Integer) as String"},
    {HostFunction(ColorToInteger), nullptr, "ColorToInteger(c as Color) as Integer"},
    {HostFunction(IntegerToColor), nullptr, "IntegerToColor(c as Integer) as Color"},
    {HostFunction(StringObjectsEqual), nullptr, "StringObjectsEqual(s1 as string, s2 as string) as boolean"},
    {HostFunction(FastReplaceAllB), nullptr,
     "FastReplaceAllB(Container as string, sFrom as string, sTo as string) as string"},
    {HostFunction(MidEqualsB), nullptr,
     "MidEqualsB(Container as string, StartPos as integer, Length as integer, pattern as string) as boolean"},
    {HostFunction(StrEqualsB), nullptr, "StrEqualsB(Container as string, pattern as string) as boolean"},
    {HostFunction(StrCopy), nullptr, "StrCopy(s as string) as string"},
    {HostFunction(StrIsNil), nullptr, "StrIsNil(s as string) as boolean"},
    {HostFunction(StrExists), nullptr, "StrExists(s as string) as boolean"},
    {HostFunction(GetLongAtPtr), nullptr, "GetLongAtPtr(Addr as integer) as integer"},
    {HostFunction(GetFloatAtPtr), nullptr, "GetFloatAtPtr(Addr as integer) as single"},
    {HostFunction(GetDoubleAtPtr), nullptr, "GetDoubleAtPtr(Addr as integer) as double"},
    {HostFunction(GetByteAtPtr), nullptr, "GetByteAtPtr(Addr as integer) as integer"},
    {HostFunction(SetLongAtPtr), nullptr, "SetLongAtPtr(Val as integer, Addr as integer)"},
    {HostFunction(SetFloatAtPtr), nullptr, "SetFloatAtPtr(Val as single, Addr as integer)"},
    {HostFunction(SetDoubleAtPtr), nullptr, "SetDoubleAtPtr(Val as double, Addr as integer)"},
    {HostFunction(SetByteAtPtr), nullptr, "SetByteAtPtr(Val as integer, Addr as integer)"},
    {HostFunction(VelmarIsDebug), nullptr, "VelmarIsDebug() as boolean"},
};

// Announces everything to the host, then sets the cache's starting state. The registration calls
// return nothing, so each step runs whatever became of the one before. The records are handed over
// by address and have static storage, so those addresses stay valid after this function returns.
void PluginEntry() {
    // The loop variable must stay a reference: &method is then the address of the table row
    // itself, whereas a by-value copy would give the host the address of a local that dies with
    // each pass.
    for (const MethodDefinition& method : globalMethods) PluginRegisterMethod(&method);
    PluginRegisterClassExtension(&memoryBlockExtension);
    // This record is passed without const because the host writes the instance data offset into it
    // here. The FastString routines find their 32 bytes of fields through that offset, and
    // PluginNewInstance("FastString") asks for the class by this name, so no instance can be used
    // before this call.
    PluginRegisterClass(&fastStringClass);
    // A direct C++ call to the routine that the table also offers to the host's code, so it does
    // not depend on the registration above. The 0 is false for its boolean parameter: caching
    // starts switched off until a caller turns it on.
    CharSetCachingSet(0);
    // Runs after the switch, so the clearing takes place with caching already set to off.
    CharSetClearCache();
}

}  // namespace

// Receives the resolver through which the host's services are looked up.
PLUGIN_EXPORT void VESKPluginMain(HostResolver resolver) {
    // Has to come before PluginEntry: the registration calls go through lazy bindings that do
    // nothing while unresolved, so in the opposite order the methods and classes would silently
    // stay unregistered.
    StartPlugin(resolver);
    PluginEntry();
}
