// Statements: declarations, assignments, Print, and the blocks that choose
// and repeat.
#include <cmath>

#include "tools/plughost/interpreter.h"
#include "tools/plughost/printing.h"
#include "tools/plughost/script_error.h"

namespace plughost {

using hostsim::Parameter;
using hostsim::RegisteredClass;
using hostsim::RegisteredMethod;
using hostsim::RegisteredProperty;
using hostsim::ValueKind;

namespace {

// Describes an assigned value as if it were a declared parameter, so that the right side of a
// setter assignment goes through the same ArgumentFits and CallRoutine as ordinary arguments.
Parameter ValueParameter(ValueKind kind, const std::string& type) { return Parameter{"value", type, kind, false}; }

}  // namespace

// Runs one statement and tells the enclosing block how to go on: Next means carry on, and the
// other flows leave blocks until a loop or a procedure takes them. The step is counted before the
// switch, so an empty statement counts too.
Session::Flow Session::Execute(const Statement& statement, bool showValues) {
    StepTaken();
    location_.line = statement.line;
    location_.column = statement.column;
    // Statements nest through the blocks, so each one releases only the temporaries made above its
    // own mark. Those of an enclosing For or Select stay alive while its body runs.
    const size_t mark = temporaries_.size();
    Flow flow = Flow::Next;
    switch (statement.type) {
        case Statement::Type::Empty: return Flow::Next;
        case Statement::Type::Dim: Declare(statement); break;
        case Statement::Type::Redim: Redimension(statement); break;
        case Statement::Type::Assign: {
            // A call of global methods, the usual value, is made without the dispatch of Evaluate.
            const Expression& value = *statement.value;
            const bool isCall = value.type == Expression::Type::Name && value.binding == Binding::GlobalMethods;
            // The right side is evaluated here, before the object or the index on the left, which
            // are evaluated only while the value is being stored.
            Assign(*statement.target, isCall ? CallGlobalMethod(value) : Evaluate(value));
            break;
        }
        case Statement::Type::Call: RunCall(statement, showValues); break;
        case Statement::Type::Print: Print(statement); break;
        case Statement::Type::If: flow = RunIf(statement, showValues); break;
        case Statement::Type::For: flow = RunFor(statement, showValues); break;
        case Statement::Type::While:
        case Statement::Type::Do: flow = RunLoop(statement, showValues); break;
        case Statement::Type::Select: flow = RunSelect(statement, showValues); break;
        case Statement::Type::Exit: flow = ExitFlow(statement); break;
        case Statement::Type::Return:
            // The result is put in the frame, not in the flow. A Return without a value leaves
            // there what was set before.
            if (statement.value) SetResult(*statement.value);
            flow = Flow::Return;
            break;
    }
    ReleaseTemporaries(mark);
    return flow;
}

// A loop stops only the exit flow of its own kind and passes the others outward. Any word other
// than for, do and while leaves the whole procedure, as Return does.
Session::Flow Session::ExitFlow(const Statement& statement) {
    return statement.exitWhat == "for"     ? Flow::ExitFor
           : statement.exitWhat == "do"    ? Flow::ExitDo
           : statement.exitWhat == "while" ? Flow::ExitWhile
                                           : Flow::Return;
}

// Checks the value against the declared result type, converts it and keeps it in the frame. The
// frame owns a reference to an object result, so it outlives the temporaries released at the end
// of the statement.
void Session::SetResult(const Expression& value) {
    Value result = Evaluate(value);
    std::string expected;
    // Evaluation may have moved the column, so it is set again for the message below to point at
    // the returned expression.
    location_.column = value.column;
    if (!ArgumentFits(Argument{result, nullptr}, frame_->procedure->result, &expected)) {
        Fail("Function " + frame_->procedure->name + " returns " + frame_->procedure->result.type + ": expected " +
             expected + ", given " + TypeName(result));
    }
    result = Converted(result, frame_->procedure->result);
    // Retain comes before Release because the old and the new result may be the same object. The
    // other order could drop its last reference while it is still needed.
    if (result.IsReference() && result.reference != nullptr) host_.Retain(result.reference);
    if (frame_->result.IsReference() && frame_->result.reference != nullptr) host_.Release(frame_->result.reference);
    frame_->result = result;
}

void Session::FailSteps() const { Fail("the script ran more than " + std::to_string(limits_.steps) + " statements"); }

// --- Declarations and assignments ------------------------------------------------

void Session::Declare(const Statement& statement) {
    Variable& variable = VariableOf(statement.binding, statement.slot);
    ReleaseVariable(variable);
    variable.defined = true;
    if (statement.isArray) {
        variable.value = ZeroOfType(variable.declared.kind, variable.declared.type);
        Value last = Evaluate(*statement.size);
        location_.column = statement.size->column;
        if (last.type != ValueType::Integer)
            Fail("expected an Integer last index for " + statement.name + ", given " + TypeName(last));
        // The number in a Dim is the last index, not the count: Dim a(4) makes five elements, 0 to
        // 4.
        ResizeArray(variable, last.integer);
        return;
    }
    Value initial;
    if (statement.value) initial = statement.isNew ? EvaluateNew(*statement.value) : Evaluate(*statement.value);
    // The initial value has been evaluated by now. The variable gets the zero of its type before
    // Store checks and converts that value, so Store replaces a value that already fits the
    // declaration.
    variable.value = ZeroOfType(variable.declared.kind, variable.declared.type);
    if (statement.value) Store(variable, initial);
}

// Unlike Declare this does not release the variable first, so the elements below the new size keep
// their values.
void Session::Redimension(const Statement& statement) {
    Variable& array = VariableOf(statement.binding, statement.slot);
    Value last = Evaluate(*statement.size);
    location_.column = statement.size->column;
    if (last.type != ValueType::Integer)
        Fail("expected an Integer last index for " + statement.name + ", given " + TypeName(last));
    if (!array.defined) Fail("Redim of " + statement.name + " before its Dim");
    ResizeArray(array, last.integer);
}

// Indexes 0 to last; -1 leaves the array empty. The elements kept keep
// their values, the new ones get the zero of the type.
void Session::ResizeArray(Variable& array, int32_t last) {
    if (last < -1) Fail("expected a last index of -1 or more for " + array.name + ", given " + std::to_string(last));
    // Counted in 64 bits, as a last index of 2147483647 means 2147483648 elements, one more than
    // an int32_t holds.
    const int64_t count = static_cast<int64_t>(last) + 1;
    // Negative when the array shrinks: going from 10 elements to a last index of 3 gives a count
    // of 4 and a growth of -6. The limit applies to the sum over the arrays, so only the
    // difference is added to arrayElements_.
    const int64_t growth = count - static_cast<int64_t>(array.elements.size());
    if (arrayElements_ + growth > limits_.arrayElements) {
        Fail("out of memory: arrays of more than " + std::to_string(limits_.arrayElements) + " elements in all");
    }
    // The elements cut off each own a reference to their object. It has to be given back before
    // resize drops them; when the array grows this loop does nothing.
    for (size_t i = static_cast<size_t>(count); i < array.elements.size(); ++i) {
        const Value& element = array.elements[i];
        if (element.IsReference() && element.reference != nullptr) host_.Release(element.reference);
    }
    array.elements.resize(static_cast<size_t>(count), ZeroOfType(array.declared.kind, array.declared.type));
    arrayElements_ += growth;
}

// Turns the parentheses after an array name, parsed as the arguments of a call, into a checked
// index. Exactly one Integer is accepted; a Double is refused rather than rounded.
size_t Session::ElementIndex(const Variable& array, const Expression& call) {
    if (call.arguments.size() != 1) {
        Fail("expected one index for the array " + array.name + ", given " + std::to_string(call.arguments.size()));
    }
    const Value index = Evaluate(*call.arguments[0]);
    location_.column = call.column;
    if (index.type != ValueType::Integer)
        Fail("expected an Integer index for " + array.name + ", given " + TypeName(index));
    if (index.integer < 0 || static_cast<size_t>(index.integer) >= array.elements.size()) {
        // The size is made signed before 1 is taken off, so for an empty array the message says 0
        // to -1 instead of a huge wrapped number.
        Fail("index " + std::to_string(index.integer) + " is outside the array " + array.name + "; expected 0 to " +
             std::to_string(static_cast<int64_t>(array.elements.size()) - 1));
    }
    return static_cast<size_t>(index.integer);
}

// Stores a value that is already evaluated in a variable, an array element, a property or through
// a method's setter. The checks rely on Fail not returning: the code after each one uses what it
// has just tested.
void Session::AssignOther(const Expression& target, const Value& value) {
    location_.column = target.column;
    if (value.type == ValueType::None) Fail("expected a value on the right of \"=\"; it gives none");
    if (target.type == Expression::Type::Name) {
        const bool isVariable = target.binding == Binding::Global || target.binding == Binding::Local;
        if (!isVariable) Fail("expected a variable before \"=\", found a call of " + std::string(target.text));
        Variable& variable = VariableOf(target.binding, target.slot);
        if (variable.isArray) {
            if (!target.hasParentheses)
                Fail(variable.name + " is an array; expected " + variable.name + "(index) before \"=\"");
            // StoreElement takes the whole target expression, since the index is still unevaluated
            // in its arguments.
            StoreElement(variable, target, value);
            return;
        }
        if (target.hasParentheses)
            Fail("expected a variable before \"=\", found a call of " + std::string(target.text));
        Store(variable, value);
        return;
    }
    // A property, or a call of a method that has a setter.
    Value object = Evaluate(*target.operands[0]);
    location_.column = target.column;
    // Members of a memory block are tried first; a true result means the assignment is done and no
    // class needs to be looked up.
    if (AssignMemoryBlockMember(object, target, value)) return;
    const RegisteredClass& registered = ClassOfReference(object, target.text);
    const ClassIndex& index = IndexOf(registered);
    auto named = index.properties.find(target.name->word);
    // Parentheses decide between the two forms: without them a property of that name wins, with
    // them the name is looked up among the methods, even when they are empty.
    if (!target.hasParentheses && named != index.properties.end()) {
        const RegisteredProperty& property = *named->second;
        if (property.setter == nullptr) Fail("property " + property.name + " of " + registered.name + " is read-only");
        const Parameter parameter = ValueParameter(property.kind, property.type);
        Argument argument{value, nullptr};
        std::string expected;
        if (!ArgumentFits(argument, parameter, &expected)) {
            Fail("property " + property.name + " of " + registered.name + " is " + property.type + ": expected " +
                 expected + ", given " + TypeName(value));
        }
        // A property setter takes two arguments, an Integer that is not used here and then the
        // value. The filler must come first, in the same order as the two parameters passed below.
        Argument unused{IntegerValue(static_cast<int32_t>(hostsim::kUnusedSetterArgument)), nullptr};
        Value ignored;
        if (!CallRoutine(property.setter, true, object.reference,
                         {ValueParameter(ValueKind::Integer, "Integer"), parameter}, {unused, argument},
                         ValueKind::None, std::string(), &ignored)) {
            Fail(FrameFull());
        }
        // Checked after the setter has run and before the script goes on, so that trouble reported
        // by the host belongs to this statement.
        CheckHost();
        return;
    }
    // The list comes from a pool. Evaluating the arguments may itself make calls, which take lists
    // of their own.
    ArgumentList list(argumentPool_);
    std::vector<Argument>& arguments = *list;
    EvaluateArguments(target.arguments, &arguments);
    location_.column = target.column;
    static const std::vector<const RegisteredMethod*> none;
    auto methods = index.methods.find(target.name->word);
    // The overload is chosen from the arguments in parentheses, with the assigned value passed
    // separately. That is why the value is appended to the arguments only afterwards.
    const RegisteredMethod& method = ChooseMethod(methods == index.methods.end() ? none : methods->second,
                                                  std::string(target.text), registered.name, arguments, true, &value);
    // A copy, because the declaration belongs to the registered class and must not gain a
    // parameter. The setter takes the method's own parameters and then a value of its result type:
    // obj.Cell(2, 3) = 7 passes 2, 3 and 7.
    std::vector<Parameter> parameters = method.declaration.parameters;
    parameters.push_back(ValueParameter(method.declaration.resultKind, method.declaration.resultType));
    arguments.push_back(Argument{value, nullptr});
    Value ignored;
    if (!CallRoutine(method.setter, true, object.reference, parameters, arguments, ValueKind::None, std::string(),
                     &ignored)) {
        Fail(FrameFull());
    }
    CheckHost();
}

// Keep receives only a value that has passed ArgumentFits and been converted to the declared type.
// An array is refused as a whole, since only its elements can be assigned.
void Session::StoreConverted(Variable& target, const Value& value) {
    if (value.type == ValueType::None) Fail("expected a value for " + target.name + "; it gives none");
    if (target.isArray) Fail(target.name + " is an array; expected " + target.name + "(index)");
    std::string expected;
    if (!ArgumentFits(Argument{value, nullptr}, target.declared, &expected)) {
        Fail(target.name + " is declared As " + target.declared.type + ": expected " + expected + ", given " +
             TypeName(value));
    }
    Keep(target, Converted(value, target.declared));
}

// The value is checked and converted before the index is evaluated, so when both are wrong the
// type of the value is what gets reported.
void Session::StoreElement(Variable& array, const Expression& index, const Value& value) {
    std::string expected;
    if (!ArgumentFits(Argument{value, nullptr}, array.declared, &expected)) {
        Fail("the elements of " + array.name + " are " + array.declared.type + ": expected " + expected + ", given " +
             TypeName(value));
    }
    const Value stored = Converted(value, array.declared);
    // The index may run script code, so the element is looked up only once ElementIndex has
    // returned. A reference taken earlier could dangle if that code resized the array.
    Value& element = array.elements[ElementIndex(array, index)];
    // Retain first: in a(0) = a(0) the old and the new object are the same, and releasing it first
    // could destroy it.
    if (stored.IsReference() && stored.reference != nullptr) host_.Retain(stored.reference);
    if (element.IsReference() && element.reference != nullptr) host_.Release(element.reference);
    element = stored;
}

// --- Print and calls --------------------------------------------------------------

void Session::Print(const Statement& statement) {
    std::string line;
    for (size_t i = 0; i < statement.items.size(); ++i) {
        Value value = Evaluate(*statement.items[i]);
        location_.column = statement.items[i]->column;
        if (value.type == ValueType::None)
            Fail("expected a value to print; item " + std::to_string(i + 1) + " gives none");
        if (i != 0) line += ' ';
        line += FormatValue(host_, value);
    }
    line += '\n';
    out_ << line;
    printed_ = true;
    // Output that cannot be written stops the script rather than letting it
    // run on unseen (> /dev/full).
    if (!out_) Fail("cannot write the output");
}

// Runs an expression standing alone as a statement. With showValues any expression is allowed and
// its value is written out; without it only calls are, and their value is dropped.
void Session::RunCall(const Statement& statement, bool showValues) {
    const Expression& expression = *statement.value;
    // A name bound to a global or local variable merely reads it. Every other name, and every
    // member access, counts as a call here.
    const bool isCall = expression.type == Expression::Type::Member ||
                        (expression.type == Expression::Type::Name && expression.binding != Binding::Global &&
                         expression.binding != Binding::Local);
    if (!isCall && !showValues) Fail("expected a statement: a call, an assignment, Dim or Print");
    Value value = Evaluate(expression);
    if (showValues && value.type != ValueType::None) {
        out_ << FormatValue(host_, value) << "\n";
        printed_ = true;
    }
}

// --- Blocks -----------------------------------------------------------------------

bool Session::Condition(const Expression& expression, const char* where) {
    const size_t mark = temporaries_.size();
    const Value value = Evaluate(expression);
    location_.column = expression.column;
    if (value.type != ValueType::Boolean)
        Fail(std::string("expected a Boolean condition ") + where + ", given " + TypeName(value));
    // Released here rather than at the end of the statement, because a loop tests its condition
    // every round and the temporaries would pile up until it ended. The Boolean result does not
    // depend on them.
    ReleaseTemporaries(mark);
    return value.integer != 0;
}

Session::Flow Session::RunIf(const Statement& statement, bool showValues) {
    for (const Branch& branch : statement.branches) {
        // A branch without a condition is the Else and is taken as soon as it is reached. The
        // later conditions are not evaluated once a branch has been chosen.
        if (!branch.condition || Condition(*branch.condition, "after If")) return ExecuteBlock(branch.body, showValues);
    }
    return Flow::Next;
}

// The limit and the step are evaluated once; the variable is read again
// before each round, so that the body may change it. A Step of 0 would
// never end and is refused; an Integer count stops before it would wrap.
Session::Flow Session::RunFor(const Statement& statement, bool showValues) {
    Variable& variable = VariableOf(statement.binding, statement.slot);
    const Value first = Evaluate(*statement.value);
    const Value limit = Evaluate(*statement.limit);
    const Value step = statement.step ? Evaluate(*statement.step) : IntegerValue(1);
    location_.column = statement.column;
    if (!IsNumber(first) || !IsNumber(limit) || !IsNumber(step)) {
        Fail("expected numbers for the first value, the last and the step of For, given " + TypeName(first) + ", " +
             TypeName(limit) + " and " + TypeName(step));
    }
    // A typed variable decides by its declaration, an untyped one by the three values. So 1 To 2.5
    // counts in whole numbers with an Integer variable, running for 1 and 2, but in Doubles with
    // an untyped one.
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
    // DownTo turns the step around instead of changing the tests: Step 2 counts by -2, and Step -2
    // would count upward. The sign of the result then picks the comparison with the last value.
    const double sign = statement.downTo ? -1 : 1;
    // Stored before the first test, so the variable holds the first value even when the body does
    // not run at all, as in For i = 5 To 1.
    Store(variable, whole ? IntegerValue(first.integer) : DoubleValue(NumberOf(first)));
    const Variable& counter = variable.alias != nullptr ? *variable.alias : variable;
    // In 64 bits, so that turning around a step of -2147483648 does not overflow.
    const int64_t wholeBy = whole ? static_cast<int64_t>(sign) * step.integer : 0;
    const double last = NumberOf(limit);
    for (;;) {
        if (!IsNumber(counter.value)) {
            Fail("expected a number in the For variable " + counter.name + ", given " + TypeName(counter.value));
        }
        if (whole) {
            const int64_t at = counter.value.integer;
            // The last value is included: 1 To 3 runs for 1, 2 and 3 and ends when the counter is
            // 4. An int32_t converts to a double exactly, so this comparison loses nothing.
            if (wholeBy > 0 ? static_cast<double>(at) > last : static_cast<double>(at) < last) break;
            const Flow flow = ExecuteBlock(statement.body, showValues);
            if (flow == Flow::ExitFor) break;
            // Return, or an Exit meant for an outer loop, is passed on to the enclosing block.
            if (flow != Flow::Next) return flow;
            // The statements of the body have moved the location, so it is put back for errors in
            // the counting to point at the For.
            location_.line = statement.line;
            location_.column = statement.column;
            // What the body put in an untyped counter ends the count unless it
            // is a whole number.
            if (!IsNumber(counter.value)) {
                Fail("expected a number in the For variable " + counter.name + ", given " + TypeName(counter.value));
            }
            if (!IsWhole(counter.value)) {
                Fail("the For variable " + counter.name + " is whole: expected a whole number in it, given " +
                     TypeName(counter.value));
            }
            const int64_t next = static_cast<int64_t>(counter.value.integer) + wholeBy;
            // After a round at 2147483647 with a step of 1, next is 2147483648 and the loop ends.
            // The variable keeps its last value in that case instead of going one step past it.
            if (next > INT32_MAX || next < INT32_MIN) break;
            // An Integer counter holds no reference: the next value goes straight in.
            if (counter.value.type == ValueType::Integer) {
                variable.value.integer = static_cast<int32_t>(next);
            } else {
                Store(variable, IntegerValue(static_cast<int32_t>(next)));
            }
        } else {
            const double at = NumberOf(counter.value);
            const double by = sign * NumberOf(step);
            // With 0 To 1 Step 0.25 the body runs five times and the variable ends at 1.25. The
            // step is added to the counter each round, so a step such as 0.1 gathers rounding
            // errors that can decide whether the last round runs.
            if (by > 0 ? at > NumberOf(limit) : at < NumberOf(limit)) break;
            const Flow flow = ExecuteBlock(statement.body, showValues);
            if (flow == Flow::ExitFor) break;
            if (flow != Flow::Next) return flow;
            location_.line = statement.line;
            location_.column = statement.column;
            Store(variable, DoubleValue(NumberOf(counter.value) + by));
        }
        // Each further round counts as a step of its own, so that a For with an empty body also
        // uses up the statement limit.
        StepTaken();
    }
    return Flow::Next;
}

// While ... Wend, and Do ... Loop with its condition at the start, the end or none.
Session::Flow Session::RunLoop(const Statement& statement, bool showValues) {
    const bool isWhile = statement.type == Statement::Type::While;
    const Flow exit = isWhile ? Flow::ExitWhile : Flow::ExitDo;
    const char* where = isWhile ? "after While" : statement.until ? "after Until" : "after While";
    for (bool first = true;; first = false) {
        if (!first) StepTaken();
        // With the condition at the end, the first pass skips this test and the body runs at least
        // once. From the second pass on, testing here is the same as testing after the body.
        if (statement.condition && (!statement.conditionAtEnd || !first)) {
            location_.line = statement.line;
            // One comparison serves both words: While has until false and stops on a false
            // condition, Until has it true and stops on a true one.
            if (Condition(*statement.condition, where) == statement.until) break;
        }
        const Flow flow = ExecuteBlock(statement.body, showValues);
        // Only the exit of this kind of loop ends here. An Exit For inside a Do goes on to the For
        // around it.
        if (flow == exit) break;
        if (flow != Flow::Next) return flow;
    }
    return Flow::Next;
}

// The subject is evaluated once and compared with the tests in order; the first clause that
// matches runs and the rest are not evaluated.
Session::Flow Session::RunSelect(const Statement& statement, bool showValues) {
    const Value subject = Evaluate(*statement.value);
    if (subject.type == ValueType::None) Fail("expected a value after Select Case; it gives none");
    for (const CaseClause& clause : statement.cases) {
        // A clause without tests is the Case Else. It matches as soon as it is reached, so clauses
        // after it would not run.
        bool matches = clause.tests.empty();
        for (const CaseTest& test : clause.tests) {
            // The mark is taken after the subject was evaluated, so releasing a test's temporaries
            // leaves those of the subject alone.
            const size_t mark = temporaries_.size();
            matches = CaseMatches(subject, test);
            ReleaseTemporaries(mark);
            if (matches) break;
        }
        if (matches) return ExecuteBlock(clause.body, showValues);
    }
    return Flow::Next;
}

bool Session::CaseMatches(const Value& subject, const CaseTest& test) {
    const Value low = Evaluate(*test.low);
    location_.column = test.low->column;
    switch (test.kind) {
        case CaseTest::Kind::Equal: return Compare(subject, low, Operator::Equal);
        case CaseTest::Kind::Compare: return Compare(subject, low, test.op);
        case CaseTest::Kind::Range: {
            // The upper bound is evaluated only when the subject is not below the lower one. Both
            // ends belong to the range: Case 1 To 5 matches 1 and 5, while Case 5 To 1 matches no
            // number.
            if (!Compare(subject, low, Operator::GreaterOrEqual)) return false;
            const Value high = Evaluate(*test.high);
            location_.column = test.high->column;
            return Compare(subject, high, Operator::LessOrEqual);
        }
    }
    return false;
}

}  // namespace plughost
