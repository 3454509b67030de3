/*
 * Checks values against declared parameters and turns them into a native 32-bit call. Fits decides
 * whether an argument may be passed, Expected words the message for one that may not, and
 * Converted brings one into its parameter's form. CallRoutine packs the instance and arguments
 * into a fixed frame, which goes through CallWithArguments to the assembly stub CallWithFrame and
 * comes back as a Value. The only state kept between calls is the routineInCall pointer.
 */
#include "hostsim/call.h"

#include <cstddef>

namespace hostsim {

// The pointer itself is volatile, not what it points to, so the compiler must really make the
// stores around a call and a fault handler sees the current one.
const void* volatile routineInCall = nullptr;

// Naked, so the compiler adds no prologue and the offsets hold: after the push of ebp, routine is
// at 8, words at 12, misalignment at 16, floating at 20 and returned at 24.
__attribute__((naked)) void CallWithFrame(void* /*routine*/, const uint32_t* /*words*/, uint32_t /*misalignment*/,
                                          uint32_t /*floating*/, Returned* /*returned*/) {
    // Rounding down and then adding at most 12 leaves at least 68 of the 80 bytes, so the 64-byte
    // frame can't reach the saved esi and edi. With esp 0x1038 and misalignment 4 the frame starts
    // at 0xFE4 and ends at 0x1024. The x87 top is popped only for a floating result: popping an
    // empty stack is a fault, and a result left there would use up a register.
    asm volatile(
        "push %ebp\n\t"
        "mov %esp, %ebp\n\t"
        "push %esi\n\t"
        "push %edi\n\t"
        "mov 16(%ebp), %eax\n\t"
        "and $12, %eax\n\t"
        "lea -80(%esp), %edi\n\t"  // the frame's 64 bytes, and room to align
        "and $-16, %edi\n\t"
        "add %eax, %edi\n\t"
        "mov %edi, %esp\n\t"
        "mov 12(%ebp), %esi\n\t"
        "movdqu (%esi), %xmm0\n\t"  // the 64 bytes in four 16-byte moves
        "movdqu %xmm0, (%edi)\n\t"
        "movdqu 16(%esi), %xmm0\n\t"
        "movdqu %xmm0, 16(%edi)\n\t"
        "movdqu 32(%esi), %xmm0\n\t"
        "movdqu %xmm0, 32(%edi)\n\t"
        "movdqu 48(%esi), %xmm0\n\t"
        "movdqu %xmm0, 48(%edi)\n\t"
        "call *8(%ebp)\n\t"
        "mov 24(%ebp), %ecx\n\t"
        "mov %eax, (%ecx)\n\t"
        "mov %edx, 4(%ecx)\n\t"
        "cmpl $0, 20(%ebp)\n\t"
        "je 1f\n\t"
        "fstpl 8(%ecx)\n"
        "1:\n\t"
        "lea -8(%ebp), %esp\n\t"
        "pop %edi\n\t"
        "pop %esi\n\t"
        "pop %ebp\n\t"
        "ret\n\t");
}

// The stub's moves and its 80 bytes of room are written for this size; a change of kFrameWords
// needs both changed too.
static_assert(sizeof(ArgumentFrame::words) == 64, "the stub copies 16 words");
static_assert(offsetof(Returned, st0) == 8, "the stub stores the x87 top at 8");

bool KindFits(ValueKind declared, ValueKind given) {
    switch (declared) {
        case ValueKind::Integer:
        case ValueKind::Color: return given == ValueKind::Integer || given == ValueKind::Color;
        case ValueKind::Boolean: return given == ValueKind::Boolean;
        case ValueKind::Single:
        case ValueKind::Double:
            return given == ValueKind::Integer || given == ValueKind::Single || given == ValueKind::Double;
        case ValueKind::String:
        case ValueKind::MemoryBlock:
        case ValueKind::Object: return given == declared || given == ValueKind::Nil;
        case ValueKind::None:
        case ValueKind::Nil: return false;
    }
    return false;
}

bool Fits(const Parameter& parameter, const Value& value) {
    // The routine uses the variable's own memory, so no number conversion is allowed: an Integer
    // variable has 4 bytes where a Double routine would touch 8.
    if (parameter.byReference) {
        return !IsReferenceKind(parameter.kind) && value.type == parameter.kind && value.reference != nullptr;
    }
    if (!KindFits(parameter.kind, value.type)) return false;
    if (!IsReferenceKind(value.type) && value.reference != nullptr) return false;
    // Classes are compared only when both sides are objects and the value is non-nil with a known
    // class; otherwise the kind check is enough.
    if (parameter.kind != ValueKind::Object || value.type != ValueKind::Object || value.reference == nullptr ||
        value.className == nullptr) {
        return true;
    }
    return Lowercase(*value.className) == Lowercase(parameter.type);
}

std::string Expected(const Parameter& parameter) {
    const std::string text = parameter.byReference ? "a variable of type " : "";
    switch (parameter.kind) {
        case ValueKind::Integer: return text + "Integer";
        case ValueKind::Color: return text + "Color or Integer";
        case ValueKind::Boolean: return text + "Boolean";
        case ValueKind::Single:
        case ValueKind::Double: return text + parameter.type + " or another number";
        default: return text + parameter.type + " or Nil";
    }
}

// Reference kinds copy the pointer without adding a reference. The number kinds don't copy
// value.reference, so a byref argument would lose its variable's address here.
Value Converted(const Value& value, const Parameter& parameter) {
    Value converted = ZeroOfType(parameter.kind, parameter.type);
    const double number = value.type == ValueKind::Single   ? static_cast<double>(value.single)
                          : value.type == ValueKind::Double ? value.decimal
                                                            : static_cast<double>(value.integer);
    switch (parameter.kind) {
        case ValueKind::Integer:
        case ValueKind::Color: converted.integer = value.integer; break;
        case ValueKind::Boolean: converted.integer = static_cast<uint8_t>(value.integer); break;
        case ValueKind::Single: converted.single = static_cast<float>(number); break;
        case ValueKind::Double: converted.decimal = number; break;
        case ValueKind::String:
        case ValueKind::MemoryBlock: converted.reference = value.reference; break;
        case ValueKind::Object:
            converted.reference = value.reference;
            if (value.type == ValueKind::Object && value.className != nullptr) converted.className = value.className;
            break;
        case ValueKind::None:
        case ValueKind::Nil: break;
    }
    return converted;
}

bool CallRoutine(void* routine, bool withInstance, const void* instance, const std::vector<Parameter>& parameters,
                 const std::vector<Value>& arguments, ValueKind resultKind, const std::string& resultType,
                 uint32_t misalignment, Value* result) {
    ArgumentFrame frame;
    // The instance takes the first of 16 words, so seven Doubles still fit after it (15 words) but
    // an eighth does not.
    if (withInstance) PutWord(AddressWord(instance), &frame);
    for (size_t i = 0; i < parameters.size(); ++i) {
        // Returns before the call, so the routine has not run and result is untouched. There must
        // be at least as many arguments as parameters.
        if (!PutArgument(parameters[i], arguments[i], &frame)) return false;
    }
    CallWithArguments(routine, frame, resultKind, resultType, misalignment, result);
    return true;
}

}  // namespace hostsim
