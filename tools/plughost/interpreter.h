// Runs host scripts against the plug-ins loaded into a hostsim host,
// calling every registered routine through its record.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hostsim/host.h"
#include "tools/plughost/marshal.h"
#include "tools/plughost/parser.h"
#include "tools/plughost/value.h"

namespace plughost {

// Procedure calls in progress beyond this give "recursion too deep".
const int kDeepestCall = 1000;

// What a script may use; past a limit the statement fails.
struct Limits {
    uint64_t steps = UINT64_MAX;                         // statements run in all
    int64_t arrayElements = int64_t{4} * 1024 * 1024;    // elements of all arrays alive at once (16 bytes each)
    int64_t largestString = int64_t{256} * 1024 * 1024;  // bytes of a string plughost itself makes
};

// How an argument of a direct call goes into its word of the frame: as its
// integer (an Integer or Color parameter), its reference (a String,
// MemoryBlock or object parameter) or its value converted
// (hostsim::PutArgument).
enum class WordPut { Whole, Reference, Converted };

// A method chosen from a list of methods for one signature of the
// arguments (EvaluateArguments). Kept for the whole session, so that calls
// may point to it.
struct CallChoice {
    const void* methods = nullptr;                    // the list chosen from
    const hostsim::RegisteredClass* owner = nullptr;  // null for global methods
    uint32_t signature = 0;
    const hostsim::RegisteredMethod* method = nullptr;
    // A global method of at most six parameters, none of them byref, which
    // CallDirect may call straight from the arguments.
    bool direct = false;
    uint8_t count = 0;  // its parameters, when direct
    // How each argument goes into the frame, when direct, and the word it
    // starts at.
    WordPut put[6] = {};
    uint8_t word[6] = {};
};

class Session {
public:
    Session(hostsim::Host& host, std::ostream& out, std::ostream& err);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void SetLimits(const Limits& limits) { limits_ = limits; }
    // The folder that ReadFile takes relative paths from.
    void SetFolder(const std::string& folder) { folder_ = folder; }

    // Runs one line, named where in messages ("tour.bas:3"): a statement,
    // a one-line block or a procedure on one line. With showValues the value
    // of a call statement is printed, as at the prompt. False when it failed;
    // the message is on err then.
    bool RunLine(const std::string& line, const std::string& where, bool showValues);

    // Runs a whole script, its lines named name:1, name:2, ... in messages:
    // the procedures first defined, then the other statements in order up
    // to the first that fails.
    bool RunScript(const std::vector<std::string>& lines, const std::string& name);
    // The same for the whole text of a script, cut into lines at each line feed.
    bool RunScriptText(std::string text, const std::string& name);
    // The same for the bytes of a script file.
    bool RunScriptFile(FileBytes file, const std::string& name);

    // A line typed at the prompt (number counts from 1): the statement is
    // run when it is complete, a block when its last line comes.
    enum class PromptResult { Ran, Failed, NeedsMore };
    PromptResult RunPromptLine(const std::string& line, int number);
    // At the end of the input: false, with the message, when a block typed
    // at the prompt was never completed.
    bool EndPrompt();

    // Releases every variable and reports on err what is left: objects not
    // released and faults the host saw. False when the host saw a fault, or,
    // with strict, when objects are left.
    bool Finish(bool strict);
    // Writes where the statement running is ("tour.bas:3") into buffer, at
    // most size bytes, without allocating: what the fault report names.
    static void DescribePosition(const void* session, char* buffer, size_t size);
    // String literals held as constants of the script.
    int LiteralCount() const { return static_cast<int>(literals_.size()); }

private:
    struct Variable {
        std::string name;                                                      // as first written
        bool typed = false;                                                    // declared with Dim ... As type
        hostsim::Parameter declared{"", "", hostsim::ValueKind::None, false};  // the type when typed
        bool defined = false;                                                  // declared or assigned by now
        bool isArray = false;
        Value value;                  // holds one reference when it is one
        std::vector<Value> elements;  // an array's, each holding its reference
        Variable* alias = nullptr;    // a ByRef parameter: the caller's variable
    };
    struct Frame {
        const Procedure* procedure = nullptr;
        std::vector<Variable> locals;
        Value result;  // a Function's, holding its reference
    };
    // Where the statement running is, for messages.
    struct Location {
        const Source* source = nullptr;
        size_t line = 0;
        size_t column = 0;
    };
    enum class Flow { Next, ExitFor, ExitDo, ExitWhile, Return };
    // The names that a block declares, in the scope being resolved.
    struct Scope {
        Procedure* procedure = nullptr;  // null at the top level
        std::map<const Name*, int> locals;
    };

    // Running (session.cpp)
    bool RunSource(const std::shared_ptr<const Source>& source, bool showValues, bool scanProcedures);
    bool RunUnit(Unit& unit, bool showValues);
    // A line of a script, as ReadSimpleLine read it, that calls global
    // methods straight into the frame, as CallDirect would with the choice
    // made last, and maybe assigns the result to a variable there is already.
    struct SimpleCall {
        const hostsim::RegisteredMethod* method = nullptr;
        hostsim::ArgumentFrame frame;
        Variable* target = nullptr;  // the variable assigned, or null
    };
    // Whether read, a line with a call, is such a line, with call made
    // ready when it is: the checks of ResolveTopLevel, Execute and
    // CallDirect on its leaves, made before anything runs, so that a line of
    // any other form is read into nodes and run as before.
    bool PrepareSimpleCall(const SimpleLine& read, SimpleCall* call);
    // Runs it as RunUnit would run the line's unit, without making one.
    bool RunSimpleCall(const SimpleLine& read, size_t line, const SimpleCall& call);
    // Does the work of a unit and then EndUnit; false, with the failure
    // reported, when either throws.
    template <class Work>
    bool RunGuarded(const Work& work);
    // The end of a unit that ran: its temporaries released, a fault the host
    // saw or a request it refused meanwhile failing it, what it printed sent.
    void EndUnit();
    // The end of a unit that failed with message (none: it only stopped):
    // its temporaries released, the message reported. False when reported.
    bool UnitFailed(std::string message);
    void Report(const std::string& where, const std::string& message, std::string_view line);
    void ReleaseVariable(Variable& variable);

    // Names (resolve.cpp)
    void Define(std::unique_ptr<Procedure> procedure);
    // Inline, for every unit at the top level comes here, and most are one
    // assignment to a variable there is already, which declares and binds
    // nothing.
    void ResolveTopLevel(Unit& unit) {
        IndexGlobalMethods();
        if (unit.statements.size() == 1 && AssignsKnownVariable(unit.statements.front(), topLevel_)) {
            location_.line = unit.statements.front().line;
            location_.column = unit.statements.front().column;
        } else {
            DeclareNames(unit.statements, topLevel_);
            BindBlock(unit.statements, topLevel_);
        }
        BindTopLevelNames(unit.expressions);
    }
    void ResolveProcedure(Procedure& procedure);
    // Inline, for the usual statement, an assignment at the top level to a
    // variable there is already, declares nothing.
    void DeclareNames(Block& block, Scope& scope) {
        for (Statement& statement : block) {
            location_.line = statement.line;
            location_.column = statement.column;
            if (!AssignsKnownVariable(statement, scope)) DeclareStatement(statement, scope);
        }
    }
    static bool AssignsKnownVariable(const Statement& statement, const Scope& scope) {
        return statement.type == Statement::Type::Assign && scope.procedure == nullptr &&
               statement.target->type == Expression::Type::Name && !statement.target->hasParentheses &&
               statement.target->name->global >= 0;
    }
    void DeclareStatement(Statement& statement, Scope& scope);
    void DeclareName(Statement& statement, Scope& scope, bool typed);
    // Inline, for most statements have nothing to bind: only Dim, For and
    // Redim name a variable, and only the statements of blocks hold more.
    void BindBlock(Block& block, Scope& scope) {
        for (Statement& statement : block) {
            if (statement.type == Statement::Type::Dim || statement.type == Statement::Type::For ||
                statement.type == Statement::Type::Redim || !statement.body.empty() || !statement.branches.empty() ||
                !statement.cases.empty()) {
                BindStatement(statement, scope);
            }
        }
    }
    void BindStatement(Statement& statement, Scope& scope);
    void BindNames(const ExpressionStore& expressions, const Scope& scope);
    // Inline, for every unit at the top level binds its names here: as
    // FindInScope finds them where no locals hide a name, a variable, a
    // procedure, a built-in, then the global methods.
    void BindTopLevelNames(const ExpressionStore& expressions) {
        for (Expression* expression : expressions.Names()) {
            Name& name = *expression->name;
            if (name.global >= 0) {
                expression->binding = Binding::Global;
                expression->slot = name.global;
                continue;
            }
            Classified(name);
            if (name.procedure != nullptr) {
                expression->binding = Binding::Procedure;
                expression->procedure = name.procedure;
                continue;
            }
            expression->slot = name.builtIn;
            if (name.builtIn >= 0) {
                expression->binding = Binding::BuiltIn;
                expression->builtIn = name.builtIn;
            } else if (name.methods != nullptr && !name.methods->empty()) {
                expression->binding = Binding::GlobalMethods;
                expression->methods = name.methods;
            } else {
                expression->binding = Binding::Unresolved;
            }
        }
    }
    // The name with its built-in and global methods found.
    Name& Classified(Name& name) {
        if (!name.classified) Classify(name);
        return name;
    }
    void Classify(Name& name);
    // Inline, for it runs for every name of every unit: at the top level,
    // where no locals hide it, a variable is found at once.
    bool FindName(Name& name, const Scope& scope, Binding* binding, int* slot) {
        if (scope.procedure == nullptr && name.global >= 0) {
            *binding = Binding::Global;
            *slot = name.global;
            return true;
        }
        return FindInScope(name, scope, binding, slot);
    }
    bool FindInScope(Name& name, const Scope& scope, Binding* binding, int* slot);
    int NewGlobal(const std::string& written, Name& name);
    hostsim::Parameter DeclaredType(const std::string& typeName);
    bool IsArrayName(Binding binding, int slot, const Scope& scope) const;
    // Inline, for every unit asks and the plug-ins seldom registered more.
    void IndexGlobalMethods() {
        if (indexedGlobalCount_ != host_.GlobalMethods().size()) IndexGlobalMethodsAgain();
    }
    void IndexGlobalMethodsAgain();
    struct ClassIndex {
        std::map<std::string, std::vector<const hostsim::RegisteredMethod*>, std::less<>>
            methods;  // later registrations first
        std::map<std::string, const hostsim::RegisteredProperty*, std::less<>> properties;
    };
    const ClassIndex& IndexOf(const hostsim::RegisteredClass& registered);

    // Statements (execute.cpp)
    // Inline, for every block that runs and every round of a loop comes here.
    Flow ExecuteBlock(const Block& block, bool showValues) {
        for (const Statement& statement : block) {
            const Flow flow = Execute(statement, showValues);
            if (flow != Flow::Next) return flow;
        }
        return Flow::Next;
    }
    Flow Execute(const Statement& statement, bool showValues);
    static Flow ExitFlow(const Statement& statement);
    // Return value: the Function's result, in its declared form.
    void SetResult(const Expression& value);
    void Declare(const Statement& statement);
    void Redimension(const Statement& statement);
    void Print(const Statement& statement);
    void RunCall(const Statement& statement, bool showValues);
    Flow RunIf(const Statement& statement, bool showValues);
    Flow RunFor(const Statement& statement, bool showValues);
    Flow RunLoop(const Statement& statement, bool showValues);
    Flow RunSelect(const Statement& statement, bool showValues);
    bool CaseMatches(const Value& subject, const CaseTest& test);
    bool Condition(const Expression& expression, const char* where);
    // Inline, for the usual target is a variable, no array, which takes the
    // value as Store does; AssignOther does the rest.
    void Assign(const Expression& target, const Value& value) {
        if (value.type != ValueType::None && target.type == Expression::Type::Name && !target.hasParentheses &&
            (target.binding == Binding::Global || target.binding == Binding::Local)) {
            Variable& variable = VariableOf(target.binding, target.slot);
            if (!variable.isArray) {
                location_.column = target.column;
                if (TakesAsItIs(variable, value)) {
                    Keep(variable, value);
                } else {
                    StoreConverted(variable, value);
                }
                return;
            }
        }
        AssignOther(target, value);
    }
    void AssignOther(const Expression& target, const Value& value);
    // The variable takes its own reference on the new value before it gives
    // back the old one, so that x = x changes nothing. A value already in
    // the declared form needs no conversion.
    void Store(Variable& variable, const Value& value) {
        Variable& target = variable.alias != nullptr ? *variable.alias : variable;
        if (value.type == ValueType::None || target.isArray || !TakesAsItIs(target, value)) {
            StoreConverted(target, value);
            return;
        }
        Keep(target, value);
    }
    static bool TakesAsItIs(const Variable& target, const Value& value) {
        return !target.typed || (value.type == target.value.type && value.type != ValueType::Object);
    }
    // The rest of Store: no value and an array refused, the value converted
    // to the declared type.
    void StoreConverted(Variable& target, const Value& value);
    // value may be the variable's own: the reference is taken before the old one goes.
    void Keep(Variable& target, const Value& value) {
        if (value.IsReference() && value.reference != nullptr) host_.Retain(value.reference);
        if (target.value.IsReference() && target.value.reference != nullptr) host_.Release(target.value.reference);
        target.value = value;
        target.defined = true;
    }
    void StoreElement(Variable& array, const Expression& index, const Value& value);
    Variable& VariableOf(Binding binding, int slot) {
        Variable& variable = binding == Binding::Global ? globals_[static_cast<size_t>(slot)]
                                                        : frame_->locals[static_cast<size_t>(slot)];
        return variable.alias != nullptr ? *variable.alias : variable;
    }
    size_t ElementIndex(const Variable& array, const Expression& call);
    void ResizeArray(Variable& array, int32_t last);
    void StepTaken() {
        if (steps_++ >= limits_.steps) FailSteps();
    }
    [[noreturn]] void FailSteps() const;

    // Expressions (evaluate.cpp)
    Value Evaluate(const Expression& expression);
    Value EvaluateName(const Expression& expression);
    // A call of the global methods that call names: straight into the frame
    // when CallDirect can, else through a list of the arguments' values.
    Value CallGlobalMethod(const Expression& call) {
        Value result;
        if (CallDirect(call, &result)) return result;
        return CallThroughList(call);
    }
    Value CallThroughList(const Expression& call);
    Value EvaluateMember(const Expression& expression);
    Value EvaluateNew(const Expression& expression);
    Value EvaluateBinary(const Expression& expression);
    Value EvaluateUnary(const Expression& expression);
    // Argument lists come from a pool and go back to it, so that a call in a
    // loop allocates none.
    class ArgumentList {
    public:
        explicit ArgumentList(std::vector<std::vector<Argument>>& pool) : pool_(pool) {
            if (pool_.empty()) return;
            list_.swap(pool_.back());
            pool_.pop_back();
        }
        ~ArgumentList() {
            list_.clear();
            pool_.push_back(std::move(list_));
        }
        ArgumentList(const ArgumentList&) = delete;
        ArgumentList& operator=(const ArgumentList&) = delete;
        std::vector<Argument>& operator*() { return list_; }

    private:
        std::vector<std::vector<Argument>>& pool_;
        std::vector<Argument> list_;
    };
    // Appends the values of the arguments, each with its variable when it is
    // written as a plain variable name; gives their signature, the forms on
    // which alone the choice of a method depends, or 0 when it does not
    // decide (an object among them, or more than six).
    uint32_t EvaluateArguments(const ExpressionList& expressions, std::vector<Argument>* arguments);
    Value CallProcedure(const Expression& call);
    Value Call(const hostsim::RegisteredMethod& method, bool withInstance, void* instance,
               const std::vector<Argument>& arguments);
    bool CallDirect(const Expression& call, Value* result);
    // The value of an argument written as an Integer literal (put in
    // literal) or as a plain variable that holds no object; else null.
    // Reading it has no effect.
    const Value* PlainArgument(const Expression& argument, Value* literal) {
        if (argument.type == Expression::Type::Integer) {
            literal->integer = argument.integer;
            return literal;
        }
        if (argument.type != Expression::Type::Name || argument.hasParentheses ||
            (argument.binding != Binding::Global && argument.binding != Binding::Local)) {
            return nullptr;
        }
        return PlainValue(VariableOf(argument.binding, argument.slot));
    }
    // The value of a variable that holds one, no array and no object; else null.
    static const Value* PlainValue(const Variable& variable) {
        if (!variable.defined || variable.isArray || variable.value.type == ValueType::Object) return nullptr;
        return &variable.value;
    }
    // Puts argument i, of that value, in its word of a direct call's frame,
    // as the choice says.
    static void PutDirectWord(const CallChoice& choice, size_t i, const hostsim::Parameter& parameter,
                              const Value& value, hostsim::ArgumentFrame* frame) {
        const uint8_t word = choice.word[i];
        switch (choice.put[i]) {
            case WordPut::Whole: frame->words[word] = static_cast<uint32_t>(value.integer); break;
            case WordPut::Reference: frame->words[word] = hostsim::AddressWord(value.reference); break;
            case WordPut::Converted:
                frame->used = word;
                hostsim::PutArgument(parameter, value, frame);
                break;
        }
    }
    // A returned object carries one reference, which the statement holds
    // until a variable takes its own.
    void TakeResult(Value* result) {
        if (result->type == ValueType::Object && result->reference != nullptr) NameClassOf(result);
        Temporary(*result);
        CheckHost();
    }
    // The class the host knows the object by, in the value.
    void NameClassOf(Value* object);
    Value CallProperty(const hostsim::RegisteredProperty& property, void* instance);
    // A fault the host saw, or a request it refused for want of memory, stops
    // the statement that caused it.
    void CheckHost() {
        if (host_.Faults().size() > faultsSeen_ || RefusedRequests() > failedRequestsSeen_) FailForHost();
    }
    [[noreturn]] void FailForHost();
    int RefusedRequests() const { return host_.FailedRequestCount() + host_.MemoryRefusalCount(); }
    static const hostsim::RegisteredMethod& ChooseMethod(const std::vector<const hostsim::RegisteredMethod*>& methods,
                                                         const std::string& name, const std::string& owner,
                                                         const std::vector<Argument>& arguments, bool forSetter,
                                                         const Value* assigned);
    // The method for a call of call with arguments of that signature: the one
    // chosen last time there when the class and the signature are the same,
    // else the one chosen before from the same methods for that signature.
    const hostsim::RegisteredMethod& ChooseCached(const Expression& call, const hostsim::RegisteredClass* owner,
                                                  const std::vector<const hostsim::RegisteredMethod*>& methods,
                                                  const std::vector<Argument>& arguments, uint32_t signature);
    const CallChoice* NewChoice(const void* methods, const hostsim::RegisteredClass* owner, uint32_t signature,
                                const hostsim::RegisteredMethod& method);
    const hostsim::RegisteredClass& ClassOfReference(const Value& object, std::string_view used);
    Value MemoryBlockMember(const Value& block, const Expression& expression, bool* handled);
    bool AssignMemoryBlockMember(const Value& block, const Expression& target, const Value& value);
    bool Compare(const Value& left, const Value& right, Operator op);
    // A reference that the statement running holds until it ends.
    Value Temporary(const Value& value) {
        if (value.IsReference() && value.reference != nullptr) temporaries_.push_back(value);
        return value;
    }
    // Releases the temporaries taken since mark, in the order taken.
    void ReleaseTemporaries(size_t mark) {
        if (temporaries_.size() > mark) ReleaseTemporariesFrom(mark);
    }
    void ReleaseTemporariesFrom(size_t mark);
    Value Literal(std::string_view text);
    void ReleaseLiterals();
    Value NewText(const std::string& text, const char* origin);
    std::string TextOf(const Value& value);

    // Built-ins (builtins.cpp)
    Value CallBuiltIn(int index, const Expression& call);

    hostsim::Host& host_;
    std::ostream& out_;
    std::ostream& err_;
    bool printed_ = false;  // out_ written to since it was last flushed
    Limits limits_;
    std::string folder_;
    // The script's variables by slot, found in one step; each stays at its
    // address while the session lives, for the ByRef aliases that point at it.
    class Globals {
    public:
        Variable& operator[](size_t slot) { return *variables_[slot]; }
        const Variable& operator[](size_t slot) const { return *variables_[slot]; }
        size_t size() const { return variables_.size(); }
        Variable& back() { return *variables_.back(); }
        void emplace_back() { variables_.push_back(std::make_unique<Variable>()); }
        void clear() { variables_.clear(); }

    private:
        std::vector<std::unique_ptr<Variable>> variables_;
    };
    Globals globals_;
    Scope topLevel_;                                                // stays empty: only procedures have locals
    NameTable names_;                                               // every name the parser read
    std::map<std::string, std::unique_ptr<Procedure>> procedures_;  // by lower-case name
    Frame* frame_ = nullptr;                                        // the procedure running, null at the top level
    int callDepth_ = 0;
    const char* stackTop_ = nullptr;  // where the outermost run began, for the stack check
    uint64_t steps_ = 0;
    int64_t arrayElements_ = 0;
    Location location_;
    std::vector<std::vector<Argument>> argumentPool_;
    std::vector<Value> temporaries_;                                // references statements made, released at their end
    std::map<std::string, hostsim::String, std::less<>> literals_;  // string literals by text, released at the end
    std::shared_ptr<Source> pending_;                               // prompt lines of a block not yet complete
    ParseBuffers parseBuffers_;
    std::map<std::string, std::vector<const hostsim::RegisteredMethod*>> globalMethodIndex_;  // never erased from
    size_t indexedGlobalCount_ = SIZE_MAX;
    std::map<const hostsim::RegisteredClass*, ClassIndex> classIndex_;
    // The choice made from a list of the indexes for a signature of arguments.
    std::map<std::pair<const void*, uint32_t>, const CallChoice*> chosenMethods_;
    std::deque<CallChoice> choices_;  // every choice made, never moved
    // The last choice of ChooseCached for a call of global methods (as in
    // chosenMethods_), null before the first.
    const CallChoice* lastGlobalChoice_ = nullptr;
    size_t faultsSeen_ = 0;
    int failedRequestsSeen_ = 0;  // requests the host refused, injected or for want of memory
};

}  // namespace plughost
