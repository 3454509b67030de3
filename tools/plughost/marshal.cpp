#include "tools/plughost/marshal.h"

#include <ffi.h>

#include <cstring>

namespace plughost {

using hostsim::ValueKind;

std::string TypeName(const Value& value) {
    switch (value.type) {
        case ValueType::None: return "no value";
        case ValueType::Nil: return "Nil";
        case ValueType::Integer: return "Integer";
        case ValueType::Color: return "Color";
        case ValueType::Boolean: return "Boolean";
        case ValueType::Single: return "Single";
        case ValueType::Double: return "Double";
        case ValueType::String: return "String";
        case ValueType::MemoryBlock: return "MemoryBlock";
        case ValueType::Object: return value.className;
    }
    return "?";
}

namespace {

// Storage for one argument as the routine receives it.
union Slot {
    int32_t integer;
    uint32_t color;
    uint8_t boolean;
    float single;
    double decimal;
    void* reference;
};

ffi_type* FfiTypeOf(ValueKind kind) {
    switch (kind) {
        case ValueKind::Nothing: return &ffi_type_void;
        case ValueKind::Integer: return &ffi_type_sint32;
        case ValueKind::Color: return &ffi_type_uint32;
        case ValueKind::Boolean: return &ffi_type_uint8;
        case ValueKind::Single: return &ffi_type_float;
        case ValueKind::Double: return &ffi_type_double;
        case ValueKind::String:
        case ValueKind::MemoryBlock:
        case ValueKind::Object: return &ffi_type_pointer;
    }
    return &ffi_type_void;
}

bool IsReferenceKind(ValueKind kind) {
    return kind == ValueKind::String || kind == ValueKind::MemoryBlock || kind == ValueKind::Object;
}

std::string ExpectedText(const hostsim::Parameter& parameter) {
    std::string text = parameter.byReference ? "a variable of type " : "";
    switch (parameter.kind) {
        case ValueKind::Integer: return text + "Integer";
        case ValueKind::Color: return text + "Color or Integer";
        case ValueKind::Boolean: return text + "Boolean";
        case ValueKind::Single:
        case ValueKind::Double: return text + parameter.type + " or another number";
        default: return text + parameter.type + " or Nil";
    }
}

// Converts a value that fits kind into the slot.
void Fill(const Value& value, ValueKind kind, Slot* slot) {
    std::memset(slot, 0, sizeof *slot);
    const double number = value.type == ValueType::Single   ? static_cast<double>(value.single)
                          : value.type == ValueType::Double ? value.decimal
                                                            : static_cast<double>(value.integer);
    switch (kind) {
        case ValueKind::Integer: slot->integer = value.integer; break;
        case ValueKind::Color: slot->color = static_cast<uint32_t>(value.integer); break;
        case ValueKind::Boolean: slot->boolean = static_cast<uint8_t>(value.integer); break;
        case ValueKind::Single: slot->single = static_cast<float>(number); break;
        case ValueKind::Double: slot->decimal = number; break;
        case ValueKind::String:
        case ValueKind::MemoryBlock:
        case ValueKind::Object: slot->reference = value.reference; break;
        case ValueKind::Nothing: break;
    }
}

Value ValueOf(const Slot& slot, ValueKind kind, const std::string& typeName) {
    Value value = ZeroOfType(kind, typeName);
    switch (kind) {
        case ValueKind::Integer: value.integer = slot.integer; break;
        case ValueKind::Color: value.integer = static_cast<int32_t>(slot.color); break;
        case ValueKind::Boolean: value.integer = slot.boolean; break;
        case ValueKind::Single: value.single = slot.single; break;
        case ValueKind::Double: value.decimal = slot.decimal; break;
        case ValueKind::String:
        case ValueKind::MemoryBlock:
        case ValueKind::Object: value.reference = slot.reference; break;
        case ValueKind::Nothing: break;
    }
    return value;
}

}  // namespace

Value ZeroOfType(ValueKind kind, const std::string& typeName) {
    Value value;
    switch (kind) {
        case ValueKind::Nothing: value.type = ValueType::None; break;
        case ValueKind::Integer: value.type = ValueType::Integer; break;
        case ValueKind::Color: value.type = ValueType::Color; break;
        case ValueKind::Boolean: value.type = ValueType::Boolean; break;
        case ValueKind::Single: value.type = ValueType::Single; break;
        case ValueKind::Double: value.type = ValueType::Double; break;
        case ValueKind::String: value.type = ValueType::String; break;
        case ValueKind::MemoryBlock: value.type = ValueType::MemoryBlock; break;
        case ValueKind::Object:
            value.type = ValueType::Object;
            value.className = typeName;
            break;
    }
    return value;
}

Value Converted(const Value& value, const hostsim::Parameter& parameter) {
    Slot slot;
    Fill(value, parameter.kind, &slot);
    Value converted = ValueOf(slot, parameter.kind, parameter.type);
    if (parameter.kind == ValueKind::Object && value.type == ValueType::Object) converted.className = value.className;
    return converted;
}

bool ArgumentFits(const Argument& argument, const hostsim::Parameter& parameter, std::string* expected) {
    *expected = ExpectedText(parameter);
    if (parameter.byReference) {
        // The routine writes a value of the parameter's form into the variable.
        if (argument.variable == nullptr || IsReferenceKind(parameter.kind)) return false;
        Value declared = ZeroOfType(parameter.kind, parameter.type);
        return argument.value.type == declared.type;
    }
    const ValueType type = argument.value.type;
    switch (parameter.kind) {
        case ValueKind::Integer: return type == ValueType::Integer || type == ValueType::Color;
        case ValueKind::Color: return type == ValueType::Integer || type == ValueType::Color;
        case ValueKind::Boolean: return type == ValueType::Boolean;
        case ValueKind::Single:
        case ValueKind::Double:
            return type == ValueType::Integer || type == ValueType::Single || type == ValueType::Double;
        case ValueKind::String: return type == ValueType::String || type == ValueType::Nil;
        case ValueKind::MemoryBlock: return type == ValueType::MemoryBlock || type == ValueType::Nil;
        case ValueKind::Object:
            return type == ValueType::Nil ||
                   (type == ValueType::Object &&
                    (argument.value.reference == nullptr ||
                     hostsim::Lowercase(argument.value.className) == hostsim::Lowercase(parameter.type)));
        case ValueKind::Nothing: return false;
    }
    return false;
}

bool CallRoutine(void* routine, bool withInstance, void* instance, const std::vector<hostsim::Parameter>& parameters,
                 const std::vector<Argument>& arguments, ValueKind resultKind, const std::string& resultType,
                 Value* result, std::string* error) {
    const size_t count = parameters.size() + (withInstance ? 1 : 0);
    std::vector<ffi_type*> types;
    std::vector<void*> addresses;
    std::vector<Slot> slots(parameters.size());
    std::vector<void*> byReference(parameters.size());
    types.reserve(count);
    addresses.reserve(count);
    if (withInstance) {
        types.push_back(&ffi_type_pointer);
        addresses.push_back(&instance);
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        Fill(arguments[i].value, parameters[i].kind, &slots[i]);
        if (parameters[i].byReference) {
            byReference[i] = &slots[i];
            types.push_back(&ffi_type_pointer);
            addresses.push_back(&byReference[i]);
        } else {
            types.push_back(FfiTypeOf(parameters[i].kind));
            addresses.push_back(&slots[i]);
        }
    }
    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(count), FfiTypeOf(resultKind), types.data()) !=
        FFI_OK) {
        *error = "libffi cannot prepare the call";
        return false;
    }
    // Results narrower than a register come back widened to an ffi_arg.
    union {
        ffi_arg word;
        Slot slot;
    } returned;
    std::memset(&returned, 0, sizeof returned);
    ffi_call(&cif, reinterpret_cast<void (*)(void)>(routine), &returned, addresses.data());
    Slot resultSlot = returned.slot;
    switch (resultKind) {
        case ValueKind::Integer: resultSlot.integer = static_cast<int32_t>(returned.word); break;
        case ValueKind::Color: resultSlot.color = static_cast<uint32_t>(returned.word); break;
        case ValueKind::Boolean: resultSlot.boolean = static_cast<uint8_t>(returned.word); break;
        default: break;
    }
    *result = ValueOf(resultSlot, resultKind, resultType);
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].byReference) {
            *arguments[i].variable = ValueOf(slots[i], parameters[i].kind, parameters[i].type);
        }
    }
    return true;
}

}  // namespace plughost
