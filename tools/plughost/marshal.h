// Calls of registered routines for the script language: script values and
// variables converted to the forms their declarations name, through the
// stand-in host's one caller and its fit rules (hostsim/call.h).
#pragma once

#include <string>
#include <vector>

#include "hostsim/call.h"
#include "hostsim/declaration.h"
#include "tools/plughost/value.h"

namespace plughost {

// Whether argument fits parameter (hostsim::Fits); a byref parameter takes a
// variable that holds a value of exactly its type. False with what the
// parameter expects in expected.
bool ArgumentFits(const Operand& argument, const hostsim::Parameter& parameter, std::string* expected);

using hostsim::Converted;
using hostsim::ZeroOfType;

// Calls routine with the instance first (when withInstance) and then the
// arguments converted to parameters, which they must fit. Byref arguments get
// the address of a copy of their variable's value, written back afterwards.
// The result is read as resultKind (a reference result carries the routine's
// one reference). False when the arguments do not fit the caller's frame
// (FrameFull says so).
bool CallRoutine(void* routine, bool withInstance, void* instance, const std::vector<hostsim::Parameter>& parameters,
                 const Operand* arguments, hostsim::ValueKind resultKind, const std::string& resultType, Value* result);
std::string FrameFull();

}  // namespace plughost
