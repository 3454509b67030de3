// The statements of a host script and their parser: one statement a line,
// blocks (If, For, While, Do, Select Case) over several lines, and the
// procedures (Sub, Function) the script defines.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/declaration.h"
#include "tools/plughost/lexer.h"

namespace hostsim {
struct RegisteredMethod;
}

namespace plughost {

// Deeper expressions and blocks are refused when parsed, so that running
// and freeing a tree never recurses beyond these.
const int kDeepestExpression = 200;
const int kDeepestBlock = 40;

// The text of a script: its lines, and how messages name them.
struct Source {
    std::string name;     // "tour.bas", "-e", "stdin"
    int firstNumber = 1;  // the number of the first line
    std::string label;    // when not empty, the one name of every line ("test:3")
    std::vector<std::string> lines;

    std::string Where(size_t line) const {
        return label.empty() ? name + ":" + std::to_string(firstNumber + static_cast<int>(line)) : label;
    }
};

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
    Not,
    Negate,
};

struct Procedure;
// Expressions live in the store of the unit or procedure whose statements
// hold them (Unit::expressions, Procedure::expressions), freed all at once.
struct Expression;
typedef Expression* ExpressionPointer;

// What a name stands for, found once before the statement first runs.
enum class Binding : uint8_t {
    Unresolved,     // nothing of that name: an error when it runs
    Global,         // a variable of the script: slot
    Local,          // a parameter or local variable of the procedure: slot
    Procedure,      // a Sub or Function of the script: procedure
    BuiltIn,        // one of plughost's own functions: builtIn
    GlobalMethods,  // the global methods of that name: methods, later registrations first
};

struct Expression {
    enum class Type {
        Integer,  // integer
        Decimal,  // decimal
        String,   // text
        True,
        False,
        Nil,
        Name,    // a variable, an array element, a procedure, a global method or a built-in
        Member,  // object.name, maybe with arguments: object in operands[0]
        New,     // New name(arguments)
        Binary,  // operands[0] op operands[1]
        Unary,   // op operands[0], op Negate or Not
    };
    Type type = Type::Nil;
    Operator op = Operator::Add;
    int32_t integer = 0;
    double decimal = 0;
    std::string text;             // string bytes, name or class name as written
    std::string word;             // the name in lower case
    bool hasParentheses = false;  // Name, Member and New written with (...)
    size_t column = 0;
    int height = 1;  // the longest path to a leaf, this node included
    std::vector<ExpressionPointer> operands;
    std::vector<ExpressionPointer> arguments;

    Binding binding = Binding::Unresolved;
    int slot = -1;
    Procedure* procedure = nullptr;
    int builtIn = -1;
    const std::vector<const hostsim::RegisteredMethod*>* methods = nullptr;

    // The method the last call here chose, for the class and the forms of
    // arguments it was chosen for: the same forms choose the same method.
    mutable const hostsim::RegisteredMethod* chosen = nullptr;
    mutable const void* chosenClass = nullptr;
    mutable uint32_t chosenSignature = 0;
};

struct Statement;
typedef std::vector<Statement> Block;

// One Case line of a Select Case: a list of tests, any of which may match.
struct CaseTest {
    enum class Kind { Equal, Range, Compare };  // a | a To b | Is op a
    Kind kind = Kind::Equal;
    Operator op = Operator::Equal;
    ExpressionPointer low = nullptr;
    ExpressionPointer high = nullptr;
};

struct CaseClause {
    std::vector<CaseTest> tests;  // empty for Case Else
    Block body;
};

struct Branch {
    ExpressionPointer condition = nullptr;  // null for Else
    Block body;
};

struct Statement {
    enum class Type {
        Empty,   // blank line or comment
        Dim,     // Dim name[(size)] As [New] type[(arguments)] [= value]
        Redim,   // Redim name(size)
        Assign,  // target = value; target a Name or a Member
        Call,    // an expression evaluated for its effect (or, at the prompt, its value)
        Print,   // Print [expression, ...]
        If,      // branches, the last maybe an Else
        For,     // For name [As type] = value To|DownTo limit [Step step]: body
        While,   // While condition: body
        Do,      // Do [While|Until condition]: body, Loop [While|Until condition]
        Select,  // Select Case value: cases
        Exit,    // Exit For|Do|While|Sub|Function: exitWhat
        Return,  // Return [value]
    };
    Type type = Type::Empty;
    size_t line = 0;  // index in the source
    size_t column = 1;
    std::string name;                       // Dim, Redim, For: the variable as written
    std::string word;                       // the same in lower case
    std::string typeName;                   // Dim, For ... As: the type or class
    bool isNew = false;                     // Dim ... As New
    bool isArray = false;                   // Dim name(size)
    bool downTo = false;                    // For ... DownTo
    bool conditionAtEnd = false;            // Do ... Loop While|Until
    bool until = false;                     // Do Until, Loop Until
    std::string exitWhat;                   // Exit: "for", "do", "while", "sub" or "function"
    ExpressionPointer target = nullptr;     // Assign
    ExpressionPointer value = nullptr;      // Assign, Call, Return, Select, For's start; Dim's initial value or New
    ExpressionPointer size = nullptr;       // Dim and Redim of an array: the last index
    ExpressionPointer limit = nullptr;      // For
    ExpressionPointer step = nullptr;       // For, may be null
    ExpressionPointer condition = nullptr;  // While, Do, may be null for Do
    std::vector<ExpressionPointer> items;   // Print
    std::vector<Branch> branches;           // If
    std::vector<CaseClause> cases;          // Select
    Block body;                             // For, While, Do

    Binding binding = Binding::Unresolved;  // Dim, Redim, For: the variable's slot
    int slot = -1;
};

struct ParameterDeclaration {
    std::string name;
    std::string word;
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
    std::string word;
    bool isFunction = false;
    std::vector<ParameterDeclaration> parameters;
    std::string resultType;  // Function
    Block body;
    std::deque<Expression> expressions;  // those of body
    std::shared_ptr<const Source> source;
    size_t line = 0;

    // Found when it is first called: the parameters and then the other
    // local variables, in slot order.
    bool resolved = false;
    std::vector<LocalDeclaration> locals;
    hostsim::Parameter result{"result", "", hostsim::ValueKind::None, false};
};

// What ParseUnit found at a line: one statement, a whole block, or a procedure.
struct Unit {
    Block statements;
    std::deque<Expression> expressions;  // those of statements
    std::unique_ptr<Procedure> procedure;
};

struct SyntaxError {
    std::string message;
    size_t line = 0;
    bool incomplete = false;  // the source ended inside a block: more lines may complete it
};

// What the parser keeps from one unit to the next, so that reading line after
// line allocates no buffers of its own.
struct ParseBuffers {
    std::vector<Token> tokens;
    std::vector<ExpressionPointer> arguments;  // the argument lists being parsed, innermost last
};

// Parses the unit that starts at line *next of source into unit, replacing
// what it held, and moves *next past it. False with error when the lines are
// no statement.
bool ParseUnit(const std::shared_ptr<const Source>& source, size_t* next, Unit* unit, SyntaxError* error,
               ParseBuffers* buffers);

// Whether the line starts a Sub or a Function.
bool StartsProcedure(const std::string& line);

}  // namespace plughost
