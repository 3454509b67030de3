// Declarations in the host language: "Name(a as T, byref b as T) as R",
// "Name() as R", "Name(x as T)" and the parameterless "Name as R".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hostsim/value.h"

namespace hostsim {

struct Parameter {
    std::string name;
    std::string type;  // as written
    ValueKind kind = ValueKind::None;
    bool byReference = false;
};

struct Declaration {
    std::string name;
    std::vector<Parameter> parameters;
    std::string resultType;  // empty for a procedure
    ValueKind resultKind = ValueKind::None;
};

// The kind of a type name, compared without regard to case; any name that is
// not a built-in type is a class reference.
ValueKind KindOfType(const std::string& typeName);

// Parses text into declaration; false with a message in error when the text
// is not a declaration.
bool ParseDeclaration(const std::string& text, Declaration* declaration, std::string* error);

// A byte in lower case: only A to Z change.
inline char LowercaseByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower-case copy, for the host language's case-insensitive names.
std::string Lowercase(std::string_view text);

// The text with runs of blanks made single and blanks around punctuation
// removed, lower-cased: two declarations are the same when these agree.
std::string NormalDeclaration(const std::string& text);

}  // namespace hostsim
