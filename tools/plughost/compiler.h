// The compiler of host scripts: it reads a unit (one statement or a whole
// block) or a procedure from the lexer's tokens and emits its code at once,
// with what it declares and names, which the session resolves before the
// code runs.
//
//   procedure  := (Sub | Function) name [(parameters)] [As type] lines End (Sub | Function)
//   statement  := Dim name[(size)] As [New] type [(arguments)] [= expression] | Redim name(size)
//               | Print [expression {, expression}] | Exit (For|Do|While|Sub|Function) | Return [expression]
//               | If ... | For ... | While ... | Do ... | Select Case ...
//               | target = expression | call [arguments without parentheses]
//   expression := operands joined by binary operators, from Or and Xor (loosest) through And, Not,
//                 the comparisons, + and -, Mod, \, * and /, to unary - (tightest)
//   operand    := [-] primary {. name [(arguments)]}
//   primary    := literal | name [(arguments)] | New name [(arguments)] | (expression)
// A chain of binary operators is read in a loop, however long. Parentheses,
// arguments, members and unary operators nest at most kDeepestExpression
// deep and blocks kDeepestBlock, so the recursion here is bounded whatever
// the input.
#pragma once

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "tools/plughost/code.h"
#include "tools/plughost/lexer.h"

namespace plughost {

const int kDeepestExpression = 200;
const int kDeepestBlock = 40;

// Whether the line starts with the word Sub or Function.
bool StartsProcedure(std::string_view line);

class Compiler {
public:
    // With globals, a statement of the top level that names a variable the
    // top level has already declared, and that is no array, is bound to it
    // as it is compiled; every other name is bound when its unit is
    // resolved (Session::Resolve).
    Compiler(const std::shared_ptr<const Source>& source, NameTable& names, const GlobalVariables* globals = nullptr)
        : source_(source), lexer_(*source, names), globals_(globals) {}

    // Each throws SyntaxError when the lines are no such thing.
    // The procedure that starts at *line; *line moves past it.
    std::unique_ptr<Procedure> CompileProcedure(size_t* line);
    // The unit at *line: a procedure, given back, or a statement unit,
    // appended to code with what it declares and names to names. *line
    // moves past it. With showValues a call statement shows its value (at
    // the prompt).
    std::unique_ptr<Procedure> CompileUnit(size_t* line, Code* code, Names* names, bool showValues);
    // The columns of the arguments of the call whose name starts at name, on
    // line, which compiled before: read again, for a message.
    std::vector<uint32_t> ArgumentColumns(size_t line, const char* name);
    // Ends code, after its last unit.
    static void Finish(Code* code) { code->instructions.emplace_back(); }

private:
    // What an expression compiled to: where its code starts, the column
    // messages name it by, and what it is, for an assignment to it.
    struct Expression {
        enum class Shape : uint8_t { Other, Integer, Decimal, Name, Member };
        Shape shape = Shape::Other;
        bool hasParentheses = false;  // Name, Member: written with (...)
        uint32_t column = 0;
        int height = 1;  // its nesting: arguments, members and unary operators each add one
        uint32_t start = 0;
        int32_t reference = -1;             // Name: its reference, or -1 when bound already (a Load)
        Name* word = nullptr;               // Name
        uint32_t site = 0;                  // Member
        uint32_t memberStart = UINT32_MAX;  // Member: its MemberStart, when it has arguments
    };
    // The loops a statement is in, innermost last, for Exit; and the
    // procedure, for Exit and Return.
    struct Loop {
        Keyword kind;
        std::vector<uint32_t> exits;  // the jumps of its Exit statements
    };
    struct Context {
        std::vector<Loop> loops;
        Keyword procedure = Keyword::None;  // Sub, Function or None at the top level
    };
    // The lines that end or divide a block.
    enum class Closer : uint8_t {
        None,
        ElseIf,
        Else,
        EndIf,
        Next,
        Wend,
        Loop,
        Case,
        CaseElse,
        EndSelect,
        EndSub,
        EndFunction
    };

    template <class Work>
    void Guarded(const Work& work);
    std::unique_ptr<Procedure> CompileProcedureHere(size_t* line);

    // Statements (compiler.cpp)
    bool CompileStatement(int depth, Context& context, bool oneLine);
    void CompileSimple(size_t line, bool oneLine);
    void CompileAssignment(const Expression& target, size_t refStart, int targetPeak);
    void CompileVariableAssignment(bool oneLine);
    void CompileDim(bool oneLine);
    void CompileRedim(size_t line, size_t column, bool oneLine);
    void CompilePrint(bool oneLine);
    void CompileExit(Context& context, bool oneLine);
    void CompileReturn(const Context& context, bool oneLine);
    void CompileIf(int depth, Context& context, bool oneLine);
    void CompileFor(int depth, Context& context, size_t line, size_t column);
    void CompileWhile(int depth, Context& context, size_t line);
    void CompileDo(int depth, Context& context, size_t line);
    void CompileSelect(int depth, Context& context);
    void CompileCaseTests(uint32_t held, std::vector<uint32_t>* matched);
    Closer CompileBlock(int depth, Context& context, unsigned closers, const char* closer, const char* opener,
                        size_t opened, size_t* firstStatement = nullptr);
    Closer LineCloser();
    void EndLoop(Context& context);

    // Expressions (compile_expression.cpp)
    // Each compiles into result_; CompileExpression gives it back.
    const Expression& CompileExpression();
    bool OperatorAhead(int* level, Operator* op);
    void CompileOperators(bool haveFirst);
    void CompileUnary();
    void CompilePostfix();
    void CompilePrimary();
    void CompileNew();
    void CompileNameCall(Token name);
    // The slot of the variable of the top level that name is, declared by
    // now and no array, or -1.
    int KnownGlobal(const Name& name) const;
    // The reference of a name read that was bound as it was compiled, made
    // after all for what it turned out to be: a target or a call statement.
    int32_t ReferenceOf(Expression& expression);
    // The arguments up to ")", or to the end of a call statement, their
    // columns added to columns when it is given. Gives their count and their
    // height.
    uint32_t CompileArguments(bool bare, int* height, int32_t* single, std::vector<uint32_t>* columns = nullptr);
    void Measure(int height);

    // Emitting
    // Inline, for its pops and pushes are mostly constants.
    __attribute__((always_inline)) uint32_t Emit(Op op, int32_t operand, size_t column, int pops, int pushes,
                                                 uint8_t flag = 0) {
        const uint32_t index = Here();
        // Made where it is kept: one made aside and copied there is read
        // whole just after its parts were written, which stalls.
        code_->instructions.emplace_back(op, flag, column, operand);
        if (op == Op::Jump) names_->jumps = true;
        depth_ += pushes - pops;
        peak_ = std::max(peak_, depth_);
        return index;
    }
    // The most values on the stack so far, kept in the code: at the start of
    // each statement and at the end of a unit.
    void KeepPeak() { code_->deepest = std::max(code_->deepest, static_cast<uint32_t>(std::max(peak_, 0))); }
    uint32_t Here() const { return static_cast<uint32_t>(code_->instructions.size()); }
    void Land(uint32_t jump) { code_->instructions[jump].operand = static_cast<int32_t>(Here() - jump - 1); }
    void JumpBack(Op op, uint32_t target, size_t column) {
        Emit(op, static_cast<int32_t>(target) - static_cast<int32_t>(Here()) - 1, column, 0, 0);
    }
    uint32_t EmitStep(size_t line, size_t column) { return Emit(Op::Step, static_cast<int32_t>(line), column, 0, 0); }
    uint32_t NewSite(const Token& name);
    uint32_t NewConstant(Constant constant);

    // Tokens
    const Token& Peek() { return lexer_.Peek(); }
    const Token& Peek(size_t ahead) { return lexer_.Peek(ahead); }
    const Token& Take() { return lexer_.Take(); }
    bool PeekSymbol(Symbol symbol) { return Peek().symbol == symbol; }
    bool TakeSymbol(Symbol symbol) {
        if (!PeekSymbol(symbol)) return false;
        Take();
        return true;
    }
    bool PeekKeyword(Keyword keyword) { return Peek().keyword == keyword; }
    bool TakeKeyword(Keyword keyword) {
        if (!PeekKeyword(keyword)) return false;
        Take();
        return true;
    }
    bool PeekPlainName() { return Peek().type == TokenType::Name && Peek().keyword == Keyword::None; }
    bool AtEnd(bool oneLine) { return Peek().type == TokenType::End || (oneLine && PeekKeyword(Keyword::Else)); }
    void ExpectEnd(bool oneLine = false);
    [[noreturn]] void Fail(const std::string& expected);
    [[noreturn]] void FailHere(const std::string& message);
    [[noreturn]] static void FailAt(const std::string& message, size_t line, bool incomplete, size_t column = 0);
    [[noreturn]] void FailNesting();

    std::shared_ptr<const Source> source_;
    Lexer lexer_;
    const GlobalVariables* globals_;
    bool topLevel_ = false;  // compiling a unit of the top level, not a procedure
    Code* code_ = nullptr;
    Names* names_ = nullptr;
    bool showValues_ = false;
    int depth_ = 0;               // values on the stack where the next instruction runs
    int peak_ = 0;                // the most since the statement started
    int nesting_ = 0;             // expressions, unary operators and Not in progress
    int assignmentNesting_ = -1;  // the nesting at which "=" ends the expression: the assignment's
    Expression result_;           // what the expression compiled last is
    // The code and references of an assignment's target, while its value is compiled.
    std::vector<Instruction> movedInstructions_;
    std::vector<Reference> movedReferences_;
};

}  // namespace plughost
