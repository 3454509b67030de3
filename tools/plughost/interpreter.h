// Runs host scripts against the plug-ins loaded into a hostsim host: each
// script, or entry at the prompt, is compiled whole, its names resolved, and
// then its code run, every registered routine called through its record.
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
#include "tools/plughost/code.h"
#include "tools/plughost/compiler.h"
#include "tools/plughost/marshal.h"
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
// arguments (Signature). Kept for the whole session, so that call sites may
// point to it.
struct CallChoice {
    const void* methods = nullptr;                    // the list chosen from
    const hostsim::RegisteredClass* owner = nullptr;  // null for global methods
    uint32_t signature = 0;
    const hostsim::RegisteredMethod* method = nullptr;
    // A global method of at most six parameters, none of them byref, whose
    // arguments go straight from the stack into the frame.
    bool direct = false;
    // How each argument goes into the frame, when direct, and the word it
    // starts at.
    WordPut put[6] = {};
    uint8_t word[6] = {};
};

// The methods and properties of a registered class by lower-case name.
struct ClassMembers {
    const hostsim::RegisteredClass* registered = nullptr;
    std::map<std::string, std::vector<const hostsim::RegisteredMethod*>, std::less<>>
        methods;  // later registrations first
    std::map<std::string, const hostsim::RegisteredProperty*, std::less<>> properties;
};

class Session {
public:
    Session(hostsim::Host& host, std::ostream& out, std::ostream& err);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void SetLimits(const Limits& limits) { limits_ = limits; }
    // The folder that ReadAll takes relative paths from.
    void SetFolder(const std::string& folder) { folder_ = folder; }

    // Runs one line, named where in messages ("tour.bas:3"): a statement,
    // a one-line block or a procedure on one line. With showValues the value
    // of a call statement is printed, as at the prompt. False when it failed;
    // the message is on err then.
    bool RunLine(const std::string& line, const std::string& where, bool showValues);

    // Runs a whole script, its lines named name:1, name:2, ... in messages:
    // all of it compiled, then its statements run in order up to the first
    // that fails.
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
    // with strict, when objects are left or the host refused a request.
    bool Finish(bool strict);
    // Writes where the statement running is ("tour.bas:3") into buffer, at
    // most size bytes, without allocating: what the fault report names.
    static void DescribePosition(const void* session, char* buffer, size_t size);
    // String literals held as constants of the script.
    int LiteralCount() const { return static_cast<int>(literals_.size()); }
    // The line of the statement running, from 0, in its source.
    size_t CurrentLine() const { return location_.line; }

private:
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
    // The names that a unit or procedure declares, in the scope being resolved.
    struct Scope {
        Procedure* procedure = nullptr;  // null at the top level
        std::map<const Name*, int> locals;
    };

    // Running sources (session.cpp)
    bool RunSource(const std::shared_ptr<const Source>& source, bool showValues, bool scanProcedures);
    // Compiles the units of source into code, the procedures defined.
    void CompileSource(const std::shared_ptr<const Source>& source, bool showValues, bool scanProcedures, Code* code);
    // Does the work and then EndRun; false, with the failure reported, when
    // either throws.
    template <class Work>
    bool RunGuarded(const Work& work);
    // The end of a run: its temporaries released, a fault the host saw or a
    // request it refused meanwhile failing it, what it printed sent.
    void EndRun();
    // The end of a run that failed with message: its temporaries released,
    // the message reported.
    bool RunFailed(std::string message);
    // The message of kind ("error", "warning"), then the line, or a short
    // stretch of it around column.
    void Report(const std::string& where, const char* kind, const std::string& message, std::string_view line,
                size_t column);
    void ReportSyntax(const Source& source, const SyntaxError& error);
    void ReleaseVariable(Variable& variable);

    // Names (resolve.cpp)
    void Define(std::unique_ptr<Procedure> procedure);
    // Resolves the names of the unit whose code, loops and spellings start
    // at start, firstLoop and firstSpelling; an error found makes its first
    // instruction fail with it.
    void ResolveUnit(Code& code, uint32_t start, size_t firstLoop, size_t firstSpelling, const Names& names);
    void ResolveProcedure(Procedure& procedure);
    // Whether the code may have jumps that go nowhere, for Compact.
    bool Resolve(Code& code, const Names& names, Scope& scope);
    void Declare(const Declaration& declaration, Scope& scope);
    void Bind(Code& code, const Names& names, const Reference& reference, const Scope& scope);
    void BindValue(Code& code, const Names& names, const Reference& reference, Binding binding, int slot,
                   const Scope& scope);
    static int32_t NewError(Code& code, std::string message);
    static void ReadArgumentsAtCall(Code& code, const Reference& reference);
    bool FindName(Name& name, const Scope& scope, Binding* binding, int* slot);
    Name& Classified(Name& name) {
        if (!name.classified) Classify(name);
        return name;
    }
    void Classify(Name& name);
    int NewGlobal(std::string_view written, Name& name);
    static void NewLocal(Scope& scope, LocalDeclaration local, const Name& name);
    hostsim::Parameter DeclaredType(const std::string& typeName);
    // What a message and a binding need of the variable of slot.
    struct Declared {
        const std::string& name;  // as first written
        bool isArray;
    };
    Declared DeclaredVariable(Binding binding, int slot, const Scope& scope) const;
    // Inline, for every unit asks and the plug-ins seldom registered more.
    void IndexGlobalMethods() {
        if (indexedGlobalCount_ != host_.GlobalMethods().size()) IndexGlobalMethodsAgain();
    }
    void IndexGlobalMethodsAgain();
    const ClassMembers& MembersOf(const hostsim::RegisteredClass& registered);

    // The run loop and statements (run.cpp)
    void Run(Code& code);
    std::vector<Operand>& StackAt(int depth, size_t size);
    // The count arguments of a CallPlain, from read on, onto the stack.
    void ReadArguments(Code& code, const Instruction* read, uint32_t count, Operand* arguments);
    void StepTaken() {
        if (steps_++ >= limits_.steps) FailSteps();
    }
    [[noreturn]] void FailSteps() const;
    [[noreturn]] static void FailUnknown(std::string_view written);
    // The name as written at the Load load of code.
    std::string_view SpellingAt(const Code& code, const Instruction& load) const;
    Variable& VariableOf(Binding binding, int slot) {
        Variable& variable = binding == Binding::Global ? globals_[static_cast<size_t>(slot)]
                                                        : frame_->locals[static_cast<size_t>(slot)];
        return variable.alias != nullptr ? *variable.alias : variable;
    }
    // The variable takes its own reference on the new value before it gives
    // back the old one, so that x = x changes nothing. A value already in
    // the declared form needs no conversion.
    void Store(Variable& variable, const Value& value) {
        Variable& target = variable.alias != nullptr ? *variable.alias : variable;
        if (value.type == ValueKind::None || target.isArray || !TakesAsItIs(target, value)) {
            StoreConverted(target, value);
            return;
        }
        Keep(target, value);
    }
    static bool TakesAsItIs(const Variable& target, const Value& value) {
        return !target.typed || (value.type == target.value.type && value.type != ValueKind::Object);
    }
    void StoreConverted(Variable& target, const Value& value);
    // value may be the variable's own: the reference is taken before the old one goes.
    void Keep(Variable& target, const Value& value) {
        if (value.IsReference() && value.reference != nullptr) host_.Retain(value.reference);
        if (target.value.IsReference() && target.value.reference != nullptr) host_.Release(target.value.reference);
        target.value = value;
        target.defined = true;
    }
    static void CheckElement(const Variable& array, const Value& value);
    static size_t ElementIndex(const Variable& array, const Value& index);
    void ResizeArray(Variable& array, int32_t last);
    void DimArray(Variable& variable, const Value& last);
    void Redimension(Variable& array, const Value& last, std::string_view written);
    // Whether the For whose state is in held goes round again; first: its first round.
    bool ForStart(const ForLoop& loop, const Operand* values, Value* held);
    bool ForNext(const ForLoop& loop, Value* held);
    void SetResult(const Value& value);
    void PrintItem(const Value& value, int item);
    void PrintEnd();
    bool Compare(const Value& left, const Value& right, Operator op);
    Value Binary(Operator op, const Value& left, const Value& right);
    static Value Negate(const Value& operand);
    static Value Not(const Value& operand);
    // A reference that the statement running holds until it ends.
    Value Temporary(const Value& value) {
        if (value.IsReference() && value.reference != nullptr) temporaries_.push_back(value);
        return value;
    }
    void ReleaseTemporaries(size_t mark) {
        if (temporaries_.size() > mark) ReleaseTemporariesFrom(mark);
    }
    void ReleaseTemporariesFrom(size_t mark);
    Value Literal(Constant& constant);
    void ReleaseLiterals();
    Value NewText(const std::string& text, const char* origin);
    std::string TextOf(const Value& value);

    // The one call path (call.cpp): choosing a method, calling directly from
    // the stack, calling through a list.
    Value CallGlobal(CallSite& site, Operand* arguments);
    Value CallMethod(CallSite& site, const hostsim::RegisteredClass* owner,
                     const std::vector<const hostsim::RegisteredMethod*>& methods, void* instance, Operand* arguments);
    const CallChoice& Choose(CallSite& site, const hostsim::RegisteredClass* owner,
                             const std::vector<const hostsim::RegisteredMethod*>& methods, const Operand* arguments,
                             uint32_t signature);
    const CallChoice* NewChoice(const void* methods, const hostsim::RegisteredClass* owner, uint32_t signature,
                                const hostsim::RegisteredMethod& method);
    static uint32_t Signature(const Operand* arguments, size_t count);
    bool CallPlain(Code& code, const CallSite& site, const Instruction* argument, Value* result);
    static void PutDirect(const CallChoice& choice, size_t i, const Value& value, hostsim::ArgumentFrame* frame);
    Value CallDirect(const hostsim::RegisteredMethod& method, const hostsim::ArgumentFrame& frame);
    // The method of methods that the arguments fit; when none does, fails
    // with what was expected, at the column of the argument that does not
    // fit when only one method takes that many.
    const hostsim::RegisteredMethod& ChooseMethod(const std::vector<const hostsim::RegisteredMethod*>& methods,
                                                  const std::string& name, const std::string& owner,
                                                  const CallSite& site, const Operand* arguments, bool forSetter,
                                                  const Value* assigned);
    Value Call(const hostsim::RegisteredMethod& method, bool withInstance, void* instance, const Operand* arguments);
    void CheckProcedure(const CallSite& site);
    Value CallProcedure(const CallSite& site, const Operand* arguments);
    // The column of an argument of site, in the source running, for a
    // message: its line read again.
    size_t ArgumentColumn(const CallSite& site, size_t argument);
    void MemberStart(const CallSite& site, Operand* object);
    Value Member(CallSite& site, Operand* object);
    void MemberAssignStart(const CallSite& site, const Operand& object);
    uint8_t* ByteAt(hostsim::MemoryBlock memory, const Value& offset);
    void MemberAssign(CallSite& site, Operand* object, const Value& value);
    Value New(CallSite& site, Operand* arguments);
    const hostsim::RegisteredClass& ClassOfReference(const Value& object, std::string_view used);
    Value CallProperty(const hostsim::RegisteredProperty& property, void* instance);
    // A returned object carries one reference, which the statement holds
    // until a variable takes its own.
    void TakeResult(Value* result) {
        if (result->type == ValueKind::Object && result->reference != nullptr) NameClassOf(result);
        Temporary(*result);
        CheckHost();
    }
    void NameClassOf(Value* object);
    // A fault the host saw stops the statement that caused it; a request of
    // the plug-in that the host refused for want of memory is a warning, and
    // the routine's neutral result goes on to the script.
    void CheckHost() {
        if (host_.Faults().size() > faultsSeen_ || RefusedRequests() > failedRequestsSeen_) AnswerHost();
    }
    void AnswerHost();
    int RefusedRequests() const { return host_.FailedRequestCount() + host_.MemoryRefusalCount(); }

    // Built-ins (builtins.cpp)
    Value CallBuiltIn(int index, const Operand* given, size_t givenCount);

    hostsim::Host& host_;
    std::ostream& out_;
    std::ostream& err_;
    bool printed_ = false;  // out_ written to since it was last flushed
    Limits limits_;
    std::string folder_;
    GlobalVariables globals_;
    NameTable names_;                                               // every name the lexer read
    std::map<std::string, std::unique_ptr<Procedure>> procedures_;  // by lower-case name
    Frame* frame_ = nullptr;                                        // the procedure running, null at the top level
    int callDepth_ = 0;
    const char* stackTop_ = nullptr;           // where the outermost run began, for the stack check
    std::deque<std::vector<Operand>> stacks_;  // the operand stack of each depth of calls
    std::vector<std::string> printLines_;      // the lines of the Print statements in progress, innermost last
    uint64_t steps_ = 0;
    int64_t arrayElements_ = 0;
    Location location_;
    std::vector<Value> temporaries_;                                // references statements made, released at their end
    std::map<std::string, hostsim::String, std::less<>> literals_;  // string literals by text, released at the end
    std::shared_ptr<Source> pending_;                               // prompt lines of a block not yet complete
    std::map<std::string, std::vector<const hostsim::RegisteredMethod*>> globalMethodIndex_;  // never erased from
    size_t indexedGlobalCount_ = SIZE_MAX;
    std::map<const hostsim::RegisteredClass*, ClassMembers> classMembers_;
    // The choice made from a list of methods for a signature of arguments.
    struct ChoiceKeyHash {
        size_t operator()(const std::pair<const void*, uint32_t>& key) const {
            return std::hash<const void*>()(key.first) ^ (static_cast<size_t>(key.second) * 0x9E3779B9u);
        }
    };
    std::unordered_map<std::pair<const void*, uint32_t>, const CallChoice*, ChoiceKeyHash> chosenMethods_;
    std::vector<uint32_t> kept_;      // the instructions a compacted unit keeps, for Compact
    std::deque<CallChoice> choices_;  // every choice made, never moved
    size_t faultsSeen_ = 0;
    int refusalsWarned_ = 0;      // statements warned of a refused request, which --strict fails
    int failedRequestsSeen_ = 0;  // requests the host refused, injected or for want of memory
};

}  // namespace plughost
