// Calls registered routines with libffi, converting script values to the
// forms their declarations name and the result back.
#pragma once

#include <string>
#include <vector>

#include "hostsim/declaration.h"
#include "tools/plughost/value.h"

namespace plughost {

// One argument of a call: its value, and the variable it was read from when
// it was written as a plain variable name (a byref parameter needs one).
struct Argument {
    Value value;
    Value* variable = nullptr;
};

// Whether argument fits parameter: an Integer fits Integer, Color, Single and
// Double; a Color fits Integer and Color; Single and Double fit Single and
// Double; Nil fits any reference; an object fits its own class. False with
// what the parameter expects in expected.
bool ArgumentFits(const Argument& argument, const hostsim::Parameter& parameter, std::string* expected);

// The zero value of a declared type: 0, False, 0.0, or a nil reference.
Value ZeroOfType(hostsim::ValueKind kind, const std::string& typeName);

// A value that fits parameter, in the parameter's own form: an Integer
// given for a Double becomes a Double, Nil given for a String a nil String.
Value Converted(const Value& value, const hostsim::Parameter& parameter);

// Calls routine with the instance first (when withInstance) and then the
// arguments converted to parameters, which they must fit. Byref arguments get
// the address of a copy of their variable's value, written back afterwards.
// The result is read as resultKind (a reference result carries the routine's
// one reference). False with a message when libffi cannot prepare the call.
bool CallRoutine(void* routine, bool withInstance, void* instance, const std::vector<hostsim::Parameter>& parameters,
                 const std::vector<Argument>& arguments, hostsim::ValueKind resultKind,
                 const std::string& resultType, Value* result, std::string* error);

}  // namespace plughost
