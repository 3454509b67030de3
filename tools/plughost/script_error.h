// What stops a statement: the message says what went wrong and what was
// expected; the session adds where.
#pragma once

#include <string>

namespace plughost {

struct ScriptError {
    std::string message;
};

[[noreturn]] inline void Fail(const std::string& message) { throw ScriptError{message}; }

}  // namespace plughost
