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

// Reads the member that SlotOf wrote: a byref variable holds exactly the parameter's type, which
// ArgumentFits has checked, so both switches choose alike.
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

bool ArgumentFits(const Operand& argument, const hostsim::Parameter& parameter, std::string* expected) {
    Value given = argument.value;
    if (parameter.byReference) given.reference = argument.variable != nullptr ? &argument.variable->value : nullptr;
    if (hostsim::Fits(parameter, given)) return true;
    *expected = hostsim::Expected(parameter);
    return false;
}

std::string FrameFull() { return "more than " + std::to_string(hostsim::kFrameWords) + " words of arguments"; }

bool CallRoutine(void* routine, bool withInstance, void* instance, const std::vector<hostsim::Parameter>& parameters,
                 const Operand* arguments, ValueKind resultKind, const std::string& resultType, Value* result) {
    hostsim::ArgumentFrame frame;
    Slot slots[hostsim::kFrameWords];
    bool byReference = false;
    if (withInstance) hostsim::PutWord(hostsim::AddressWord(instance), &frame);
    for (size_t i = 0; i < parameters.size(); ++i) {
        const hostsim::Parameter& parameter = parameters[i];
        if (!parameter.byReference) {
            if (!hostsim::PutArgument(parameter, arguments[i].value, &frame)) return false;
            continue;
        }
        // Every parameter before takes at least one word, so a byref
        // parameter whose word fits has a slot.
        if (frame.used >= hostsim::kFrameWords) return false;
        slots[i] = SlotOf(arguments[i].value);
        hostsim::PutWord(hostsim::AddressWord(&slots[i]), &frame);
        byReference = true;
    }
    hostsim::CallWithArguments(routine, frame, resultKind, resultType, 0, result);
    if (!byReference) return true;
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].byReference) arguments[i].variable->value = ValueOf(slots[i], parameters[i]);
    }
    return true;
}

}  // namespace plughost
