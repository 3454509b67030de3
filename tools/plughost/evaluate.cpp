// Expressions: values, operators, calls of procedures and of registered
// routines, and the ownership of the references they make.
#include <cmath>
#include <cstring>

#include "tools/plughost/interpreter.h"
#include "tools/plughost/printing.h"
#include "tools/plughost/script_error.h"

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
// How much of the machine stack the procedures of a script may take.
const ptrdiff_t kStackBudget = 4 * 1024 * 1024;

// EvaluateBinary computes in Double as soon as one operand passes this test, and in 32-bit
// integers otherwise.
bool IsFloating(const Value& value) { return value.type == ValueType::Single || value.type == ValueType::Double; }

// Nil counts as text because TextOf reads it as the empty string. Callers that need a real String
// on one side check for that themselves, so that Nil with Nil is not taken for two strings.
bool IsText(const Value& value) { return value.type == ValueType::String || value.type == ValueType::Nil; }

// The spelling serves error messages only; Negate shares its sign with Subtract.
const char* Spelling(Operator op) {
    switch (op) {
        case Operator::Add: return "+";
        case Operator::Subtract: return "-";
        case Operator::Multiply: return "*";
        case Operator::Divide: return "/";
        case Operator::IntegerDivide: return "\\";
        case Operator::Modulo: return "Mod";
        case Operator::Equal: return "=";
        case Operator::NotEqual: return "<>";
        case Operator::Less: return "<";
        case Operator::Greater: return ">";
        case Operator::LessOrEqual: return "<=";
        case Operator::GreaterOrEqual: return ">=";
        case Operator::And: return "And";
        case Operator::Or: return "Or";
        case Operator::Xor: return "Xor";
        case Operator::Not: return "Not";
        case Operator::Negate: return "-";
    }
    return "?";
}

// Turns a three-way order, negative, zero or positive, into the answer for one comparison
// operator. The default stands for GreaterOrEqual, so op must be one of the six comparisons.
bool Ordered(int order, Operator op) {
    switch (op) {
        case Operator::Equal: return order == 0;
        case Operator::NotEqual: return order != 0;
        case Operator::Less: return order < 0;
        case Operator::Greater: return order > 0;
        case Operator::LessOrEqual: return order <= 0;
        default: return order >= 0;
    }
}

// The declarations of the methods, one after the other, for messages.
std::string Declarations(const std::vector<const RegisteredMethod*>& methods, bool forSetter) {
    std::string list;
    // The list runs backwards, opposite to the order in which ChooseMethod tries the methods. With
    // forSetter the methods without a setter are left out, and ChooseMethod reads an empty result
    // as "nothing here can be assigned to".
    for (auto it = methods.rbegin(); it != methods.rend(); ++it) {
        if (forSetter && (*it)->setter == nullptr) continue;
        list += (list.empty() ? "" : " or ") + (*it)->declarationText;
    }
    return list;
}

// Rebuilds the heading for error messages, for example "Function Add(a As Integer, ByRef b As
// String) As Integer".
std::string ProcedureDeclaration(const Procedure& procedure) {
    std::string text = (procedure.isFunction ? "Function " : "Sub ") + procedure.name + "(";
    for (size_t i = 0; i < procedure.parameters.size(); ++i) {
        const ParameterDeclaration& parameter = procedure.parameters[i];
        text += (i == 0 ? "" : ", ") + std::string(parameter.byReference ? "ByRef " : "") + parameter.name + " As " +
                parameter.typeName;
    }
    return text + ")" + (procedure.isFunction ? " As " + procedure.resultType : "");
}

// Wraps a setter's value type as a by-value parameter, so that ArgumentFits can check the assigned
// value by the same rules as an argument.
Parameter ValueParameter(ValueKind kind, const std::string& type) { return Parameter{"value", type, kind, false}; }

// The forms of the arguments, on which alone the choice of a method depends
// unless an object is among them (its class counts too), make their
// signature (EvaluateArguments): five bits an argument, after a 1.
static_assert(static_cast<int>(ValueType::Object) < 16, "a value's type takes four bits of a signature");

// Bit 0 tells whether the argument is a variable and the four bits above hold its type. From the
// starting 1, a variable whose type has the number 3 gives 32 + 6 + 1 = 39. The leading 1 keeps
// calls with different argument counts apart. Six arguments take 31 bits, the most that fit in 32.
uint32_t AddToSignature(uint32_t signature, ValueType type, bool isVariable) {
    return signature << 5 | static_cast<uint32_t>(type) << 1 | (isVariable ? 1u : 0u);
}

// The choice of a call whose signature is 0, which no other call shares.
const CallChoice kUndecided;

}  // namespace

// Looks for the method in three places: the choice kept on the call itself, the choices shared by
// calls with the same method list and signature, and last ChooseMethod, which compares the
// parameters one by one. The shared choices are keyed by the address of methods, so that list must
// stay where it is while they are in use.
const RegisteredMethod& Session::ChooseCached(const Expression& call, const RegisteredClass* owner,
                                              const std::vector<const RegisteredMethod*>& methods,
                                              const std::vector<Argument>& arguments, uint32_t signature) {
    const CallChoice* made = call.choice;
    // The owner is compared as well, because the same member expression can meet objects of
    // different classes from one run to the next.
    if (signature != 0 && made != nullptr && made->signature == signature && made->owner == owner) {
        return *made->method;
    }
    auto found = signature == 0 ? chosenMethods_.end() : chosenMethods_.find({&methods, signature});
    if (found == chosenMethods_.end()) {
        // When no method fits, this call fails and does not return, so a failed search leaves
        // nothing behind in the shared choices.
        const RegisteredMethod& method = ChooseMethod(methods, std::string(call.text),
                                                      owner == nullptr ? std::string() : owner->name, arguments, false,
                                                      nullptr);
        if (signature == 0) {
            // No choice for other calls: the arguments' forms do not decide it.
            call.choice = &kUndecided;
            return method;
        }
        found = chosenMethods_
                    .emplace(std::make_pair(&methods, signature), NewChoice(&methods, owner, signature, method))
                    .first;
    }
    const CallChoice* choice = found->second;
    call.choice = choice;
    // Remembered so that CallDirect and PrepareSimpleCall can try this choice for a global call
    // that has not been made before.
    if (owner == nullptr) lastGlobalChoice_ = choice;
    return *choice->method;
}

// Records a chosen method together with a plan for placing its arguments. The returned pointer is
// kept on call expressions and in chosenMethods_, so choices_ must not move its elements when it
// grows.
const CallChoice* Session::NewChoice(const void* methods, const RegisteredClass* owner, uint32_t signature,
                                     const RegisteredMethod& method) {
    CallChoice& choice = choices_.emplace_back();
    choice.methods = methods;
    choice.owner = owner;
    choice.signature = signature;
    choice.method = &method;
    const std::vector<Parameter>& parameters = method.declaration.parameters;
    // The direct way is open to global methods with at most six parameters, none of them ByRef.
    // Six is also the most a signature can describe.
    choice.direct = owner == nullptr && parameters.size() <= 6;
    for (const Parameter& parameter : parameters) choice.direct = choice.direct && !parameter.byReference;
    // The count and the placing plan stay unfilled in this case, so readers must test direct
    // before they use them.
    if (!choice.direct) return &choice;
    choice.count = static_cast<uint8_t>(parameters.size());
    uint8_t word = 0;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const ValueKind kind = parameters[i].kind;
        // Integers and Colors are written as they are and references as their address; the
        // remaining kinds need a conversion first.
        choice.put[i] = kind == ValueKind::Integer || kind == ValueKind::Color ? WordPut::Whole
                        : hostsim::IsReferenceKind(kind)                       ? WordPut::Reference
                                                                               : WordPut::Converted;
        choice.word[i] = word;
        // A Double takes two words and every other kind one. Parameters of the kinds Integer,
        // Double and String therefore start at words 0, 1 and 3.
        word = static_cast<uint8_t>(word + (kind == ValueKind::Double ? 2 : 1));
    }
    return &choice;
}

// Walks the expression tree, calling itself for operands and arguments through the Evaluate
// functions below. References made on the way are held by the session's temporaries, or by
// literals_ for string literals, so a caller that keeps a value beyond them needs a reference of
// its own. The cases set location_.column again after evaluating inner parts, so that an error
// points at the right operator or name.
Value Session::Evaluate(const Expression& expression) {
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
        case Expression::Type::Unary: return EvaluateUnary(expression);
    }
    Fail("expected an expression");
}

Value Session::EvaluateName(const Expression& expression) {
    switch (expression.binding) {
        case Binding::Global:
        case Binding::Local: {
            const Variable& variable = VariableOf(expression.binding, expression.slot);
            // An array name alone has no value; it must come with an index. Ubound is the
            // exception and does not pass through here.
            if (variable.isArray) {
                if (!expression.hasParentheses) {
                    location_.column = expression.column;
                    Fail(variable.name + " is an array; expected " + variable.name + "(index)");
                }
                return variable.elements[ElementIndex(variable, expression)];
            }
            location_.column = expression.column;
            // A variable that is not yet defined leaves the switch and is reported as an unknown
            // name, before the parentheses are looked at.
            if (!variable.defined) break;
            if (expression.hasParentheses) Fail(variable.name + " is a variable; expected a method before \"(\"");
            return variable.value;
        }
        // A procedure name is a call with or without parentheses; CallProcedure checks the number
        // of arguments.
        case Binding::Procedure: return CallProcedure(expression);
        case Binding::BuiltIn: return CallBuiltIn(expression.builtIn, expression);
        case Binding::GlobalMethods: return CallGlobalMethod(expression);
        case Binding::Unresolved: location_.column = expression.column; break;
    }
    Fail("unknown name " + std::string(expression.text) +
         "; expected a variable (declare it with Dim), a Sub or Function of the script, a global method of a loaded "
         "plug-in or a built-in");
}

// The general way to call a global method: all arguments are evaluated into a list first, because
// their types decide which of the methods with that name is meant. Unlike CallDirect it accepts
// any expression as an argument, and ByRef parameters too.
Value Session::CallThroughList(const Expression& call) {
    ArgumentList list(argumentPool_);
    std::vector<Argument>& arguments = *list;
    const uint32_t signature = EvaluateArguments(call.arguments, &arguments);
    location_.column = call.column;
    const RegisteredMethod& chosen = ChooseCached(call, nullptr, *call.methods, arguments, signature);
    return Call(chosen, false, nullptr, arguments);
}

// Evaluates the object, then looks for the member in a fixed order: the host's own MemoryBlock
// members, a property, a method. The object is evaluated once, before the arguments.
Value Session::EvaluateMember(const Expression& expression) {
    Value object = Evaluate(*expression.operands[0]);
    location_.column = expression.column;
    bool handled = false;
    // Asked first, so Size and Byte of a MemoryBlock take precedence over registered members with
    // those names. A Nil block is not handled there and gets its error from ClassOfReference.
    Value own = MemoryBlockMember(object, expression, &handled);
    if (handled) return own;
    const RegisteredClass& registered = ClassOfReference(object, expression.text);
    const ClassIndex& index = IndexOf(registered);
    auto methods = index.methods.find(expression.name->word);
    auto property = index.properties.find(expression.name->word);
    if (property != index.properties.end()) {
        // Without parentheses a property wins over a method of the same name. With parentheses the
        // method is called if there is one; a property alone is then an error.
        if (!expression.hasParentheses) return CallProperty(*property->second, object.reference);
        if (methods == index.methods.end()) {
            Fail(property->second->name + " is a property of " + registered.name + "; expected no arguments");
        }
    }
    if (methods == index.methods.end())
        Fail(registered.name + " has no method or property " + std::string(expression.text));
    ArgumentList list(argumentPool_);
    std::vector<Argument>& arguments = *list;
    // A method named without parentheses also arrives here and is called with an empty list, whose
    // signature is 1.
    const uint32_t signature = EvaluateArguments(expression.arguments, &arguments);
    location_.column = expression.column;
    const RegisteredMethod& method = ChooseCached(expression, &registered, methods->second, arguments, signature);
    // The object's reference goes along as the instance the method works on.
    return Call(method, true, object.reference, arguments);
}

// The host's own members of every MemoryBlock: Size, and Byte(offset) from 0.
Value Session::MemoryBlockMember(const Value& block, const Expression& expression, bool* handled) {
    *handled = false;
    // Leaving handled at false makes EvaluateMember go on with the registered classes.
    if (block.type != ValueType::MemoryBlock || block.reference == nullptr) return Value();
    const hostsim::MemoryBlock memory = static_cast<hostsim::MemoryBlock>(block.reference);
    if (expression.name->word == "size" && !expression.hasParentheses) {
        *handled = true;
        return IntegerValue(host_.SizeWord(memory));
    }
    if (expression.name->word != "byte") return Value();
    *handled = true;
    if (expression.arguments.size() != 1) Fail("expected Byte(offset) with one Integer offset");
    const Value offset = Evaluate(*expression.arguments[0]);
    location_.column = expression.column;
    // The size is read after the offset has been evaluated, so the range check applies to the
    // block as it is when the byte is read.
    const int32_t size = host_.SizeWord(memory);
    if (offset.type != ValueType::Integer) Fail("expected an Integer offset for Byte, given " + TypeName(offset));
    // Offsets run from 0 to size - 1: a block of 4 bytes accepts 0 to 3. Without this check the
    // read below could leave the block's memory.
    if (offset.integer < 0 || offset.integer >= size) {
        Fail("Byte(" + std::to_string(offset.integer) + ") is outside the MemoryBlock of " + std::to_string(size) +
             " bytes; expected an offset from 0 to " + std::to_string(size - 1));
    }
    return IntegerValue(host_.Data(memory)[offset.integer]);
}

// The counterpart of MemoryBlockMember for assignments. False means the target is not one of the
// host's own members and nothing was done, so the caller can try others; true means the byte was
// written. The value comes in already evaluated, before the offset is.
bool Session::AssignMemoryBlockMember(const Value& block, const Expression& target, const Value& value) {
    if (block.type != ValueType::MemoryBlock || block.reference == nullptr) return false;
    // Reported here rather than answered with false, so the script learns that Size exists but
    // cannot be set.
    if (target.name->word == "size" && !target.hasParentheses) Fail("Size of a MemoryBlock is read-only");
    if (target.name->word != "byte") return false;
    if (target.arguments.size() != 1) Fail("expected Byte(offset) = value with one Integer offset");
    const hostsim::MemoryBlock memory = static_cast<hostsim::MemoryBlock>(block.reference);
    const Value offset = Evaluate(*target.arguments[0]);
    location_.column = target.column;
    // As in reading, the size is taken after the offset was evaluated, right before the range
    // check it serves.
    const int32_t size = host_.SizeWord(memory);
    if (offset.type != ValueType::Integer) Fail("expected an Integer offset for Byte, given " + TypeName(offset));
    if (offset.integer < 0 || offset.integer >= size) {
        Fail("Byte(" + std::to_string(offset.integer) + ") is outside the MemoryBlock of " + std::to_string(size) +
             " bytes; expected an offset from 0 to " + std::to_string(size - 1));
    }
    // Values outside a byte are refused and not cut down; the cast below would turn 256 into 0
    // without a word.
    if (value.type != ValueType::Integer || value.integer < 0 || value.integer > 255) {
        Fail("expected a byte from 0 to 255 for Byte(" + std::to_string(offset.integer) + "), given " +
             (value.type == ValueType::Integer ? std::to_string(value.integer) : TypeName(value)));
    }
    host_.Data(memory)[offset.integer] = static_cast<uint8_t>(value.integer);
    return true;
}

// Makes a MemoryBlock or an instance of a registered class. The arguments are evaluated before the
// class is looked up, and the new reference belongs to the temporaries, so whoever stores the
// result must take its own.
Value Session::EvaluateNew(const Expression& expression) {
    ArgumentList list(argumentPool_);
    std::vector<Argument>& arguments = *list;
    // The signature is not needed here: constructors are chosen by ChooseMethod directly, without
    // the kept choices.
    EvaluateArguments(expression.arguments, &arguments);
    location_.column = expression.column;
    if (expression.name->word == "memoryblock") {
        if (arguments.size() != 1 || arguments[0].value.type != ValueType::Integer) {
            Fail("expected New MemoryBlock(size) with an Integer size");
        }
        const int32_t size = arguments[0].value.integer;
        // Size 0 is allowed and so is the limit itself, 67108864 bytes.
        if (size < 0 || size > kLargestNewMemoryBlock) {
            Fail("expected a MemoryBlock size from 0 to " + std::to_string(kLargestNewMemoryBlock) + ", given " +
                 std::to_string(size));
        }
        hostsim::MemoryBlock block = host_.NewMemoryBlock(size, "New MemoryBlock");
        // A block can exist without its bytes when memory runs out. With size 0 a null data
        // pointer is no failure.
        if (block == nullptr || (size > 0 && host_.Data(block) == nullptr)) {
            Fail("out of memory: no MemoryBlock of " + std::to_string(size) + " bytes");
        }
        Temporary(ReferenceValue(ValueType::MemoryBlock, block));
        // The host's own New MemoryBlock hands out zeroed bytes.
        if (size > 0) std::memset(host_.Data(block), 0, static_cast<size_t>(size));
        return ReferenceValue(ValueType::MemoryBlock, block);
    }
    const RegisteredClass* registered = host_.FindClass(std::string(expression.text));
    // Built-in classes of the host cannot be made this way; MemoryBlock, the one exception, has
    // been dealt with above.
    if (registered == nullptr || registered->builtIn) {
        Fail("unknown class " + std::string(expression.text) +
             "; expected MemoryBlock or a class that a plug-in registered");
    }
    const ClassIndex& index = IndexOf(*registered);
    // A constructor is a method that bears the class's own name, looked up in lower case like the
    // other members. A class without one can still be made, but takes no arguments.
    auto constructors = index.methods.find(Lowercase(registered->name));
    if (constructors == index.methods.end() && !arguments.empty()) {
        Fail("class " + registered->name + " has no constructor method; expected New " + registered->name +
             " without arguments");
    }
    // The class constructor runs first, then the constructor method whose
    // parameters fit, chosen before the instance is made.
    const RegisteredMethod* constructor = nullptr;
    if (constructors != index.methods.end()) {
        constructor = &ChooseMethod(constructors->second, registered->name, registered->name, arguments, false,
                                    nullptr);
    }
    hostsim::Object instance = host_.NewInstance(registered->name);
    Value made = Temporary(ReferenceValue(ValueType::Object, instance, registered->name));
    if (instance == nullptr) Fail("out of memory: the host made no " + registered->name + " instance");
    // The instance is already among the temporaries here, so its reference is given back even when
    // the constructor fails.
    if (constructor != nullptr) Call(*constructor, true, instance, arguments);
    return made;
}

// Evaluates left before right, then tries the operator groups in turn: comparisons, logic, joining
// of strings, whole-number division, division, and last plus, minus and times. Each group returns
// or fails, so the later ones can rely on what the earlier ones have ruled out.
Value Session::EvaluateBinary(const Expression& expression) {
    const Operator op = expression.op;
    Value left = Evaluate(*expression.operands[0]);
    // And and Or of Booleans stop as soon as the left side decides.
    if (left.type == ValueType::Boolean &&
        ((op == Operator::And && left.integer == 0) || (op == Operator::Or && left.integer != 0))) {
        return left;
    }
    Value right = Evaluate(*expression.operands[1]);
    location_.column = expression.column;
    const std::string spelling = Spelling(op);
    switch (op) {
        case Operator::Equal:
        case Operator::NotEqual:
        case Operator::Less:
        case Operator::Greater:
        case Operator::LessOrEqual:
        case Operator::GreaterOrEqual: return BooleanValue(Compare(left, right, op));
        case Operator::And:
        case Operator::Or:
        case Operator::Xor:
            if (left.type == ValueType::Boolean && right.type == ValueType::Boolean) {
                // The left side did not decide, so And and Or simply give the right one: True And
                // x is x, and False Or x is x.
                return BooleanValue(op == Operator::Xor ? (left.integer != 0) != (right.integer != 0)
                                                        : right.integer != 0);
            }
            if (IsWhole(left) && IsWhole(right)) {
                // Whole numbers are combined bit by bit: 6 And 3 is 2, 6 Or 3 is 7, 6 Xor 3 is 5.
                return IntegerValue(op == Operator::And  ? left.integer & right.integer
                                    : op == Operator::Or ? left.integer | right.integer
                                                         : left.integer ^ right.integer);
            }
            Fail("cannot apply \"" + spelling + "\" to " + TypeName(left) + " and " + TypeName(right) +
                 "; expected two Booleans or two Integers");
        default: break;
    }
    // One side must be a real String. Nil + "a" gives "a", but Nil + Nil goes on to the error
    // below.
    if (op == Operator::Add && (left.type == ValueType::String || right.type == ValueType::String) && IsText(left) &&
        IsText(right)) {
        std::string joined = TextOf(left);
        const std::string added = TextOf(right);
        // The sum is checked in 64 bits before the bytes are appended, so an overlong result is
        // never built.
        if (static_cast<int64_t>(joined.size()) + static_cast<int64_t>(added.size()) > limits_.largestString) {
            Fail("out of memory: a string of " + std::to_string(joined.size() + added.size()) +
                 " bytes is longer than " + std::to_string(limits_.largestString));
        }
        joined += added;
        return NewText(joined, "string concatenation");
    }
    if (!IsNumber(left) || !IsNumber(right)) {
        Fail("cannot apply \"" + spelling + "\" to " + TypeName(left) + " and " + TypeName(right) +
             "; expected two numbers" + (op == Operator::Add ? " or two strings" : ""));
    }
    if (op == Operator::IntegerDivide || op == Operator::Modulo) {
        if (!IsWhole(left) || !IsWhole(right)) {
            Fail("cannot apply \"" + spelling + "\" to " + TypeName(left) + " and " + TypeName(right) +
                 "; expected two Integers");
        }
        // Must come before the division, which is undefined for zero in C++ and can end the whole
        // process.
        if (right.integer == 0) Fail("division by zero");
        // The one quotient that does not fit wraps, as the host's arithmetic does.
        if (left.integer == INT32_MIN && right.integer == -1)
            return IntegerValue(op == Operator::Modulo ? 0 : INT32_MIN);
        return IntegerValue(op == Operator::Modulo ? left.integer % right.integer : left.integer / right.integer);
    }
    if (op == Operator::Divide) {
        if (NumberOf(right) == 0) Fail("division by zero");
        // This division gives a Double even for two Integers: 7 / 2 is 3.5. Zero is refused for
        // floating operands too, so no infinity arises from dividing by it.
        return DoubleValue(NumberOf(left) / NumberOf(right));
    }
    if (IsFloating(left) || IsFloating(right)) {
        const double a = NumberOf(left);
        const double b = NumberOf(right);
        // Two Singles also give a Double. Only plus, minus and times get this far, so the last
        // branch is the product.
        return DoubleValue(op == Operator::Add ? a + b : op == Operator::Subtract ? a - b : a * b);
    }
    // Integer arithmetic wraps around in 32 bits, as the host's does.
    const uint32_t a = static_cast<uint32_t>(left.integer);
    const uint32_t b = static_cast<uint32_t>(right.integer);
    // Done on unsigned numbers because signed overflow is undefined in C++. 2147483647 + 1 gives
    // -2147483648.
    const uint32_t result = op == Operator::Add ? a + b : op == Operator::Subtract ? a - b : a * b;
    return IntegerValue(static_cast<int32_t>(result));
}

// Not turns a Boolean around or flips the bits of a whole number; otherwise the operator is the
// minus sign.
Value Session::EvaluateUnary(const Expression& expression) {
    Value operand = Evaluate(*expression.operands[0]);
    location_.column = expression.column;
    if (expression.op == Operator::Not) {
        if (operand.type == ValueType::Boolean) return BooleanValue(operand.integer == 0);
        // Flipping all bits gives -x - 1: Not 5 is -6.
        if (IsWhole(operand)) return IntegerValue(~operand.integer);
        Fail("cannot apply \"Not\" to " + TypeName(operand) + "; expected a Boolean or an Integer");
    }
    // A Single keeps its type when negated, unlike in binary arithmetic, where it becomes a
    // Double.
    if (operand.type == ValueType::Single) {
        operand.single = -operand.single;
        return operand;
    }
    if (operand.type == ValueType::Double) return DoubleValue(-operand.decimal);
    // Subtracting from an unsigned 0 wraps, so the smallest Integer, -2147483648, stays itself
    // where a plain minus would overflow.
    if (IsWhole(operand)) return IntegerValue(static_cast<int32_t>(0u - static_cast<uint32_t>(operand.integer)));
    Fail("cannot negate " + TypeName(operand) + "; expected a number");
}

// Numbers by value, Integers exactly; Strings byte by byte, a prefix before
// the longer text, Nil as the empty string; Booleans, MemoryBlocks and
// objects for = and <> only, references by identity.
bool Session::Compare(const Value& left, const Value& right, Operator op) {
    if (IsNumber(left) && IsNumber(right)) {
        if (IsWhole(left) && IsWhole(right))
            return Ordered(left.integer < right.integer ? -1 : left.integer > right.integer, op);
        const double a = NumberOf(left);
        const double b = NumberOf(right);
        // Without this line a NaN would be neither less nor greater and so pass for equal. It must
        // differ from everything, itself included, so only <> is true.
        if (std::isnan(a) || std::isnan(b)) return op == Operator::NotEqual;
        return Ordered(a < b ? -1 : a > b ? 1 : 0, op);
    }
    // Nil = "" is true here because Nil reads as empty text. Nil against Nil has no String on
    // either side and is settled by reference below.
    if (IsText(left) && IsText(right) && (left.type == ValueType::String || right.type == ValueType::String)) {
        // Bytes are compared as unsigned values, so "Z" comes before "a", and bytes from 128 up
        // come after all of ASCII.
        const int order = TextOf(left).compare(TextOf(right));
        return Ordered(order < 0 ? -1 : order > 0, op);
    }
    const bool equality = op == Operator::Equal || op == Operator::NotEqual;
    if (equality && left.type == ValueType::Boolean && right.type == ValueType::Boolean) {
        // Anything but 0 counts as True, so two Booleans with different non-zero words are still
        // equal.
        return Ordered((left.integer != 0) == (right.integer != 0) ? 0 : 1, op);
    }
    const bool leftReference = left.IsReference() || left.type == ValueType::Nil;
    const bool rightReference = right.IsReference() || right.type == ValueType::Nil;
    // Two references are equal when they are the same object, not when their contents match.
    if (equality && leftReference && rightReference) return Ordered(left.reference == right.reference ? 0 : 1, op);
    Fail(std::string("cannot compare ") + TypeName(left) + " and " + TypeName(right) + " with \"" + Spelling(op) +
         "\"; expected two numbers or two strings" + (equality ? ", two Booleans or two objects" : ""));
}

// Fills the list in source order and returns the signature that ChooseCached looks methods up by.
// Each entry holds a value, and for a plain variable also the address of that variable's value,
// which is what a ByRef parameter needs.
uint32_t Session::EvaluateArguments(const ExpressionList& expressions, std::vector<Argument>* arguments) {
    uint32_t signature = 1;
    bool withObject = false;
    for (const ExpressionPointer& argument : expressions) {
        const Expression& expression = *argument;
        Variable* variable = nullptr;
        if (expression.type == Expression::Type::Name && !expression.hasParentheses &&
            (expression.binding == Binding::Global || expression.binding == Binding::Local)) {
            variable = &VariableOf(expression.binding, expression.slot);
            // An undefined variable or a whole array goes to Evaluate instead, which reports the
            // fitting error.
            if (!variable->defined || variable->isArray) variable = nullptr;
        }
        if (variable != nullptr) {
            // The value is copied at this moment, while the pointer leads to the variable itself,
            // which must stay in place until the call is over.
            arguments->push_back(Argument{variable->value, &variable->value});
        } else if (expression.type == Expression::Type::Integer) {
            // The same result as through Evaluate, one call shorter for a common kind of argument.
            arguments->push_back(Argument{IntegerValue(expression.integer), nullptr});
        } else {
            arguments->push_back(Argument{Evaluate(expression), nullptr});
        }
        const Argument& added = arguments->back();
        withObject = withObject || added.value.type == ValueType::Object;
        signature = AddToSignature(signature, added.value.type, added.variable != nullptr);
    }
    // 0 means the choice must not be kept: an object's class matters but is not in the signature,
    // and a seventh argument would push the leading 1 out of the 32 bits.
    return withObject || arguments->size() > 6 ? 0 : signature;
}

// --- Procedures of the script ----------------------------------------------------

Value Session::CallProcedure(const Expression& call) {
    Procedure& procedure = *call.procedure;
    location_.column = call.column;
    if (call.arguments.size() != procedure.parameters.size()) {
        Fail("wrong number of arguments for " + std::string(procedure.isFunction ? "Function " : "Sub ") +
             procedure.name + ": given " + std::to_string(call.arguments.size()) + ", expected " +
             ProcedureDeclaration(procedure));
    }
    // Counts calls in progress, so endless recursion ends as a script error. The check below does
    // the same for machine stack, which deeply nested expressions can use up in fewer calls.
    if (callDepth_ >= kDeepestCall)
        Fail("recursion too deep: more than " + std::to_string(kDeepestCall) + " calls in progress");
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    // The stack grows toward lower addresses, so the distance from stackTop_ down to here is what
    // has been used. Without a stackTop_ the check is left out.
    if (stackTop_ != nullptr && stackTop_ - here > kStackBudget) Fail("recursion too deep for the stack");
    if (!procedure.resolved) ResolveProcedure(procedure);

    Frame frame;
    frame.procedure = &procedure;
    // Sized once and not changed afterwards: ByRef aliases and argument lists point at the
    // variables in it. The parameters must be the first entries of procedure.locals, as the
    // argument loop below relies on that.
    frame.locals.resize(procedure.locals.size());
    for (size_t i = 0; i < procedure.locals.size(); ++i) {
        const LocalDeclaration& local = procedure.locals[i];
        Variable& variable = frame.locals[i];
        variable.name = local.name;
        variable.typed = local.typed;
        variable.declared = local.declared;
        variable.isArray = local.isArray;
        // A typed variable starts with the zero value of its type, so reading it before an
        // assignment is well defined.
        if (local.typed) variable.value = ZeroOfType(local.declared.kind, local.declared.type);
    }
    // The frame's references go back to the host however the call ends.
    struct Guard {
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Session& session;
        Frame& frame;
        Frame* caller;
        // Runs on a normal return and on a script error alike. Locals are released in reverse
        // order, then a result that was not handed on. Putting back frame_ does no harm if it was
        // never switched, which is the case when an argument fails.
        ~Guard() {
            for (auto it = frame.locals.rbegin(); it != frame.locals.rend(); ++it) session.ReleaseVariable(*it);
            if (frame.result.IsReference() && frame.result.reference != nullptr)
                session.host_.Release(frame.result.reference);
            session.frame_ = caller;
            --session.callDepth_;
        }
    } guard{*this, frame, frame_};
    // Raised only after the guard exists, since the guard lowers it again. Calls made inside the
    // arguments therefore count one level deeper.
    ++callDepth_;
    // The arguments are evaluated while frame_ is still the caller's, because their local names
    // mean the caller's variables. Switching frames before this loop would make them read the new,
    // still empty locals.
    for (size_t i = 0; i < procedure.parameters.size(); ++i) {
        const Expression& argument = *call.arguments[i];
        Variable& parameter = frame.locals[i];
        std::string expected;
        // Only a plain variable can be passed ByRef. Any other expression given to a ByRef
        // parameter is stored like a value, and what the procedure assigns to it is lost.
        if (procedure.parameters[i].byReference && argument.type == Expression::Type::Name &&
            !argument.hasParentheses && (argument.binding == Binding::Global || argument.binding == Binding::Local)) {
            Variable& variable = VariableOf(argument.binding, argument.slot);
            location_.column = argument.column;
            if (variable.defined && !variable.isArray) {
                if (!ArgumentFits(Argument{variable.value, nullptr}, parameter.declared, &expected)) {
                    Fail("argument " + std::to_string(i + 1) + " (" + parameter.name + ") of " + procedure.name +
                         " expects " + expected + ", given " + TypeName(variable.value));
                }
                // From now on the parameter stands for the caller's variable. That variable
                // outlives this frame, since the caller is still running.
                parameter.alias = &variable;
                continue;
            }
        }
        const Value value = Evaluate(argument);
        location_.column = argument.column;
        if (!ArgumentFits(Argument{value, nullptr}, parameter.declared, &expected)) {
            Fail("argument " + std::to_string(i + 1) + " (" + parameter.name + ") of " + procedure.name + " expects " +
                 expected + ", given " + TypeName(value));
        }
        Store(parameter, value);
    }
    // Saved after the arguments, so it holds the position in the caller's source. It is put back
    // only after a normal return: when the body fails, location_ still points at the failing place
    // inside the procedure.
    const Location caller = location_;
    // The guard gives frame_ back to the caller before frame ends.
    frame_ = &frame;  // cppcheck-suppress danglingLifetime
    location_.source = procedure.source.get();
    ExecuteBlock(procedure.body, false);
    location_ = caller;
    // A Sub gives an empty value. A Function that never assigned its result gives the zero value
    // of its declared type.
    Value result = procedure.isFunction ? frame.result : Value();
    if (procedure.isFunction && frame.result.type == ValueType::None) {
        result = ZeroOfType(procedure.result.kind, procedure.result.type);
    }
    // The result's reference passes from the frame to the caller's statement.
    frame.result = Value();
    return Temporary(result);
}

// --- Calls through the registered records ---------------------------------------

Value Session::Call(const RegisteredMethod& method, bool withInstance, void* instance,
                    const std::vector<Argument>& arguments) {
    Value result;
    if (!CallRoutine(method.function, withInstance, instance, method.declaration.parameters, arguments,
                     method.declaration.resultKind, method.declaration.resultType, &result)) {
        Fail(FrameFull() + ": " + method.declarationText);
    }
    TakeResult(&result);
    return result;
}

// A call of a global method whose arguments are all plain (PlainArgument),
// of the forms the method was chosen for, goes from the arguments straight
// into the caller's frame. A call not made before takes the method chosen
// last for a call of the same methods when its arguments have the same forms.
// In any other case (false) the general path may still evaluate them: no
// method chosen yet, other forms, a byref parameter.
bool Session::CallDirect(const Expression& call, Value* result) {
    const CallChoice* choice = call.choice;
    if (choice == nullptr) {
        choice = lastGlobalChoice_;
        // The borrowed choice is used only if it was made for the same list of methods. It is
        // stored on the call even if the signature turns out different; ChooseCached then replaces
        // it.
        if (choice == nullptr || call.methods != choice->methods) return false;
        call.choice = choice;
    }
    const size_t count = call.arguments.size();
    // The count also bounds the loop below: a direct choice has at most six parameters, so the
    // words and the signature have room.
    if (!choice->direct || count != choice->count) return false;
    const RegisteredMethod& method = *choice->method;
    const std::vector<Parameter>& parameters = method.declaration.parameters;
    hostsim::ArgumentFrame frame;
    uint32_t signature = 1;
    // Room for a literal's value. PlainArgument returns either the address of a variable's value
    // or of this one, and comparing the two tells below which it was.
    Value literal = IntegerValue(0);
    // The words go where the choice says; a value of other forms than the
    // choice's is seen by its signature before the call.
    for (size_t i = 0; i < count; ++i) {
        const Expression& argument = *call.arguments[i];
        const uint8_t word = choice->word[i];
        if (argument.type == Expression::Type::Integer && choice->put[i] == WordPut::Whole) {
            // An Integer literal for an Integer or Color parameter, the usual.
            frame.words[word] = static_cast<uint32_t>(argument.integer);
            signature = AddToSignature(signature, ValueType::Integer, false);
            continue;
        }
        const Value* value = PlainArgument(argument, &literal);
        // Nothing has been called or changed in the script yet, so the half-filled frame can be
        // dropped and the general path can start again.
        if (value == nullptr) return false;
        signature = AddToSignature(signature, value->type, value != &literal);
        PutDirectWord(*choice, i, parameters[i], *value, &frame);
    }
    // The last check before the call, and the one that makes the words above valid. An Object
    // argument cannot match, because ChooseCached keeps no choice from calls that have one.
    if (signature != choice->signature) return false;
    location_.column = call.column;
    // From here on the routine has run, so the function must return true; a false would make the
    // general path call it a second time.
    hostsim::CallWithArguments(method.function, frame, method.declaration.resultKind, method.declaration.resultType, 0,
                               result);
    TakeResult(result);
    return true;
}

// Does for a line read into leaves what CallDirect does for a parsed call, without running
// anything: it fills in the method, the target and the argument words. The contents of call count
// only when the result is true; false can leave them half filled.
bool Session::PrepareSimpleCall(const SimpleLine& read, SimpleCall* call) {
    // The name called stands for global methods, as BindTopLevelNames finds,
    // and a call not made before takes the last choice, as in CallDirect;
    // a choice is made only from methods there are.
    Name* called = read.leaves[read.call].name;
    const CallChoice* choice = lastGlobalChoice_;
    if (called == nullptr || choice == nullptr || !choice->direct || called->global >= 0) return false;
    // Must come before called->methods, procedure and builtIn are read below.
    IndexGlobalMethods();
    Classified(*called);
    // The leaves before read.call belong to the target and those after it are the arguments. For x
    // = f(a, 2) there are 4 leaves with f at 1, so 4 - 1 - 1 = 2 arguments.
    const size_t count = read.count - read.call - 1;
    // A procedure or built-in with this name is not a global method, so the line is left to the
    // ordinary way.
    if (choice->methods != called->methods || count != choice->count || called->procedure != nullptr ||
        called->builtIn >= 0) {
        return false;
    }
    const RegisteredMethod& method = *choice->method;
    call->method = &method;
    call->target = nullptr;
    // The target a variable there is already, no array, which the value
    // the method gives is assigned to as Assign would.
    if (read.type == Statement::Type::Assign) {
        const Name* target = read.leaves[0].name;
        if (target == nullptr || target->global < 0) return false;
        call->target = &VariableOf(Binding::Global, target->global);
        // A whole array cannot take a value, and a method without a result has none to give; the
        // ordinary way reports such errors.
        if (call->target->isArray || method.declaration.resultKind == ValueType::None) return false;
    }
    const std::vector<Parameter>& parameters = method.declaration.parameters;
    uint32_t signature = 1;
    const SimpleLeaf* argument = read.leaves + read.call + 1;
    for (size_t i = 0; i < count; ++i, ++argument) {
        const WordPut put = choice->put[i];
        if (argument->type == Expression::Type::Integer) {
            signature = AddToSignature(signature, ValueType::Integer, false);
            if (put == WordPut::Whole) {
                call->frame.words[choice->word[i]] = static_cast<uint32_t>(argument->integer);
            } else {
                // An Integer literal for a parameter of another kind, such as Double, is converted
                // before it is placed.
                PutDirectWord(*choice, i, parameters[i], IntegerValue(argument->integer), &call->frame);
            }
            continue;
        }
        // A name is a plain variable, as PlainArgument takes it; a string
        // literal is not.
        if (argument->type != Expression::Type::Name || argument->name == nullptr || argument->name->global < 0) {
            return false;
        }
        const Value* value = PlainValue(VariableOf(Binding::Global, argument->name->global));
        if (value == nullptr) return false;
        signature = AddToSignature(signature, value->type, true);
        if (put == WordPut::Reference) {
            call->frame.words[choice->word[i]] = hostsim::AddressWord(value->reference);
        } else {
            PutDirectWord(*choice, i, parameters[i], *value, &call->frame);
        }
    }
    // Compared last, as in CallDirect: the words placed above are right only when each argument
    // has the form the method was chosen for.
    return signature == choice->signature;
}

// Replaces the declared class name with the one the host knows for the object. When the host has
// no name for it, the old one stays.
void Session::NameClassOf(Value* object) {
    const std::string className = host_.ClassOf(object->reference);
    if (!className.empty()) object->className = hostsim::ClassName(className);
}

// Calls the getter with the instance and no further arguments. The result joins the temporaries
// before the host is checked, so its reference is given back even if that check fails.
Value Session::CallProperty(const RegisteredProperty& property, void* instance) {
    Value result;
    if (!CallRoutine(property.getter, true, instance, {}, {}, property.kind, property.type, &result)) {
        Fail(FrameFull() + ": property " + property.name);
    }
    Temporary(result);
    CheckHost();
    return result;
}

void Session::FailForHost() {
    // Faults are reported before refused requests. With 2 already seen and 4 in the list, entries
    // 2 and 3 are joined into one message.
    if (host_.Faults().size() > faultsSeen_) {
        std::string error = "the host saw a fault: " + host_.Faults()[faultsSeen_];
        for (size_t i = faultsSeen_ + 1; i < host_.Faults().size(); ++i) error += "; " + host_.Faults()[i];
        // Must be set before Fail, which does not return; otherwise the same faults would be
        // reported again at the next check.
        faultsSeen_ = host_.Faults().size();
        Fail(error);
    }
    // Reached when there is no new fault, so the caller must have noticed a refused request. The
    // count is brought up to date for the same reason as above.
    failedRequestsSeen_ = RefusedRequests();
    Fail("out of memory: the host refused a request of the plug-in");
}

// Tries the methods in list order and returns the first whose parameters all fit, so order matters
// when several would. For an assignment, forSetter skips methods without a setter, and assigned
// must fit the method's result type. If none fits it fails with the most precise message it can
// give.
const RegisteredMethod& Session::ChooseMethod(const std::vector<const RegisteredMethod*>& methods,
                                              const std::string& name, const std::string& owner,
                                              const std::vector<Argument>& arguments, bool forSetter,
                                              const Value* assigned) {
    const std::string where = owner.empty() ? "global method " + name : "method " + name + " of " + owner;
    const RegisteredMethod* sameCount = nullptr;
    std::string mismatch;
    for (const RegisteredMethod* candidate : methods) {
        const RegisteredMethod& method = *candidate;
        if (forSetter && method.setter == nullptr) continue;
        const std::vector<Parameter>& parameters = method.declaration.parameters;
        if (parameters.size() != arguments.size()) continue;
        std::string problem;
        // Stops at the first argument that does not fit, and that is the one named in the message.
        for (size_t i = 0; i < parameters.size() && problem.empty(); ++i) {
            std::string expected;
            if (!ArgumentFits(arguments[i], parameters[i], &expected)) {
                problem = "argument " + std::to_string(i + 1) + " (" + parameters[i].name + ") expects " + expected +
                          ", given " +
                          (parameters[i].byReference && arguments[i].variable == nullptr
                               ? "a value that is not a variable"
                               : TypeName(arguments[i].value));
            }
        }
        if (problem.empty() && assigned != nullptr) {
            std::string expected;
            const Parameter value = ValueParameter(method.declaration.resultKind, method.declaration.resultType);
            if (!ArgumentFits(Argument{*assigned, nullptr}, value, &expected)) {
                problem = "the assigned value expects " + expected + ", given " + TypeName(*assigned);
            }
        }
        if (problem.empty()) return method;
        // The last candidate with the right count is remembered, so the message can name its
        // misfit instead of only listing declarations.
        sameCount = &method;
        mismatch = problem;
    }
    if (methods.empty()) {
        if (owner.empty()) Fail("unknown name " + name);
        Fail(owner + " has no method or property " + name);
    }
    const std::string declarations = Declarations(methods, forSetter);
    // Comes before the other messages because no choice of arguments could help when no method has
    // a setter.
    if (forSetter && declarations.empty()) Fail(where + " cannot be assigned to; it has no setter");
    // A type problem is reported before a wrong count: if one candidate had the right count, its
    // argument is the likelier mistake.
    if (sameCount != nullptr) Fail(where + ": " + mismatch + "; expected " + sameCount->declarationText);
    Fail("wrong number of arguments for " + where + ": given " + std::to_string(arguments.size()) + ", expected " +
         declarations + (forSetter ? " = value" : ""));
}

// Finds the registered class of an object for a member access, and fails with the member's name
// when there is none. The returned class is the one the host reports for the object, not the type
// its variable was declared with.
const RegisteredClass& Session::ClassOfReference(const Value& object, std::string_view used) {
    const std::string member(used);
    // A declared object variable without an object holds a null reference, so it is caught here
    // together with a plain Nil, before the host is asked about it.
    if (object.type == ValueType::Nil || (object.IsReference() && object.reference == nullptr)) {
        Fail(member + " used on Nil; expected " +
             (object.type == ValueType::Nil ? "an object" : "a " + TypeName(object)));
    }
    if (!object.IsReference()) Fail(TypeName(object) + " has no methods or properties; cannot use " + member);
    const std::string className = host_.ClassOf(object.reference);
    const RegisteredClass* registered = host_.FindClass(className);
    if (registered == nullptr) {
        // The host may know no class name for a reference; the message then falls back to the name
        // of the value's type.
        Fail((className.empty() ? TypeName(object) : className) + " has no methods or properties; cannot use " +
             member);
    }
    return *registered;
}

// --- Ownership -------------------------------------------------------------------

// A string literal is a constant of the script, as in a compiled program: one
// string per text, alive until the script ends, so that a view made of it
// (UseStringAsMemoryBlock("abc")) stays valid.
Value Session::Literal(std::string_view text) {
    auto found = literals_.find(text);
    if (found == literals_.end()) {
        const std::string bytes(text);
        hostsim::String made = host_.NewString(bytes, "a string literal");
        if (made == nullptr)
            Fail("out of memory: no string for a literal of " + std::to_string(text.size()) + " bytes");
        found = literals_.emplace(bytes, made).first;
    }
    // Not passed through Temporary: literals_ owns this reference, and releasing it at the end of
    // a statement would leave a dead string in the table.
    return ReferenceValue(ValueType::String, found->second);
}

// Belongs at the end of a script, since values that Literal returned lose their string here.
// Clearing the table keeps a second call from releasing anything twice.
void Session::ReleaseLiterals() {
    for (const auto& literal : literals_) host_.Release(literal.second);
    literals_.clear();
}

// Releases what was added since the list had mark entries and leaves older ones to the statements
// around it. With mark 3 and 5 entries, entries 3 and 4 are released. Values that must live on
// need a reference of their own by then.
void Session::ReleaseTemporariesFrom(size_t mark) {
    for (size_t i = mark; i < temporaries_.size(); ++i) host_.Release(temporaries_[i].reference);
    temporaries_.resize(mark);
}

// Makes a host string that belongs to the temporaries. Built-ins and string joining come through
// here, so the length limit holds for both; a text of exactly largestString bytes is still
// allowed.
Value Session::NewText(const std::string& text, const char* origin) {
    if (static_cast<int64_t>(text.size()) > limits_.largestString) {
        Fail("out of memory: a string of " + std::to_string(text.size()) + " bytes is longer than " +
             std::to_string(limits_.largestString));
    }
    hostsim::String made = host_.NewString(text, origin);
    if (made == nullptr) Fail("out of memory: no string of " + std::to_string(text.size()) + " bytes");
    return Temporary(ReferenceValue(ValueType::String, made));
}

// Gives a copy of the bytes, so the result stays valid after the String is released. Anything that
// is not a String reads as empty, so callers must check the type first if that matters.
std::string Session::TextOf(const Value& value) {
    if (value.type != ValueType::String) return std::string();
    return host_.Text(static_cast<hostsim::String>(value.reference));
}

}  // namespace plughost
