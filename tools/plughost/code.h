// The compact form a script is compiled into before any of it runs: a flat
// array of instructions for a stack machine, with the constants and call
// sites they name, and what the session resolves the names with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostsim/declaration.h"
#include "tools/plughost/names.h"
#include "tools/plughost/source.h"
#include "tools/plughost/value.h"

namespace hostsim {
struct RegisteredMethod;
struct RegisteredClass;
}  // namespace hostsim

namespace plughost {

enum class Operator : uint8_t {
    Add,
    Subtract,
    Multiply,
    Divide,
    IntegerDivide,
    Modulo,
    Equal,
    NotEqual,
    Less,
    Greater,
    LessOrEqual,
    GreaterOrEqual,
    And,
    Or,
    Xor,
};

// What an instruction does, with its operand; "pops n" counts values of the
// stack. Jumps are relative: their operand is added to the index of the
// instruction after them.
enum class Op : uint8_t {
    // Statements
    Step,               // a statement starts at line operand: the last one's temporaries released, a step counted
    Line,               // the statement running is at line operand again (a loop's test)
    Fail,               // fails with the error operand of the code, found when the names were resolved
    NotAStatement,      // fails: the call statement is a variable or a value
    Discard,            // pops the value of a call statement
    Show,               // pops it and prints it when it is one (at the prompt)
    PrintStart,         // a Print starts its line
    PrintItem,          // pops an item and adds it to the line
    PrintEnd,           // writes the line
    Store,              // pops a value into the variable operand (flag: Binding)
    StoreFail,          // fails with error operand, or sooner when the value on the top is none
    ElementPrepare,     // the value on the top is for an element of the array operand: checks it fits, and
                        // that one index is given (when not, an ElementCount of the count comes next)
    ElementCount,       // never runs: the indexes given to the ElementPrepare before it
    StoreElement,       // pops the index and the value into that element
    MemberAssignStart,  // below the arguments: the object, then the value; checks the member
    MemberAssign,       // pops the arguments, the object and the value: the property or setter, site operand
    DimStart,           // the variable operand (flag: Binding) is declared anew
    DimPlain,           // it takes the zero of its type
    DimValue,           // pops its first value into it
    DimArray,           // pops its last index: an array of that many and one
    Redim,              // pops the array's new last index
    Jump,
    Test,         // pops a condition, which must be a Boolean; jumps when it is flag & 1 (flag >> 1: TestPlace)
    Branch,       // pops a Boolean; jumps when it is flag
    ForStart,     // pops the first, last and step of the For whose state is held at operand: the first round?
    ForNext,      // the next round of that For, jumping back by operand when there is one
    LoopStep,     // a step counted for another round of a loop
    Hold,         // pops the value of a Select Case into held operand
    Held,         // pushes it
    Unhold,       // releases it
    CaseCompare,  // pops a Case's value and the subject below it: pushes the Boolean of operand (Operator)
    SetResult,    // pops the Function's result
    Return,
    End,
    // Expressions
    Integer,         // pushes the Integer operand
    Constant,        // pushes constant operand
    Load,            // pushes the variable operand (flag: Binding)
    LoadElement,     // pops an index, pushes that element of the array operand
    Name,            // a name, before the session resolves it: reference operand
    Prepare,         // before the arguments of a call of a name: reference operand
    Unknown,         // fails: no variable, procedure, built-in or global method of the name, reference operand
    VariableCalled,  // fails: the variable operand (flag: Binding) written with "(": unknown or no method
    CallGlobal,      // pops the arguments, pushes the result: global methods, site operand
    CallPlain,       // the same, before its arguments when each is an Integer, Constant or Load: reads them where
                     // they are, and skips them and the CallGlobal after them
    CallBuiltIn,     // the same for a built-in
    Ubound,          // pushes the last index of the array operand and skips the argument and the call
    CheckProcedure,  // before the arguments of a procedure, site operand: the call may go deeper
    CallProcedure,   // pops the arguments, pushes the result
    MemberStart,     // below the arguments, the object: checks it has the member, site operand
    Member,          // pops the arguments and the object, pushes the result
    New,             // pops the arguments, pushes the new object
    Binary,          // pops two, pushes the result of operand (Operator)
    Negate,
    Not,
    AndJump,  // when the top is a Boolean False, jumps over the right side, which And then skips
    OrJump,   // the same for True and Or
};

// Where a test stands, for its message.
enum class TestPlace : uint8_t { If, While, Until };

// What a name stands for, found once when its unit or procedure is resolved.
// Of the type of the count it shares a word with in a call site: the Windows
// build packs only bit-fields of one type together.
enum class Binding : uint32_t {
    Unresolved,     // nothing of that name
    Global,         // a variable of the script: slot
    Local,          // a parameter or local variable of the procedure: slot
    Procedure,      // a Sub or Function of the script
    BuiltIn,        // one of plughost's own functions
    GlobalMethods,  // the global methods of that name, later registrations first
};

// Eight bytes: the column takes the bits that the op and its flag leave, 21
// of them, enough for every column of a line of kLongestLine bytes.
struct Instruction {
    Op op = Op::End;
    uint8_t flag : 3;  // a Binding, or a jump's condition and place
    uint8_t columnHigh : 5;
    uint16_t columnLow = 0;
    int32_t operand = 0;

    Instruction() : flag(0), columnHigh(0) {}
    Instruction(Op op, uint8_t flag, size_t column, int32_t operand)
        : op(op),
          flag(flag),
          columnHigh(static_cast<uint8_t>(column >> 16)),
          columnLow(static_cast<uint16_t>(column)),
          operand(operand) {}
    // Where in its line, for messages.
    uint32_t Column() const { return static_cast<uint32_t>(columnLow) | static_cast<uint32_t>(columnHigh) << 16; }
    void SetColumn(size_t column) {
        columnLow = static_cast<uint16_t>(column);
        columnHigh = static_cast<uint8_t>(column >> 16);
    }
};
static_assert(sizeof(Instruction) == 8, "an instruction takes eight bytes");
static_assert(kLongestLine + 1 < size_t{1} << 21, "every column fits in an instruction");

struct Procedure;
struct CallChoice;

// A call, of a name, a member or New: what is called, and the method it
// chose last. The procedure or the global methods called are those of the
// name. A message finds the column of an argument from the name's place in
// the source (Session::ArgumentColumn). Sixteen bytes, one a line of most
// scripts.
struct CallSite {
    Name* name;           // the name called, the member or the class
    const char* written;  // where the name is written in the source
    uint32_t count : 24;  // arguments
    uint32_t hasParentheses : 1;
    Binding binding : 3;  // a variable called, or Ubound's array: slot
    union {
        // Global methods, a member: the method chosen last here, for the
        // class and the forms of arguments it was chosen for (the same forms
        // choose the same method).
        const CallChoice* choice;
        int32_t slot;  // the variable's slot, as binding says; for a built-in, its index
    };

    // The union starts as choice = nullptr, which covers slot too.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
    CallSite(Name* name, const char* written)
        : name(name), written(written), count(0), hasParentheses(0), binding(Binding::Unresolved), choice(nullptr) {}
    // The name as written.
    std::string_view Text() const { return std::string_view(written, name->word.size()); }
};
static_assert(sizeof(CallSite) <= 16, "a call site takes sixteen bytes");
static_assert(kLongestLine / 2 < size_t{1} << 24, "the arguments of a call fit in its count");

// A literal that is no Integer: a Double, True, False, Nil or a string, whose
// host string is made the first time it is used (Session::Literal).
struct Constant {
    Value value;
    std::string text;  // a string's bytes
    bool isText = false;
    void* made = nullptr;  // the string, once made
};

// An error the resolution of names found, which its unit reports when it
// runs.
struct DeferredError {
    std::string message;
    size_t line = 0;
    size_t column = 0;
};

// A For loop: where its state is held, its variable, and where its body
// and its end are.
struct ForLoop {
    uint32_t held = 0;  // the last value, the step and whether the count is whole
    Binding binding = Binding::Unresolved;
    int slot = -1;
    bool downTo = false;
    uint32_t body = 0;
    uint32_t end = 0;
    size_t line = 0;
    size_t column = 0;
};

struct Code {
    std::vector<Instruction> instructions;
    std::vector<ForLoop> loops;
    std::vector<Constant> constants;
    std::vector<CallSite> sites;
    std::vector<DeferredError> errors;
    // The name as written at each Load, by instruction, for the message when
    // the variable has no value yet: only where it is not written as the
    // variable was first.
    std::vector<std::pair<uint32_t, std::string_view>> spellings;
    uint32_t held = 0;     // values held by For and Select Case while their blocks run
    uint32_t deepest = 0;  // the most values on the stack at once
};

// A statement that may declare a variable, in the order of the text: its
// unit or procedure declares them in that order before any of it runs.
struct Declaration {
    enum class Kind : uint8_t { Assign, Dim, For };
    Kind kind = Kind::Assign;
    bool typed = false;  // Dim, For ... As
    bool isArray = false;
    bool isNew = false;  // Dim ... As New: typeName is the class
    Name* name = nullptr;
    std::string_view written;
    std::string_view typeName;
    size_t line = 0;
    size_t column = 0;
    uint32_t instruction = 0;  // Dim: its DimStart, and second the instruction after it; For: its loop
    uint32_t second = 0;
};

// An instruction that names something, to be bound to it.
struct Reference {
    enum class Role : uint8_t {
        Value,    // a name read or called: Name, and Prepare before its arguments when it has some
        Store,    // the target of an assignment: Store
        Element,  // name(index) = value: ElementPrepare and StoreElement
        Redim,    // Redim
    };
    Role role = Role::Value;
    bool hasParentheses = false;
    bool statement = false;  // a call statement of its own
    Name* name = nullptr;
    std::string_view written;
    uint32_t instruction = 0;
    uint32_t prepare = UINT32_MAX;  // Value and Element: the instruction before the arguments, when there is one
    uint32_t count = 0;             // arguments
    int32_t argument = -1;  // the one argument's reference, when it is a name alone and its code one instruction
    size_t line = 0;
    size_t column = 0;
};

// What a unit or procedure declares and names, for the session to resolve.
struct Names {
    std::vector<Declaration> declarations;
    std::vector<Reference> references;
    bool jumps = false;  // the code has a Jump, which may go nowhere
};

struct ParameterDeclaration {
    std::string name;
    Name* word = nullptr;
    std::string typeName;
    bool byReference = false;
    size_t column = 0;
};

struct LocalDeclaration {
    std::string name;
    bool typed = false;
    bool isArray = false;
    hostsim::Parameter declared{"", "", hostsim::ValueKind::None, false};
};

struct Procedure {
    std::string name;
    Name* word = nullptr;
    bool isFunction = false;
    std::vector<ParameterDeclaration> parameters;
    std::string resultType;  // Function
    std::shared_ptr<const Source> source;
    size_t line = 0;
    Code code;
    Names names;  // resolved when it is first called

    bool resolved = false;
    // The parameters and then the other local variables, in slot order.
    std::vector<LocalDeclaration> locals;
    hostsim::Parameter result{"result", "", hostsim::ValueKind::None, false};
};

}  // namespace plughost
