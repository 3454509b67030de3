// The run loop over compiled code, and the statements and operators it runs.
#include <algorithm>
#include <cmath>

#include "tools/plughost/interpreter.h"
#include "tools/plughost/printing.h"
#include "tools/plughost/script_error.h"

namespace plughost {

using hostsim::Parameter;

namespace {

// Executes compiled script code one instruction at a time on an operand stack, and holds the rules
// for the statements, loops, arrays and operators those instructions use. Run takes the stack of
// the current call depth, fetches an instruction, pops its operands, does the work or hands it to
// a helper, and pushes the result. Pushing a value takes no reference; array elements, held Select
// Case subjects and function results retain what they keep, while new strings wait in temporaries_
// until their statement is over. Errors go through Fail, which does not return, so location_ has
// to be set before work that may fail.
bool IsFloating(const Value& value) { return value.type == ValueKind::Single || value.type == ValueKind::Double; }

// Nil counts as text here so that it can be joined to or compared with a String, where TextOf
// turns it into the empty string.
bool IsText(const Value& value) { return value.type == ValueKind::String || value.type == ValueKind::Nil; }

// Gives the operator as a script writes it, for error messages. The switch has no default, so a
// compiler can warn when a new Operator lacks a case.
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
    }
    return "?";
}

// Turns a three-way order (negative, 0 or positive) into the answer for one comparison. An order
// of -1 gives True for <, <= and <>. The default stands for GreaterOrEqual, so an operator that is
// not a comparison must not be passed in.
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

// Bit 0 of the flag belongs to Op::Test, which reads it as the truth value that jumps; the shift
// drops it and leaves the TestPlace.
const char* TestWhere(uint8_t flag) {
    switch (static_cast<TestPlace>(flag >> 1)) {
        case TestPlace::If: return "after If";
        case TestPlace::While: return "after While";
        case TestPlace::Until: return "after Until";
    }
    return "";
}

}  // namespace

// Gives the operand stack of one call depth, with room for at least size operands. Run keeps a raw
// pointer into it, so a stack must not grow while a run at its depth is under way; a stack per
// depth lets a nested call grow its own.
std::vector<Operand>& Session::StackAt(int depth, size_t size) {
    while (stacks_.size() <= static_cast<size_t>(depth)) stacks_.emplace_back();
    std::vector<Operand>& stack = stacks_[static_cast<size_t>(depth)];
    // The stack grows but is not cut back or cleared, so a slot may still hold an operand of an
    // earlier statement or run until it is overwritten.
    if (stack.size() < size) stack.resize(size);
    return stack;
}

// Runs the code until Return or End. sp points at the first free slot, so sp[-1] is the top
// operand. There is no check of the stack's bounds here: code.deepest must cover the deepest push,
// and the instructions must balance their pushes and pops.
void Session::Run(Code& code) {
    Operand* sp = StackAt(callDepth_, code.deepest + 1).data();
    // The values For and Select Case hold while their blocks run; a held
    // subject keeps its reference until its Select ends or the run does.
    struct Held {
        // A copy would own the same references, and both destructors would release them.
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        Session& session;
        std::vector<Value> values;
        // Being a destructor, this also covers a run left by an exception in the middle of a loop
        // or Select. Slots emptied by Unhold, and the numbers a For keeps, have nothing to
        // release.
        ~Held() {
            for (const Value& value : values) {
                if (value.IsReference() && value.reference != nullptr) session.host_.Release(value.reference);
            }
        }
    } held{*this, std::vector<Value>(code.held)};
    // Temporaries below the mark belong to whoever started this run, perhaps a statement still
    // evaluating its arguments, so this run releases from the mark upwards.
    const size_t mark = temporaries_.size();
    const Instruction* pc = code.instructions.data();
    // Emptying the slot after the release keeps the destructor of held from releasing the same
    // reference again.
    const auto release = [this](Value* value) {
        if (value->IsReference() && value->reference != nullptr) host_.Release(value->reference);
        *value = Value();
    };
    for (;;) {
        // pc already points past the instruction while it runs. Relative jumps therefore count
        // from the next instruction: an operand of 0 goes straight on, and -1 would come back to
        // the jump itself.
        const Instruction& in = *pc++;
        switch (in.op) {
            case Op::Step:
                // Released before the check of the views, so that a view over a string freed here
                // is found while location_ still names the statement that made it.
                ReleaseTemporaries(mark);
                // A view left over freed text by the statement that ended is
                // named by its line, before the next one starts.
                host_.CheckViews();
                location_.line = static_cast<size_t>(in.operand);
                location_.column = in.Column();
                StepTaken();
                break;
            case Op::Line: location_.line = static_cast<size_t>(in.operand); break;
            case Op::Fail: {
                const DeferredError& error = code.errors[static_cast<size_t>(in.operand)];
                // With the flag set, the error brings its own line and column; otherwise the line
                // of the running statement stands and just the column comes from the instruction.
                if (in.flag != 0) {
                    location_.line = error.line;
                    location_.column = error.column;
                } else {
                    location_.column = in.Column();
                }
                Fail(error.message);
            }
            case Op::NotAStatement: Fail("expected a statement: a call, an assignment, Dim or Print");
            case Op::Discard: --sp; break;
            case Op::Show:
                --sp;
                // A call that gives no value shows nothing, and does not count as output in
                // printed_.
                if (sp->value.type != ValueKind::None) {
                    out_ << FormatValue(host_, sp->value) << "\n";
                    printed_ = true;
                }
                break;
            // Lines under construction form a stack, so a Print that runs inside a function called
            // from another Print's arguments builds its own line and leaves the outer one alone.
            case Op::PrintStart: printLines_.emplace_back(); break;
            case Op::PrintItem:
                location_.column = in.Column();
                PrintItem((--sp)->value, in.operand);
                break;
            case Op::PrintEnd: PrintEnd(); break;
            case Op::Store: {
                // The reference stays valid after the pop, because nothing is pushed over the slot
                // before the value is stored.
                const Value& value = (--sp)->value;
                location_.column = in.Column();
                Variable& variable = VariableOf(static_cast<Binding>(in.flag), in.operand);
                if (value.type == ValueKind::None) Fail("expected a value on the right of \"=\"; it gives none");
                // A value the variable can take unchanged skips the check of the type and the
                // conversion that StoreConverted makes.
                if (TakesAsItIs(variable, value)) {
                    Keep(variable, value);
                } else {
                    StoreConverted(variable, value);
                }
                break;
            }
            case Op::StoreFail:
                location_.column = in.Column();
                // The value is looked at but not popped. A missing value is reported ahead of the
                // error prepared for the target, and a negative operand means there is no such
                // error, so the run goes on with the value still on the stack.
                if (sp[-1].value.type == ValueKind::None) Fail("expected a value on the right of \"=\"; it gives none");
                if (in.operand >= 0) Fail(code.errors[static_cast<size_t>(in.operand)].message);
                break;
            // Checks the value on the right against the element type while it is on top of the
            // stack, before StoreElement takes both it and the index above it. A value of the
            // wrong type is thus reported ahead of a bad index.
            case Op::ElementPrepare: {
                location_.column = in.Column();
                const Value& value = sp[-1].value;
                if (value.type == ValueKind::None) Fail("expected a value on the right of \"=\"; it gives none");
                const Variable& array = VariableOf(static_cast<Binding>(in.flag), in.operand);
                CheckElement(array, value);
                // pc is the next instruction. An ElementCount there carries the number of indexes
                // written, when that is not one; the peek reports it after the value has passed
                // its checks. Reached in the normal flow, ElementCount does nothing.
                if (pc->op == Op::ElementCount) {
                    Fail("expected one index for the array " + array.name + ", given " + std::to_string(pc->operand));
                }
                break;
            }
            case Op::ElementCount: break;
            case Op::StoreElement: {
                // The value lies below the index: sp[0] is what to store and sp[1] says where.
                sp -= 2;
                Variable& array = VariableOf(static_cast<Binding>(in.flag), in.operand);
                location_.column = in.Column();
                const Value stored = Converted(sp[0].value, array.declared);
                // The element is looked up after the conversion, so no reference into the array is
                // held while Converted runs.
                Value& element = array.elements[ElementIndex(array, sp[1].value)];
                // Retain comes before Release. For a(0) = a(0) with the array holding the last
                // reference, the other order would free the object and then store it.
                if (stored.IsReference() && stored.reference != nullptr) host_.Retain(stored.reference);
                if (element.IsReference() && element.reference != nullptr) host_.Release(element.reference);
                element = stored;
                break;
            }
            case Op::MemberAssignStart: {
                const CallSite& site = code.sites[static_cast<size_t>(in.operand)];
                location_.column = in.Column();
                MemberAssignStart(site, sp[-1]);
                break;
            }
            case Op::MemberAssign: {
                CallSite& site = code.sites[static_cast<size_t>(in.operand)];
                // The assigned value lies lowest, with count + 1 operands above it that are handed
                // over together. A site with one argument therefore takes three slots off the
                // stack.
                sp -= site.count + 2;
                location_.column = in.Column();
                MemberAssign(site, sp + 1, sp[0].value);
                break;
            }
            case Op::DimStart: {
                Variable& variable = VariableOf(static_cast<Binding>(in.flag), in.operand);
                // DimPlain, DimValue and DimArray write over variable.value without releasing it,
                // so whatever a variable still holds, as when a Dim in a loop body runs again, has
                // to go first.
                ReleaseVariable(variable);
                variable.defined = true;
                break;
            }
            case Op::DimPlain: {
                Variable& variable = VariableOf(static_cast<Binding>(in.flag), in.operand);
                variable.value = ZeroOfType(variable.declared.kind, variable.declared.type);
                break;
            }
            case Op::DimValue: {
                Variable& variable = VariableOf(static_cast<Binding>(in.flag), in.operand);
                // The variable gets the zero of its type before the store, so that Store replaces
                // a proper value of that type.
                variable.value = ZeroOfType(variable.declared.kind, variable.declared.type);
                Store(variable, (--sp)->value);
                break;
            }
            case Op::DimArray:
                location_.column = in.Column();
                DimArray(VariableOf(static_cast<Binding>(in.flag), in.operand), (--sp)->value);
                break;
            case Op::Redim: {
                location_.column = in.Column();
                Variable& array = VariableOf(static_cast<Binding>(in.flag), in.operand);
                Redimension(array, (--sp)->value, array.name);
                break;
            }
            // Relative to the following instruction; a negative operand goes back.
            case Op::Jump: pc += in.operand; break;
            case Op::Test: {
                const Value& value = (--sp)->value;
                location_.column = in.Column();
                // There is no truth value for numbers or strings: a condition such as If 1 fails
                // here instead of being taken as True.
                if (value.type != ValueKind::Boolean) {
                    Fail(std::string("expected a Boolean condition ") + TestWhere(in.flag) + ", given " +
                         TypeName(value));
                }
                // Bit 0 of the flag is the truth value that jumps. A flag of 2 jumps on False and
                // a flag of 3 on True, both with a TestPlace of 1 for the message.
                if ((value.integer != 0) == ((in.flag & 1) != 0)) pc += in.operand;
                break;
            }
            case Op::Branch:
                // Unlike Test, this reads the value as a Boolean without checking its type, so it
                // must follow an instruction that leaves a Boolean, as CaseCompare does.
                if (((--sp)->value.integer != 0) == (in.flag != 0)) pc += in.operand;
                break;
            case Op::ForStart: {
                const ForLoop& loop = code.loops[static_cast<size_t>(in.operand)];
                // The three operands are, from the lowest, the first value, the limit and the
                // step. ForStart copies what later rounds need into three neighbouring held slots,
                // starting at loop.held.
                sp -= 3;
                // loop.end and loop.body are positions from the start of the code, not distances
                // from pc as in Jump. A loop with no rounds goes straight to its end.
                if (!ForStart(loop, sp, &held.values[loop.held])) pc = code.instructions.data() + loop.end;
                break;
            }
            case Op::ForNext: {
                const ForLoop& loop = code.loops[static_cast<size_t>(in.operand)];
                if (ForNext(loop, &held.values[loop.held])) pc = code.instructions.data() + loop.body;
                break;
            }
            case Op::LoopStep: StepTaken(); break;
            case Op::Hold: {
                const Value& subject = (--sp)->value;
                if (subject.type == ValueKind::None) Fail("expected a value after Select Case; it gives none");
                Value& kept = held.values[static_cast<size_t>(in.operand)];
                // The new subject is retained before the old one is released. When the same Select
                // runs again in a loop, the slot may still hold that very object, and releasing it
                // first could free it.
                if (subject.IsReference() && subject.reference != nullptr) host_.Retain(subject.reference);
                release(&kept);
                kept = subject;
                break;
            }
            // Pushes a copy without retaining it; the slot keeps the reference for as long as the
            // cases are being compared.
            case Op::Held: *sp++ = Operand{held.values[static_cast<size_t>(in.operand)]}; break;
            case Op::Unhold: release(&held.values[static_cast<size_t>(in.operand)]); break;
            case Op::CaseCompare:
                sp -= 2;
                location_.column = in.Column();
                *sp = Operand{BooleanValue(Compare(sp[0].value, sp[1].value, static_cast<Operator>(in.operand)))};
                ++sp;
                break;
            // Keeps the result in the frame and goes on; the run ends at Return or End.
            case Op::SetResult: SetResult((--sp)->value); break;
            case Op::Return:
            case Op::End: ReleaseTemporaries(mark); return;
            case Op::Integer: *sp++ = Operand{IntegerValue(in.operand)}; break;
            case Op::Constant: {
                Constant& constant = code.constants[static_cast<size_t>(in.operand)];
                *sp++ = Operand{constant.isText ? Literal(constant) : constant.value};
                break;
            }
            case Op::Load: {
                Variable& variable = VariableOf(static_cast<Binding>(in.flag), in.operand);
                location_.column = in.Column();
                // A variable has a slot before its Dim has run, so the slot alone does not prove
                // that the name is known yet.
                if (!variable.defined) FailUnknown(SpellingAt(code, in));
                *sp++ = Operand{variable.value, &variable};
                break;
            }
            case Op::LoadElement: {
                const Variable& array = VariableOf(static_cast<Binding>(in.flag), in.operand);
                location_.column = in.Column();
                // The index slot takes the element. Unlike Load, no variable goes with the value.
                sp[-1] = Operand{array.elements[ElementIndex(array, sp[-1].value)]};
                break;
            }
            case Op::Unknown:
                location_.column = in.Column();
                FailUnknown(code.sites[static_cast<size_t>(in.operand)].Text());
            // Neither instruction can be run: names have to be resolved into other instructions
            // before the code gets here.
            case Op::Name:
            case Op::Prepare: Fail("a name not resolved");
            case Op::VariableCalled: {
                const CallSite& site = code.sites[static_cast<size_t>(in.operand)];
                const Variable& variable = VariableOf(site.binding, site.slot);
                location_.column = in.Column();
                if (!variable.defined) FailUnknown(site.Text());
                Fail(variable.name + " is a variable; expected a method before \"(\"");
            }
            case Op::CallGlobal: {
                CallSite& site = code.sites[static_cast<size_t>(in.operand)];
                location_.column = in.Column();
                sp -= site.count;
                // The arguments occupy the slots from sp on, so the result is kept aside until the
                // call is over and then written over the first of them.
                const Value result = CallGlobal(site, sp);
                *sp++ = Operand{result};
                break;
            }
            case Op::CallPlain: {
                CallSite& site = code.sites[static_cast<size_t>(in.operand)];
                // The count instructions after this one describe the arguments as literals or
                // variables. They are data for CallPlain or ReadArguments, and the loop itself
                // does not run them.
                const Instruction* arguments = pc;
                // Skips the arguments and one instruction more: with two arguments, pc moves on by
                // three.
                pc += site.count + 1;
                location_.column = in.Column();
                if (CallPlain(code, site, arguments, &sp->value)) {
                    // CallPlain filled in the value alone. The slot may hold a variable or members
                    // from an earlier operand, which would otherwise seem to belong to this
                    // result.
                    sp->variable = nullptr;
                    sp->members = nullptr;
                } else {
                    // When CallPlain declines the call, the arguments are read onto the stack and
                    // the call takes the general way through CallGlobal.
                    ReadArguments(code, arguments, site.count, sp);
                    const Value result = CallGlobal(site, sp);
                    *sp = Operand{result};
                }
                ++sp;
                break;
            }
            case Op::CallBuiltIn: {
                const CallSite& site = code.sites[static_cast<size_t>(in.operand)];
                sp -= site.count;
                location_.column = in.Column();
                const Value result = CallBuiltIn(site.slot, sp, site.count);
                *sp++ = Operand{result};
                break;
            }
            case Op::Ubound: {
                const CallSite& site = code.sites[static_cast<size_t>(in.operand)];
                location_.column = in.Column();
                const Variable& array = VariableOf(site.binding, site.slot);
                *sp++ = Operand{IntegerValue(static_cast<int32_t>(array.elements.size()) - 1)};
                // The answer is already on the stack, so the two instructions that follow are
                // passed over.
                pc += 2;
                break;
            }
            case Op::CheckProcedure:
                location_.column = in.Column();
                CheckProcedure(code.sites[static_cast<size_t>(in.operand)]);
                break;
            case Op::CallProcedure: {
                const CallSite& site = code.sites[static_cast<size_t>(in.operand)];
                sp -= site.count;
                location_.column = in.Column();
                const Value result = CallProcedure(site, sp);
                *sp++ = Operand{result};
                break;
            }
            case Op::MemberStart:
                location_.column = in.Column();
                // Works on the top operand in place, before Member pops it together with the
                // arguments.
                MemberStart(code.sites[static_cast<size_t>(in.operand)], &sp[-1]);
                break;
            case Op::Member: {
                CallSite& site = code.sites[static_cast<size_t>(in.operand)];
                // The operand that MemberStart saw lies below the arguments, hence one slot more
                // than site.count.
                sp -= site.count + 1;
                location_.column = in.Column();
                const Value result = Member(site, sp);
                *sp++ = Operand{result};
                break;
            }
            case Op::New: {
                CallSite& site = code.sites[static_cast<size_t>(in.operand)];
                sp -= site.count;
                location_.column = in.Column();
                const Value made = New(site, sp);
                *sp++ = Operand{made};
                break;
            }
            case Op::Binary:
                // The left operand was pushed first; the result takes its slot.
                --sp;
                location_.column = in.Column();
                sp[-1] = Operand{Binary(static_cast<Operator>(in.operand), sp[-1].value, sp[0].value)};
                break;
            case Op::Negate:
                location_.column = in.Column();
                sp[-1] = Operand{Negate(sp[-1].value)};
                break;
            case Op::Not:
                location_.column = in.Column();
                sp[-1] = Operand{Not(sp[-1].value)};
                break;
            case Op::AndJump:
                // Looks at the left operand without popping it. A False stays on the stack as the
                // result of the whole And, and the jump passes over the rest. A True, or a whole
                // number for the bitwise form, goes on to the right operand and Binary.
                if (sp[-1].value.type == ValueKind::Boolean && sp[-1].value.integer == 0) pc += in.operand;
                break;
            case Op::OrJump:
                // The mirror of AndJump: a True on the left settles the Or, and Binary then has to
                // deal with a False there.
                if (sp[-1].value.type == ValueKind::Boolean && sp[-1].value.integer != 0) pc += in.operand;
                break;
        }
    }
}

// The arguments of a plain call, each a literal or a variable, read in order
// onto the stack.
void Session::ReadArguments(Code& code, const Instruction* read, uint32_t count, Operand* arguments) {
    for (uint32_t i = 0; i < count; ++i) {
        const Instruction& argument = read[i];
        Operand& operand = arguments[i];
        // Does the same as the Integer, Constant and Load instructions in Run, but writes to
        // arguments[i] and leaves pc alone. A change to one of them belongs in both places.
        switch (argument.op) {
            case Op::Integer: operand = Operand{IntegerValue(argument.operand)}; break;
            case Op::Constant: {
                Constant& constant = code.constants[static_cast<size_t>(argument.operand)];
                operand = Operand{constant.isText ? Literal(constant) : constant.value};
                break;
            }
            // What is no literal is taken as a variable. Its address goes with the value, as in
            // Load.
            default: {
                Variable& variable = VariableOf(static_cast<Binding>(argument.flag), argument.operand);
                if (!variable.defined) {
                    location_.column = argument.Column();
                    FailUnknown(SpellingAt(code, argument));
                }
                operand = Operand{variable.value, &variable};
                break;
            }
        }
    }
}

// Noted when it differs from the variable's own name, as first written: the
// slot's, not that of the caller's variable a ByRef parameter stands for.
std::string_view Session::SpellingAt(const Code& code, const Instruction& load) const {
    // The position is found by pointer arithmetic, so load must be a reference into
    // code.instructions; a copy of the instruction would give a meaningless index.
    const auto index = static_cast<uint32_t>(&load - code.instructions.data());
    for (const std::pair<uint32_t, std::string_view>& noted : code.spellings) {
        if (noted.first == index) return noted.second;
    }
    const auto slot = static_cast<size_t>(load.operand);
    return static_cast<Binding>(load.flag) == Binding::Global ? globals_[slot].name : frame_->locals[slot].name;
}

void Session::FailSteps() const { Fail("the script ran more than " + std::to_string(limits_.steps) + " statements"); }

void Session::FailUnknown(std::string_view written) {
    Fail("unknown name " + std::string(written) +
         "; expected a variable (declare it with Dim), a Sub or Function of the script, a global method of a loaded "
         "plug-in or a built-in");
}

// --- Variables and arrays --------------------------------------------------------

void Session::StoreConverted(Variable& target, const Value& value) {
    if (value.type == ValueKind::None) Fail("expected a value for " + target.name + "; it gives none");
    if (target.isArray) Fail(target.name + " is an array; expected " + target.name + "(index)");
    std::string expected;
    if (!ArgumentFits(Operand{value}, target.declared, &expected)) {
        Fail(target.name + " is declared As " + target.declared.type + ": expected " + expected + ", given " +
             TypeName(value));
    }
    Keep(target, Converted(value, target.declared));
}

// Checks the type alone; the conversion follows in StoreElement, once the index is known too.
void Session::CheckElement(const Variable& array, const Value& value) {
    std::string expected;
    if (!ArgumentFits(Operand{value}, array.declared, &expected)) {
        Fail("the elements of " + array.name + " are " + array.declared.type + ": expected " + expected + ", given " +
             TypeName(value));
    }
}

size_t Session::ElementIndex(const Variable& array, const Value& index) {
    if (index.type != ValueKind::Integer)
        Fail("expected an Integer index for " + array.name + ", given " + TypeName(index));
    // The sign is tested first, because a negative index cast to size_t would become a huge
    // number. With four elements, 0 to 3 pass and 4 fails.
    if (index.integer < 0 || static_cast<size_t>(index.integer) >= array.elements.size()) {
        Fail("index " + std::to_string(index.integer) + " is outside the array " + array.name + "; expected 0 to " +
             std::to_string(static_cast<int64_t>(array.elements.size()) - 1));
    }
    return static_cast<size_t>(index.integer);
}

// Sets the plain value as well as the elements, so that the variable's own value is the zero of
// its type and not a leftover.
void Session::DimArray(Variable& variable, const Value& last) {
    variable.value = ZeroOfType(variable.declared.kind, variable.declared.type);
    if (last.type != ValueKind::Integer)
        Fail("expected an Integer last index for " + variable.name + ", given " + TypeName(last));
    ResizeArray(variable, last.integer);
}

void Session::Redimension(Variable& array, const Value& last, std::string_view written) {
    if (last.type != ValueKind::Integer)
        Fail("expected an Integer last index for " + std::string(written) + ", given " + TypeName(last));
    // Redim changes an array that exists, and its declared type decides what the new elements
    // hold, so the Dim must have run before.
    if (!array.defined) Fail("Redim of " + std::string(written) + " before its Dim");
    ResizeArray(array, last.integer);
}

// Indexes 0 to last; -1 leaves the array empty. The elements kept keep
// their values, the new ones get the zero of the type.
void Session::ResizeArray(Variable& array, int32_t last) {
    // Both checks come before the first change, so a refused size leaves the array and the total
    // untouched.
    if (last < -1) Fail("expected a last index of -1 or more for " + array.name + ", given " + std::to_string(last));
    // Counted in 64 bits: a last index of 2147483647 gives 2147483648 elements, which would
    // overflow an int32_t.
    const int64_t count = static_cast<int64_t>(last) + 1;
    // Negative when the array shrinks: going from ten elements to a last index of 3 gives a count
    // of 4 and a growth of -6.
    const int64_t growth = count - static_cast<int64_t>(array.elements.size());
    // The limit is for the elements of the arrays together, so it is the running total plus the
    // growth that is tested, not the size of this array.
    if (arrayElements_ + growth > limits_.arrayElements) {
        Fail("out of memory: arrays of more than " + std::to_string(limits_.arrayElements) + " elements in all");
    }
    // The elements cut off are released before resize, which would drop their values without
    // telling the host. When the array grows, the loop has no rounds.
    for (size_t i = static_cast<size_t>(count); i < array.elements.size(); ++i) {
        const Value& element = array.elements[i];
        if (element.IsReference() && element.reference != nullptr) host_.Release(element.reference);
    }
    array.elements.resize(static_cast<size_t>(count), ZeroOfType(array.declared.kind, array.declared.type));
    arrayElements_ += growth;
}

// --- For ------------------------------------------------------------------------------

// The limit and the step are evaluated once; the variable is read again
// before each round, so that the body may change it. A Step of 0 would
// never end and is refused; an Integer count stops before it would wrap.
// held: the last value, the step and whether the count is whole.
bool Session::ForStart(const ForLoop& loop, const Operand* values, Value* held) {
    Variable& variable = VariableOf(loop.binding, loop.slot);
    const Value& first = values[0].value;
    const Value& limit = values[1].value;
    const Value& step = values[2].value;
    location_.column = loop.column;
    if (!IsNumber(first) || !IsNumber(limit) || !IsNumber(step)) {
        Fail("expected numbers for the first value, the last and the step of For, given " + TypeName(first) + ", " +
             TypeName(limit) + " and " + TypeName(step));
    }
    // A declared type decides alone; without one, the three values must be whole. For 1 To 2.5, an
    // undeclared counter runs as a Double, while one declared Integer stays whole and takes the
    // rounds 1 and 2.
    const bool whole = variable.typed ? (variable.declared.kind == ValueKind::Integer ||
                                         variable.declared.kind == ValueKind::Color)
                                      : IsWhole(first) && IsWhole(limit) && IsWhole(step);
    if (NumberOf(step) == 0) Fail("expected a Step other than 0, which would never end the For");
    // A whole counter takes whole steps from a whole first value, as an
    // assignment to it would; its last value may be a Double.
    if (whole && (!IsWhole(first) || !IsWhole(step))) {
        Fail("the For variable " + variable.name +
             " is whole: expected whole numbers for the first value and the step, given " + TypeName(first) + " and " +
             TypeName(step));
    }
    // A whole counter starts as an Integer and the others as a Double, whatever kind of number the
    // first value was.
    Store(variable, whole ? IntegerValue(first.integer) : DoubleValue(NumberOf(first)));
    // The limit is kept as a Double in both cases, which holds a 32-bit Integer exactly, so one
    // comparison serves a limit of 10 as well as 2.5.
    held[0] = DoubleValue(NumberOf(limit));
    held[1] = step;
    held[2] = BooleanValue(whole);
    // The first test uses what the variable holds after the store, which may have been converted,
    // and not the value computed above.
    const Variable& counter = VariableOf(loop.binding, loop.slot);
    if (!IsNumber(counter.value)) {
        Fail("expected a number in the For variable " + counter.name + ", given " + TypeName(counter.value));
    }
    const double sign = loop.downTo ? -1 : 1;
    // DownTo turns the step around: DownTo with Step 3 gives -3, and a negative step under DownTo
    // counts up. The sign of by, not the word used in the loop, chooses the comparison below.
    const double by = whole ? sign * step.integer : sign * NumberOf(step);
    const double at = NumberOf(counter.value);
    return by > 0 ? at <= held[0].decimal : at >= held[0].decimal;
}

// Moves the counter by one step and says whether another round follows. It relies on the three
// slots ForStart filled: the limit, the step and whether the count is whole.
bool Session::ForNext(const ForLoop& loop, Value* held) {
    Variable& variable = VariableOf(loop.binding, loop.slot);
    // The body has moved location_ to its own statements; errors about the counter belong to the
    // For.
    location_.line = loop.line;
    location_.column = loop.column;
    const double last = held[0].decimal;
    const Value& step = held[1];
    const double sign = loop.downTo ? -1 : 1;
    if (held[2].integer != 0) {
        // What the body put in an untyped counter ends the count unless it
        // is a whole number.
        if (!IsNumber(variable.value)) {
            Fail("expected a number in the For variable " + variable.name + ", given " + TypeName(variable.value));
        }
        if (!IsWhole(variable.value)) {
            Fail("the For variable " + variable.name + " is whole: expected a whole number in it, given " +
                 TypeName(variable.value));
        }
        // In 64 bits neither turning the step around nor the addition can overflow, not even for a
        // step of -2147483648 under DownTo.
        const int64_t by = static_cast<int64_t>(sign) * step.integer;
        const int64_t next = static_cast<int64_t>(variable.value.integer) + by;
        // The loop ends without a store, so a counter at 2147483647 with Step 1 keeps that value
        // after the loop.
        if (next > INT32_MAX || next < INT32_MIN) return false;
        // An Integer counter holds no reference: the next value goes straight in.
        if (variable.value.type == ValueKind::Integer) {
            variable.value.integer = static_cast<int32_t>(next);
        } else {
            // Other whole kinds go through Store, which brings the Integer into the type of the
            // variable.
            Store(variable, IntegerValue(static_cast<int32_t>(next)));
        }
        // Counts the round even when the body is empty, so that such a loop still uses up steps.
        StepTaken();
        const Variable& counter = VariableOf(loop.binding, loop.slot);
        if (!IsNumber(counter.value)) {
            Fail("expected a number in the For variable " + counter.name + ", given " + TypeName(counter.value));
        }
        const auto at = static_cast<double>(counter.value.integer);
        // The counter has already moved when the loop ends: For 1 To 10 Step 2 leaves it at 11.
        return by > 0 ? at <= last : at >= last;
    }
    const double by = sign * NumberOf(step);
    // Adds to what the variable holds now, so changes made by the body count. From 0 to 1 with
    // Step 0.25 there are five rounds, and the counter ends at 1.25.
    Store(variable, DoubleValue(NumberOf(variable.value) + by));
    StepTaken();
    const Variable& counter = VariableOf(loop.binding, loop.slot);
    if (!IsNumber(counter.value)) {
        Fail("expected a number in the For variable " + counter.name + ", given " + TypeName(counter.value));
    }
    const double at = NumberOf(counter.value);
    return by > 0 ? at <= last : at >= last;
}

// --- Procedures' results and Print ------------------------------------------------

void Session::SetResult(const Value& value) {
    std::string expected;
    Value result = value;
    if (!ArgumentFits(Operand{result}, frame_->procedure->result, &expected)) {
        Fail("Function " + frame_->procedure->name + " returns " + frame_->procedure->result.type + ": expected " +
             expected + ", given " + TypeName(result));
    }
    result = Converted(result, frame_->procedure->result);
    // Retained before the old result is released, since setting the same object again would
    // otherwise free it if the frame held its last reference.
    if (result.IsReference() && result.reference != nullptr) host_.Retain(result.reference);
    if (frame_->result.IsReference() && frame_->result.reference != nullptr) host_.Release(frame_->result.reference);
    frame_->result = result;
}

void Session::PrintItem(const Value& value, int item) {
    // Items are numbered from 1. The error gives the number, and the first item goes without the
    // space that separates the others.
    if (value.type == ValueKind::None) Fail("expected a value to print; item " + std::to_string(item) + " gives none");
    std::string& line = printLines_.back();
    if (item != 1) line += ' ';
    line += FormatValue(host_, value);
}

void Session::PrintEnd() {
    // The line leaves the stack before it is written, so a failed write does not leave it there
    // for the next Print to add to.
    std::string line = std::move(printLines_.back());
    printLines_.pop_back();
    line += '\n';
    out_ << line;
    printed_ = true;
    // Output that cannot be written stops the script rather than letting it
    // run on unseen (> /dev/full).
    if (!out_) Fail("cannot write the output");
}

// --- Operators --------------------------------------------------------------------

Value Session::Binary(Operator op, const Value& left, const Value& right) {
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
            // And and Or return the right side alone, because AndJump and OrJump have already
            // settled a left side of False or True. In True And False the jump is not taken, and
            // the right side gives False. Code that calls this without those jumps would get wrong
            // answers; Xor needs both sides and has no such condition.
            if (left.type == ValueKind::Boolean && right.type == ValueKind::Boolean) {
                return BooleanValue(op == Operator::Xor ? (left.integer != 0) != (right.integer != 0)
                                                        : right.integer != 0);
            }
            // Whole numbers are combined bit by bit: 6 And 3 is 2, 6 Or 3 is 7, and 6 Xor 3 is 5.
            if (IsWhole(left) && IsWhole(right)) {
                return IntegerValue(op == Operator::And  ? left.integer & right.integer
                                    : op == Operator::Or ? left.integer | right.integer
                                                         : left.integer ^ right.integer);
            }
            Fail("cannot apply \"" + spelling + "\" to " + TypeName(left) + " and " + TypeName(right) +
                 "; expected two Booleans or two Integers");
        default: break;
    }
    // At least one side must be a String; the other may be Nil, which adds nothing. Nil + Nil is
    // no concatenation and fails below for want of numbers.
    if (op == Operator::Add && (left.type == ValueKind::String || right.type == ValueKind::String) && IsText(left) &&
        IsText(right)) {
        std::string joined = TextOf(left);
        const std::string added = TextOf(right);
        // Tested before joining, so that the oversized text is not built first.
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
        if (right.integer == 0) Fail("division by zero");
        // The one quotient that does not fit wraps, as the host's arithmetic does.
        if (left.integer == INT32_MIN && right.integer == -1)
            return IntegerValue(op == Operator::Modulo ? 0 : INT32_MIN);
        return IntegerValue(op == Operator::Modulo ? left.integer % right.integer : left.integer / right.integer);
    }
    // Gives a Double even for two Integers: 7 / 2 is 3.5. A zero divisor fails for floating
    // numbers too, instead of giving an infinity.
    if (op == Operator::Divide) {
        if (NumberOf(right) == 0) Fail("division by zero");
        return DoubleValue(NumberOf(left) / NumberOf(right));
    }
    // One floating side is enough to compute in Double, and the result is a Double even for two
    // Singles.
    if (IsFloating(left) || IsFloating(right)) {
        const double a = NumberOf(left);
        const double b = NumberOf(right);
        return DoubleValue(op == Operator::Add ? a + b : op == Operator::Subtract ? a - b : a * b);
    }
    // Integer arithmetic wraps around in 32 bits, as the host's does.
    const auto a = static_cast<uint32_t>(left.integer);
    const auto b = static_cast<uint32_t>(right.integer);
    // Unsigned arithmetic wraps by definition, where signed overflow would be undefined:
    // 2147483647 + 1 becomes -2147483648. The low 32 bits of a product are the same for signed and
    // unsigned operands.
    const uint32_t result = op == Operator::Add ? a + b : op == Operator::Subtract ? a - b : a * b;
    return IntegerValue(static_cast<int32_t>(result));
}

Value Session::Not(const Value& operand) {
    if (operand.type == ValueKind::Boolean) return BooleanValue(operand.integer == 0);
    // Flips the bits, so Not 5 is -6.
    if (IsWhole(operand)) return IntegerValue(~operand.integer);
    Fail("cannot apply \"Not\" to " + TypeName(operand) + "; expected a Boolean or an Integer");
}

Value Session::Negate(const Value& operand) {
    // A Single stays a Single here, unlike in Binary, whose floating results are Doubles.
    if (operand.type == ValueKind::Single) {
        Value negated = operand;
        negated.single = -operand.single;
        return negated;
    }
    if (operand.type == ValueKind::Double) return DoubleValue(-operand.decimal);
    // Subtracting from 0 in unsigned arithmetic avoids signed overflow: -2147483648 negates to
    // itself.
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
        // Without this, the three-way test below would find neither side smaller and call NaN
        // equal to everything. Here a NaN is unequal even to itself, and the other comparisons
        // give False.
        if (std::isnan(a) || std::isnan(b)) return op == Operator::NotEqual;
        return Ordered(a < b ? -1 : a > b ? 1 : 0, op);
    }
    // Needs one real String. Two Nils pass on to the comparison of references below, where = and
    // <> are allowed but < is not.
    if (IsText(left) && IsText(right) && (left.type == ValueKind::String || right.type == ValueKind::String)) {
        const int order = TextOf(left).compare(TextOf(right));
        return Ordered(order < 0 ? -1 : order > 0, op);
    }
    const bool equality = op == Operator::Equal || op == Operator::NotEqual;
    if (equality && left.type == ValueKind::Boolean && right.type == ValueKind::Boolean) {
        // The 1 just means different. No order is implied, since equality lets through = and <>
        // alone.
        return Ordered((left.integer != 0) == (right.integer != 0) ? 0 : 1, op);
    }
    const bool leftReference = left.IsReference() || left.type == ValueKind::Nil;
    const bool rightReference = right.IsReference() || right.type == ValueKind::Nil;
    if (equality && leftReference && rightReference) return Ordered(left.reference == right.reference ? 0 : 1, op);
    Fail(std::string("cannot compare ") + TypeName(left) + " and " + TypeName(right) + " with \"" + Spelling(op) +
         "\"; expected two numbers or two strings" + (equality ? ", two Booleans or two objects" : ""));
}

// --- Ownership -------------------------------------------------------------------

// A string literal is a constant of the script, as in a compiled program: one
// string per text, alive until the script ends, so that a view made of it
// (UseStringAsMemoryBlock("abc")) stays valid.
Value Session::Literal(Constant& constant) {
    // The string is remembered in the constant, so the map is searched the first time a constant
    // is used. Constants with the same text find the same entry and share one string.
    if (constant.made == nullptr) {
        auto found = literals_.find(constant.text);
        if (found == literals_.end()) {
            hostsim::String made = host_.NewString(constant.text, "a string literal");
            if (made == nullptr)
                Fail("out of memory: no string for a literal of " + std::to_string(constant.text.size()) + " bytes");
            found = literals_.emplace(constant.text, made).first;
        }
        constant.made = found->second;
    }
    // Not entered as a temporary: the reference belongs to literals_, and the end of a statement
    // must not release it.
    return ReferenceValue(ValueKind::String, constant.made);
}

// The constants keep their pointers in made, so code that has used its literals must not run again
// after this.
void Session::ReleaseLiterals() {
    for (const auto& literal : literals_) host_.Release(literal.second);
    literals_.clear();
}

void Session::ReleaseTemporariesFrom(size_t mark) {
    // The size is read again in each round, so temporaries added while a Release runs are released
    // as well before the list is cut back to the mark.
    for (size_t i = mark; i < temporaries_.size(); ++i) host_.Release(temporaries_[i].reference);
    temporaries_.resize(mark);
}

// Makes a string that lives until the temporaries of its statement are released. Whoever stores it
// for longer must retain it; the caller has nothing to release.
Value Session::NewText(const std::string& text, const char* origin) {
    if (static_cast<int64_t>(text.size()) > limits_.largestString) {
        Fail("out of memory: a string of " + std::to_string(text.size()) + " bytes is longer than " +
             std::to_string(limits_.largestString));
    }
    hostsim::String made = host_.NewString(text, origin);
    if (made == nullptr) Fail("out of memory: no string of " + std::to_string(text.size()) + " bytes");
    return Temporary(ReferenceValue(ValueKind::String, made));
}

std::string Session::TextOf(const Value& value) {
    // This is what makes Nil act as the empty string in concatenation and comparison. Other kinds
    // give an empty text too, so callers check with IsText first.
    if (value.type != ValueKind::String) return std::string();
    return host_.Text(static_cast<hostsim::String>(value.reference));
}

}  // namespace plughost
