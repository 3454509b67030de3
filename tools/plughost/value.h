// A value of the script language: the stand-in host's one value type, under
// the names the interpreter uses.
#pragma once

#include "hostsim/value.h"

namespace plughost {

using hostsim::BooleanValue;
using hostsim::DoubleValue;
using hostsim::IntegerValue;
using hostsim::NumberOf;
using hostsim::ReferenceValue;
using hostsim::TypeName;
using hostsim::Value;
using ValueType = hostsim::ValueKind;

inline bool IsWhole(const Value& value) { return value.type == ValueType::Integer || value.type == ValueType::Color; }

inline bool IsNumber(const Value& value) {
    return IsWhole(value) || value.type == ValueType::Single || value.type == ValueType::Double;
}

}  // namespace plughost
