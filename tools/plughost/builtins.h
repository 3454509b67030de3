// plughost's own functions beside the plug-ins' global methods.
#pragma once

#include <string>

namespace plughost {

enum class BuiltIn { ChrB, LenB, AscB, MidB, LeftB, RightB, Str, Val, Hex, Microseconds, Ubound, ReadAll };

// The built-in of that lower-case name, by index; -1 when there is none.
int FindBuiltIn(const std::string& word);
BuiltIn BuiltInOf(int index);
// How it is called, for messages: "ChrB(value) with one Integer from 0 to 255".
std::string BuiltInUsage(int index);

}  // namespace plughost
