// The host's calls of registered routines built at run time, through the
// one caller (hostsim/call.h); a call that does not fit its declaration is
// recorded as a fault and not made.
#include "hostsim/host.h"

namespace hostsim {

std::vector<ValueKind> KindsOf(const std::vector<Value>& values) {
    std::vector<ValueKind> kinds;
    kinds.reserve(values.size());
    for (const Value& value : values) kinds.push_back(value.type);
    return kinds;
}

Value Host::CallDynamic(const RegisteredMethod& method, const void* instance, const std::vector<Value>& arguments) {
    const std::vector<Parameter>& parameters = method.declaration.parameters;
    // Made before the checks, so that every refusal can return a value built from the declared
    // result type.
    Value nothing = ZeroOfType(method.declaration.resultKind, method.declaration.resultType);
    const auto refuse = [&](const std::string& why) {
        RecordFault("call of \"" + method.declarationText + "\": " + why);
        return nothing;
    };
    if (method.function == nullptr) return refuse("no routine");
    if (arguments.size() != parameters.size()) {
        return refuse("takes " + std::to_string(parameters.size()) + " arguments, given " +
                      std::to_string(arguments.size()));
    }
    // All arguments are checked before the routine is entered; the first that does not fit ends
    // the call, and its number in the fault counts from 1.
    for (size_t i = 0; i < parameters.size(); ++i) {
        const Parameter& parameter = parameters[i];
        const Value& argument = arguments[i];
        if (Fits(parameter, argument)) continue;
        const std::string where = "argument " + std::to_string(i + 1) + " \"" + parameter.name + " as " +
                                  parameter.type + "\"";
        // Asked only after Fits has refused, to tell a missing variable from a value of the wrong
        // type.
        if (parameter.byReference && argument.reference == nullptr)
            return refuse(where + " is byref and given no variable");
        return refuse(where + " given a " + TypeName(argument));
    }
    Value result;
    // The first check settles views left by what ran before, so that the second one records those
    // this routine leaves behind. The second runs before the result of the call is looked at, and
    // so also when no call was made.
    CheckViews();
    const bool called = CallRoutine(method.function, instance != nullptr, instance, parameters, arguments,
                                    method.declaration.resultKind, method.declaration.resultType, stackMisalignment_,
                                    &result);
    CheckViews();
    if (!called) {
        return refuse("more than " + std::to_string(kFrameWords) + " argument words");
    }
    return result;
}

// The arguments must be the method's own followed by the assigned value: a method with two
// parameters needs three here, or CallDynamic refuses the call by its count.
void Host::CallSetterDynamic(const RegisteredMethod& method, const void* instance,
                             const std::vector<Value>& arguments) {
    if (method.setter == nullptr) {
        RecordFault("\"" + method.declarationText + "\" has no setter");
        return;
    }
    // The setter's declaration is the method's with the value as one more parameter.
    RegisteredMethod setter = method;
    // Only the copy is changed, so the registered method keeps its own routine and parameters. The
    // declaration text stays the method's, and faults of the setter quote it.
    setter.function = method.setter;
    setter.declaration.parameters.push_back(
        Parameter{"value", method.declaration.resultType, method.declaration.resultKind, false});
    // An assignment gives no value, so the method's result type must not stay in the copy, where
    // CallDynamic would pass it on as the setter's.
    setter.declaration.resultKind = ValueKind::None;
    setter.declaration.resultType.clear();
    CallDynamic(setter, instance, arguments);
}

// Treats the getter as a method without parameters, so that CallDynamic does the checks; a null
// getter ends there as the fault "no routine".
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
    // Tested here so that the fault names the property as read-only, rather than CallDynamic
    // reporting a missing routine.
    if (property.setter == nullptr) {
        RecordFault("property \"" + property.name + "\" is read-only");
        return;
    }
    // A property setter gets the instance, a second argument it does not
    // read, and the new value.
    RegisteredMethod setter;
    setter.declarationText = property.name + " = value";
    setter.declaration.name = property.name;
    // These two parameters must stay in step with the two arguments passed below, as CallDynamic
    // compares count and types. The filler is declared Integer because an Integer value is passed
    // for it.
    setter.declaration.parameters = {Parameter{"unused", "Integer", ValueKind::Integer, false},
                                     Parameter{"value", property.type, property.kind, false}};
    setter.function = property.setter;
    CallDynamic(setter, instance, {IntegerValue(static_cast<int32_t>(kUnusedSetterArgument)), value});
}

}  // namespace hostsim
