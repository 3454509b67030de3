// The expressions of the compiler: operands and their operators, emitted in
// the order the stack machine evaluates them.
#include <algorithm>

#include "tools/plughost/compiler.h"

namespace plughost {

namespace {

// The binary operator a token spells, with its level: 0 Or Xor, 1 And,
// (2 Not, a prefix operator), 3 the comparisons, 4 + -, 5 Mod, 6 \\, 7 * /.
bool BinaryOperatorOf(const Token& token, int* level, Operator* op) {
    // Both outputs are written just when an operator is found; on false they keep what the caller
    // put in them.
    const auto found = [&](int at, Operator spelled) {
        *level = at;
        *op = spelled;
        return true;
    };
    switch (token.keyword) {
        case Keyword::Or: return found(0, Operator::Or);
        case Keyword::Xor: return found(0, Operator::Xor);
        case Keyword::And: return found(1, Operator::And);
        case Keyword::Mod: return found(5, Operator::Modulo);
        default: break;
    }
    switch (token.symbol) {
        case Symbol::Equal: return found(3, Operator::Equal);
        case Symbol::NotEqual: return found(3, Operator::NotEqual);
        case Symbol::Less: return found(3, Operator::Less);
        case Symbol::Greater: return found(3, Operator::Greater);
        case Symbol::LessOrEqual: return found(3, Operator::LessOrEqual);
        case Symbol::GreaterOrEqual: return found(3, Operator::GreaterOrEqual);
        case Symbol::Plus: return found(4, Operator::Add);
        case Symbol::Minus: return found(4, Operator::Subtract);
        case Symbol::Backslash: return found(6, Operator::IntegerDivide);
        case Symbol::Times: return found(7, Operator::Multiply);
        case Symbol::Divide: return found(7, Operator::Divide);
        default: return false;
    }
}
// Between And (1) and the comparisons (3), so "Not a = b" groups as Not (a = b), while "Not a And
// b" groups as (Not a) And b.
const int kNotLevel = 2;
const char* const kValueExpected = "a value: a number, a string, True, False, Nil, a name, New or \"(\"";

}  // namespace

// Emits the code of one whole expression and describes it in result_. The reference returned is to
// that member, so the next expression compiled overwrites it; a caller that needs a field later
// must copy it first.
const Compiler::Expression& Compiler::CompileExpression() {
    // Besides bounding the recursion, the count tells OperatorAhead how deep it is, which decides
    // what "=" means there.
    if (++nesting_ > kDeepestExpression) FailNesting();
    const uint32_t start = Here();
    // CompileUnary does not know Not and would refuse it as no value, so a leading Not goes to the
    // loop that does.
    if (PeekKeyword(Keyword::Not)) {
        CompileOperators(false);
    } else {
        // Most expressions are one operand, which needs no operators kept.
        CompileUnary();
        if (OperatorAhead(nullptr, nullptr)) CompileOperators(true);
    }
    // The operator loop leaves result_ with the start of the last right operand; this puts back
    // the first instruction of the whole expression.
    result_.start = start;
    --nesting_;
    return result_;
}

// Whether a binary operator comes next, its level and what it is: "=" is
// none at the level where it ends the target of an assignment.
bool Compiler::OperatorAhead(int* level, Operator* op) {
    int at = 0;
    Operator spelled = Operator::Add;
    // An "=" inside parentheses or arguments is read one nesting deeper than the target, so in
    // "a(b = c) = d" the first is a comparison and the second ends the target.
    if (!BinaryOperatorOf(Peek(), &at, &spelled) || (spelled == Operator::Equal && nesting_ == assignmentNesting_)) {
        return false;
    }
    if (level != nullptr) *level = at;
    if (op != nullptr) *op = spelled;
    return true;
}

// Operands and binary operators, read in one loop with the operators not yet
// applied kept in order: an operator is applied once the one after it is no
// tighter, each level grouping from the left. Not applies to what follows
// it up to the comparisons. The first operand may have been read already,
// into result_.
void Compiler::CompileOperators(bool haveFirst) {
    // An operator whose right side is still being read. Its instruction can be emitted only after
    // that side's code, so what it needs is kept here meanwhile.
    struct Pending {
        bool isNot;
        Operator op;
        int level;  // cppcheck-suppress unusedStructMember
        uint32_t column;
        uint32_t jump;  // the AndJump or OrJump after the left side, or UINT32_MAX
        int height;     // of the left side
    };
    // A stack whose levels never fall from bottom to top: an operator is pushed after all those of
    // its level or tighter were applied. Equal neighbours come from repeated Nots alone.
    std::vector<Pending> pending;
    // The loosest level an operand may begin with, used to tell whether Not may stand here. After
    // "+" it is 5, above Not's 2, so "a + Not b" is refused by CompileUnary, while "a And Not b"
    // is accepted.
    int minimum = 0;
    const auto apply = [&](const Pending& top, Expression& right) {
        if (top.isNot) {
            Emit(Op::Not, 0, top.column, 1, 1);
            // Gives back the level taken when this Not was read, now that its operand is complete.
            --nesting_;
            right.height += 1;
            Measure(right.height);
        } else {
            Emit(Op::Binary, static_cast<int32_t>(top.op), top.column, 2, 1);
            // Landing after the Binary matters: when the jump is taken, just the left Boolean is
            // on the stack, and it stays there as the result. A Binary run then would lack its
            // second value.
            if (top.jump != UINT32_MAX) Land(top.jump);
            right.height = std::max(right.height, top.height);
        }
        // Without this the result would keep the shape of its right operand: for "-(1 + 2)"
        // CompileUnary would see an Integer and negate the operand of the Binary, which is its
        // operator.
        right.shape = Expression::Shape::Other;
        right.column = top.column;
        right.hasParentheses = false;
    };
    for (;;) {
        // Each Not waits on the stack until its operand is read, so "Not Not a" pushes two and
        // applies the inner one first.
        if (!haveFirst && minimum <= kNotLevel && PeekKeyword(Keyword::Not)) {
            const uint32_t column = Take().column;
            // Held until the Not is applied. It also makes an "=" after the Not a comparison,
            // since the nesting no longer equals that of an assignment's target.
            if (++nesting_ > kDeepestExpression) FailNesting();
            pending.push_back(Pending{true, Operator::And, kNotLevel, column, UINT32_MAX, 0});
            minimum = kNotLevel;
            continue;
        }
        if (!haveFirst) CompileUnary();
        haveFirst = false;
        int level = 0;
        Operator op = Operator::Add;
        const bool binary = OperatorAhead(&level, &op);
        // "10 - 4 - 3" applies the first minus on reaching the second (4 >= 4), giving 3. In "2 +
        // 3 * 4" the plus waits (4 < 7), so the product comes first, giving 14. With no operator
        // ahead, everything left is applied, the tightest first.
        while (!pending.empty() && (!binary || pending.back().level >= level)) {
            apply(pending.back(), result_);
            pending.pop_back();
        }
        if (!binary) return;
        const uint32_t column = Take().column;
        uint32_t jump = UINT32_MAX;
        // Emitted once the left side is fully applied and before any code of the right. In "a And
        // b And c" the first jump lands on the second AndJump, which finds the same False and
        // jumps on.
        if (op == Operator::And) jump = Emit(Op::AndJump, 0, column, 0, 0);
        if (op == Operator::Or) jump = Emit(Op::OrJump, 0, column, 0, 0);
        pending.push_back(Pending{false, op, level, column, jump, result_.height});
        minimum = level + 1;
    }
}

// Minus binds tighter than the binary operators but looser than a dot: "-a.b" negates the value of
// the member b.
void Compiler::CompileUnary() {
    if (!PeekSymbol(Symbol::Minus)) {
        CompilePostfix();
        return;
    }
    const uint32_t column = Take().column;
    const uint32_t start = Here();
    // -2147483648 is the one literal whose magnitude alone does not fit.
    if (Peek().type == TokenType::Integer && Peek().integer == 2147483648LL) {
        // Must be caught before the operand is compiled, as CompilePrimary refuses an Integer
        // above 2147483647.
        Take();
        Emit(Op::Integer, INT32_MIN, column, 0, 1);
        result_ = Expression{Expression::Shape::Integer, false, column, 1, start};
        return;
    }
    // Each minus of a run such as "- - x" recurses, so each counts towards the limit until its
    // operand is done.
    if (++nesting_ > kDeepestExpression) FailNesting();
    CompileUnary();
    --nesting_;
    Expression& operand = result_;
    // A negated number is a literal of its own, worked out once here.
    Instruction& last = code_->instructions.back();
    // The shape guarantees that the last instruction is the literal itself. Parentheses emit
    // nothing and keep the shape, so "-(5)" becomes the Integer -5 too.
    if (operand.shape == Expression::Shape::Integer) {
        // Unsigned arithmetic, because negating INT32_MIN as a signed number is undefined; here it
        // wraps to INT32_MIN again.
        last.operand = static_cast<int32_t>(0u - static_cast<uint32_t>(last.operand));
        last.SetColumn(column);
        operand.column = column;
        return;
    }
    if (operand.shape == Expression::Shape::Decimal) {
        // The instruction holds an index, so the sign changes in the constant and the instruction
        // stays as it is. This relies on no other instruction using that constant.
        Constant& constant = code_->constants[static_cast<size_t>(last.operand)];
        constant.value.decimal = -constant.value.decimal;
        operand.column = column;
        return;
    }
    Emit(Op::Negate, 0, column, 1, 1);
    operand.shape = Expression::Shape::Other;
    operand.hasParentheses = false;
    operand.column = column;
    operand.height += 1;
    Measure(operand.height);
    operand.start = start;
}

// Each turn of the loop takes the value on the stack as its object and leaves the member's result
// in its place, so "a.b(1).c" asks c of what b returned.
void Compiler::CompilePostfix() {
    CompilePrimary();
    while (TakeSymbol(Symbol::Dot)) {
        // The type alone is checked, so a keyword may serve as a member's name after the dot.
        if (Peek().type != TokenType::Name) Fail("a method or property name after \".\"");
        const Token name = Take();
        // Kept as an index and not a reference: arguments may hold calls that add sites, and the
        // vector may move as it grows.
        const uint32_t site = NewSite(name);
        const uint32_t start = result_.start;
        int height = result_.height;
        bool hasParentheses = false;
        uint32_t memberStart = UINT32_MAX;
        uint32_t count = 0;
        if (TakeSymbol(Symbol::LeftParenthesis)) {
            hasParentheses = true;
            code_->sites[site].hasParentheses = true;
            if (!TakeSymbol(Symbol::RightParenthesis)) {
                // Emitted between the object and the first argument, so that a missing member is
                // reported before any argument is evaluated. Without arguments there is nothing to
                // guard, and Member stands alone.
                memberStart = Emit(Op::MemberStart, static_cast<int32_t>(site), name.column, 0, 0);
                int arguments = 0;
                int32_t single = -1;
                count = CompileArguments(false, &arguments, &single);
                code_->sites[site].count = count;
                height = std::max(height, arguments);
            }
        }
        // Pops the arguments and the object below them, hence the one more.
        Emit(Op::Member, static_cast<int32_t>(site), name.column, static_cast<int>(count) + 1, 1);
        result_ = Expression{
            Expression::Shape::Member, hasParentheses, name.column, height + 1, start, -1, nullptr, site, memberStart};
        Measure(result_.height);
    }
}

void Compiler::CompilePrimary() {
    const Token& token = Peek();
    const uint32_t column = token.column;
    const uint32_t start = Here();
    Expression::Shape shape = Expression::Shape::Other;
    switch (token.type) {
        case TokenType::Integer:
            // 2147483648 is refused here; with a minus before it, CompileUnary has already taken
            // it.
            if (token.integer > INT32_MAX) Fail("an Integer from -2147483648 to 2147483647");
            Emit(Op::Integer, static_cast<int32_t>(token.integer), column, 0, 1);
            Take();
            result_ = Expression{Expression::Shape::Integer, false, column, 1, start};
            return;
        case TokenType::Decimal: {
            Constant constant;
            constant.value = DoubleValue(DecimalOf(token.text));
            Emit(Op::Constant, static_cast<int32_t>(NewConstant(constant)), column, 0, 1);
            Take();
            shape = Expression::Shape::Decimal;
            break;
        }
        case TokenType::String: {
            Constant constant;
            constant.value.type = hostsim::ValueKind::String;
            constant.text = StringText(token.text);
            constant.isText = true;
            Emit(Op::Constant, static_cast<int32_t>(NewConstant(std::move(constant))), column, 0, 1);
            Take();
            break;
        }
        case TokenType::Symbol:
            if (!TakeSymbol(Symbol::LeftParenthesis)) Fail(kValueExpected);
            CompileExpression();
            if (!TakeSymbol(Symbol::RightParenthesis)) Fail("\")\" to close \"(\"");
            // result_ is left as the inner expression set it, so "(x)" is still a name and "(5)"
            // still an Integer to whoever looks at the shape.
            return;
        case TokenType::Name: {
            if (token.keyword == Keyword::None) {
                CompileNameCall(Take());
                return;
            }
            Constant constant;
            if (token.keyword == Keyword::True || token.keyword == Keyword::False) {
                constant.value = BooleanValue(token.keyword == Keyword::True);
            } else if (token.keyword == Keyword::Nil) {
                constant.value.type = hostsim::ValueKind::Nil;
            } else if (TakeKeyword(Keyword::New)) {
                CompileNew();
                return;
            } else {
                Fail(kValueExpected);
            }
            Emit(Op::Constant, static_cast<int32_t>(NewConstant(constant)), column, 0, 1);
            Take();
            break;
        }
        case TokenType::End: Fail(kValueExpected);
    }
    result_ = Expression{shape, false, column, 1, start};
}

// A name, maybe with arguments: a variable, an element of an array, or a
// call of a procedure, a built-in or global methods, which the session
// finds when it resolves the unit.
void Compiler::CompileNameCall(Token name) {
    const uint32_t start = Here();
    // A name followed by "(" may be a call or an element, so it goes through a Reference even when
    // a global has that name.
    const int known = PeekSymbol(Symbol::LeftParenthesis) ? -1 : KnownGlobal(*name.name);
    if (known >= 0) {
        const uint32_t load = Emit(Op::Load, known, name.column, 0, 1, static_cast<uint8_t>(Binding::Global));
        if (name.text != (*globals_)[static_cast<size_t>(known)].name) code_->spellings.emplace_back(load, name.text);
        result_ = Expression{Expression::Shape::Name, false, name.column, 1, start, -1, name.name};
        return;
    }
    Reference reference;
    reference.name = name.name;
    reference.written = name.text;
    reference.line = lexer_.Line();
    reference.column = name.column;
    // The entry is added before the arguments are read, because Prepare needs its index. They may
    // add entries of their own and move the vector, so it is looked up again by index after them.
    const auto index = static_cast<int32_t>(names_->references.size());
    names_->references.push_back(reference);
    uint32_t count = 0;
    int height = 0;
    bool hasParentheses = false;
    if (TakeSymbol(Symbol::LeftParenthesis)) {
        hasParentheses = true;
        names_->references[static_cast<size_t>(index)].hasParentheses = true;
        if (!TakeSymbol(Symbol::RightParenthesis)) {
            const uint32_t prepare = Emit(Op::Prepare, index, name.column, 0, 0);
            int32_t single = -1;
            count = CompileArguments(false, &height, &single);
            Reference& called = names_->references[static_cast<size_t>(index)];
            called.prepare = prepare;
            called.count = count;
            called.argument = single;
        }
    }
    // Comes after the arguments' code, whose values it pops. Its place is recorded so that the
    // session can find the instruction when it binds the name.
    names_->references[static_cast<size_t>(index)].instruction = Emit(Op::Name, index, name.column,
                                                                      static_cast<int>(count), 1);
    result_ = Expression{Expression::Shape::Name, hasParentheses, name.column, height + 1, start, index, name.name};
    Measure(result_.height);
}

// The slot of a plain global that top-level code can load at once, or -1 when the name has to be
// resolved later: in a procedure, for a name without a slot, and for an array.
int Compiler::KnownGlobal(const Name& name) const {
    if (!topLevel_ || globals_ == nullptr || name.global < 0) return -1;
    return (*globals_)[static_cast<size_t>(name.global)].isArray ? -1 : name.global;
}

// Gives a name that CompileNameCall loaded directly the Reference it skipped; asked again, it
// returns the same one. The expression must be a name, and the lexer still on its line, since the
// text is cut from that line.
int32_t Compiler::ReferenceOf(Expression& expression) {
    if (expression.reference >= 0) return expression.reference;
    std::vector<std::pair<uint32_t, std::string_view>>& spellings = code_->spellings;
    // The spelling was noted for the Load at this index. It is looked for at the end of the list
    // alone, so this must run before another spelling is added.
    if (!spellings.empty() && spellings.back().first == expression.start) spellings.pop_back();
    Reference reference;
    reference.name = expression.word;
    // Columns count from 1, so a name at column 5 starts at offset 4.
    reference.written = source_->Line(lexer_.Line()).substr(expression.column - 1, expression.word->word.size());
    reference.line = lexer_.Line();
    reference.column = expression.column;
    reference.instruction = expression.start;
    expression.reference = static_cast<int32_t>(names_->references.size());
    names_->references.push_back(reference);
    return expression.reference;
}

// After New: the class name and its optional arguments.
void Compiler::CompileNew() {
    if (!PeekPlainName()) Fail("a class name after New");
    const Token name = Take();
    const uint32_t start = Here();
    const uint32_t site = NewSite(name);
    uint32_t count = 0;
    int height = 0;
    // "New C" and "New C()" both end here with no arguments; otherwise CompileArguments takes the
    // closing parenthesis itself.
    if (TakeSymbol(Symbol::LeftParenthesis) && !TakeSymbol(Symbol::RightParenthesis)) {
        int32_t single = -1;
        count = CompileArguments(false, &height, &single);
        code_->sites[site].count = count;
    }
    Emit(Op::New, static_cast<int32_t>(site), name.column, static_cast<int>(count), 1);
    result_ = Expression{Expression::Shape::Other, false, name.column, height + 1, start};
    Measure(result_.height);
}

// Reads at least one argument, so callers deal with "()" first. With bare set, the list has no
// parentheses and ends where no comma follows. height is raised to the tallest argument, and
// single is written just when the test at the end holds, so callers set it to -1 beforehand.
uint32_t Compiler::CompileArguments(bool bare, int* height, int32_t* single, std::vector<uint32_t>* columns) {
    const size_t refStart = names_->references.size();
    uint32_t singleStart = 0;
    uint32_t count = 0;
    do {
        singleStart = Here();
        CompileExpression();
        if (columns != nullptr) columns->push_back(result_.column);
        ++count;
        *height = std::max(*height, result_.height);
    } while (TakeSymbol(Symbol::Comma));
    if (!bare && !TakeSymbol(Symbol::RightParenthesis)) Fail("\",\" or \")\" after an argument");
    // One argument that is a name alone, in one instruction (Ubound's array).
    const Expression& argument = result_;
    // "Ubound(a)" passes when a was given a Reference; "Ubound(a + 1)" and "Ubound(a(0))" do not.
    // A global loaded directly added no reference, so single stays -1 for it.
    if (count == 1 && argument.shape == Expression::Shape::Name && !argument.hasParentheses &&
        Here() == singleStart + 1 && names_->references.size() == refStart + 1) {
        *single = argument.reference;
    }
    return count;
}

// Finds the columns by compiling the call's arguments once more. For "f(a, b + c)" at the start of
// a line it gives 3 and 8, an operation being placed at its operator. The name is matched by
// address, which tells apart two calls of one name in a line, so it must point into the text the
// lexer reads. The call must have an argument.
std::vector<uint32_t> Compiler::ArgumentColumns(size_t line, const char* name) {
    // What the arguments compile to is thrown away with the compiler, which
    // does nothing more.
    Code code;
    Names names;
    code_ = &code;    // cppcheck-suppress danglingLifetime
    names_ = &names;  // cppcheck-suppress danglingLifetime
    showValues_ = false;
    // Sends plain names through references, so that the globals are not consulted.
    topLevel_ = false;
    lexer_.StartLine(line);
    while (Peek().type != TokenType::End && !(Peek().type == TokenType::Name && Peek().text.data() == name)) Take();
    std::vector<uint32_t> columns;
    if (Peek().type == TokenType::End) return columns;
    Take();
    const bool bare = !TakeSymbol(Symbol::LeftParenthesis);
    int height = 0;
    int32_t single = -1;
    CompileArguments(bare, &height, &single, &columns);
    return columns;
}

// Exactly kDeepestExpression is still accepted. A binary operator needs no check of its own, as it
// takes the larger of two heights and adds nothing.
void Compiler::Measure(int height) {
    if (height > kDeepestExpression) FailNesting();
}

}  // namespace plughost
