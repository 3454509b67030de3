// A value of the script language: the stand-in host's one value type, under
// the names the interpreter uses.
#pragma once

#include "hostsim/value.h"

namespace plughost {

using hostsim::BooleanValue;
using hostsim::DoubleValue;
using hostsim::IntegerValue;
using hostsim::ReferenceValue;
using hostsim::TypeName;
using hostsim::Value;
using ValueType = hostsim::ValueKind;

inline bool IsWhole(const Value& value) { return value.type == ValueType::Integer || value.type == ValueType::Color; }

inline bool IsNumber(const Value& value) {
    return IsWhole(value) || value.type == ValueType::Single || value.type == ValueType::Double;
}

// A number's value as a Double, whatever its form.
inline double NumberOf(const Value& value) {
    if (value.type == ValueType::Single) return value.single;
    if (value.type == ValueType::Double) return value.decimal;
    return value.integer;
}

}  // namespace plughost
