// The statements of a host script and their parser: one statement a line,
// blocks (If, For, While, Do, Select Case) over several lines, and the
// procedures (Sub, Function) the script defines.
#pragma once

#include <cctype>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/declaration.h"
#include "tools/plughost/lexer.h"
#include "tools/plughost/names.h"
#include "tools/plughost/source.h"

namespace hostsim {
struct RegisteredMethod;
}

namespace plughost {

// Deeper expressions and blocks are refused when parsed, so that running
// and freeing a tree never recurses beyond these.
const int kDeepestExpression = 200;
const int kDeepestBlock = 40;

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
struct Expression;
struct CallChoice;
typedef Expression* ExpressionPointer;

// The operands or arguments of an expression: a run of pointers in the
// store that holds the expression.
struct ExpressionList {
    ExpressionPointer* items = nullptr;
    uint32_t count = 0;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    ExpressionPointer operator[](size_t i) const { return items[i]; }
    ExpressionPointer* begin() const { return items; }
    ExpressionPointer* end() const { return items + count; }
};

// What a name stands for, found once before the statement first runs.
enum class Binding : uint8_t {
    Unresolved,     // nothing of that name: an error when it runs
    Global,         // a variable of the script: slot
    Local,          // a parameter or local variable of the procedure: slot
    Procedure,      // a Sub or Function of the script: procedure
    BuiltIn,        // one of plughost's own functions: builtIn
    GlobalMethods,  // the global methods of that name: methods, later registrations first
};

// A node of an expression. It owns nothing: its texts are in the source
// line or its store, its operands in its store, so that a store is
// emptied at once and its blocks used again.
struct Expression {
    enum class Type : uint8_t {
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
    bool hasParentheses = false;  // Name, Member and New written with (...)
    Binding binding = Binding::Unresolved;
    int32_t integer = 0;
    double decimal = 0;
    std::string_view text;  // string bytes, name or class name as written
    Name* name = nullptr;   // Name, Member, New: the name, interned (its word in lower case)
    uint32_t column = 0;
    int height = 1;  // the longest path to a leaf, this node included
    ExpressionList operands;
    ExpressionList arguments;

    int slot = -1;
    Procedure* procedure = nullptr;
    int builtIn = -1;
    const std::vector<const hostsim::RegisteredMethod*>* methods = nullptr;

    // The choice the last call here made: the method, for the class and the
    // forms of arguments it was chosen for (the same forms choose the same
    // method), and whether a call of it may go straight into the frame.
    mutable const CallChoice* choice = nullptr;
};

// A node as made, defined out of line so that copying it is a copy of
// memory rather than the stores of its values.
extern const Expression kFreshExpression;

// The expressions of a unit or a procedure, with their lists and the texts
// no source line holds, in blocks that Clear keeps for the next unit, so
// that reading line after line allocates nothing.
class ExpressionStore {
public:
    // Expression owns nothing, so a used node is made anew by copying a
    // fresh one over it: a few vector moves, where constructing it in place
    // compiles to a string store, slow to start for so few bytes.
    Expression* New() {
        Expression* expression = next_ != blockEnd_ ? next_++ : NextBlock();
        *expression = kFreshExpression;
        return expression;
    }
    ExpressionList NewList(const ExpressionPointer* first, size_t count) {
        ExpressionPointer* items = static_cast<size_t>(listEnd_ - listNext_) >= count ? listNext_ : NextList(count);
        listNext_ = items + count;
        for (size_t i = 0; i < count; ++i) items[i] = first[i];
        return ExpressionList{items, static_cast<uint32_t>(count)};
    }
    std::string_view Keep(std::string text);
    void Clear();
    // The Name nodes, which are bound in one scope, that of the unit or
    // procedure, wherever they are in its statements.
    void NoteName(Expression* name) { names_.push_back(name); }
    const std::vector<Expression*>& Names() const { return names_; }

private:
    Expression* NextBlock();                    // the first node of the next block, the others after it
    ExpressionPointer* NextList(size_t count);  // the start of the next block with room for count

    // Blocks start small, for the many units and procedures of a few
    // expressions, and double up to the largest.
    static constexpr size_t kFirstNodes = 8;
    static constexpr size_t kMostNodes = 256;
    static constexpr size_t kFirstListItems = 8;
    static constexpr size_t kMostListItems = 1024;
    struct NodeBlock {
        std::unique_ptr<Expression[]> nodes;
        size_t capacity = 0;
    };
    std::vector<NodeBlock> nodes_;
    size_t nodeBlock_ = 0;        // the block nodes are taken from
    Expression* next_ = nullptr;  // the next node of it
    Expression* blockEnd_ = nullptr;
    struct ListBlock {
        std::unique_ptr<ExpressionPointer[]> items;
        size_t capacity = 0;
    };
    std::vector<ListBlock> lists_;
    size_t listBlock_ = 0;                   // the block lists are taken from
    ExpressionPointer* listNext_ = nullptr;  // the first item of it not in a list
    ExpressionPointer* listEnd_ = nullptr;
    std::forward_list<std::string> texts_;  // never moved, so that views of them stay valid
    std::vector<Expression*> names_;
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
    Name* word = nullptr;                   // the same, interned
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

    // Makes the statement as new, every field above as it starts, keeping the
    // buffers of its strings and lists: cheaper than making one anew.
    void Clear();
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
    Block body;
    ExpressionStore expressions;  // those of body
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
    ExpressionStore expressions;  // those of statements
    std::unique_ptr<Procedure> procedure;
};

// Empties unit for the next, and gives its one statement as made: the one it
// holds is used again, which is cheaper than making one anew.
Statement* StartUnit(Unit* unit);

struct SyntaxError {
    std::string message;
    size_t line = 0;
    bool incomplete = false;  // the source ended inside a block: more lines may complete it
};

// What the parser keeps from one unit to the next, so that reading line after
// line allocates no buffers of its own.
struct ParseBuffers {
    NameTable* names = nullptr;  // where every name read is interned
    std::vector<Token> tokens;
    std::vector<ExpressionPointer> arguments;  // the argument lists being parsed, innermost last
};

// Parses the unit that starts at line *next of source into unit, replacing
// what it held, and moves *next past it. False with error when the lines are
// no statement. The commonest lines are read by ReadSimpleLine, the others
// by the full parser.
bool ParseUnit(const std::shared_ptr<const Source>& source, size_t* next, Unit* unit, SyntaxError* error,
               ParseBuffers* buffers);
// ParseUnit with the full parser alone.
bool ParseUnitFully(const std::shared_ptr<const Source>& source, size_t* next, Unit* unit, SyntaxError* error,
                    ParseBuffers* buffers);

// A leaf of one of the commonest simple statements: a decimal Integer, a
// string without "" or a name that is no keyword.
// Only the fields of its type are set, as it is read, so that a line costs
// no stores for the leaves it does not have.
struct SimpleLeaf {
    Expression::Type type;  // Integer, String or Name
    int32_t integer;        // Integer
    uint32_t column;
    // String: its bytes; Name: as written. Kept as a pointer and a size,
    // which, unlike a string_view, a leaf not read leaves unset.
    const char* bytes;
    uint32_t size;
    Name* name;  // Name: its record, null when the table had none

    std::string_view Text() const { return std::string_view(bytes, size); }
};

// One of the commonest simple statements as read, before any node is made
// for it: a blank line or comment, name, name = leaf, name = name(leaves),
// name(leaves) or name leaf, leaf...
// Only the leaves read are set (SimpleLeaf).
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
struct SimpleLine {
    static constexpr size_t kMostArguments = 8;  // calls with more are left to the full parser
    static constexpr size_t kMostLeaves = kMostArguments + 2;
    static constexpr size_t kNoCall = kMostLeaves;
    Statement::Type type = Statement::Type::Empty;  // Empty, Assign or Call
    size_t column = 1;                              // the statement's
    // The leaves in order: an assignment's target and value, or a call
    // statement's name; a call's arguments after the name called.
    SimpleLeaf leaves[kMostLeaves];
    size_t count = 0;
    size_t call = kNoCall;       // the leaf called with the arguments after it, or kNoCall
    bool parenthesised = false;  // the arguments are in parentheses
};

// Reads text into read when it is one of the commonest simple statements,
// finding its names in names without adding any; false for any other line.
bool ReadSimpleLine(std::string_view text, NameTable& names, SimpleLine* read);
// Makes the statement that read holds, the line of that index, in
// statement, which is as made, and expressions, which are empty: the nodes
// and names the full parser would make and intern, in the same order.
void MakeSimpleStatement(const SimpleLine& read, size_t line, Statement* statement, ExpressionStore* expressions,
                         NameTable* names);
// The same in unit, replacing what it held.
void MakeSimpleUnit(const SimpleLine& read, size_t line, Unit* unit, NameTable* names);

// Whether the line starts a Sub or a Function.
inline bool StartsProcedure(std::string_view line) {
    // Most lines start with neither word: no need to find where theirs ends.
    if (!MayStartProcedure(line)) return false;
    size_t start = 0;
    while (line[start] == ' ' || line[start] == '\t') ++start;
    size_t end = start;
    while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]))) ++end;
    if (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) return false;
    const Keyword keyword = KeywordOf(line.substr(start, end - start));
    return keyword == Keyword::Sub || keyword == Keyword::Function;
}

}  // namespace plughost
