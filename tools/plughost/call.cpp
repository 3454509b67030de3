// The one call path: a method chosen for the forms of the arguments and kept
// by the call site, then called straight from the stack into the frame, or
// through a list of the arguments; calls of the script's procedures, of
// members and of New; and the ownership of what calls give back.
#include <algorithm>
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

namespace {

// The largest New MemoryBlock a script may ask for.
const int32_t kLargestNewMemoryBlock = 64 * 1024 * 1024;
// How much of the machine stack the procedures of a script may take.
const ptrdiff_t kStackBudget = 4 * 1024 * 1024;

// The declarations of the methods, one after the other, for messages.
std::string Declarations(const std::vector<const RegisteredMethod*>& methods, bool forSetter) {
    // The list is walked from its end, the reverse of the order in which ChooseMethod tries it.
    // With forSetter an empty result means that no method has a setter, and ChooseMethod relies on
    // that.
    std::string list;
    for (auto it = methods.rbegin(); it != methods.rend(); ++it) {
        if (forSetter && (*it)->setter == nullptr) continue;
        list += (list.empty() ? "" : " or ") + (*it)->declarationText;
    }
    return list;
}

Parameter ValueParameter(ValueKind kind, const std::string& type) { return Parameter{"value", type, kind, false}; }

// Signature shifts the type up by one and keeps five bits an argument, so a kind of 16 or more
// would spill into the bits of the argument before it.
static_assert(static_cast<int>(ValueKind::Object) < 16, "a value's type takes four bits of a signature");

}  // namespace

// The forms of the arguments, on which alone the choice of a method depends
// unless an object is among them (its class counts too): five bits an
// argument, after a 1; 0 when they do not decide (an object, or more than six).
uint32_t Session::Signature(const Operand* arguments, size_t count) {
    // Six arguments take 30 bits and the leading 1 makes 31, so a seventh would not fit in 32. The
    // leading 1 also keeps the counts apart: no arguments give 1, while one value of kind 0 gives
    // 32.
    if (count > 6) return 0;
    uint32_t signature = 1;
    for (size_t i = 0; i < count; ++i) {
        const Operand& argument = arguments[i];
        if (argument.value.type == ValueKind::Object) return 0;
        // The lowest bit tells a variable from a plain value, because a by-reference parameter
        // accepts only the former. A value of kind 3 gives 32 + 6 = 38, and a variable holding it
        // gives 39.
        signature = signature << 5 | static_cast<uint32_t>(argument.value.type) << 1 |
                    (argument.variable != nullptr ? 1u : 0u);
    }
    return signature;
}

// A global method has neither owner nor instance; the null owner is also what lets NewChoice make
// a direct choice.
Value Session::CallGlobal(CallSite& site, Operand* arguments) {
    return CallMethod(site, nullptr, *site.name->methods, nullptr, arguments);
}

// The method for a call at site with arguments of that signature: the one
// chosen last time there when the class and the signature are the same,
// else the one chosen before from the same methods for that signature, else
// one chosen now. A direct choice puts the arguments straight into the frame.
Value Session::CallMethod(CallSite& site, const RegisteredClass* owner,
                          const std::vector<const RegisteredMethod*>& methods, void* instance, Operand* arguments) {
    const uint32_t signature = Signature(arguments, site.count);
    const CallChoice* choice = site.choice;
    // With an object among the arguments, or more than six of them, the methods are matched again
    // at each call and nothing is kept at the site.
    if (signature == 0) {
        const RegisteredMethod& method = ChooseMethod(methods, std::string(site.Text()),
                                                      owner == nullptr ? std::string() : owner->name, site, arguments,
                                                      false, nullptr);
        return Call(method, owner != nullptr, instance, arguments);
    }
    // The signature alone is not enough: the same site may meet objects of different classes,
    // whose methods of that name differ.
    if (choice == nullptr || choice->signature != signature || choice->owner != owner) {
        choice = &Choose(site, owner, methods, arguments, signature);
    }
    const RegisteredMethod& method = *choice->method;
    // Choices with an owner are not direct, so calls on an instance leave here and the frame built
    // below needs no place for one.
    if (!choice->direct) return Call(method, owner != nullptr, instance, arguments);
    hostsim::ArgumentFrame frame;
    for (size_t i = 0; i < site.count; ++i) PutDirect(*choice, i, arguments[i].value, &frame);
    return CallDirect(method, frame);
}

// A plain call of global methods, its arguments read where they are and put
// straight into the frame, when the choice made last at the site (or, at a
// site not run yet, for any call of the name) is direct and they have the
// forms it was made for; false, with nothing done, when not.
bool Session::CallPlain(Code& code, const CallSite& site, const Instruction* argument, Value* result) {
    // The choice of the name may come from another site with other arguments. That is why the
    // signature is still compared below before anything is called.
    const CallChoice* choice = site.choice != nullptr ? site.choice : site.name->choice;
    // The method list is compared by address, so a choice made from a different list than the name
    // has now is not used.
    if (choice == nullptr || !choice->direct || choice->methods != site.name->methods) return false;
    hostsim::ArgumentFrame frame;
    uint32_t signature = 1;
    for (size_t i = 0; i < site.count; ++i, ++argument) {
        // Holds the value of an Integer instruction, which has no Value of its own. Constants and
        // variables are read in place through the pointer instead.
        Value literal;
        const Value* value = &literal;
        bool isVariable = false;
        switch (argument->op) {
            case Op::Integer:
                literal.type = ValueKind::Integer;
                literal.integer = argument->operand;
                break;
            case Op::Constant: {
                const Constant& constant = code.constants[static_cast<size_t>(argument->operand)];
                // A text constant is left to the general path, as this one puts in values that
                // exist already and makes no String.
                if (constant.isText) return false;
                value = &constant.value;
                break;
            }
            default: {
                // Whatever is neither Integer nor Constant is taken as the reading of a variable,
                // with its binding in flag and its index in operand. The caller must hand over
                // just such instructions, one for each argument.
                const Variable& variable = VariableOf(static_cast<Binding>(argument->flag), argument->operand);
                if (!variable.defined) return false;
                value = &variable.value;
                isVariable = true;
                break;
            }
        }
        if (value->type == ValueKind::Object) return false;
        // These bits must be put together exactly as Signature does it, or the comparison below
        // would fail for arguments that fit, or match for ones that do not.
        signature = signature << 5 | static_cast<uint32_t>(value->type) << 1 | (isVariable ? 1u : 0u);
        PutDirect(*choice, i, *value, &frame);
    }
    // The arguments are already in the frame by now, but the frame is local and the method has not
    // been called, so returning false leaves no trace for the caller to undo.
    if (signature != choice->signature) return false;
    const RegisteredMethod& method = *choice->method;
    // The call is the same as in CallDirect, except that the result is written straight to the
    // caller's Value.
    hostsim::CallWithArguments(method.function, frame, method.declaration.resultKind, method.declaration.resultType, 0,
                               result);
    TakeResult(result);
    return true;
}

// Puts argument i, of that value, in its word of a direct call's frame, as
// the choice says.
void Session::PutDirect(const CallChoice& choice, size_t i, const Value& value, hostsim::ArgumentFrame* frame) {
    // put and word were filled in by NewChoice for the parameters of a direct choice, so i must be
    // below their number.
    const uint8_t word = choice.word[i];
    switch (choice.put[i]) {
        case WordPut::Whole: frame->words[word] = static_cast<uint32_t>(value.integer); break;
        case WordPut::Reference: frame->words[word] = hostsim::AddressWord(value.reference); break;
        case WordPut::Converted:
            // PutArgument writes at the frame's used mark, and the two cases above do not move it.
            // It has to be set to the argument's own first word, or the value would land on an
            // earlier one.
            frame->used = word;
            hostsim::PutArgument(choice.method->declaration.parameters[i], value, frame);
            break;
    }
}

Value Session::CallDirect(const RegisteredMethod& method, const hostsim::ArgumentFrame& frame) {
    Value result;
    hostsim::CallWithArguments(method.function, frame, method.declaration.resultKind, method.declaration.resultType, 0,
                               &result);
    TakeResult(&result);
    return result;
}

const CallChoice& Session::Choose(CallSite& site, const RegisteredClass* owner,
                                  const std::vector<const RegisteredMethod*>& methods, const Operand* arguments,
                                  uint32_t signature) {
    // The key is the address of the method list with the signature, so the lists must stay where
    // they are as long as the choices are kept.
    auto found = chosenMethods_.find({&methods, signature});
    if (found == chosenMethods_.end()) {
        // When no method fits, ChooseMethod fails and does not return, so nothing is stored for
        // that signature.
        const RegisteredMethod& method = ChooseMethod(methods, std::string(site.Text()),
                                                      owner == nullptr ? std::string() : owner->name, site, arguments,
                                                      false, nullptr);
        found = chosenMethods_
                    .emplace(std::make_pair(&methods, signature), NewChoice(&methods, owner, signature, method))
                    .first;
    }
    site.choice = found->second;
    // Kept at the name too, so that CallPlain can use it at sites of the same global method that
    // have not run yet.
    if (owner == nullptr) site.name->choice = found->second;
    return *found->second;
}

// The frame's layout is hostsim's (PutArgument): each argument's first word
// is where a value of its parameter goes after those before it.
const CallChoice* Session::NewChoice(const void* methods, const RegisteredClass* owner, uint32_t signature,
                                     const RegisteredMethod& method) {
    // The address of this element is kept in chosenMethods_, at call sites and at names, so
    // choices_ must not move its elements when it grows.
    CallChoice& choice = choices_.emplace_back();
    choice.methods = methods;
    choice.owner = owner;
    choice.signature = signature;
    choice.method = &method;
    const std::vector<Parameter>& parameters = method.declaration.parameters;
    // The limit of six matches Signature. ChooseMethod has returned a method with as many
    // parameters as the site has arguments, so the two counts agree.
    choice.direct = owner == nullptr && parameters.size() <= 6;
    // A trial frame: zero values of the parameter types are put in one after the other just to
    // learn where each argument begins.
    hostsim::ArgumentFrame layout;
    for (size_t i = 0; i < parameters.size() && choice.direct; ++i) {
        const Parameter& parameter = parameters[i];
        const ValueKind kind = parameter.kind;
        choice.put[i] = kind == ValueKind::Integer || kind == ValueKind::Color ? WordPut::Whole
                        : hostsim::IsReferenceKind(kind)                       ? WordPut::Reference
                                                                               : WordPut::Converted;
        // Read before PutArgument moves the mark. For parameters that take one, two and one words,
        // the stored positions are 0, 1 and 3.
        choice.word[i] = static_cast<uint8_t>(layout.used);
        // A by-reference parameter, or one that PutArgument refuses, ends the loop with direct
        // false. The entries after it stay unfilled, and direct is what keeps them from being
        // read.
        choice.direct = !parameter.byReference &&
                        hostsim::PutArgument(parameter, ZeroOfType(kind, parameter.type), &layout);
    }
    return &choice;
}

// The first method in the list whose parameters all fit wins, so the order of the list decides
// between overloads. When none fits, the message describes the last one tried that had the right
// number of parameters.
const RegisteredMethod& Session::ChooseMethod(const std::vector<const RegisteredMethod*>& methods,
                                              const std::string& name, const std::string& owner, const CallSite& site,
                                              const Operand* arguments, bool forSetter, const Value* assigned) {
    const size_t count = site.count;
    const std::string where = owner.empty() ? "global method " + name : "method " + name + " of " + owner;
    const RegisteredMethod* sameCount = nullptr;
    std::string mismatch;
    size_t mismatched = count;  // the argument that does not fit; count for the assigned value
    for (const RegisteredMethod* candidate : methods) {
        const RegisteredMethod& method = *candidate;
        if (forSetter && method.setter == nullptr) continue;
        const std::vector<Parameter>& parameters = method.declaration.parameters;
        if (parameters.size() != count) continue;
        std::string problem;
        // Starts at count, which stands for the assigned value, and is lowered to an index when an
        // argument is at fault.
        size_t argument = count;
        for (size_t i = 0; i < parameters.size() && problem.empty(); ++i) {
            std::string expected;
            if (!ArgumentFits(arguments[i], parameters[i], &expected)) {
                argument = i;
                problem = "argument " + std::to_string(i + 1) + " (" + parameters[i].name + ") expects " + expected +
                          ", given " +
                          (parameters[i].byReference && arguments[i].variable == nullptr
                               ? "a value that is not a variable"
                               : TypeName(arguments[i].value));
            }
        }
        // The value on the right of an assignment must fit the type that the method returns, since
        // a setter takes it as its last parameter.
        if (problem.empty() && assigned != nullptr) {
            std::string expected;
            const Parameter value = ValueParameter(method.declaration.resultKind, method.declaration.resultType);
            if (!ArgumentFits(Operand{*assigned}, value, &expected)) {
                problem = "the assigned value expects " + expected + ", given " + TypeName(*assigned);
            }
        }
        if (problem.empty()) return method;
        sameCount = &method;
        mismatch = problem;
        mismatched = argument;
    }
    if (methods.empty()) {
        if (owner.empty()) Fail("unknown name " + name);
        Fail(owner + " has no method or property " + name);
    }
    const std::string declarations = Declarations(methods, forSetter);
    // Tested before the count, so that a method without any setter is reported as such and not as
    // called with too few arguments.
    if (forSetter && declarations.empty()) Fail(where + " cannot be assigned to; it has no setter");
    if (sameCount != nullptr) {
        // Moves the reported column from the call to the argument that does not fit. For the
        // assigned value the column stays as it was.
        if (mismatched < count) location_.column = ArgumentColumn(site, mismatched);
        Fail(where + ": " + mismatch + "; expected " + sameCount->declarationText);
    }
    Fail("wrong number of arguments for " + where + ": given " + std::to_string(count) + ", expected " + declarations +
         (forSetter ? " = value" : ""));
}

// The general path, for calls with an instance and for choices that are not direct. CallRoutine
// lays out the frame from the parameter list, and its false is reported as a full frame.
Value Session::Call(const RegisteredMethod& method, bool withInstance, void* instance, const Operand* arguments) {
    Value result;
    if (!CallRoutine(method.function, withInstance, instance, method.declaration.parameters, arguments,
                     method.declaration.resultKind, method.declaration.resultType, &result)) {
        Fail(FrameFull() + ": " + method.declarationText);
    }
    TakeResult(&result);
    return result;
}

// --- Procedures of the script ----------------------------------------------------

// Before the arguments are evaluated: the call may go one deeper, and the
// procedure's names are resolved at its first call.
void Session::CheckProcedure(const CallSite& site) {
    // callDepth_ counts the calls in progress and is raised later, in CallProcedure. With
    // kDeepestCall of them running, the next one is refused here.
    if (callDepth_ >= kDeepestCall)
        Fail("recursion too deep: more than " + std::to_string(kDeepestCall) + " calls in progress");
    // The address of this function's own stack frame shows how far the stack has grown down from
    // stackTop_. The depth alone does not bound that, as calls may take different amounts. Without
    // a stackTop_ the test is skipped.
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (stackTop_ != nullptr && stackTop_ - here > kStackBudget) Fail("recursion too deep for the stack");
    if (!site.name->procedure->resolved) ResolveProcedure(*site.name->procedure);
}

// Used when a message is being made, so the columns are worked out anew from the source text
// instead of being stored with each call site.
size_t Session::ArgumentColumn(const CallSite& site, size_t argument) {
    const Source& source = *location_.source;
    const char* name = site.written;
    // The subtraction below makes sense only for a pointer into this source's text; for any other
    // the current column has to do.
    if (name < source.text.data() || name >= source.text.data() + source.text.size()) return location_.column;
    const auto offset = static_cast<size_t>(name - source.text.data());
    const size_t line = static_cast<size_t>(std::upper_bound(source.starts.begin(), source.starts.end(), offset) -
                                            source.starts.begin()) -
                        1;
    // The inner pointer has an empty owner, so the compiler sees the source without sharing
    // ownership and nothing is deleted when it goes.
    Compiler compiler(std::shared_ptr<const Source>(std::shared_ptr<const Source>(), &source), names_);
    const std::vector<uint32_t> columns = compiler.ArgumentColumns(line, name);
    return argument < columns.size() ? columns[argument] : location_.column;
}

Value Session::CallProcedure(const CallSite& site, const Operand* arguments) {
    Procedure& procedure = *site.name->procedure;
    // Must come before the frame is built: the procedure's names have to be resolved, and a
    // refused call must leave callDepth_ as it is.
    CheckProcedure(site);
    Frame frame;
    frame.procedure = &procedure;
    frame.locals.resize(procedure.locals.size());
    // The parameters are the first locals, in order, which is why parameter i is frame.locals[i]
    // below. A typed local starts at the zero of its type.
    for (size_t i = 0; i < procedure.locals.size(); ++i) {
        const LocalDeclaration& local = procedure.locals[i];
        Variable& variable = frame.locals[i];
        variable.name = local.name;
        variable.typed = local.typed;
        variable.declared = local.declared;
        variable.isArray = local.isArray;
        if (local.typed) variable.value = ZeroOfType(local.declared.kind, local.declared.type);
    }
    // The frame's references go back to the host however the call ends.
    struct Guard {
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Session& session;
        Frame& frame;
        Frame* caller;
        // Runs on a failure as well as on a normal return. On the normal path frame.result has
        // been emptied by then, so its reference is not given back here.
        ~Guard() {
            for (auto it = frame.locals.rbegin(); it != frame.locals.rend(); ++it) session.ReleaseVariable(*it);
            if (frame.result.IsReference() && frame.result.reference != nullptr)
                session.host_.Release(frame.result.reference);
            session.frame_ = caller;
            --session.callDepth_;
        }
    } guard{*this, frame, frame_};
    // Raised once the guard exists, because its destructor lowers it again. From here on every way
    // out keeps the count balanced.
    ++callDepth_;
    for (size_t i = 0; i < procedure.parameters.size(); ++i) {
        const Operand& argument = arguments[i];
        Variable& parameter = frame.locals[i];
        std::string expected;
        // A by-reference parameter given something other than a variable falls through to the code
        // below and is passed like a value.
        if (procedure.parameters[i].byReference && argument.variable != nullptr) {
            if (!ArgumentFits(Operand{argument.variable->value}, parameter.declared, &expected)) {
                location_.column = ArgumentColumn(site, i);
                Fail("argument " + std::to_string(i + 1) + " (" + parameter.name + ") of " + procedure.name +
                     " expects " + expected + ", given " + TypeName(argument.variable->value));
            }
            // The parameter stands for the caller's variable from now on, and no value is stored
            // in the local itself.
            parameter.alias = argument.variable;
            continue;
        }
        if (!ArgumentFits(Operand{argument.value}, parameter.declared, &expected)) {
            location_.column = ArgumentColumn(site, i);
            Fail("argument " + std::to_string(i + 1) + " (" + parameter.name + ") of " + procedure.name + " expects " +
                 expected + ", given " + TypeName(argument.value));
        }
        Store(parameter, argument.value);
    }
    // Restored after Run on a normal return only. When Run fails, location_ still points at the
    // line inside the procedure, which is where the message belongs.
    const Location caller = location_;
    // The guard gives frame_ back to the caller before frame ends.
    frame_ = &frame;  // cppcheck-suppress danglingLifetime
    location_.source = procedure.source.get();
    Run(procedure.code);
    location_ = caller;
    Value result = procedure.isFunction ? frame.result : Value();
    // A function that assigned no result gives the zero of its declared type.
    if (procedure.isFunction && frame.result.type == ValueKind::None) {
        result = ZeroOfType(procedure.result.kind, procedure.result.type);
    }
    // The result's reference passes from the frame to the caller's statement.
    frame.result = Value();
    return Temporary(result);
}

// --- Members ---------------------------------------------------------------------

// Before the arguments of a member call: the member must be there.
void Session::MemberStart(const CallSite& site, Operand* object) {
    const Value& value = object->value;
    // The host's own Byte needs no class, so the search is skipped and just the count is checked.
    // An unknown member is likewise reported before any argument has been evaluated.
    if (value.type == ValueKind::MemoryBlock && value.reference != nullptr && site.name->word == "byte") {
        if (site.count != 1) Fail("expected Byte(offset) with one Integer offset");
        return;
    }
    const RegisteredClass& registered = ClassOfReference(value, site.Text());
    const ClassMembers& members = MembersOf(registered);
    const bool hasMethods = members.methods.find(site.name->word) != members.methods.end();
    auto property = members.properties.find(site.name->word);
    if (property != members.properties.end() && !hasMethods) {
        Fail(property->second->name + " is a property of " + registered.name + "; expected no arguments");
    }
    if (!hasMethods) Fail(registered.name + " has no method or property " + std::string(site.Text()));
    // Saves Member from finding the class and its members a second time after the arguments.
    object->members = &members;
}

// The host's own members of every MemoryBlock: Size, and Byte(offset) from 0.
Value Session::Member(CallSite& site, Operand* object) {
    // The operand of the object is followed directly by those of the arguments, so object[1] is
    // the first argument and object + 1 the whole list.
    const Value& value = object->value;
    if (value.type == ValueKind::MemoryBlock && value.reference != nullptr) {
        auto* const memory = static_cast<hostsim::MemoryBlock>(value.reference);
        if (site.name->word == "size" && !site.hasParentheses) return IntegerValue(host_.SizeWord(memory));
        if (site.name->word == "byte") {
            if (site.count != 1) Fail("expected Byte(offset) with one Integer offset");
            return IntegerValue(*ByteAt(memory, object[1].value));
        }
    }
    // members is set when MemberStart ran for this object and found a class; otherwise the lookup
    // happens here.
    const ClassMembers& members = object->members != nullptr ? *object->members
                                                             : MembersOf(ClassOfReference(value, site.Text()));
    const RegisteredClass& registered = *members.registered;
    auto methods = members.methods.find(site.name->word);
    auto property = members.properties.find(site.name->word);
    if (property != members.properties.end()) {
        // Where a property and a method share a name, parentheses decide: without them the
        // property is read, with them the method is called.
        if (!site.hasParentheses) return CallProperty(*property->second, value.reference);
        if (methods == members.methods.end()) {
            Fail(property->second->name + " is a property of " + registered.name + "; expected no arguments");
        }
    }
    if (methods == members.methods.end())
        Fail(registered.name + " has no method or property " + std::string(site.Text()));
    return CallMethod(site, &registered, methods->second, value.reference, object + 1);
}

// The byte of memory at offset, which must be an Integer inside it.
uint8_t* Session::ByteAt(hostsim::MemoryBlock memory, const Value& offset) {
    // The type is tested before the range, as integer means nothing for other kinds. In a block of
    // 16 bytes the offsets 0 to 15 pass, and in an empty block none does.
    const int32_t size = host_.SizeWord(memory);
    if (offset.type != ValueKind::Integer) Fail("expected an Integer offset for Byte, given " + TypeName(offset));
    if (offset.integer < 0 || offset.integer >= size) {
        Fail("Byte(" + std::to_string(offset.integer) + ") is outside the MemoryBlock of " + std::to_string(size) +
             " bytes; expected an offset from 0 to " + std::to_string(size - 1));
    }
    // Points into the block's own data, so it serves for reading and writing alike. Both callers
    // use it at once and do not keep it.
    return host_.Data(memory) + offset.integer;
}

// Before the arguments of an assignment to a member: the object must have members.
void Session::MemberAssignStart(const CallSite& site, const Operand& object) {
    const Value& value = object.value;
    if (value.type == ValueKind::MemoryBlock && value.reference != nullptr && site.name->word == "byte") {
        if (site.count != 1) Fail("expected Byte(offset) = value with one Integer offset");
        return;
    }
    // Called for its failure alone: Nil, or a value without a class, stops the assignment before
    // its arguments are evaluated. Whether the member exists is left to MemberAssign.
    ClassOfReference(value, site.Text());
}

// A property, or a call of a method that has a setter.
void Session::MemberAssign(CallSite& site, Operand* object, const Value& value) {
    const Value& target = object->value;
    const Operand* arguments = object + 1;
    if (target.type == ValueKind::MemoryBlock && target.reference != nullptr) {
        if (site.name->word == "size" && !site.hasParentheses) Fail("Size of a MemoryBlock is read-only");
        if (site.name->word == "byte") {
            if (site.count != 1) Fail("expected Byte(offset) = value with one Integer offset");
            uint8_t* const byte = ByteAt(static_cast<hostsim::MemoryBlock>(target.reference), arguments[0].value);
            // Checked rather than cut down to a byte: 256 would otherwise be stored as 0 without a
            // word.
            if (value.type != ValueKind::Integer || value.integer < 0 || value.integer > 255) {
                Fail("expected a byte from 0 to 255 for Byte(" + std::to_string(arguments[0].value.integer) +
                     "), given " +
                     (value.type == ValueKind::Integer ? std::to_string(value.integer) : TypeName(value)));
            }
            *byte = static_cast<uint8_t>(value.integer);
            return;
        }
    }
    const RegisteredClass& registered = ClassOfReference(target, site.Text());
    const ClassMembers& members = MembersOf(registered);
    auto named = members.properties.find(site.name->word);
    // With parentheses, or when no property has the name, the assignment goes on to the methods
    // with a setter below.
    if (!site.hasParentheses && named != members.properties.end()) {
        const RegisteredProperty& property = *named->second;
        if (property.setter == nullptr) Fail("property " + property.name + " of " + registered.name + " is read-only");
        const Parameter parameter = ValueParameter(property.kind, property.type);
        std::string expected;
        if (!ArgumentFits(Operand{value}, parameter, &expected)) {
            Fail("property " + property.name + " of " + registered.name + " is " + property.type + ": expected " +
                 expected + ", given " + TypeName(value));
        }
        // The setter of a property takes an Integer before the value, for which
        // kUnusedSetterArgument is passed. The two operands must stay in step with the two
        // parameters in the call below.
        const Operand given[] = {Operand{IntegerValue(static_cast<int32_t>(hostsim::kUnusedSetterArgument))},
                                 Operand{value}};
        Value ignored;
        if (!CallRoutine(property.setter, true, target.reference,
                         {ValueParameter(ValueKind::Integer, "Integer"), parameter}, given, ValueKind::None,
                         std::string(), &ignored)) {
            Fail(FrameFull());
        }
        CheckHost();
        return;
    }
    // An empty list sends an unknown name through ChooseMethod, which then reports that the class
    // has no such method or property.
    static const std::vector<const RegisteredMethod*> none;
    auto methods = members.methods.find(site.name->word);
    const RegisteredMethod& method = ChooseMethod(methods == members.methods.end() ? none : methods->second,
                                                  std::string(site.Text()), registered.name, site, arguments, true,
                                                  &value);
    // A method's setter takes the parameters of the method and then the assigned value: an
    // assignment of 7 to Item(3) passes 3 and 7. Both lists are copies, so the method's
    // declaration stays as it is.
    std::vector<Parameter> parameters = method.declaration.parameters;
    parameters.push_back(ValueParameter(method.declaration.resultKind, method.declaration.resultType));
    std::vector<Operand> given(arguments, arguments + site.count);
    given.push_back(Operand{value});
    Value ignored;
    if (!CallRoutine(method.setter, true, target.reference, parameters, given.data(), ValueKind::None, std::string(),
                     &ignored)) {
        Fail(FrameFull());
    }
    CheckHost();
}

Value Session::New(CallSite& site, Operand* arguments) {
    if (site.name->word == "memoryblock") {
        if (site.count != 1 || arguments[0].value.type != ValueKind::Integer) {
            Fail("expected New MemoryBlock(size) with an Integer size");
        }
        const int32_t size = arguments[0].value.integer;
        // Tested before the host is asked, so that a negative or huge size gives a plain message
        // instead of a failed allocation.
        if (size < 0 || size > kLargestNewMemoryBlock) {
            Fail("expected a MemoryBlock size from 0 to " + std::to_string(kLargestNewMemoryBlock) + ", given " +
                 std::to_string(size));
        }
        hostsim::MemoryBlock block = host_.NewMemoryBlock(size, "New MemoryBlock");
        // A block without data counts as a failure only when bytes were asked for; an empty block
        // may have none.
        if (block == nullptr || (size > 0 && host_.Data(block) == nullptr)) {
            Fail("out of memory: no MemoryBlock of " + std::to_string(size) + " bytes");
        }
        // Hands the new block over for release. The Value returned below names the same reference
        // and brings no second one.
        Temporary(ReferenceValue(ValueKind::MemoryBlock, block));
        // The host's own New MemoryBlock hands out zeroed bytes.
        if (size > 0) std::memset(host_.Data(block), 0, static_cast<size_t>(size));
        return ReferenceValue(ValueKind::MemoryBlock, block);
    }
    const std::string className(site.Text());
    const RegisteredClass* registered = host_.FindClass(className);
    if (registered == nullptr || registered->builtIn) {
        Fail("unknown class " + className + "; expected MemoryBlock or a class that a plug-in registered");
    }
    const ClassMembers& members = MembersOf(*registered);
    // A constructor is a method named like its class, and the keys of the map are in lower case.
    auto constructors = members.methods.find(Lowercase(registered->name));
    if (constructors == members.methods.end() && site.count > 0) {
        Fail("class " + registered->name + " has no constructor method; expected New " + registered->name +
             " without arguments");
    }
    // The class constructor runs first, then the constructor method whose
    // parameters fit, chosen before the instance is made.
    const RegisteredMethod* constructor = nullptr;
    if (constructors != members.methods.end()) {
        constructor = &ChooseMethod(constructors->second, registered->name, registered->name, site, arguments, false,
                                    nullptr);
    }
    hostsim::Object instance = host_.NewInstance(registered->name);
    // Handed over before the constructor runs, so the instance already has an owner if that call
    // fails.
    Value made = Temporary(ReferenceValue(ValueKind::Object, instance, registered->name));
    if (instance == nullptr) Fail("out of memory: the host made no " + registered->name + " instance");
    // What the constructor returns is dropped; the result of New is the instance.
    if (constructor != nullptr) Call(*constructor, true, instance, arguments);
    return made;
}

const RegisteredClass& Session::ClassOfReference(const Value& object, std::string_view used) {
    const std::string member(used);
    // Nil and a typed reference that is null are refused together, before the host is asked for
    // the class of a null address. The message names the type when there is one.
    if (object.type == ValueKind::Nil || (object.IsReference() && object.reference == nullptr)) {
        Fail(member + " used on Nil; expected " +
             (object.type == ValueKind::Nil ? "an object" : "a " + TypeName(object)));
    }
    if (!object.IsReference()) Fail(TypeName(object) + " has no methods or properties; cannot use " + member);
    // The class is the one the host knows for the instance, not the className carried by the
    // value, so members are looked up by what the object really is.
    const std::string className = host_.ClassOf(object.reference);
    const RegisteredClass* registered = host_.FindClass(className);
    if (registered == nullptr) {
        Fail((className.empty() ? TypeName(object) : className) + " has no methods or properties; cannot use " +
             member);
    }
    return *registered;
}

void Session::NameClassOf(Value* object) {
    // When the host knows no class for the reference, the name that the value already has is kept.
    const std::string className = host_.ClassOf(object->reference);
    if (!className.empty()) object->className = hostsim::ClassName(className);
}

Value Session::CallProperty(const RegisteredProperty& property, void* instance) {
    Value result;
    if (!CallRoutine(property.getter, true, instance, {}, nullptr, property.kind, property.type, &result)) {
        Fail(FrameFull() + ": property " + property.name);
    }
    // The result is handed over before the host is checked, so it is still released if that check
    // ends the statement.
    Temporary(result);
    CheckHost();
    return result;
}

void Session::AnswerHost() {
    // faultsSeen_ is the index of the first fault not yet reported. With 3 faults and 1 seen, the
    // second and third go into one message.
    if (host_.Faults().size() > faultsSeen_) {
        std::string error = "the host saw a fault: " + host_.Faults()[faultsSeen_];
        for (size_t i = faultsSeen_ + 1; i < host_.Faults().size(); ++i) error += "; " + host_.Faults()[i];
        // Has to come before Fail, which does not return; otherwise the same faults would be
        // reported again next time.
        faultsSeen_ = host_.Faults().size();
        Fail(error);
    }
    // Without new faults the reason is taken to be a refused request, so this must be called only
    // when one or the other has occurred. The count is brought up to date so that each refusal is
    // answered once.
    failedRequestsSeen_ = RefusedRequests();
    ++refusalsWarned_;
    // Puts out what the script has printed so far, so that the warning does not appear ahead of
    // it.
    out_.flush();
    const Source& source = *location_.source;
    Report(source.Where(location_.line), "warning",
           "the host refused a request of the plug-in for want of memory; the routine gave its neutral result and the "
           "script goes on",
           source.Line(location_.line), location_.column);
}

}  // namespace plughost
