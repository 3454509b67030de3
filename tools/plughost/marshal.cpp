#include "tools/plughost/marshal.h"

namespace plughost {

using hostsim::ValueKind;

namespace {

// A byref variable's value as the routine reads and writes it.
union Slot {
    int32_t integer;
    uint8_t boolean;
    float single;
    double decimal;
};

Slot SlotOf(const Value& value) {
    Slot slot{};
    switch (value.type) {
        case ValueKind::Boolean: slot.boolean = static_cast<uint8_t>(value.integer); break;
        case ValueKind::Single: slot.single = value.single; break;
        case ValueKind::Double: slot.decimal = value.decimal; break;
        default: slot.integer = value.integer; break;
    }
    return slot;
}

Value ValueOf(const Slot& slot, const hostsim::Parameter& parameter) {
    Value value = ZeroOfType(parameter.kind, parameter.type);
    switch (parameter.kind) {
        case ValueKind::Boolean: value.integer = slot.boolean; break;
        case ValueKind::Single: value.single = slot.single; break;
        case ValueKind::Double: value.decimal = slot.decimal; break;
        default: value.integer = slot.integer; break;
    }
    return value;
}

}  // namespace

bool ArgumentFits(const Argument& argument, const hostsim::Parameter& parameter, std::string* expected) {
    Value given = argument.value;
    if (parameter.byReference) given.reference = argument.variable;
    if (hostsim::Fits(parameter, given)) return true;
    *expected = hostsim::Expected(parameter);
    return false;
}

bool CallRoutine(void* routine, bool withInstance, void* instance, const std::vector<hostsim::Parameter>& parameters,
                 const std::vector<Argument>& arguments, ValueKind resultKind, const std::string& resultType,
                 Value* result, std::string* error) {
    // Each byref parameter takes at least one word of the frame, so the
    // frame's size bounds the slots.
    hostsim::ArgumentFrame frame;
    Slot slots[hostsim::kFrameWords];
    bool fits = !withInstance || hostsim::PutWord(reinterpret_cast<uint32_t>(instance), &frame);
    for (size_t i = 0; i < parameters.size() && fits; ++i) {
        if (!parameters[i].byReference) {
            fits = hostsim::PutArgument(parameters[i], arguments[i].value, &frame);
        } else if (i < hostsim::kFrameWords) {
            slots[i] = SlotOf(arguments[i].value);
            fits = hostsim::PutWord(reinterpret_cast<uint32_t>(&slots[i]), &frame);
        } else {
            fits = false;
        }
    }
    if (!fits) {
        *error = "more than " + std::to_string(hostsim::kFrameWords) + " words of arguments";
        return false;
    }
    hostsim::CallWithArguments(routine, frame, resultKind, resultType, 0, result);
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].byReference) *arguments[i].variable = ValueOf(slots[i], parameters[i]);
    }
    return true;
}

}  // namespace plughost
