// The global string, conversion and pointer functions and replace-all, as
// the host calls them. Positions in host strings count from 1 and a search
// reports 0 for nothing found; a nil string reads as empty.
#pragma once

#include <cstdint>

#include "host/host.h"

// Set searches: Container first, the 1-based range Start .. Finish after it.
int32_t OutCharSet(HostString container, int32_t start, int32_t finish, HostString charSet);
int32_t OutRevCharSet(HostString container, int32_t start, int32_t finish, HostString charSet);
int32_t InCharSet(HostString container, int32_t start, int32_t finish, HostString charSet);
int32_t InRevCharSet(HostString container, int32_t start, int32_t finish, HostString charSet);

// Sequence and byte searches: the range first, Container third.
int32_t FastInStrB(int32_t start, int32_t finish, HostString container, HostString find);
int32_t FastInRevStrB(int32_t start, int32_t finish, HostString container, HostString find);
int32_t InByte(int32_t start, int32_t finish, HostString container, int32_t byte);
int32_t InRevByte(int32_t start, int32_t finish, HostString container, int32_t byte);

// A new string of length bytes, each charVal when it lies in 0..255.
HostString EmptyString(int32_t length, int32_t charVal);

// The byte at 1-based (MidAscB) or 0-based (ByteOfString) offset; 0 outside the text.
int32_t MidAscB(HostString container, int32_t offset);
int32_t ByteOfString(HostString container, int32_t offset);

int32_t StringToPointer(HostString s);
HostMemoryBlock UseStringAsMemoryBlock(HostString s);
int32_t StringToInteger(HostString s);
HostString IntegerToString(int32_t value);
int32_t ColorToInteger(HostColor color);
HostColor IntegerToColor(int32_t value);
HostBoolean StringObjectsEqual(HostString s1, HostString s2);

// Every occurrence of from in container replaced by to, left to right,
// non-overlapping; the container itself when nothing changes.
HostString FastReplaceAllB(HostString container, HostString from, HostString to);

HostBoolean MidEqualsB(HostString container, int32_t startPos, int32_t length, HostString pattern);
HostBoolean StrEqualsB(HostString container, HostString pattern);
HostString StrCopy(HostString s);
HostBoolean StrIsNil(HostString s);
HostBoolean StrExists(HostString s);

// Raw memory at a machine address held in an Integer: native byte order, no alignment.
int32_t GetLongAtPtr(int32_t address);
float GetFloatAtPtr(int32_t address);
double GetDoubleAtPtr(int32_t address);
int32_t GetByteAtPtr(int32_t address);
void SetLongAtPtr(int32_t value, int32_t address);
void SetFloatAtPtr(float value, int32_t address);
void SetDoubleAtPtr(double value, int32_t address);
void SetByteAtPtr(int32_t value, int32_t address);

HostBoolean VelmarIsDebug();
