/*
 * Runs a script one line at a time against a plug-in host. RunLine parses a line, Execute carries
 * out the statement, Evaluate walks its expression tree, and ChooseMethod picks the overload that
 * goes to CallRoutine. References are held in three places: temporaries_ until the statement ends,
 * variables_ until a new value is stored or the session ends, and literals_ until the session
 * ends. Problems below RunLine are thrown as ScriptError and turned there into one printed
 * message. Finish belongs after the last line, since it releases what the script still holds
 * before asking the host what is left.
 */
#include "tools/plughost/interpreter.h"

#include <cstring>

#include "tools/plughost/marshal.h"
#include "tools/plughost/printing.h"

namespace plughost {

using hostsim::Lowercase;
using hostsim::Parameter;
using hostsim::RegisteredClass;
using hostsim::RegisteredMethod;
using hostsim::RegisteredProperty;
using hostsim::ValueKind;

namespace {

// The largest New MemoryBlock a script may ask for.
const int32_t kLargestNewMemoryBlock = 64 * 1024 * 1024;

// What stops a statement: the message says what went wrong and what was expected.
struct ScriptError {
    std::string message;
};

// Being noreturn lets functions such as Evaluate and ChooseMethod end in a call of it without a
// return value. RunLine catches what it throws, so Execute and everything under it must run inside
// that try block.
[[noreturn]] void Fail(const std::string& message) { throw ScriptError{message}; }

// Color counts as a number and shares the integer field with Integer, so arithmetic accepts it.
bool IsNumber(const Value& value) {
    return value.type == ValueType::Integer || value.type == ValueType::Color || value.type == ValueType::Single ||
           value.type == ValueType::Double;
}

bool IsFloating(const Value& value) { return value.type == ValueType::Single || value.type == ValueType::Double; }

// The value must have passed IsNumber: whatever is not Single or Double is read from the integer
// field. A 32-bit integer fits in a double exactly, so mixing the types loses nothing here.
double NumberOf(const Value& value) {
    if (value.type == ValueType::Single) return value.single;
    if (value.type == ValueType::Double) return value.decimal;
    return value.integer;
}

Value DoubleValue(double number) {
    Value value;
    value.type = ValueType::Double;
    value.decimal = number;
    return value;
}

// For "  x = 1\n" first is 2 and last is 6, so five characters are kept: "x = 1". Text that is all
// blanks gives an empty string, which needs its own return because first is then npos.
std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The declarations of methods named name, one per line, for messages.
std::string Declarations(const std::vector<RegisteredMethod>& methods, const std::string& name, bool forSetter) {
    std::string list;
    for (const RegisteredMethod& method : methods) {
        if (Lowercase(method.declaration.name) != Lowercase(name)) continue;
        // Leaving out methods without a setter lets ChooseMethod read an empty list as "cannot be
        // assigned to".
        if (forSetter && method.setter == nullptr) continue;
        // The declarations are joined with " or " on a single line, so that they read as
        // alternatives inside a sentence.
        list += (list.empty() ? "" : " or ") + method.declarationText;
    }
    return list;
}

// Describes an assigned value or a result as if it were a declared parameter, so that
// ArgumentFits, Converted and CallRoutine can treat it like an argument.
Parameter ValueParameter(ValueKind kind, const std::string& type) { return Parameter{"value", type, kind, false}; }

}  // namespace

// Counting starts from the faults the host has already recorded, so that they are not blamed on
// the first line.
Session::Session(hostsim::Host& host, std::ostream& out, std::ostream& err)
    : host_(host), out_(out), err_(err), faultsSeen_(host.Faults().size()) {}

// Gives back references in the same order as Finish: temporaries, variables from last declared to
// first, then literals. After Finish the containers are empty and this finds nothing to release,
// so no reference is given back twice.
Session::~Session() {
    ReleaseTemporaries();
    for (auto it = declarationOrder_.rbegin(); it != declarationOrder_.rend(); ++it) {
        Variable& variable = variables_[*it];
        if (variable.value.IsReference()) host_.Release(variable.value.reference);
    }
    ReleaseLiterals();
}

// Returns false when the line did not parse, when a statement failed or when the host recorded a
// new fault while it ran. The session stays usable after a failure, and variables set by earlier
// lines keep their values.
bool Session::RunLine(const std::string& line, const std::string& where, bool showValues) {
    Statement statement;
    std::string error;
    bool ran = ParseStatement(line, &statement, &error);
    if (ran) {
        try {
            Execute(statement, showValues);
        } catch (const ScriptError& failure) {
            error = failure.message;
            ran = false;
        }
    }
    // This runs after failed statements too, and before the faults are counted, so that a fault
    // raised by releasing a temporary is charged to the line that made it.
    ReleaseTemporaries();
    // faultsSeen_ is the index of the first fault not yet accounted for. If it is 2 and the host
    // now has 4, faults 2 and 3 are joined with "; " into one message. A line that had already
    // failed keeps its own message.
    if (ran && host_.Faults().size() > faultsSeen_) {
        error = "the host saw a fault: " + host_.Faults()[faultsSeen_];
        for (size_t i = faultsSeen_ + 1; i < host_.Faults().size(); ++i) error += "; " + host_.Faults()[i];
        ran = false;
    }
    faultsSeen_ = host_.Faults().size();
    // Output of the line is flushed before its error is written, so the two appear in order when
    // both streams go to the same place.
    out_.flush();
    if (!ran) err_ << where << ": error: " << error << "\n    " << Trimmed(line) << "\n";
    return ran;
}

// Returns whether the session ended well. New faults make it false in either mode; objects left
// over make it false only when strict is set, though they are listed both ways.
bool Session::Finish(bool strict) {
    ReleaseTemporaries();
    for (auto it = declarationOrder_.rbegin(); it != declarationOrder_.rend(); ++it) {
        Variable& variable = variables_[*it];
        if (variable.value.IsReference()) host_.Release(variable.value.reference);
    }
    // Clearing both containers matters as much as the releases above: the destructor walks
    // declarationOrder_ again and would otherwise release the same references a second time.
    variables_.clear();
    declarationOrder_.clear();
    ReleaseLiterals();
    const bool balanced = host_.Balanced();
    bool faulted = false;
    // Only faults after the last line's count are printed here, such as those raised by the
    // releases above. The earlier ones were accounted for by RunLine.
    for (size_t i = faultsSeen_; i < host_.Faults().size(); ++i) {
        err_ << "plughost: the host saw a fault: " << host_.Faults()[i] << "\n";
        faulted = true;
    }
    faultsSeen_ = host_.Faults().size();
    if (balanced || host_.LiveCount() == 0) return !faulted;
    err_ << "plughost: " << host_.LiveCount() << (host_.LiveCount() == 1 ? " object was" : " objects were")
         << " not released at the end:\n";
    const std::string report = host_.Report();
    size_t start = 0;
    while (start < report.size()) {
        size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        const std::string reportLine = report.substr(start, end - start);
        // The prefix is 14 characters long, so substr(14) keeps what follows it. Report lines that
        // begin differently are skipped.
        if (reportLine.rfind("not released: ", 0) == 0) err_ << "  " << reportLine.substr(14) << "\n";
        start = end + 1;
    }
    return !faulted && !strict;
}

// --- Statements ------------------------------------------------------------------

void Session::Execute(const Statement& statement, bool showValues) {
    switch (statement.type) {
        case Statement::Type::Empty: return;
        case Statement::Type::Dim: Declare(statement); return;
        // The right side is evaluated before Assign looks at the target, so a failing value
        // creates no variable and calls no setter.
        case Statement::Type::Assign: Assign(*statement.target, Evaluate(*statement.value)); return;
        case Statement::Type::Print: {
            // The whole line is built before anything is written, so an item that fails leaves no
            // partial output. Items are separated by one space.
            std::string line;
            for (size_t i = 0; i < statement.items.size(); ++i) {
                Value value = Evaluate(*statement.items[i]);
                if (value.type == ValueType::None) Fail("expected a value to print; item " + std::to_string(i + 1) + " gives none");
                line += (i == 0 ? "" : " ") + FormatValue(host_, value);
            }
            out_ << line << "\n";
            return;
        }
        case Statement::Type::Call: {
            const Expression& expression = *statement.value;
            // A member counts as a call even without parentheses, since it may be a method without
            // arguments or a property. A plain name counts only if no variable has it. With
            // showValues other expressions are allowed too, and their value is printed.
            const bool isCall = expression.type == Expression::Type::Member ||
                                (expression.type == Expression::Type::Name && FindVariable(expression.text) == nullptr);
            if (!isCall && !showValues) {
                Fail("expected a statement: a call, an assignment, Dim or Print");
            }
            Value value = Evaluate(expression);
            if (showValues && value.type != ValueType::None) out_ << FormatValue(host_, value) << "\n";
            return;
        }
    }
}

// The variable enters variables_ only at the end, once its type is known and its initial value has
// been stored. A Dim that fails therefore leaves the name free to be declared again.
void Session::Declare(const Statement& statement) {
    const std::string key = Lowercase(statement.name);
    if (variables_.count(key) != 0) Fail(statement.name + " is already declared");
    Variable variable;
    variable.name = statement.name;
    variable.typed = true;
    Value initial;
    if (statement.isNew) {
        initial = EvaluateNew(*statement.value);
        // With New the declared type is taken from the value that was made, so className already
        // has the registered spelling of the class rather than the script's.
        variable.declared = ValueParameter(initial.type == ValueType::MemoryBlock ? ValueKind::MemoryBlock : ValueKind::Object,
                                           initial.type == ValueType::MemoryBlock ? "MemoryBlock" : initial.className);
    } else {
        ValueKind kind = hostsim::KindOfType(statement.typeName);
        std::string typeName = statement.typeName;
        if (kind == ValueKind::Object) {
            const RegisteredClass* registered = host_.FindClass(typeName);
            // The script's spelling is replaced by the registered one, because type names are
            // matched here without regard to case but are later passed on and shown as text.
            if (registered != nullptr) typeName = registered->name;
            else if (Lowercase(typeName) == "folderitem") typeName = "FolderItem";
            else Fail("unknown type " + statement.typeName + "; expected Integer, Color, Boolean, Single, Double, String, "
                      "MemoryBlock, FolderItem or a class that a plug-in registered");
        }
        variable.declared = ValueParameter(kind, typeName);
        if (statement.value) initial = Evaluate(*statement.value);
    }
    // The variable first gets the zero value of its type. Without an initial value it keeps that;
    // otherwise Store replaces it and makes the same type check as a later assignment.
    variable.value = ZeroOfType(variable.declared.kind, variable.declared.type);
    if (statement.value) Store(variable, initial);
    variables_[key] = variable;
    declarationOrder_.push_back(key);
}

void Session::Assign(const Expression& target, const Value& value) {
    // Checked before the name is looked up, so that assigning a call without a result does not
    // leave a new empty variable behind.
    if (value.type == ValueType::None) Fail("expected a value on the right of \"=\"; it gives none");
    if (target.type == Expression::Type::Name) {
        if (target.hasParentheses) Fail("expected a variable before \"=\", found a call of " + target.text);
        Variable* variable = FindVariable(target.text);
        // Assigning to an unknown name creates the variable without Dim, and no declared type is
        // recorded for it. It joins declarationOrder_ as well, because that list is what the final
        // releases walk.
        if (variable == nullptr) {
            Variable fresh;
            fresh.name = target.text;
            const std::string key = Lowercase(target.text);
            variables_[key] = fresh;
            declarationOrder_.push_back(key);
            variable = &variables_[key];
        }
        Store(*variable, value);
        return;
    }
    // A property, or a call of a method that has a setter.
    Value object = Evaluate(*target.operands[0]);
    const RegisteredClass& registered = ClassOfReference(object, target.text);
    // Parentheses rule out a property, so the search goes straight to methods with a setter. A
    // name without parentheses that matches no property also ends up there, with an empty argument
    // list.
    if (!target.hasParentheses) {
        for (const RegisteredProperty& property : registered.properties) {
            if (Lowercase(property.name) != Lowercase(target.text)) continue;
            if (property.setter == nullptr) Fail("property " + property.name + " of " + registered.name + " is read-only");
            const Parameter parameter = ValueParameter(property.kind, property.type);
            Argument argument{value, nullptr};
            std::string expected;
            if (!ArgumentFits(argument, parameter, &expected)) {
                Fail("property " + property.name + " of " + registered.name + " is " + property.type + ": expected " +
                     expected + ", given " + TypeName(value));
            }
            // A property setter takes an Integer ahead of the new value. A property has no
            // argument to put there, so the host's fixed constant fills the place.
            Argument unused{IntegerValue(static_cast<int32_t>(hostsim::kUnusedSetterArgument)), nullptr};
            Value ignored;
            std::string error;
            if (!CallRoutine(property.setter, true, object.reference,
                             {ValueParameter(ValueKind::Integer, "Integer"), parameter}, {unused, argument},
                             ValueKind::Nothing, std::string(), &ignored, &error)) {
                Fail(error);
            }
            return;
        }
    }
    std::vector<Argument> arguments = EvaluateArguments(target.arguments);
    const RegisteredMethod& method =
        ChooseMethod(registered.methods, target.text, registered.name, arguments, true, &value);
    std::vector<Parameter> parameters = method.declaration.parameters;
    // The setter receives the method's own parameters followed by the assigned value, typed as the
    // method's result. For object.Cell(2) = 7 it is called with 2 and 7. The value is added only
    // after ChooseMethod, which compares the argument count with the declared parameters and
    // checks the value separately.
    parameters.push_back(ValueParameter(method.declaration.resultKind, method.declaration.resultType));
    arguments.push_back(Argument{value, nullptr});
    Value ignored;
    std::string error;
    if (!CallRoutine(method.setter, true, object.reference, parameters, arguments, ValueKind::Nothing, std::string(),
                     &ignored, &error)) {
        Fail(error);
    }
}

// The variable takes its own reference on the new value before it gives
// back the old one, so that x = x changes nothing.
void Session::Store(Variable& variable, const Value& value) {
    if (value.type == ValueType::None) Fail("expected a value for " + variable.name + "; it gives none");
    Value stored = value;
    // Only variables made by Dim are held to a type. The fit is checked before the conversion and
    // before any reference is touched, so a mismatch leaves the old value in place.
    if (variable.typed) {
        std::string expected;
        if (!ArgumentFits(Argument{value, nullptr}, variable.declared, &expected)) {
            Fail(variable.name + " is declared As " + variable.declared.type + ": expected " + expected + ", given " +
                 TypeName(value));
        }
        stored = Converted(value, variable.declared);
    }
    // Nil references are neither retained nor released, which keeps the count even when a variable
    // goes from Nil to an object or back.
    if (stored.IsReference() && stored.reference != nullptr) host_.Retain(stored.reference);
    if (variable.value.IsReference() && variable.value.reference != nullptr) host_.Release(variable.value.reference);
    variable.value = stored;
}

// --- Expressions -----------------------------------------------------------------

Value Session::Evaluate(const Expression& expression) {
    // References in the result are not the caller's to release. They belong to a variable, to
    // literals_ or to temporaries_, and whoever wants to keep one past the statement must retain
    // it, as Store does.
    switch (expression.type) {
        case Expression::Type::Integer: return IntegerValue(expression.integer);
        case Expression::Type::Decimal: return DoubleValue(expression.decimal);
        case Expression::Type::String: return Literal(expression.text);
        case Expression::Type::True: return BooleanValue(true);
        case Expression::Type::False: return BooleanValue(false);
        case Expression::Type::Nil: {
            Value nil;
            nil.type = ValueType::Nil;
            return nil;
        }
        case Expression::Type::Name: return EvaluateName(expression);
        case Expression::Type::Member: return EvaluateMember(expression);
        case Expression::Type::New: return EvaluateNew(expression);
        case Expression::Type::Binary: return EvaluateBinary(expression);
        case Expression::Type::Negate: return EvaluateNegate(expression);
    }
    Fail("expected an expression");
}

Value Session::EvaluateName(const Expression& expression) {
    // Variables come first, so one named like a global method or a built-in hides it. The value is
    // returned without going through Temporary, since its reference belongs to the variable.
    if (Variable* variable = FindVariable(expression.text)) {
        if (expression.hasParentheses) Fail(variable->name + " is a variable; expected a method before \"(\"");
        return variable->value;
    }
    const std::string name = Lowercase(expression.text);
    // The built-ins are tried before the registered methods, so a plug-in's global method of the
    // same name is not reached from here.
    if (name == "chrb" || name == "lenb") return CallBuiltIn(name, EvaluateArguments(expression.arguments));
    const std::vector<RegisteredMethod>& globals = host_.GlobalMethods();
    // The loop only finds out whether some global method has the name. The first match evaluates
    // the arguments, once, and ChooseMethod then looks through all overloads, so the method found
    // here need not be the one called.
    for (const RegisteredMethod& method : globals) {
        if (Lowercase(method.declaration.name) != name) continue;
        std::vector<Argument> arguments = EvaluateArguments(expression.arguments);
        const RegisteredMethod& chosen = ChooseMethod(globals, expression.text, "", arguments, false, nullptr);
        return Call(chosen, false, nullptr, arguments);
    }
    Fail("unknown name " + expression.text +
         "; expected a variable (declare it with Dim), a global method of a loaded plug-in, ChrB or LenB");
}

Value Session::EvaluateMember(const Expression& expression) {
    Value object = Evaluate(*expression.operands[0]);
    const RegisteredClass& registered = ClassOfReference(object, expression.text);
    const std::string name = Lowercase(expression.text);
    bool hasMethod = false;
    for (const RegisteredMethod& method : registered.methods) hasMethod = hasMethod || Lowercase(method.declaration.name) == name;
    for (const RegisteredProperty& property : registered.properties) {
        if (Lowercase(property.name) != name) continue;
        // Without parentheses a property wins over a method of the same name; with them the method
        // is used. Parentheses on a name that is only a property are an error.
        if (!expression.hasParentheses) return CallProperty(property, object.reference);
        if (!hasMethod) Fail(property.name + " is a property of " + registered.name + "; expected no arguments");
    }
    std::vector<Argument> arguments = EvaluateArguments(expression.arguments);
    const RegisteredMethod& method =
        ChooseMethod(registered.methods, expression.text, registered.name, arguments, false, nullptr);
    return Call(method, true, object.reference, arguments);
}

Value Session::EvaluateNew(const Expression& expression) {
    std::vector<Argument> arguments = EvaluateArguments(expression.arguments);
    if (Lowercase(expression.text) == "memoryblock") {
        // The size must be an Integer exactly; a Double such as 16.0 is refused, not rounded.
        if (arguments.size() != 1 || arguments[0].value.type != ValueType::Integer) {
            Fail("expected New MemoryBlock(size) with an Integer size");
        }
        const int32_t size = arguments[0].value.integer;
        // The limit is 67108864 bytes and is itself allowed, as is 0. Checking the lower bound
        // here also keeps the cast to size_t below from turning a negative size into a huge one.
        if (size < 0 || size > kLargestNewMemoryBlock) {
            Fail("expected a MemoryBlock size from 0 to " + std::to_string(kLargestNewMemoryBlock) + ", given " +
                 std::to_string(size));
        }
        hostsim::MemoryBlock block = host_.NewMemoryBlock(size, "New MemoryBlock");
        // The host's own New MemoryBlock hands out zeroed bytes.
        if (size > 0) std::memset(host_.Data(block), 0, static_cast<size_t>(size));
        return Temporary(ReferenceValue(ValueType::MemoryBlock, block));
    }
    const RegisteredClass* registered = host_.FindClass(expression.text);
    if (registered == nullptr || registered->builtIn) {
        Fail("unknown class " + expression.text + "; expected MemoryBlock or a class that a plug-in registered");
    }
    // A constructor method is a registered method with the same name as its class. A class without
    // one can still be made, but only without arguments.
    bool hasConstructorMethod = false;
    for (const RegisteredMethod& method : registered->methods) {
        hasConstructorMethod = hasConstructorMethod || Lowercase(method.declaration.name) == Lowercase(registered->name);
    }
    if (!hasConstructorMethod && !arguments.empty()) {
        Fail("class " + registered->name + " has no constructor method; expected New " + registered->name + " without arguments");
    }
    // The class constructor runs first, then the constructor method whose
    // parameters fit, chosen before the instance is made.
    const RegisteredMethod* constructor = nullptr;
    if (hasConstructorMethod) {
        constructor = &ChooseMethod(registered->methods, registered->name, registered->name, arguments, false, nullptr);
    }
    hostsim::Object instance = host_.NewInstance(registered->name);
    // The instance is handed to Temporary before its constructor runs, so it is released at the
    // end of the statement even if the constructor call fails.
    Value made = Temporary(ReferenceValue(ValueType::Object, instance, registered->name));
    if (instance == nullptr) Fail("the host made no " + registered->name + " instance");
    if (constructor != nullptr) Call(*constructor, true, instance, arguments);
    return made;
}

Value Session::EvaluateBinary(const Expression& expression) {
    // Both operands are evaluated, left first, before their types are looked at, so calls in them
    // have run even when the operator is then refused.
    Value left = Evaluate(*expression.operands[0]);
    Value right = Evaluate(*expression.operands[1]);
    const std::string op(1, expression.op);
    const bool leftText = left.type == ValueType::String || left.type == ValueType::Nil;
    const bool rightText = right.type == ValueType::String || right.type == ValueType::Nil;
    // Nil may stand beside a String in a concatenation, but at least one side must really be a
    // String. Nil + Nil falls through to the number check and fails there.
    if (expression.op == '+' && (left.type == ValueType::String || right.type == ValueType::String) && leftText &&
        rightText) {
        const std::string joined = host_.Text(static_cast<hostsim::String>(left.reference)) +
                                   host_.Text(static_cast<hostsim::String>(right.reference));
        return Temporary(ReferenceValue(ValueType::String, host_.NewString(joined, "string concatenation")));
    }
    if (!IsNumber(left) || !IsNumber(right)) {
        Fail("cannot apply \"" + op + "\" to " + TypeName(left) + " and " + TypeName(right) + "; expected two numbers" +
             (expression.op == '+' ? " or two strings" : ""));
    }
    // One floating operand is enough to make the result Double, even for two Singles: Single 1.5 +
    // Integer 2 gives Double 3.5. Any operator other than + and - is taken as multiplication, here
    // and below.
    if (IsFloating(left) || IsFloating(right)) {
        const double a = NumberOf(left);
        const double b = NumberOf(right);
        return DoubleValue(expression.op == '+' ? a + b : expression.op == '-' ? a - b : a * b);
    }
    // Integer arithmetic wraps around in 32 bits, as the host's does.
    const uint32_t a = static_cast<uint32_t>(left.integer);
    // Unsigned arithmetic gives the wrap-around, because overflow of signed integers is undefined
    // in C++. For 2147483647 + 1 the unsigned sum is 2147483648, which becomes -2147483648.
    const uint32_t b = static_cast<uint32_t>(right.integer);
    const uint32_t result = expression.op == '+' ? a + b : expression.op == '-' ? a - b : a * b;
    return IntegerValue(static_cast<int32_t>(result));
}

Value Session::EvaluateNegate(const Expression& expression) {
    Value operand = Evaluate(*expression.operands[0]);
    // A Single stays a Single here, unlike in EvaluateBinary, while a Color becomes an Integer.
    if (operand.type == ValueType::Single) {
        operand.single = -operand.single;
        return operand;
    }
    if (operand.type == ValueType::Double) return DoubleValue(-operand.decimal);
    if (operand.type == ValueType::Integer || operand.type == ValueType::Color) {
        // Subtracting from zero as unsigned also covers the smallest Integer: -2147483648 has no
        // positive counterpart in 32 bits and comes out unchanged.
        return IntegerValue(static_cast<int32_t>(0u - static_cast<uint32_t>(operand.integer)));
    }
    Fail("cannot negate " + TypeName(operand) + "; expected a number");
}

// The name must already be in lower case and be one of the two that EvaluateName lets through;
// whatever is not "chrb" is handled as LenB.
Value Session::CallBuiltIn(const std::string& name, const std::vector<Argument>& arguments) {
    if (name == "chrb") {
        if (arguments.size() != 1 || arguments[0].value.type != ValueType::Integer) {
            Fail("expected ChrB(value) with one Integer from 0 to 255");
        }
        const int32_t byte = arguments[0].value.integer;
        if (byte < 0 || byte > 255) Fail("expected ChrB of a value from 0 to 255, given " + std::to_string(byte));
        // The string is built with an explicit length of one, so ChrB(0) gives a string of one
        // zero byte and not an empty one.
        return Temporary(ReferenceValue(ValueType::String, host_.NewString(std::string(1, static_cast<char>(byte)), "ChrB")));
    }
    if (arguments.size() != 1 ||
        (arguments[0].value.type != ValueType::String && arguments[0].value.type != ValueType::Nil)) {
        Fail("expected LenB(text) with one String");
    }
    return IntegerValue(static_cast<int32_t>(host_.Text(static_cast<hostsim::String>(arguments[0].value.reference)).size()));
}

std::vector<Argument> Session::EvaluateArguments(const std::vector<ExpressionPointer>& expressions) {
    std::vector<Argument> arguments;
    for (const ExpressionPointer& expression : expressions) {
        Argument argument;
        // A bare variable name is passed with the address of its value, which gives a by-reference
        // parameter something to write to. Other expressions, including a name with parentheses,
        // leave that pointer null and are passed as plain values.
        if (expression->type == Expression::Type::Name && !expression->hasParentheses) {
            if (Variable* variable = FindVariable(expression->text)) {
                argument.value = variable->value;
                argument.variable = &variable->value;
                arguments.push_back(argument);
                continue;
            }
        }
        argument.value = Evaluate(*expression);
        arguments.push_back(argument);
    }
    return arguments;
}

// --- Calls through the registered records ---------------------------------------

Value Session::Call(const RegisteredMethod& method, bool withInstance, void* instance,
                    const std::vector<Argument>& arguments) {
    Value result;
    std::string error;
    if (!CallRoutine(method.function, withInstance, instance, method.declaration.parameters, arguments,
                     method.declaration.resultKind, method.declaration.resultType, &result, &error)) {
        // The declaration is added to the message so that the script's author can see what the
        // method takes.
        Fail(error + ": " + method.declarationText);
    }
    // A returned object carries one reference, which the statement holds
    // until a variable takes its own.
    if (result.type == ValueType::Object && result.reference != nullptr) {
        // The object may be of another class than the declared result type says, so the name the
        // host gives for it is preferred. The declared one stays when the host has none.
        const std::string className = host_.ClassOf(result.reference);
        if (!className.empty()) result.className = className;
    }
    return Temporary(result);
}

Value Session::CallProperty(const RegisteredProperty& property, void* instance) {
    Value result;
    std::string error;
    if (!CallRoutine(property.getter, true, instance, {}, {}, property.kind, property.type, &result, &error)) {
        Fail(error + ": property " + property.name);
    }
    // Like a method's result, the getter's reference is held for the statement and released when
    // it ends.
    return Temporary(result);
}

// Returns the first overload whose parameters all fit, without ranking the fits; if none does, it
// throws. For an assignment, forSetter is true and assigned points to the new value; ordinary
// calls pass false and null. The result refers to an element of methods, so that vector must not
// change while it is in use.
const RegisteredMethod& Session::ChooseMethod(const std::vector<RegisteredMethod>& methods, const std::string& name,
                                              const std::string& owner, const std::vector<Argument>& arguments,
                                              bool forSetter, const Value* assigned) {
    const std::string wanted = Lowercase(name);
    const std::string where = owner.empty() ? "global method " + name : "method " + name + " of " + owner;
    const RegisteredMethod* sameCount = nullptr;
    std::string mismatch;
    bool named = false;
    // Later registrations come first, as in the host's own look-up.
    for (auto it = methods.rbegin(); it != methods.rend(); ++it) {
        const RegisteredMethod& method = *it;
        if (Lowercase(method.declaration.name) != wanted) continue;
        named = true;
        if (forSetter && method.setter == nullptr) continue;
        const std::vector<Parameter>& parameters = method.declaration.parameters;
        if (parameters.size() != arguments.size()) continue;
        std::string problem;
        // Checking stops at the first argument that does not fit, so the message names the
        // leftmost problem.
        for (size_t i = 0; i < parameters.size() && problem.empty(); ++i) {
            std::string expected;
            if (!ArgumentFits(arguments[i], parameters[i], &expected)) {
                problem = "argument " + std::to_string(i + 1) + " (" + parameters[i].name + ") expects " + expected +
                          ", given " + (parameters[i].byReference && arguments[i].variable == nullptr
                                            ? "a value that is not a variable"
                                            : TypeName(arguments[i].value));
            }
        }
        // A setter assigns what the method would return, so the new value has to fit the result
        // type. This is checked only when the arguments fit.
        if (problem.empty() && assigned != nullptr) {
            std::string expected;
            const Parameter value = ValueParameter(method.declaration.resultKind, method.declaration.resultType);
            if (!ArgumentFits(Argument{*assigned, nullptr}, value, &expected)) {
                problem = "the assigned value expects " + expected + ", given " + TypeName(*assigned);
            }
        }
        if (problem.empty()) return method;
        // Each overload with the right count but a wrong type replaces the one before. As the
        // search runs backwards, the message ends up quoting the earliest registered of them.
        sameCount = &method;
        mismatch = problem;
    }
    // The failures are told apart from general to specific: no such name, no setter under that
    // name, the right number of arguments but a wrong type, and last a wrong number of arguments.
    if (!named) {
        if (owner.empty()) Fail("unknown name " + name);
        Fail(owner + " has no method or property " + name);
    }
    const std::string declarations = Declarations(methods, name, forSetter);
    if (forSetter && declarations.empty()) Fail(where + " cannot be assigned to; it has no setter");
    if (sameCount != nullptr) Fail(where + ": " + mismatch + "; expected " + sameCount->declarationText);
    Fail("wrong number of arguments for " + where + ": given " + std::to_string(arguments.size()) + ", expected " +
         declarations + (forSetter ? " = value" : ""));
}

const RegisteredClass& Session::ClassOfReference(const Value& object, const std::string& member) {
    // Covers both the literal Nil and a typed reference that is still null, such as an object
    // variable declared without a value. The message names the expected type when the value
    // carries one.
    if (object.type == ValueType::Nil || (object.IsReference() && object.reference == nullptr)) {
        Fail(member + " used on Nil; expected " + (object.type == ValueType::Nil ? "an object" : "a " + TypeName(object)));
    }
    if (!object.IsReference()) Fail(TypeName(object) + " has no methods or properties; cannot use " + member);
    // The class comes from the object itself through the host, not from the value's className, so
    // members are looked up on what the object really is.
    const std::string className = host_.ClassOf(object.reference);
    const RegisteredClass* registered = host_.FindClass(className);
    if (registered == nullptr) {
        Fail((className.empty() ? TypeName(object) : className) + " has no methods or properties; cannot use " + member);
    }
    return *registered;
}

// --- Ownership -------------------------------------------------------------------

Value Session::Temporary(const Value& value) {
    // Each entry is released once, so a reference may be passed here only when the statement owns
    // it. Values borrowed from variables or literals must stay out, or they would be released
    // while still in use.
    if (value.IsReference() && value.reference != nullptr) temporaries_.push_back(value);
    return value;
}

// A string literal is a constant of the script, as in a compiled program: one
// string per text, alive until the script ends, so that a view made of it
// (UseStringAsMemoryBlock("abc")) stays valid.
Value Session::Literal(const std::string& text) {
    auto found = literals_.find(text);
    // The new string is not passed to Temporary: its reference belongs to literals_ and is given
    // back by ReleaseLiterals. The key is the exact text, so "A" and "a" are two strings.
    if (found == literals_.end()) found = literals_.emplace(text, host_.NewString(text, "a string literal")).first;
    return ReferenceValue(ValueType::String, found->second);
}

void Session::ReleaseLiterals() {
    for (const auto& literal : literals_) host_.Release(literal.second);
    literals_.clear();
}

void Session::ReleaseTemporaries() {
    std::vector<Value> releasing;
    // The list is swapped out first, so temporaries_ is already empty while the host releases and
    // no entry can be released again by a later call.
    releasing.swap(temporaries_);
    for (const Value& value : releasing) host_.Release(value.reference);
}

// Names are matched without regard to case, which works because Declare and Assign store them
// under lowercased keys. The result is null for an unknown name and otherwise points at the stored
// variable, so changes made through it last.
Session::Variable* Session::FindVariable(const std::string& name) {
    auto found = variables_.find(Lowercase(name));
    return found == variables_.end() ? nullptr : &found->second;
}

}  // namespace plughost
