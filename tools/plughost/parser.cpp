/*
 * Turns the lines of a script into statements and expression nodes, a unit at a time: one
 * top-level statement, or one Sub or Function with its body. ParseUnitFully runs a Parser that
 * loads the first line and hands it to the method for its statement; blocks load the lines after
 * it themselves and so move line_ on. Nodes go to the store nodes_ points to, which must be chosen
 * before the first expression is read. A failure is recorded in error_ and passed up as false or
 * null, and nothing resumes after it, so counters such as nesting_ are not restored.
 */
#include "tools/plughost/parser.h"

#include <algorithm>

namespace plughost {

namespace {

// Recursive descent over the tokens of each line, one line at a time:
//   unit       := procedure | statement
//   procedure  := (Sub | Function) name [(parameters)] [As type] lines End (Sub | Function)
//   statement  := Dim name[(size)] As [New] type [(arguments)] [= expression] | Redim name(size)
//               | Print [expression {, expression}] | Exit (For|Do|While|Sub|Function) | Return [expression]
//               | If ... | For ... | While ... | Do ... | Select Case ...
//               | target = expression | call [arguments without parentheses]
//   expression := levels from Or and Xor (loosest) through And, Not, the comparisons,
//                 + and -, Mod, \, * and /, unary -, to . and (...) (tightest)
//   primary    := literal | name [(arguments)] | New name [(arguments)] | (expression)
// Blocks nest at most kDeepestBlock deep and expressions kDeepestExpression,
// so the recursion here is bounded whatever the input.

// What a block is inside of, for Exit and Return.
struct Context {
    // ParseExit searches the whole list, not just the last entry, so Exit Do is accepted inside a
    // For that is itself inside a Do.
    std::vector<std::string> loops;  // "for", "do", "while", innermost last
    std::string procedure;           // "sub", "function" or empty at the top level
};

// The binary operator that a token spells, with its precedence level:
// 0 Or Xor, 1 And, (2 Not, a prefix operator), 3 the comparisons, 4 + -,
// 5 Mod, 6 \\, 7 * /; false for any other token.
inline bool BinaryOperatorAt(const Token& token, int* level, Operator* op) {
    // Fills both results and returns true, so that each case below is a single return. For a token
    // that is no binary operator, level and op keep what they held.
    auto found = [&](int at, Operator spelled) {
        *level = at;
        *op = spelled;
        return true;
    };
    if (token.type == TokenType::Name) {
        // Keywords are Name tokens too; a plain name can be no operator and leaves before the
        // switch.
        if (token.keyword == Keyword::None) return false;
        switch (token.keyword) {
            case Keyword::Or: return found(0, Operator::Or);
            case Keyword::Xor: return found(0, Operator::Xor);
            case Keyword::And: return found(1, Operator::And);
            case Keyword::Mod: return found(5, Operator::Modulo);
            default: return false;
        }
    }
    if (token.type != TokenType::Symbol) return false;
    // A one-character symbol gets a zero byte here, which matches neither comparison below, so "<"
    // ends as Less while "<=" and "<>" are told apart by their second character.
    const char second = token.text.size() > 1 ? token.text[1] : '\0';
    switch (token.text[0]) {
        case '=': return found(3, Operator::Equal);
        case '<':
            return found(3, second == '>'   ? Operator::NotEqual
                            : second == '=' ? Operator::LessOrEqual
                                            : Operator::Less);
        case '>': return found(3, second == '=' ? Operator::GreaterOrEqual : Operator::Greater);
        case '+': return found(4, Operator::Add);
        case '-': return found(4, Operator::Subtract);
        case '\\': return found(6, Operator::IntegerDivide);
        case '*': return found(7, Operator::Multiply);
        case '/': return found(7, Operator::Divide);
        default: return false;
    }
}
// No binary operator has level 2. An operand of Not read from this level therefore takes in
// comparisons and arithmetic, and stops before And, Or and Xor.
const int kNotLevel = 2;
const int kComparisonLevel = 3;

// Reads one unit and is then done with. token_ points into tokens_, which LoadLine refills for the
// next line, so a reference to a token must not be used after a block has been read. Methods look
// with Peek before they Take, because an error names the token that is still next and its column.
class Parser {
public:
    Parser(const Source& source, size_t line, ParseBuffers& buffers)
        : source_(source),
          line_(line),
          names_(*buffers.names),
          tokens_(buffers.tokens),
          arguments_(buffers.arguments) {}

    // statement is the unit's one statement, as made.
    bool ParseUnit(Unit* unit, Statement* statement, size_t* next, const std::shared_ptr<const Source>& source) {
        if (!LoadLine(line_)) return false;
        if (PeekKeyword(Keyword::Sub) || PeekKeyword(Keyword::Function)) {
            // A procedure's unit carries no top-level statement, and the statement passed in is
            // not used on this path.
            unit->statements.clear();
            unit->procedure = std::make_unique<Procedure>();
            // A procedure's expressions go to its own store instead of the unit's, so they belong
            // to the procedure that refers to them.
            nodes_ = &unit->procedure->expressions;
            if (!ParseProcedure(unit->procedure.get(), source)) return false;
        } else {
            nodes_ = &unit->expressions;
            // An empty context makes ParseReturn and ParseExit refuse a Return or Exit that stands
            // outside any procedure and loop.
            Context context;
            if (!ParseStatement(statement, 0, context, false)) return false;
        }
        *next = line_ + 1;
        return true;
    }

    SyntaxError Error() const { return error_; }

private:
    // --- Procedures -------------------------------------------------------------

    bool ParseProcedure(Procedure* procedure, const std::shared_ptr<const Source>& source) {
        // ParseUnit has already seen that this token is Sub or Function, so whatever is not
        // Function is a Sub.
        procedure->isFunction = Take().keyword == Keyword::Function;
        procedure->source = source;
        procedure->line = line_;
        const std::string kind = procedure->isFunction ? "function" : "sub";
        // A keyword also has the type Name, so wherever a name of the script's own is wanted both
        // tests are needed; the first alone would let "Sub Next" through.
        if (Peek().type != TokenType::Name || PeekIsKeyword()) return Fail("a name after " + Capitalised(kind));
        procedure->name = Peek().text;
        procedure->word = &names_.Intern(Take().text);
        // A heading without parentheses and one with an empty pair both skip the loop and leave
        // the parameters empty.
        if (TakeSymbol('(') && !TakeSymbol(')')) {
            do {
                ParameterDeclaration parameter;
                parameter.byReference = TakeKeyword(Keyword::ByRef);
                // ByVal may be written or left out with the same effect, so whether it was there
                // is not kept.
                if (!parameter.byReference) TakeKeyword(Keyword::ByVal);
                if (Peek().type != TokenType::Name || PeekIsKeyword()) return Fail("a parameter name");
                parameter.column = Peek().column;
                parameter.name = Peek().text;
                parameter.word = &names_.Intern(Take().text);
                // Names are interned without regard to case, one record a word, so comparing
                // pointers is enough: "Count" and "count" as two parameters are refused.
                for (const ParameterDeclaration& earlier : procedure->parameters) {
                    if (earlier.word == parameter.word) return Fail("a parameter name not used before");
                }
                if (!TakeKeyword(Keyword::As)) return Fail("\"As\" and a type after the parameter name");
                if (Peek().type != TokenType::Name || PeekIsKeyword()) return Fail("a type after \"As\"");
                parameter.typeName = Take().text;
                procedure->parameters.push_back(parameter);
            } while (TakeSymbol(','));
            if (!TakeSymbol(')')) return Fail("\",\" or \")\" after a parameter");
        }
        // A Function must name its result type. A Sub has none, and an "As" after its parameters
        // is reported by ExpectEnd.
        if (procedure->isFunction) {
            if (!TakeKeyword(Keyword::As)) return Fail("\"As\" and the type of the result");
            if (Peek().type != TokenType::Name || PeekIsKeyword()) return Fail("a type after \"As\"");
            procedure->resultType = Take().text;
        }
        if (!ExpectEnd()) return false;
        Context context;
        context.procedure = kind;
        // Remembered because line_ moves on with the body; if the source ends too soon, the error
        // names the heading's line.
        const size_t opened = line_;
        std::string found;
        if (!ParseBlock(&procedure->body, 1, context, {"end " + kind}, "End " + Capitalised(kind), Capitalised(kind),
                        opened, &found)) {
            return false;
        }
        // ParseBlock stopped with both words of the closing line still to be read, "End" and then
        // "Sub" or "Function", and nothing may follow them.
        Take();
        Take();
        return ExpectEnd();
    }

    // --- Blocks -----------------------------------------------------------------

    // Parses lines into body until one that starts with one of ends, which is
    // left loaded with nothing taken; found is which. closer and opener name
    // the block in the message when the source ends first.
    bool ParseBlock(Block* body, int depth, const Context& context, const std::vector<std::string>& ends,
                    const std::string& closer, const std::string& opener, size_t opened, std::string* found) {
        // Statements that open blocks call back into ParseBlock with a greater depth, so this test
        // is what limits the recursion. A procedure's body is depth 1, and a block inside it depth
        // 2.
        if (depth > kDeepestBlock) {
            return FailHere("blocks nested too deeply (more than " + std::to_string(kDeepestBlock) + " levels)");
        }
        for (;;) {
            // line_ is the line loaded last, so there must be one more. The error is written
            // directly, not through FailHere, because it belongs to the opening line and has no
            // column. The incomplete flag sets this case apart from a real syntax error: further
            // lines could still finish the block.
            if (line_ + 1 >= source_.LineCount()) {
                error_.message = "expected " + closer;
                error_.message += " to close the " + opener + ", found the end of the input";
                error_.line = opened;
                error_.incomplete = true;
                return false;
            }
            if (!LoadLine(line_ + 1)) return false;
            const std::string keyword = LineKeyword();
            // Checked before the line is parsed as a statement. A closing word of some other
            // block, such as Wend inside a For, is not in ends and goes on to ParseStatement,
            // which reports it.
            if (std::find(ends.begin(), ends.end(), keyword) != ends.end()) {
                *found = keyword;
                return true;
            }
            // The statement is filled in place. Blocks nested in it append to their own bodies and
            // not to this one, so the pointer to the last element holds until ParseStatement
            // returns.
            body->emplace_back();
            if (!ParseStatement(&body->back(), depth, context, false)) return false;
        }
    }

    // The word that ends or divides a block when a line starts with it; a
    // line that starts with no keyword has none.
    std::string LineKeyword() const {
        // The first token is there even on a blank line, where it is the End token, which has no
        // keyword.
        const Token& first = tokens_[0];
        if (first.keyword == Keyword::None) return std::string();
        // A keyword is never the last token, so tokens_[1] can be read. "End If" gives "end if";
        // End alone falls through to "end", which closes no block and is reported as a stray word.
        if (first.keyword == Keyword::End && tokens_[1].type == TokenType::Name)
            return "end " + LowercaseName(tokens_[1].text);
        if (first.keyword == Keyword::Case && tokens_[1].keyword == Keyword::Else) return "case else";
        return LowercaseName(first.text);
    }

    // --- Statements -------------------------------------------------------------

    // oneLine: the statement after Then on the line of a one-line If, which
    // may be followed by Else and opens no block.
    bool ParseStatement(Statement* statement, int depth, const Context& context, bool oneLine) {
        statement->line = line_;
        // Taken before anything is read, so the position is that of the statement's first token.
        statement->column = Peek().column;
        if (Peek().type == TokenType::End || PeekKeyword(Keyword::Rem)) {
            statement->type = Statement::Type::Empty;
            // Jumps to the End token, so that the words of a comment are not parsed and the
            // caller's check for the end of the line succeeds. On a blank line it changes nothing.
            token_ = &tokens_.back();
            return true;
        }
        if (!PeekIsKeyword()) return ParseSimple(statement, oneLine);
        // Copied because the Take below moves on before the kind of block is chosen.
        const Keyword keyword = Peek().keyword;
        switch (keyword) {
            // The comma operator finishes Take before the call, so each of these methods starts at
            // the token after its keyword.
            case Keyword::Dim: return Take(), ParseDim(statement, oneLine);
            case Keyword::Redim: return Take(), ParseRedim(statement, oneLine);
            case Keyword::Print: return Take(), ParsePrint(statement, oneLine);
            case Keyword::Exit: return Take(), ParseExit(statement, context, oneLine);
            case Keyword::Return: return Take(), ParseReturn(statement, context, oneLine);
            case Keyword::If: return Take(), ParseIf(statement, depth, context, oneLine);
            case Keyword::For:
            case Keyword::While:
            case Keyword::Do:
            case Keyword::Select:
                // The statement after Then has to end on its own line. If is not refused here,
                // since ParseIf has a form for one line and is told by oneLine to use it.
                if (oneLine) return Fail("a statement that opens no block after Then");
                Take();
                if (keyword == Keyword::For) return ParseFor(statement, depth, context);
                if (keyword == Keyword::While) return ParseWhile(statement, depth, context);
                if (keyword == Keyword::Do) return ParseDo(statement, depth, context);
                return ParseSelect(statement, depth, context);
            case Keyword::Sub:
            case Keyword::Function: return FailHere("Sub and Function are defined outside any block and procedure");
            case Keyword::Else:
                // In "If a Then Else b" the Else comes where a statement is due. Leaving the
                // switch takes it to ParseSimple, which reports that a value is missing instead of
                // calling the Else a stray one.
                if (oneLine) break;
                [[fallthrough]];
            case Keyword::End:
            case Keyword::Next:
            case Keyword::Wend:
            case Keyword::Loop:
            case Keyword::Case:
            case Keyword::ElseIf: return FailHere("\"" + std::string(Peek().text) + "\" without the block it closes");
            // Keywords such as New and True can begin an expression, so they are tried as one;
            // those that cannot are reported by ParsePrimary.
            default: break;
        }
        return ParseSimple(statement, oneLine);
    }

    bool ParseSimple(Statement* statement, bool oneLine) {
        // ParseExpression raises nesting_ by one, so this marks the outermost level of the
        // expression as the place where "=" assigns. In "a(i = 1) = b = c" the first "=" is nested
        // deeper and compares, the second assigns, and the third is read after the reset to -1,
        // which nesting_ never equals, and compares again.
        assignmentNesting_ = nesting_ + 1;
        ExpressionPointer expression = ParseExpression();
        assignmentNesting_ = -1;
        if (!expression) return false;
        if (TakeSymbol('=')) {
            // An array element or a method call is a Name or Member node with arguments, so these
            // two types cover the targets that the message lists. "a + b = 3" arrives as a Binary
            // node and is refused.
            if (expression->type != Expression::Type::Name && expression->type != Expression::Type::Member) {
                return Fail("a variable, an array element, a property or a method call before \"=\"");
            }
            statement->type = Statement::Type::Assign;
            statement->target = expression;
            statement->value = ParseExpression();
            if (!statement->value) return false;
            return ExpectEnd(oneLine);
        }
        // A call written without parentheses: fs.AppendString "abc"
        if (!AtEnd(oneLine) && !expression->hasParentheses &&
            (expression->type == Expression::Type::Name || expression->type == Expression::Type::Member)) {
            if (!ParseArgumentList(&expression->arguments)) return false;
            // From here on the node looks the same as if the call had been written with
            // parentheses. A name alone on its line skips this and keeps the flag false.
            expression->hasParentheses = true;
        }
        statement->type = Statement::Type::Call;
        statement->value = expression;
        return ExpectEnd(oneLine);
    }

    bool ParseDim(Statement* statement, bool oneLine) {
        if (Peek().type != TokenType::Name || PeekIsKeyword()) return Fail("a variable name after Dim");
        statement->type = Statement::Type::Dim;
        statement->name = Peek().text;
        // Peek gives the spelling as written for the statement's name, and Take then passes the
        // same token on to be interned.
        statement->word = &names_.Intern(Take().text);
        if (TakeSymbol('(')) {
            statement->isArray = true;
            statement->size = ParseExpression();
            if (!statement->size) return false;
            if (!TakeSymbol(')')) return Fail("\")\" after the last index of the array");
        }
        if (!TakeKeyword(Keyword::As)) return Fail("\"As\" and a type after the variable name");
        // "Dim x As New T(1)" names the type once: ParseNewRest reads the class with its
        // arguments, and the variable's type is copied from that node.
        if (TakeKeyword(Keyword::New)) {
            if (statement->isArray) return Fail("a type without New for an array");
            statement->isNew = true;
            statement->value = ParseNewRest();
            if (!statement->value) return false;
            statement->typeName = statement->value->text;
            return ExpectEnd(oneLine);
        }
        if (Peek().type != TokenType::Name || PeekIsKeyword()) return Fail("a type after \"As\"");
        statement->typeName = Take().text;
        // An array takes no first value. A "=" after its type is left untaken, and ExpectEnd
        // reports it.
        if (!statement->isArray && TakeSymbol('=')) {
            statement->value = ParseExpression();
            if (!statement->value) return false;
        }
        return ExpectEnd(oneLine);
    }

    bool ParseRedim(Statement* statement, bool oneLine) {
        if (Peek().type != TokenType::Name || PeekIsKeyword()) return Fail("an array name after Redim");
        statement->type = Statement::Type::Redim;
        statement->name = Peek().text;
        statement->word = &names_.Intern(Take().text);
        if (!TakeSymbol('(')) return Fail("\"(\" and the new last index after the array name");
        // An expression, not just a number, so the size may depend on variables. No type is read
        // here; "As" after the parenthesis is an error.
        statement->size = ParseExpression();
        if (!statement->size) return false;
        if (!TakeSymbol(')')) return Fail("\")\" after the last index of the array");
        return ExpectEnd(oneLine);
    }

    bool ParsePrint(Statement* statement, bool oneLine) {
        statement->type = Statement::Type::Print;
        // Print with nothing after it is valid and has no items. After a comma, though, another
        // expression is required, so a trailing comma fails.
        if (AtEnd(oneLine)) return ExpectEnd(oneLine);
        do {
            ExpressionPointer item = ParseExpression();
            if (!item) return false;
            statement->items.push_back(item);
        } while (TakeSymbol(','));
        return ExpectEnd(oneLine);
    }

    bool ParseExit(Statement* statement, const Context& context, bool oneLine) {
        statement->type = Statement::Type::Exit;
        // The word is empty when the line ends or a symbol follows, which leads to the last branch
        // and its list of what may come after Exit.
        const std::string what = Peek().type == TokenType::Name ? LowercaseName(Peek().text) : std::string();
        if (what == "for" || what == "do" || what == "while") {
            if (std::find(context.loops.begin(), context.loops.end(), what) == context.loops.end()) {
                return FailHere("Exit " + Capitalised(what) + " outside any " + Capitalised(what) + " loop");
            }
        } else if (what == "sub" || what == "function") {
            // The kind must match exactly: Exit Sub within a Function is refused, and at the top
            // level the procedure is empty and matches neither word.
            if (context.procedure != what)
                return FailHere("Exit " + Capitalised(what) + " outside any " + Capitalised(what));
        } else {
            return Fail("For, Do, While, Sub or Function after Exit");
        }
        statement->exitWhat = what;
        // Taken only after the checks, so that their messages give the column of the word after
        // Exit.
        Take();
        return ExpectEnd(oneLine);
    }

    bool ParseReturn(Statement* statement, const Context& context, bool oneLine) {
        statement->type = Statement::Type::Return;
        if (context.procedure.empty()) return FailHere("Return outside any Sub or Function");
        // A Sub returns no value, so anything after Return is an error. A Function must give one,
        // and Return alone fails in ParseExpression.
        if (context.procedure == "sub") return ExpectEnd(oneLine);
        statement->value = ParseExpression();
        if (!statement->value) return false;
        return ExpectEnd(oneLine);
    }

    bool ParseIf(Statement* statement, int depth, const Context& context, bool oneLine) {
        statement->type = Statement::Type::If;
        Branch first;
        first.condition = ParseCondition("Then");
        if (!first.condition) return false;
        // What follows Then decides the form: nothing opens a block, anything else is the one-line
        // form. An If that is itself on such a line has no choice, hence the separate error for an
        // empty rest.
        if (oneLine || !AtEnd(false)) {
            // If condition Then statement [Else statement], on one line.
            if (AtEnd(false)) return Fail("a statement after Then");
            // "If a Then If b Then ..." recurses without passing through ParseBlock, so the depth
            // has to be checked here as well.
            if (depth + 1 > kDeepestBlock)
                return FailHere("blocks nested too deeply (more than " + std::to_string(kDeepestBlock) + " levels)");
            first.body.emplace_back();
            if (!ParseStatement(&first.body.back(), depth + 1, context, true)) return false;
            statement->branches.push_back(std::move(first));
            // Else belongs to the nearest If. In "If a Then If b Then x Else y" the inner call
            // returns from x with Else still next and takes it here, so the outer If finds the end
            // of the line and has no Else.
            if (TakeKeyword(Keyword::Else)) {
                Branch otherwise;
                otherwise.body.emplace_back();
                if (!ParseStatement(&otherwise.body.back(), depth + 1, context, true)) return false;
                statement->branches.push_back(std::move(otherwise));
            }
            return ExpectEnd(oneLine);
        }
        const size_t opened = line_;
        // A branch is added before its body is read, and the next one only after ParseBlock has
        // returned, so the pointer to the last body stays valid while it is filled.
        statement->branches.push_back(std::move(first));
        for (;;) {
            std::string found;
            if (!ParseBlock(&statement->branches.back().body, depth + 1, context, {"elseif", "else", "end if"},
                            "End If", "If", opened, &found)) {
                return false;
            }
            if (found == "end if") {
                Take();
                Take();
                return ExpectEnd();
            }
            // A branch without a condition is the Else, and only End If may come after it, not
            // ElseIf or a second Else.
            if (!statement->branches.back().condition)
                return FailHere("\"" + std::string(Peek().text) + "\" after the Else of this If");
            Take();
            Branch next;
            if (found == "elseif") {
                next.condition = ParseCondition("Then");
                if (!next.condition) return false;
            }
            // Else stands alone on its line here, so "Else If" in two words fails at the If; only
            // the single word ElseIf carries a condition.
            if (!ExpectEnd()) return false;
            statement->branches.push_back(std::move(next));
        }
    }

    // context comes by value: the loop added below is seen by the statements of this body and is
    // gone again for whatever follows the loop. ParseWhile and ParseDo do the same.
    bool ParseFor(Statement* statement, int depth, Context context) {
        statement->type = Statement::Type::For;
        if (Peek().type != TokenType::Name || PeekIsKeyword()) return Fail("a variable name after For");
        statement->name = Peek().text;
        statement->word = &names_.Intern(Take().text);
        if (TakeKeyword(Keyword::As)) {
            if (Peek().type != TokenType::Name || PeekIsKeyword()) return Fail("a type after \"As\"");
            statement->typeName = Take().text;
        }
        if (!TakeSymbol('=')) return Fail("\"=\" and the first value after the variable");
        statement->value = ParseExpression();
        if (!statement->value) return false;
        if (TakeKeyword(Keyword::DownTo)) {
            statement->downTo = true;
        } else if (!TakeKeyword(Keyword::To)) {
            return Fail("To or DownTo and the last value");
        }
        statement->limit = ParseExpression();
        if (!statement->limit) return false;
        // Without Step the pointer stays null, so code that runs the loop can tell a missing step
        // from one that was written.
        if (TakeKeyword(Keyword::Step)) {
            statement->step = ParseExpression();
            if (!statement->step) return false;
        }
        if (!ExpectEnd()) return false;
        const size_t opened = line_;
        context.loops.push_back("for");
        std::string found;
        if (!ParseBlock(&statement->body, depth + 1, context, {"next"}, "Next", "For", opened, &found)) return false;
        Take();
        // The name after Next is optional. When given it must have the same record as the loop's
        // variable, so "For i" may close with "Next I" but not with "Next j".
        if (Peek().type == TokenType::Name && !PeekIsKeyword()) {
            if (&names_.Intern(Peek().text) != statement->word)
                return Fail("Next " + statement->name + " or Next alone");
            Take();
        }
        return ExpectEnd();
    }

    bool ParseWhile(Statement* statement, int depth, Context context) {
        statement->type = Statement::Type::While;
        statement->condition = ParseExpression();
        // The condition must fill the rest of the line; the body starts on the next one.
        if (!statement->condition || !ExpectEnd()) return false;
        const size_t opened = line_;
        context.loops.push_back("while");
        std::string found;
        if (!ParseBlock(&statement->body, depth + 1, context, {"wend"}, "Wend", "While", opened, &found)) return false;
        Take();
        return ExpectEnd();
    }

    bool ParseDo(Statement* statement, int depth, Context context) {
        statement->type = Statement::Type::Do;
        // Also succeeds when there is no condition on this line, leaving the pointer null, which
        // the check after Loop depends on.
        if (!ParseLoopCondition(statement)) return false;
        if (!ExpectEnd()) return false;
        const size_t opened = line_;
        context.loops.push_back("do");
        std::string found;
        if (!ParseBlock(&statement->body, depth + 1, context, {"loop"}, "Loop", "Do", opened, &found)) return false;
        Take();
        // Only peeked at, so that if the Do already has a condition the error still points at the
        // second While or Until. With neither place used, the condition stays null.
        if (PeekKeyword(Keyword::While) || PeekKeyword(Keyword::Until)) {
            if (statement->condition) return Fail("the end of the line: the Do already has its condition");
            statement->conditionAtEnd = true;
            if (!ParseLoopCondition(statement)) return false;
        }
        return ExpectEnd();
    }

    bool ParseLoopCondition(Statement* statement) {
        // until records the sense of the test and the expression itself is not negated: "Until x"
        // keeps x as it is, with the flag set.
        if (TakeKeyword(Keyword::Until)) {
            statement->until = true;
        } else if (!TakeKeyword(Keyword::While)) {
            return true;
        }
        statement->condition = ParseExpression();
        return statement->condition != nullptr;
    }

    bool ParseSelect(Statement* statement, int depth, const Context& context) {
        statement->type = Statement::Type::Select;
        if (!TakeKeyword(Keyword::Case)) return Fail("Case after Select");
        statement->value = ParseExpression();
        if (!statement->value || !ExpectEnd()) return false;
        const size_t opened = line_;
        // Only blank lines and comments before the first Case.
        Block before;
        // Filled by each ParseBlock with the divider it stopped at, which steers the loop below.
        std::string found;
        if (!ParseBlock(&before, depth + 1, context, {"case", "case else", "end select"}, "End Select", "Select Case",
                        opened, &found)) {
            return false;
        }
        // ParseBlock accepts any statement, so those before the first Case are looked at
        // afterwards. The error is written directly because line_ has moved past the offending
        // statement, whose own line is the one to report.
        for (const Statement& ignored : before) {
            if (ignored.type != Statement::Type::Empty) {
                error_.message = "expected Case before the first statement of a Select Case";
                error_.line = ignored.line;
                return false;
            }
        }
        bool hadElse = false;
        // Every pass begins with a Case line loaded and nothing of it taken. A Select that goes
        // straight to End Select has no clauses and is valid.
        while (found != "end select") {
            if (hadElse) return FailHere("Case after the Case Else of this Select Case");
            CaseClause clause;
            Take();
            if (found == "case else") {
                // "Case Else" is two tokens, so a second Take is needed before the end of the line
                // is checked.
                Take();
                hadElse = true;
            } else if (!ParseCaseTests(&clause.tests)) {
                return false;
            }
            if (!ExpectEnd()) return false;
            if (!ParseBlock(&clause.body, depth + 1, context, {"case", "case else", "end select"}, "End Select",
                            "Select Case", opened, &found)) {
                return false;
            }
            statement->cases.push_back(std::move(clause));
        }
        Take();
        Take();
        return ExpectEnd();
    }

    // Reads the tests after one Case. "Case 1 To 5, 9, Is > 20" gives three: a range with low 1
    // and high 5, the plain value 9, and a comparison with operator Greater whose right side, 20,
    // is in low.
    bool ParseCaseTests(std::vector<CaseTest>* tests) {
        do {
            CaseTest test;
            if (TakeKeyword(Keyword::Is)) {
                test.kind = CaseTest::Kind::Compare;
                int level = 0;
                // BinaryOperatorAt also accepts arithmetic and logic, so the level is compared
                // too: "Is + 3" is recognised as an operator but refused here.
                const bool known = Peek().type == TokenType::Symbol && BinaryOperatorAt(Peek(), &level, &test.op) &&
                                   level == kComparisonLevel;
                if (!known) return Fail("a comparison (=, <>, <, >, <=, >=) after Is");
                Take();
            }
            test.low = ParseExpression();
            if (!test.low) return false;
            // Only a plain value can open a range. After "Is > 1" a To is not taken, and it ends
            // up as an error at the end of the line.
            if (test.kind == CaseTest::Kind::Equal && TakeKeyword(Keyword::To)) {
                test.kind = CaseTest::Kind::Range;
                test.high = ParseExpression();
                if (!test.high) return false;
            }
            tests->push_back(test);
        } while (TakeSymbol(','));
        return true;
    }

    // Reads the condition of an If or ElseIf and the Then after it. The argument only words the
    // message; the keyword looked for is Then in any case.
    ExpressionPointer ParseCondition(const char* then) {
        ExpressionPointer condition = ParseExpression();
        if (!condition) return nullptr;
        if (!TakeKeyword(Keyword::Then)) {
            Fail(std::string(then) + " after the condition");
            return nullptr;
        }
        return condition;
    }

    // --- Expressions ------------------------------------------------------------

    ExpressionPointer ParseExpression() {
        if (ExpressionPointer leaf = ParseLeaf()) return leaf;
        // Counts parentheses and arguments, which come back here through ParsePrimary and
        // ParseArgumentList. Without the limit, a long run of "(" would recurse as deep as the
        // line is long.
        if (++nesting_ > kDeepestExpression) {
            FailNesting();
            return nullptr;
        }
        ExpressionPointer expression = ParseBinary(0);
        --nesting_;
        return expression;
    }

    // An expression that is one literal or variable, maybe negated, before
    // ",", ")", the end of the line or the "=" of an assignment, made at once
    // without climbing the operator levels; null, with nothing taken, for
    // any other, which the levels parse (and report) as before.
    ExpressionPointer ParseLeaf() {
        // Read the long way, a plain leaf takes one more level of nesting and a negated one two.
        // The shortcut is used only where both would fit, so it accepts nothing that the long way
        // would refuse.
        if (nesting_ + 2 > kDeepestExpression) return nullptr;
        const bool negated = PeekSymbol('-');
        const Token& token = token_[negated ? 1 : 0];
        // Checked before the token after it is read, because nothing follows the End token.
        if (token.type == TokenType::End) return nullptr;
        const Token& after = (&token)[1];
        const char next = after.type == TokenType::Symbol && after.text.size() == 1 ? after.text[0] : '\0';
        // nesting_ has not been raised yet at this point, hence the + 1 to meet the level that
        // ParseSimple set. Words such as Then, To or Else do not end a leaf here; expressions
        // before them take the longer path.
        const bool ends = after.type == TokenType::End || next == ',' || next == ')' ||
                          (next == '=' && nesting_ + 1 == assignmentNesting_);
        if (!ends) return nullptr;
        const size_t column = Peek().column;
        Expression* leaf = nullptr;
        switch (token.type) {
            case TokenType::Integer:
                // 2147483648 passes only with a minus before it. Larger numbers, and this one
                // without the minus, go to the other path, which words the error.
                if (token.integer > INT32_MAX && !(negated && token.integer == 2147483648LL)) return nullptr;
                leaf = NewExpression(Expression::Type::Integer, column);
                // Negated in unsigned arithmetic, since negating as int32_t could overflow: for
                // 2147483648, 0u minus it is 2147483648 again, which converts to INT32_MIN, and
                // for 5 the result converts to -5.
                leaf->integer = negated ? static_cast<int32_t>(0u - static_cast<uint32_t>(token.integer))
                                        : static_cast<int32_t>(token.integer);
                break;
            case TokenType::Decimal:
                leaf = NewExpression(Expression::Type::Decimal, column);
                leaf->decimal = negated ? -token.decimal : token.decimal;
                break;
            case TokenType::String:
                // A minus before a string or a name is left to ParseUnary, which builds a Negate
                // node around it.
                if (negated) return nullptr;
                leaf = NewExpression(Expression::Type::String, column);
                leaf->text = StringBytes(token);
                break;
            case TokenType::Name:
                if (negated || token.keyword != Keyword::None) return nullptr;
                leaf = NewExpression(Expression::Type::Name, column);
                SetName(leaf, token.text);
                // ParsePrimary does this too, so a variable is noted by whichever path reads it.
                // Names of members and classes are not noted.
                nodes_->NoteName(leaf);
                break;
            default: return nullptr;
        }
        // No token is taken before this point, so each null return above leaves the longer path to
        // start from the same place.
        if (negated) Take();
        Take();
        return leaf;
    }

    // The bytes of a String token: the token's own unless a "" stands for a quote.
    std::string_view StringBytes(const Token& token) {
        // The search for a quote saves a copy in the usual case. Undoubled text differs from the
        // token's, so it is handed to the store that holds the nodes, to last as long as they do.
        return token.text.find('"') == std::string_view::npos ? token.text : nodes_->Keep(StringText(token));
    }

    // Precedence climbing: operators of this level or tighter, each level
    // grouping from the left; Not takes what is tighter than itself.
    ExpressionPointer ParseBinary(int minimum) {
        ExpressionPointer left = nullptr;
        // Not is accepted at the start of an expression and after And, Or, Xor or another Not.
        // After a comparison or an arithmetic operator minimum is at least 4, so "1 + Not a" ends
        // in ParsePrimary's error.
        if (minimum <= kNotLevel && PeekKeyword(Keyword::Not)) {
            const size_t column = Take().column;
            // A run of Nots recurses once for each. The raised level also makes a "=" inside the
            // operand a comparison, even at the start of a statement.
            if (++nesting_ > kDeepestExpression) {
                FailNesting();
                return nullptr;
            }
            // "Not a = b And c" becomes (Not (a = b)) And c: the operand takes "=" at level 3 and
            // stops at And, level 1, which is left to the loop of the caller.
            ExpressionPointer operand = ParseBinary(kNotLevel);
            --nesting_;
            if (!operand) return nullptr;
            left = MakeUnary(Operator::Not, column, operand);
        } else {
            left = ParseUnary();
        }
        int level = 0;
        Operator op = Operator::Add;
        // In "a - b - c" the right side is read from level 5, so it is b alone, and this loop
        // takes the second minus, giving (a - b) - c. In "a + b * c" the right side also starts at
        // 5 and takes "*" at level 7 with it.
        while (left && BinaryOperatorAt(Peek(), &level, &op) && level >= minimum) {
            // At the start of a statement "=" is the assignment's.
            if (op == Operator::Equal && nesting_ == assignmentNesting_) break;
            const size_t column = Take().column;
            ExpressionPointer right = ParseBinary(level + 1);
            if (!right) return nullptr;
            left = MakeBinary(op, column, left, right);
        }
        return left;
    }

    ExpressionPointer ParseUnary() {
        // The minus binds tighter than the binary operators but looser than "." and parentheses,
        // so "-a.b * c" is (-(a.b)) * c.
        if (!PeekSymbol('-')) return ParsePostfix();
        const size_t column = Take().column;
        // -2147483648 is the one literal whose magnitude alone does not fit.
        if (Peek().type == TokenType::Integer && Peek().integer == 2147483648LL) {
            Take();
            Expression* literal = NewExpression(Expression::Type::Integer, column);
            literal->integer = INT32_MIN;
            return literal;
        }
        // Each further minus recurses, as in "- - - x", so they are counted like parentheses.
        if (++nesting_ > kDeepestExpression) {
            FailNesting();
            return nullptr;
        }
        ExpressionPointer operand = ParseUnary();
        --nesting_;
        if (!operand) return nullptr;
        // A negated number is a literal of its own, worked out once here.
        if (operand->type == Expression::Type::Integer) {
            operand->integer = static_cast<int32_t>(0u - static_cast<uint32_t>(operand->integer));
            operand->column = static_cast<uint32_t>(column);
            return operand;
        }
        if (operand->type == Expression::Type::Decimal) {
            operand->decimal = -operand->decimal;
            operand->column = static_cast<uint32_t>(column);
            return operand;
        }
        return MakeUnary(Operator::Negate, column, operand);
    }

    ExpressionPointer ParsePostfix() {
        // Each pass wraps what has been read so far: "a.b(1).c" becomes a Member c whose one
        // operand is the Member b, whose operand in turn is a.
        ExpressionPointer expression = ParsePrimary();
        while (expression && TakeSymbol('.')) {
            // Keywords are not refused here, unlike elsewhere, so a method or property may be
            // called Next or Step.
            if (Peek().type != TokenType::Name) {
                Fail("a method or property name after \".\"");
                return nullptr;
            }
            Expression* member = NewExpression(Expression::Type::Member, Peek().column);
            SetName(member, Take().text);
            member->operands = nodes_->NewList(&expression, 1);
            if (!ParseOptionalArguments(member)) return nullptr;
            // A chain of dots is read by this loop without raising nesting_, yet each dot makes
            // the tree one deeper, so the height has to be checked as well.
            if (!Measure(member)) return nullptr;
            expression = member;
        }
        return expression;
    }

    ExpressionPointer ParsePrimary() {
        // The reference stays good across the Takes below, which move token_ but leave the tokens
        // where they are.
        const Token& token = Peek();
        switch (token.type) {
            case TokenType::Integer: {
                // The one larger value that is allowed, 2147483648 after a minus, was dealt with
                // in ParseUnary before coming here.
                if (token.integer > INT32_MAX) {
                    Fail("an Integer from -2147483648 to 2147483647");
                    return nullptr;
                }
                Expression* expression = NewExpression(Expression::Type::Integer, token.column);
                expression->integer = static_cast<int32_t>(Take().integer);
                return expression;
            }
            case TokenType::Decimal: {
                Expression* expression = NewExpression(Expression::Type::Decimal, token.column);
                expression->decimal = Take().decimal;
                return expression;
            }
            case TokenType::String: {
                Expression* expression = NewExpression(Expression::Type::String, token.column);
                expression->text = StringBytes(Take());
                return expression;
            }
            case TokenType::Symbol:
                if (TakeSymbol('(')) {
                    // Parentheses leave no node behind, since the inner expression is returned as
                    // it is. They do raise nesting_, so a "=" within them compares.
                    ExpressionPointer inner = ParseExpression();
                    if (!inner) return nullptr;
                    if (!TakeSymbol(')')) {
                        Fail("\")\" to close \"(\"");
                        return nullptr;
                    }
                    return inner;
                }
                break;
            case TokenType::Name: {
                const size_t column = token.column;
                // Only these four keywords begin a value. Others leave the switch with nothing
                // taken, so the error below names the keyword that was found.
                if (PeekIsKeyword()) {
                    if (TakeKeyword(Keyword::True)) return NewExpression(Expression::Type::True, column);
                    if (TakeKeyword(Keyword::False)) return NewExpression(Expression::Type::False, column);
                    if (TakeKeyword(Keyword::Nil)) return NewExpression(Expression::Type::Nil, column);
                    if (TakeKeyword(Keyword::New)) return ParseNewRest();
                    break;
                }
                Expression* expression = NewExpression(Expression::Type::Name, column);
                SetName(expression, Take().text);
                nodes_->NoteName(expression);
                if (!ParseOptionalArguments(expression)) return nullptr;
                if (!Measure(expression)) return nullptr;
                return expression;
            }
            case TokenType::End: break;
        }
        Fail("a value: a number, a string, True, False, Nil, a name, New or \"(\"");
        return nullptr;
    }

    // After New: the class name and its optional arguments.
    ExpressionPointer ParseNewRest() {
        // ParseDim calls this too, after taking its own New, so New is expected to be gone
        // already.
        if (Peek().type != TokenType::Name || PeekIsKeyword()) {
            Fail("a class name after New");
            return nullptr;
        }
        Expression* expression = NewExpression(Expression::Type::New, Peek().column);
        SetName(expression, Take().text);
        if (!ParseOptionalArguments(expression)) return nullptr;
        if (!Measure(expression)) return nullptr;
        return expression;
    }

    bool ParseOptionalArguments(Expression* expression) {
        if (!TakeSymbol('(')) return true;
        // Set before the arguments are read, so that "f()" differs from "f" though both have none.
        // ParseSimple relies on it: after "f()" it reads no further arguments.
        expression->hasParentheses = true;
        if (TakeSymbol(')')) return true;
        if (!ParseArgumentList(&expression->arguments)) return false;
        if (!TakeSymbol(')')) return Fail("\",\" or \")\" after an argument");
        return true;
    }

    // The arguments are gathered on arguments_ and then moved into a list
    // of their exact number.
    bool ParseArgumentList(ExpressionList* arguments) {
        // arguments_ is one stack shared by nested calls. For "f(1, g(2, 3))" the outer list
        // starts at 0 and holds 1; the inner starts at 1, pushes 2 and 3, makes its list of two
        // and cuts back to 1; then g is pushed and the outer list gets two as well.
        const size_t first = arguments_.size();
        do {
            ExpressionPointer argument = ParseExpression();
            if (!argument) return false;
            arguments_.push_back(argument);
        } while (TakeSymbol(','));
        *arguments = nodes_->NewList(arguments_.data() + first, arguments_.size() - first);
        arguments_.resize(first);
        return true;
    }

    // The node's column is that of the operator, not of its left side.
    ExpressionPointer MakeBinary(Operator op, size_t column, ExpressionPointer left, ExpressionPointer right) {
        Expression* binary = NewExpression(Expression::Type::Binary, column);
        binary->op = op;
        const ExpressionPointer operands[] = {left, right};
        binary->operands = nodes_->NewList(operands, 2);
        if (!Measure(binary)) return nullptr;
        return binary;
    }

    ExpressionPointer MakeUnary(Operator op, size_t column, ExpressionPointer operand) {
        Expression* unary = NewExpression(Expression::Type::Unary, column);
        unary->op = op;
        unary->operands = nodes_->NewList(&operand, 1);
        if (!Measure(unary)) return nullptr;
        return unary;
    }

    // Sets the node's height from its children's; false past the deepest.
    bool Measure(Expression* expression) {
        // Children are complete before their parent is made, so reading their stored heights is
        // enough and nothing recurses. In "a + b + c" the names have 1, a + b has 2 and the whole
        // 3. ParseBinary joins such chains in a loop that nesting_ does not count, so a very long
        // sum is stopped here.
        int height = 0;
        for (const ExpressionPointer& operand : expression->operands) height = std::max(height, operand->height);
        for (const ExpressionPointer& argument : expression->arguments) height = std::max(height, argument->height);
        expression->height = height + 1;
        if (expression->height <= kDeepestExpression) return true;
        FailNesting();
        return false;
    }

    void FailNesting() {
        FailHere("expression nested too deeply (more than " + std::to_string(kDeepestExpression) + " levels)");
    }

    // --- Tokens -----------------------------------------------------------------

    bool LoadLine(size_t line) {
        // Set before the line is read, so that line_ and tokens_ speak of the same line in later
        // errors.
        line_ = line;
        std::string message;
        const bool tokenized = Tokenize(source_.Line(line), &tokens_, &message);
        // Refilling the vector may move its storage, so token_ is always set anew, even when the
        // line could not be tokenized.
        token_ = tokens_.data();
        if (tokenized) return true;
        error_.message = message;
        error_.line = line;
        return false;
    }

    // The end of a statement: the end of the line, or Else after the
    // statement of a one-line If.
    bool AtEnd(bool oneLine) const { return Peek().type == TokenType::End || (oneLine && PeekKeyword(Keyword::Else)); }

    // Only looks and takes nothing: the Else of a one-line If has to be there still when ParseIf
    // asks for it.
    bool ExpectEnd(bool oneLine = false) {
        if (AtEnd(oneLine)) return true;
        return Fail("the end of the statement");
    }

    // Completes a phrase such as "a type" with what stands next in the line. The result is always
    // false, so a bool method can return the call itself, while the methods that give a pointer
    // call it and return null.
    bool Fail(const std::string& expected) {
        const Token& token = Peek();
        std::string found = token.type == TokenType::End      ? "the end of the line"
                            : token.type == TokenType::String ? "a string"
                                                              : "\"" + Describe(token) + "\"";
        return FailHere("expected " + expected + ", found " + found);
    }

    bool FailHere(const std::string& message) {
        // The first message is kept, so a later one cannot hide where the trouble began. The
        // column is that of the token still to be taken.
        if (error_.message.empty()) {
            error_.message = message + " at column " + std::to_string(Peek().column);
            error_.line = line_;
        }
        return false;
    }

    static std::string Describe(const Token& token) {
        if (token.type == TokenType::Integer) return std::to_string(token.integer);
        if (token.type == TokenType::Decimal) return "number";
        return std::string(token.text);
    }

    static std::string Capitalised(const std::string& word) {
        std::string text = word;
        // Plain arithmetic on the first letter, right only for a word that starts with a to z:
        // "sub" becomes "Sub". The callers pass lower-case words.
        if (!text.empty()) text[0] = static_cast<char>(text[0] - 'a' + 'A');
        return text;
    }

    // The node stays in the current store, which hands out a plain pointer, so callers do not
    // delete it.
    Expression* NewExpression(Expression::Type type, size_t column) {
        Expression* expression = nodes_->New();
        expression->type = type;
        expression->column = static_cast<uint32_t>(column);
        return expression;
    }

    // A Name, Member or New node's name, as written and interned.
    void SetName(Expression* expression, std::string_view written) {
        expression->text = written;
        expression->name = &names_.Intern(written);
    }

    const Token& Peek() const { return *token_; }
    // Never past the End token, which only the last token is.
    const Token& Take() {
        // Returns the token just taken, not the next one. At the end of a line the End token is
        // returned again and again, so an extra Take does no harm.
        const Token& token = *token_;
        if (token.type != TokenType::End) ++token_;
        return token;
    }
    // Whether the next token is the one-character symbol.
    bool PeekSymbol(char symbol) const {
        const Token& token = Peek();
        // The length counts too: "<" must not match the start of "<=" or "<>".
        return token.type == TokenType::Symbol && token.text[0] == symbol && token.text.size() == 1;
    }
    bool TakeSymbol(char symbol) {
        if (!PeekSymbol(symbol)) return false;
        Take();
        return true;
    }
    bool PeekIsKeyword() const { return Peek().keyword != Keyword::None; }
    bool PeekKeyword(Keyword keyword) const { return Peek().keyword == keyword; }
    // Takes the token only on a match, so optional words can be tried one after another.
    bool TakeKeyword(Keyword keyword) {
        if (!PeekKeyword(keyword)) return false;
        Take();
        return true;
    }

    const Source& source_;
    // The line loaded last, counted from 0; ParseBlock moves it on.
    size_t line_;
    NameTable& names_;
    std::vector<Token>& tokens_;
    std::vector<ExpressionPointer>& arguments_;
    ExpressionStore* nodes_ = nullptr;  // where the expressions of the unit go
    const Token* token_ = nullptr;      // the next token, in tokens_
    int nesting_ = 0;                   // ParseExpression calls in progress
    int assignmentNesting_ = -1;        // the nesting at which "=" ends the expression
    SyntaxError error_;
};

}  // namespace

namespace {

bool ParseStarted(const std::shared_ptr<const Source>& source, size_t* next, Unit* unit, Statement* statement,
                  SyntaxError* error, ParseBuffers* buffers) {
    Parser parser(*source, *next, *buffers);
    // A parse that failed inside an argument list returns without cutting the stack back. Cleared
    // here, it starts empty and holds no pointers to an earlier unit's nodes.
    buffers->arguments.clear();
    if (parser.ParseUnit(unit, statement, next, source)) return true;
    *error = parser.Error();
    return false;
}

}  // namespace

// next is both the line to start from and, on success, the line after the unit. On failure it is
// left alone and error says what was wrong, so the unit's contents are then incomplete.
bool ParseUnitFully(const std::shared_ptr<const Source>& source, size_t* next, Unit* unit, SyntaxError* error,
                    ParseBuffers* buffers) {
    return ParseStarted(source, next, unit, StartUnit(unit), error, buffers);
}

}  // namespace plughost
