// The one value type of the stand-in host and of plughost: what a call of a
// registered routine is given and gives back, and the rules of which value
// may be passed for which declared parameter.
#pragma once

#include <cstdint>
#include <string>

namespace hostsim {

// The type of a value, and the kind of a declared type (never Nil).
enum class ValueKind {
    None,         // no value: a procedure's result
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

inline bool IsReferenceKind(ValueKind kind) {
    return kind == ValueKind::String || kind == ValueKind::MemoryBlock || kind == ValueKind::Object;
}

// The one copy of a class name that values point to, kept for the whole run,
// so that copying a value copies no text; null for the empty name.
const std::string* ClassName(const std::string& name);

// A value for a byref parameter is of the parameter's kind and carries the
// address of the variable, in the parameter's form, in reference.
//
// Only the field that type names holds anything: integer (Integer, Color,
// Boolean), single, decimal, or className (Object), so they share their
// bytes and a value is four words, copied at every step of a script.
// The union starts as decimal = 0, which covers its other members too.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
struct Value {
    union {
        int32_t integer;
        float single;
        double decimal = 0;
        const std::string* className;  // Object: the class, as the host names it (ClassName); null when not known
    };
    ValueKind type = ValueKind::None;
    void* reference = nullptr;

    bool IsReference() const { return IsReferenceKind(type); }
};

inline Value IntegerValue(int32_t integer) {
    Value value;
    value.type = ValueKind::Integer;
    value.integer = integer;
    return value;
}

inline Value BooleanValue(uint8_t byte) {
    Value value;
    value.type = ValueKind::Boolean;
    value.integer = byte;
    return value;
}

// A number's value as a Double, whatever its form: Single, Double, or the
// integer of the others.
inline double NumberOf(const Value& value) {
    if (value.type == ValueKind::Single) return static_cast<double>(value.single);
    if (value.type == ValueKind::Double) return value.decimal;
    return static_cast<double>(value.integer);
}

Value ColorValue(uint32_t color);
Value SingleValue(float single);
Value DoubleValue(double number);
Value NilValue();
Value ReferenceValue(ValueKind type, const void* reference, const std::string& className = std::string());

// "Integer", "String", "Nil", "no value", or an object's class.
std::string TypeName(const Value& value);

// The zero value of a declared type: 0, False, 0.0, or a nil reference.
inline Value ZeroOfType(ValueKind kind, const std::string& typeName) {
    Value value;
    value.type = kind;
    if (kind == ValueKind::Object) value.className = ClassName(typeName);
    return value;
}

}  // namespace hostsim
