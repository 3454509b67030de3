// A value of the script language: the stand-in host's one value type, under
// the names the interpreter uses.
#pragma once

#include "hostsim/value.h"

namespace plughost {

using hostsim::BooleanValue;
using hostsim::IntegerValue;
using hostsim::ReferenceValue;
using hostsim::TypeName;
using hostsim::Value;
using ValueType = hostsim::ValueKind;

}  // namespace plughost
