// plughost's own functions beside the plug-ins' global methods.
#pragma once

#include <string>

namespace plughost {

enum class BuiltIn { ChrB, LenB, AscB, MidB, LeftB, RightB, Str, Val, Hex, Microseconds, Ubound, ReadAll };

// The built-in of that lower-case name; -1 when there is none.
int FindBuiltIn(const std::string& word);

}  // namespace plughost
