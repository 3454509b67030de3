/*
 * Builds tagged values by setting type and the field that goes with it, and turns a value's type
 * back into text. An Object value does not own its class name: ReferenceValue points it at the
 * shared copy that ClassName keeps, and TypeName reads the text back through that pointer.
 */
#include "hostsim/value.h"

#include <mutex>
#include <set>

namespace hostsim {

const std::string* ClassName(const std::string& name) {
    if (name.empty()) return nullptr;
    static std::mutex guard;
    static std::set<std::string> names;
    const std::lock_guard<std::mutex> lock(guard);
    // A name already present inserts nothing and yields the stored one. Set nodes do not move, so
    // pointers given out earlier stay valid as the set grows.
    return &*names.insert(name).first;
}

Value ColorValue(uint32_t color) {
    Value value;
    value.type = ValueKind::Color;
    // Keeps the 32 bits as they are: 0xFFFFFFFF is stored as -1.
    value.integer = static_cast<int32_t>(color);
    return value;
}

Value SingleValue(float single) {
    Value value;
    value.type = ValueKind::Single;
    value.single = single;
    return value;
}

Value DoubleValue(double number) {
    Value value;
    value.type = ValueKind::Double;
    value.decimal = number;
    return value;
}

Value NilValue() {
    Value value;
    value.type = ValueKind::Nil;
    return value;
}

Value ReferenceValue(ValueKind type, const void* reference, const std::string& className) {
    Value value;
    value.type = type;
    value.reference = const_cast<void*>(reference);
    if (type == ValueKind::Object) value.className = ClassName(className);
    return value;
}

std::string TypeName(const Value& value) {
    switch (value.type) {
        case ValueKind::None: return "no value";
        case ValueKind::Nil: return "Nil";
        case ValueKind::Integer: return "Integer";
        case ValueKind::Color: return "Color";
        case ValueKind::Boolean: return "Boolean";
        case ValueKind::Single: return "Single";
        case ValueKind::Double: return "Double";
        case ValueKind::String: return "String";
        case ValueKind::MemoryBlock: return "MemoryBlock";
        case ValueKind::Object: return value.className == nullptr ? "object" : *value.className;
    }
    return "?";
}

}  // namespace hostsim
