#include "tools/plughost/parser.h"

#include "hostsim/declaration.h"

namespace plughost {

namespace {

// Recursive descent over the tokens of one line:
//   statement  := Dim name As [New] type [(arguments)] [= expression]
//               | Print [expression {, expression}]
//               | target = expression
//               | call [arguments without parentheses]
//   expression := term {(+|-) term}
//   term       := unary {* unary}
//   unary      := - unary | postfix
//   postfix    := primary {. name [(arguments)]}
//   primary    := literal | name [(arguments)] | New name [(arguments)] | (expression)
class Parser {
public:
    explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

    bool ParseStatement(Statement* statement) {
        if (Peek().type == TokenType::End) {
            statement->type = Statement::Type::Empty;
            return true;
        }
        if (PeekKeyword("rem")) {
            statement->type = Statement::Type::Empty;
            return true;
        }
        if (TakeKeyword("dim")) return ParseDim(statement);
        if (TakeKeyword("print")) return ParsePrint(statement);
        ExpressionPointer expression = ParseExpression();
        if (!expression) return false;
        if (TakeSymbol('=')) {
            if (expression->type != Expression::Type::Name && expression->type != Expression::Type::Member) {
                return Fail("a variable, a property or a method call before \"=\"");
            }
            statement->type = Statement::Type::Assign;
            statement->target = std::move(expression);
            statement->value = ParseExpression();
            if (!statement->value) return false;
            return ExpectEnd();
        }
        // A call written without parentheses: fs.AppendString "abc"
        if (Peek().type != TokenType::End && !expression->hasParentheses &&
            (expression->type == Expression::Type::Name || expression->type == Expression::Type::Member)) {
            if (!ParseArgumentList(&expression->arguments)) return false;
            expression->hasParentheses = true;
        }
        statement->type = Statement::Type::Call;
        statement->value = std::move(expression);
        return ExpectEnd();
    }

    const std::string& Error() const { return error_; }

private:
    bool ParseDim(Statement* statement) {
        if (Peek().type != TokenType::Name || IsKeyword(Peek())) return Fail("a variable name after Dim");
        statement->type = Statement::Type::Dim;
        statement->name = Take().text;
        if (!TakeKeyword("as")) return Fail("\"As\" and a type after the variable name");
        if (TakeKeyword("new")) {
            statement->isNew = true;
            statement->value = ParseNewRest();
            if (!statement->value) return false;
            statement->typeName = statement->value->text;
            return ExpectEnd();
        }
        if (Peek().type != TokenType::Name) return Fail("a type after \"As\"");
        statement->typeName = Take().text;
        if (TakeSymbol('=')) {
            statement->value = ParseExpression();
            if (!statement->value) return false;
        }
        return ExpectEnd();
    }

    bool ParsePrint(Statement* statement) {
        statement->type = Statement::Type::Print;
        if (Peek().type == TokenType::End) return true;
        do {
            ExpressionPointer item = ParseExpression();
            if (!item) return false;
            statement->items.push_back(std::move(item));
        } while (TakeSymbol(','));
        return ExpectEnd();
    }

    ExpressionPointer ParseExpression() {
        ExpressionPointer left = ParseTerm();
        while (left && (PeekSymbol('+') || PeekSymbol('-'))) {
            char op = Take().text[0];
            ExpressionPointer right = ParseTerm();
            if (!right) return nullptr;
            left = MakeBinary(op, std::move(left), std::move(right));
        }
        return left;
    }

    ExpressionPointer ParseTerm() {
        ExpressionPointer left = ParseUnary();
        while (left && PeekSymbol('*')) {
            Take();
            ExpressionPointer right = ParseUnary();
            if (!right) return nullptr;
            left = MakeBinary('*', std::move(left), std::move(right));
        }
        return left;
    }

    ExpressionPointer ParseUnary() {
        if (!TakeSymbol('-')) return ParsePostfix();
        // -2147483648 is the one literal whose magnitude alone does not fit.
        if (Peek().type == TokenType::Integer && Peek().integer == 2147483648LL) {
            Take();
            auto literal = std::make_unique<Expression>();
            literal->type = Expression::Type::Integer;
            literal->integer = INT32_MIN;
            return literal;
        }
        ExpressionPointer operand = ParseUnary();
        if (!operand) return nullptr;
        auto negate = std::make_unique<Expression>();
        negate->type = Expression::Type::Negate;
        negate->operands.push_back(std::move(operand));
        return negate;
    }

    ExpressionPointer ParsePostfix() {
        ExpressionPointer expression = ParsePrimary();
        while (expression && TakeSymbol('.')) {
            if (Peek().type != TokenType::Name) {
                Fail("a method or property name after \".\"");
                return nullptr;
            }
            auto member = std::make_unique<Expression>();
            member->type = Expression::Type::Member;
            member->text = Take().text;
            member->operands.push_back(std::move(expression));
            if (!ParseOptionalArguments(member.get())) return nullptr;
            expression = std::move(member);
        }
        return expression;
    }

    ExpressionPointer ParsePrimary() {
        const Token& token = Peek();
        auto expression = std::make_unique<Expression>();
        switch (token.type) {
            case TokenType::Integer:
                if (token.integer > INT32_MAX) {
                    Fail("an Integer from -2147483648 to 2147483647");
                    return nullptr;
                }
                expression->type = Expression::Type::Integer;
                expression->integer = static_cast<int32_t>(Take().integer);
                return expression;
            case TokenType::Decimal:
                expression->type = Expression::Type::Decimal;
                expression->decimal = Take().decimal;
                return expression;
            case TokenType::String:
                expression->type = Expression::Type::String;
                expression->text = Take().text;
                return expression;
            case TokenType::Symbol:
                if (TakeSymbol('(')) {
                    ExpressionPointer inner = ParseExpression();
                    if (!inner) return nullptr;
                    if (!TakeSymbol(')')) {
                        Fail("\")\" to close \"(\"");
                        return nullptr;
                    }
                    return inner;
                }
                break;
            case TokenType::Name:
                if (TakeKeyword("true")) {
                    expression->type = Expression::Type::True;
                    return expression;
                }
                if (TakeKeyword("false")) {
                    expression->type = Expression::Type::False;
                    return expression;
                }
                if (TakeKeyword("nil")) {
                    expression->type = Expression::Type::Nil;
                    return expression;
                }
                if (TakeKeyword("new")) return ParseNewRest();
                if (IsKeyword(token)) break;
                expression->type = Expression::Type::Name;
                expression->text = Take().text;
                if (!ParseOptionalArguments(expression.get())) return nullptr;
                return expression;
            case TokenType::End:
                break;
        }
        Fail("a value: a number, a string, True, False, Nil, a name, New or \"(\"");
        return nullptr;
    }

    // After New: the class name and its optional arguments.
    ExpressionPointer ParseNewRest() {
        if (Peek().type != TokenType::Name || IsKeyword(Peek())) {
            Fail("a class name after New");
            return nullptr;
        }
        auto expression = std::make_unique<Expression>();
        expression->type = Expression::Type::New;
        expression->text = Take().text;
        if (!ParseOptionalArguments(expression.get())) return nullptr;
        return expression;
    }

    bool ParseOptionalArguments(Expression* expression) {
        if (!TakeSymbol('(')) return true;
        expression->hasParentheses = true;
        if (TakeSymbol(')')) return true;
        if (!ParseArgumentList(&expression->arguments)) return false;
        if (!TakeSymbol(')')) return Fail("\",\" or \")\" after an argument");
        return true;
    }

    bool ParseArgumentList(std::vector<ExpressionPointer>* arguments) {
        do {
            ExpressionPointer argument = ParseExpression();
            if (!argument) return false;
            arguments->push_back(std::move(argument));
        } while (TakeSymbol(','));
        return true;
    }

    static ExpressionPointer MakeBinary(char op, ExpressionPointer left, ExpressionPointer right) {
        auto binary = std::make_unique<Expression>();
        binary->type = Expression::Type::Binary;
        binary->op = op;
        binary->operands.push_back(std::move(left));
        binary->operands.push_back(std::move(right));
        return binary;
    }

    bool ExpectEnd() {
        if (Peek().type == TokenType::End) return true;
        return Fail("the end of the statement");
    }

    bool Fail(const std::string& expected) {
        if (error_.empty()) {
            const Token& token = Peek();
            std::string found = token.type == TokenType::End ? "the end of the line"
                                : token.type == TokenType::String ? "a string"
                                : "\"" + Describe(token) + "\"";
            error_ = "expected " + expected + ", found " + found + " at column " + std::to_string(token.column);
        }
        return false;
    }

    static std::string Describe(const Token& token) {
        if (token.type == TokenType::Integer) return std::to_string(token.integer);
        if (token.type == TokenType::Decimal) return "number";
        return token.text;
    }

    static bool IsKeyword(const Token& token) {
        if (token.type != TokenType::Name) return false;
        const std::string word = hostsim::Lowercase(token.text);
        return word == "dim" || word == "as" || word == "new" || word == "print" || word == "rem";
    }

    const Token& Peek() const { return tokens_[position_]; }
    const Token& Take() {
        const Token& token = tokens_[position_];
        if (position_ + 1 < tokens_.size()) ++position_;
        return token;
    }
    bool PeekSymbol(char symbol) const {
        return Peek().type == TokenType::Symbol && Peek().text[0] == symbol;
    }
    bool TakeSymbol(char symbol) {
        if (!PeekSymbol(symbol)) return false;
        Take();
        return true;
    }
    bool PeekKeyword(const char* keyword) const {
        return Peek().type == TokenType::Name && hostsim::Lowercase(Peek().text) == keyword;
    }
    bool TakeKeyword(const char* keyword) {
        if (!PeekKeyword(keyword)) return false;
        Take();
        return true;
    }

    const std::vector<Token>& tokens_;
    size_t position_ = 0;
    std::string error_;
};

}  // namespace

bool ParseStatement(const std::string& line, Statement* statement, std::string* error) {
    std::vector<Token> tokens;
    if (!Tokenize(line, &tokens, error)) return false;
    Parser parser(tokens);
    *statement = Statement();
    if (parser.ParseStatement(statement)) return true;
    *error = parser.Error();
    return false;
}

}  // namespace plughost
