// Calls of registered routines built at run time from their declarations:
// which value fits which parameter, and the one caller that makes every call
// of the stand-in host, its tests and plughost.
//
// The routines use the C calling convention of 32-bit x86: the arguments lie
// on the stack in order, each in 4-byte slots (a Double in two), and the
// caller removes them afterwards. So a call passes one fixed frame of
// kFrameWords words: the routine reads the slots its parameters occupy, the
// rest is ignored, and the same code serves every declaration. Results come
// back in eax (Integer, Color, references), al (Boolean) or the x87 stack
// top (Single, Double), alike on Linux and Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hostsim/declaration.h"
#include "hostsim/value.h"

namespace hostsim {

constexpr size_t kFrameWords = 16;

// Whether a value of type given may be passed for a parameter of kind
// declared: an Integer or a Color for Integer and Color; an Integer, Single
// or Double for Single and Double; a Boolean for Boolean; the same reference
// type or Nil for String, MemoryBlock and an object.
bool KindFits(ValueKind declared, ValueKind given);

// Whether value may be passed for parameter: KindFits, and an object of a
// known class only for a parameter of that class. A byref parameter, which
// is never of a reference type, takes a value of exactly its kind that
// carries the address of a variable, and only a byref parameter does.
bool Fits(const Parameter& parameter, const Value& value);

// What a parameter expects, for messages: "Integer", "Color or Integer",
// "Double or another number", "String or Nil", "a variable of type Integer".
std::string Expected(const Parameter& parameter);

// A value that fits parameter, in the parameter's own form: an Integer for a
// Double becomes a Double, Nil for a String a nil String.
Value Converted(const Value& value, const Parameter& parameter);

// The argument words of one call, filled in order.
struct ArgumentFrame {
    uint32_t words[kFrameWords] = {};
    size_t used = 0;
};

// Appends one word (the instance, or the address of a byref variable);
// false when the frame is full.
inline bool PutWord(uint32_t word, ArgumentFrame* frame) {
    if (frame->used >= kFrameWords) return false;
    frame->words[frame->used++] = word;
    return true;
}

inline uint32_t AddressWord(const void* address) { return reinterpret_cast<uint32_t>(address); }

// Appends the slots of an argument that fits parameter, in the parameter's
// form; for a byref parameter the address value carries in reference. False
// when the frame is full. Inline, for it runs for every argument of every call.
inline bool PutArgument(const Parameter& parameter, const Value& value, ArgumentFrame* frame) {
    if (parameter.byReference) return PutWord(AddressWord(value.reference), frame);
    switch (parameter.kind) {
        case ValueKind::Integer:
        case ValueKind::Color: return PutWord(static_cast<uint32_t>(value.integer), frame);
        case ValueKind::Boolean: return PutWord(static_cast<uint8_t>(value.integer), frame);
        case ValueKind::Single: {
            const float single = static_cast<float>(NumberOf(value));
            uint32_t word = 0;
            std::memcpy(&word, &single, sizeof single);
            return PutWord(word, frame);
        }
        case ValueKind::Double: {
            const double decimal = NumberOf(value);
            uint32_t words[2] = {0, 0};
            std::memcpy(words, &decimal, sizeof decimal);
            if (frame->used + 2 > kFrameWords) return false;
            return PutWord(words[0], frame) && PutWord(words[1], frame);
        }
        default: return PutWord(AddressWord(value.reference), frame);
    }
}

// What a routine leaves in its result registers.
struct Returned {
    uint32_t eax;
    uint32_t edx;
    double st0;  // the x87 stack top, taken only from a routine that gives a Single or Double
};

// Copies the frame's words onto a stack aligned to 16 bytes plus
// misalignment, calls routine and stores its result registers in returned,
// the x87 top only when floating is 1.
void CallWithFrame(void* routine, const uint32_t* words, uint32_t misalignment, uint32_t floating, Returned* returned);

// The plug-in routine that the host is running now, or null between calls:
// what a fault handler names when a routine touches memory that no object
// holds. Set around every call of a registered routine, constructor and
// destructor.
extern const void* volatile routineInCall;

// Marks routine as running for as long as it lives.
class RoutineInCall {
public:
    explicit RoutineInCall(const void* routine) : outer_(routineInCall) { routineInCall = routine; }
    ~RoutineInCall() { routineInCall = outer_; }
    RoutineInCall(const RoutineInCall&) = delete;
    RoutineInCall& operator=(const RoutineInCall&) = delete;

private:
    const void* outer_;
};

// Calls routine with the frame; the result is read as resultKind (an object
// of class resultType). The stack at the call is 16-byte aligned plus
// misalignment bytes (0, 4, 8 or 12), as a host that keeps only 4-byte
// alignment may call. Inline, for it makes every call.
inline void CallWithArguments(void* routine, const ArgumentFrame& frame, ValueKind resultKind,
                              const std::string& resultType, uint32_t misalignment, Value* result) {
    const bool floating = resultKind == ValueKind::Single || resultKind == ValueKind::Double;
    Returned returned = {0, 0, 0};
    {
        const RoutineInCall running(routine);
        CallWithFrame(routine, frame.words, misalignment, floating ? 1 : 0, &returned);
    }
    // The fields are set one by one, rather than copied from a value made
    // apart, which a copy would read back before its stores were done.
    result->decimal = 0;
    result->type = resultKind;
    result->reference = nullptr;
    if (resultKind == ValueKind::Object) result->className = ClassName(resultType);
    switch (resultKind) {
        case ValueKind::None:
        case ValueKind::Nil: break;
        case ValueKind::Integer:
        case ValueKind::Color: result->integer = static_cast<int32_t>(returned.eax); break;
        case ValueKind::Boolean: result->integer = static_cast<uint8_t>(returned.eax); break;
        case ValueKind::Single: result->single = static_cast<float>(returned.st0); break;
        case ValueKind::Double: result->decimal = returned.st0; break;
        case ValueKind::String:
        case ValueKind::MemoryBlock:
        case ValueKind::Object: result->reference = reinterpret_cast<void*>(returned.eax); break;
    }
}

// Calls routine with the instance first (when withInstance), then the
// arguments, which must fit the parameters, through one frame. False when the
// arguments need more than the frame's words.
bool CallRoutine(void* routine, bool withInstance, const void* instance, const std::vector<Parameter>& parameters,
                 const std::vector<Value>& arguments, ValueKind resultKind, const std::string& resultType,
                 uint32_t misalignment, Value* result);

}  // namespace hostsim
