// Calls of registered routines built at run time from their declarations,
// for tools and for tests that walk the whole registry.
//
// The routines use the platform's C calling convention on 32-bit x86: the
// arguments lie on the stack in order, each in 4-byte slots (a Double in two),
// and the caller removes them afterwards. So a call passes one fixed frame of
// kFrameWords words by value: the routine reads the slots its parameters
// occupy, the rest is ignored, and the same code serves every declaration.
#include "hostsim/host.h"

namespace hostsim {

namespace {

constexpr size_t kFrameWords = 16;

struct Frame {
    uint32_t words[kFrameWords];
};

bool IsReferenceKind(ValueKind kind) {
    return kind == ValueKind::String || kind == ValueKind::MemoryBlock || kind == ValueKind::Object;
}

// Whether a value of kind given may be passed for a parameter of kind declared.
bool KindFits(ValueKind declared, ValueKind given) {
    if (declared == given) return true;
    if (IsReferenceKind(declared) && given == ValueKind::Nothing) return true;
    bool declaredInteger = declared == ValueKind::Integer || declared == ValueKind::Color;
    bool givenInteger = given == ValueKind::Integer || given == ValueKind::Color;
    return declaredInteger && givenInteger;
}

uint32_t AddressWord(const void* address) { return reinterpret_cast<uint32_t>(address); }

// Appends the slots of one argument; false when the frame is full.
bool PutArgument(const Parameter& parameter, const Value& value, Frame* frame, size_t* used) {
    uint32_t slots[2] = {0, 0};
    size_t count = 1;
    if (parameter.byReference) {
        slots[0] = AddressWord(value.reference);
    } else {
        switch (parameter.kind) {
            case ValueKind::Integer:
            case ValueKind::Color: slots[0] = static_cast<uint32_t>(value.integer); break;
            case ValueKind::Boolean: slots[0] = value.boolean; break;
            case ValueKind::Single: std::memcpy(&slots[0], &value.single, sizeof value.single); break;
            case ValueKind::Double:
                std::memcpy(slots, &value.number, sizeof value.number);
                count = 2;
                break;
            default: slots[0] = AddressWord(value.reference); break;
        }
    }
    if (*used + count > kFrameWords) return false;
    for (size_t i = 0; i < count; ++i) frame->words[(*used)++] = slots[i];
    return true;
}

Value Invoke(void* function, ValueKind resultKind, const Frame& frame) {
    Value result;
    result.kind = resultKind;
    switch (resultKind) {
        case ValueKind::Nothing: reinterpret_cast<void (*)(Frame)>(function)(frame); break;
        case ValueKind::Integer:
        case ValueKind::Color:
            result.integer = static_cast<int32_t>(reinterpret_cast<uint32_t (*)(Frame)>(function)(frame));
            break;
        case ValueKind::Boolean: result.boolean = reinterpret_cast<uint8_t (*)(Frame)>(function)(frame); break;
        case ValueKind::Single: result.single = reinterpret_cast<float (*)(Frame)>(function)(frame); break;
        case ValueKind::Double: result.number = reinterpret_cast<double (*)(Frame)>(function)(frame); break;
        case ValueKind::String:
        case ValueKind::MemoryBlock:
        case ValueKind::Object: result.reference = reinterpret_cast<void* (*)(Frame)>(function)(frame); break;
    }
    return result;
}

}  // namespace

Value IntegerValue(int32_t integer) {
    Value value;
    value.kind = ValueKind::Integer;
    value.integer = integer;
    return value;
}

Value ColorValue(uint32_t color) {
    Value value;
    value.kind = ValueKind::Color;
    value.integer = static_cast<int32_t>(color);
    return value;
}

Value BooleanValue(uint8_t boolean) {
    Value value;
    value.kind = ValueKind::Boolean;
    value.boolean = boolean;
    return value;
}

Value SingleValue(float single) {
    Value value;
    value.kind = ValueKind::Single;
    value.single = single;
    return value;
}

Value DoubleValue(double number) {
    Value value;
    value.kind = ValueKind::Double;
    value.number = number;
    return value;
}

Value ReferenceValue(ValueKind kind, const void* reference) {
    Value value;
    value.kind = kind;
    value.reference = const_cast<void*>(reference);
    return value;
}

Value Host::CallDynamic(const RegisteredMethod& method, const void* instance, const std::vector<Value>& arguments) {
    Value nothing;
    nothing.kind = method.declaration.resultKind;
    const std::vector<Parameter>& parameters = method.declaration.parameters;
    const std::string call = "call of \"" + method.declarationText + "\": ";
    if (method.function == nullptr) {
        RecordFault(call + "no routine");
        return nothing;
    }
    if (arguments.size() != parameters.size()) {
        RecordFault(call + "takes " + std::to_string(parameters.size()) + " arguments, given " +
                    std::to_string(arguments.size()));
        return nothing;
    }
    Frame frame = {};
    size_t used = 0;
    if (instance != nullptr) frame.words[used++] = AddressWord(instance);
    for (size_t i = 0; i < parameters.size(); ++i) {
        const Parameter& parameter = parameters[i];
        const Value& argument = arguments[i];
        std::string where = "argument " + std::to_string(i + 1) + " \"" + parameter.name + " as " + parameter.type + "\"";
        if (!KindFits(parameter.kind, argument.kind)) {
            RecordFault(call + where + " given a " + KindName(argument.kind));
            return nothing;
        }
        if (parameter.byReference && argument.reference == nullptr) {
            RecordFault(call + where + " is byref and given no variable");
            return nothing;
        }
        if (!PutArgument(parameter, argument, &frame, &used)) {
            RecordFault(call + "more than " + std::to_string(kFrameWords) + " argument words");
            return nothing;
        }
    }
    return Invoke(method.function, method.declaration.resultKind, frame);
}

void Host::CallSetterDynamic(const RegisteredMethod& method, const void* instance,
                             const std::vector<Value>& arguments) {
    if (method.setter == nullptr) {
        RecordFault("\"" + method.declarationText + "\" has no setter");
        return;
    }
    // The setter's declaration is the method's with the value as one more parameter.
    RegisteredMethod setter = method;
    setter.function = method.setter;
    setter.declaration.parameters.push_back(
        Parameter{"value", method.declaration.resultType, method.declaration.resultKind, false});
    setter.declaration.resultKind = ValueKind::Nothing;
    CallDynamic(setter, instance, arguments);
}

Value Host::GetDynamic(const RegisteredProperty& property, const void* instance) {
    RegisteredMethod getter;
    getter.declarationText = property.name + " as " + property.type;
    getter.declaration.name = property.name;
    getter.declaration.resultType = property.type;
    getter.declaration.resultKind = property.kind;
    getter.function = property.getter;
    return CallDynamic(getter, instance, {});
}

void Host::SetDynamic(const RegisteredProperty& property, const void* instance, const Value& value) {
    if (property.setter == nullptr) {
        RecordFault("property \"" + property.name + "\" is read-only");
        return;
    }
    // A property setter gets the instance, a second argument it does not
    // read, and the new value.
    RegisteredMethod setter;
    setter.declarationText = property.name + " = value";
    setter.declaration.name = property.name;
    setter.declaration.parameters = {Parameter{"unused", "Integer", ValueKind::Integer, false},
                                     Parameter{"value", property.type, property.kind, false}};
    setter.function = property.setter;
    CallDynamic(setter, instance, {IntegerValue(static_cast<int32_t>(kUnusedSetterArgument)), value});
}

}  // namespace hostsim
