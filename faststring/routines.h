// The FastString routines that the host calls, each with the instance first
// and then the arguments of its declaration. The class record and its method
// and property tables (faststring.cpp) name them.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace faststring {

// Editing (editing.cpp).
void AppendString(HostObject instance, HostString s);
void AppendSectString(HostObject instance, HostString s, int32_t startPos, int32_t length);
void AppendFastString(HostObject instance, HostObject fs);
void AppendSectFastString(HostObject instance, HostObject fs, int32_t startPos, int32_t length);
void AppendByte(HostObject instance, int32_t byte);
void AppendHexNum4(HostObject instance, int32_t num);
void AppendHexByte(HostObject instance, int32_t byte);
void AppendShort(HostObject instance, int32_t value);
void AppendInteger(HostObject instance, int32_t value);
void AppendSingle(HostObject instance, float value);
void AppendDouble(HostObject instance, double value);
void AppendMemoryBlock(HostObject instance, HostMemoryBlock mb);
void AppendSectMemoryBlock(HostObject instance, HostMemoryBlock mb, int32_t startPos, int32_t length);
void Delete(HostObject instance, int32_t startPos, int32_t length);
void InsertString(HostObject instance, HostString s, int32_t destPos);
// The destination comes before the source section, while AppendSectString has the section straight
// after the string. All three are int32_t, so the compiler accepts them in the wrong order.
void InsertSectString(HostObject instance, HostString s, int32_t destPos, int32_t srcStart, int32_t srcLength);
void ReplaceString(HostObject instance, HostString s, int32_t destPos);
void ReplaceSectString(HostObject instance, HostString s, int32_t destPos, int32_t srcStart, int32_t srcLength);

// Reading, searching and the source (reading.cpp).
HostString GetString(HostObject instance);
// startPos counts from 1; GetString is the same request for the section from 1 to the end.
HostString GetSectString(HostObject instance, int32_t startPos, int32_t length);
HostObject GetFastString(HostObject instance, int32_t startPos, int32_t length);
// The typed readers from here to GetDouble take a 1-based offset and need the whole value inside
// the content; otherwise they return zero and report no error.
int32_t GetByte(HostObject instance, int32_t offset);
int32_t GetInteger(HostObject instance, int32_t offset);
// Sign-extended, so the result lies between -32768 and 32767.
int32_t GetShort(HostObject instance, int32_t offset);
HostColor GetColor(HostObject instance, int32_t offset);
float GetSingle(HostObject instance, int32_t offset);
double GetDouble(HostObject instance, int32_t offset);
// startPos is zero-based and refers to the source block, not to the content. A section that is not
// wholly inside the block leaves the content as it was.
void AppendSectSource(HostObject instance, int32_t startPos, int32_t length);
void UseStringAsSource(HostObject instance, HostString s);
int32_t OutCharSet(HostObject instance, int32_t start, int32_t finish, HostString charSet);
int32_t OutRevCharSet(HostObject instance, int32_t start, int32_t finish, HostString charSet);
int32_t InCharSet(HostObject instance, int32_t start, int32_t finish, HostString charSet);
int32_t InRevCharSet(HostObject instance, int32_t start, int32_t finish, HostString charSet);
int32_t InStrB(HostObject instance, int32_t start, int32_t finish, HostString search);
int32_t InRevStrB(HostObject instance, int32_t start, int32_t finish, HostString search);
int32_t InByte(HostObject instance, int32_t start, int32_t finish, int32_t byte);
int32_t InRevByte(HostObject instance, int32_t start, int32_t finish, int32_t byte);
// Returns 1 or 0; a length or startPos below 1 gives 0 whatever the pattern.
HostBoolean MidEqualsB(HostObject instance, int32_t startPos, int32_t length, HostString pattern);
// The caller must release the block it receives; null when there is no source.
HostMemoryBlock GetSource(HostObject instance);
// The definition ignores the second argument and acts on mb alone, but the parameter still holds
// its place in the call.
void SetSource(HostObject instance, uint32_t unused, HostMemoryBlock mb);

}  // namespace faststring
