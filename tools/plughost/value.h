// A value of the script language, the stand-in host's one value type, and
// the variables and stack operands that hold values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostsim/declaration.h"
#include "hostsim/value.h"

namespace plughost {

using hostsim::BooleanValue;
using hostsim::DoubleValue;
using hostsim::IntegerValue;
using hostsim::NumberOf;
using hostsim::ReferenceValue;
using hostsim::TypeName;
using hostsim::Value;
using hostsim::ValueKind;

inline bool IsWhole(const Value& value) { return value.type == ValueKind::Integer || value.type == ValueKind::Color; }

inline bool IsNumber(const Value& value) {
    return IsWhole(value) || value.type == ValueKind::Single || value.type == ValueKind::Double;
}

struct Variable {
    std::string name;                                                      // as first written
    bool typed = false;                                                    // declared with Dim ... As type
    hostsim::Parameter declared{"", "", hostsim::ValueKind::None, false};  // the type when typed
    bool defined = false;                                                  // declared or assigned by now
    bool isArray = false;
    Value value;                  // holds one reference when it is one
    std::vector<Value> elements;  // an array's, each holding its reference
    Variable* alias = nullptr;    // a ByRef parameter: the caller's variable
};

// The script's variables by slot, found in one step; each stays at its
// address while the session lives, for the ByRef aliases that point at it.
class GlobalVariables {
public:
    Variable& operator[](size_t slot) { return *variables_[slot]; }
    const Variable& operator[](size_t slot) const { return *variables_[slot]; }
    size_t size() const { return variables_.size(); }
    Variable& back() { return *variables_.back(); }
    void emplace_back() { variables_.push_back(std::make_unique<Variable>()); }
    void clear() { variables_.clear(); }

private:
    std::vector<std::unique_ptr<Variable>> variables_;
};

struct ClassMembers;

// A value on the stack of the running code: an argument, an operand, a
// result not yet used.
struct Operand {
    Value value;
    // The variable it was read from when it was written as a plain variable
    // name (a byref parameter needs one), or null.
    Variable* variable = nullptr;
    // An object whose member is being called: its class's members, found
    // before the arguments were evaluated.
    const ClassMembers* members = nullptr;
};

}  // namespace plughost
