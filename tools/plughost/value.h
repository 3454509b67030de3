// A value of the script language, in one of the host's value forms.
#pragma once

#include <cstdint>
#include <string>

namespace plughost {

enum class ValueType {
    None,         // no value: what a procedure gives
    Nil,          // the literal Nil, before it meets a declared type
    Integer,      // signed 32-bit
    Color,        // 32-bit, kept in integer
    Boolean,      // one byte, kept in integer; any byte but 0 is True
    Single,       // kept in single
    Double,       // kept in decimal
    String,       // reference, may be nil
    MemoryBlock,  // reference, may be nil
    Object,       // reference to an instance of className, may be nil
};

struct Value {
    ValueType type = ValueType::None;
    int32_t integer = 0;
    float single = 0;
    double decimal = 0;
    void* reference = nullptr;
    std::string className;  // Object: the class, as the host names it

    bool IsReference() const {
        return type == ValueType::String || type == ValueType::MemoryBlock || type == ValueType::Object;
    }
};

inline Value IntegerValue(int32_t n) {
    Value value;
    value.type = ValueType::Integer;
    value.integer = n;
    return value;
}

inline Value BooleanValue(bool b) {
    Value value;
    value.type = ValueType::Boolean;
    value.integer = b ? 1 : 0;
    return value;
}

inline Value ReferenceValue(ValueType type, void* reference, const std::string& className = std::string()) {
    Value value;
    value.type = type;
    value.reference = reference;
    value.className = className;
    return value;
}

// The name of a value's type for messages: "Integer", "String", "FastString".
std::string TypeName(const Value& value);

}  // namespace plughost
