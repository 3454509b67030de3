// The statements of the compiler: units, procedures and blocks, emitted as
// they are read.
#include "tools/plughost/compiler.h"

#include <algorithm>

namespace plughost {

namespace {

// A fault the compiler found (not the lexer): the rest of its line is
// scanned first, for a fault of the lexer there would come first.
struct CompileFault {
    SyntaxError error;
};

std::string Capitalised(Keyword keyword) {
    switch (keyword) {
        case Keyword::For: return "For";
        case Keyword::Do: return "Do";
        case Keyword::While: return "While";
        case Keyword::Sub: return "Sub";
        default: return "Function";
    }
}

unsigned Bit(uint8_t closer) { return 1u << closer; }

}  // namespace

bool StartsProcedure(std::string_view line) {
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

template <class Work>
void Compiler::Guarded(const Work& work) {
    try {
        work();
    } catch (const CompileFault& fault) {
        if (!fault.error.incomplete) lexer_.CheckRestOfLine();
        throw fault.error;
    }
}

std::unique_ptr<Procedure> Compiler::CompileUnit(size_t* line, Code* code, Names* names, bool showValues) {
    lexer_.StartLine(*line);
    if (PeekKeyword(Keyword::Sub) || PeekKeyword(Keyword::Function)) return CompileProcedureHere(line);
    topLevel_ = true;
    code_ = code;
    names_ = names;
    showValues_ = showValues;
    Guarded([&] {
        Context context;
        CompileStatement(0, context, false);
        KeepPeak();
    });
    *line = lexer_.Line() + 1;
    return nullptr;
}

std::unique_ptr<Procedure> Compiler::CompileProcedure(size_t* line) {
    lexer_.StartLine(*line);
    return CompileProcedureHere(line);
}

std::unique_ptr<Procedure> Compiler::CompileProcedureHere(size_t* line) {
    auto procedure = std::make_unique<Procedure>();
    topLevel_ = false;
    code_ = &procedure->code;
    names_ = &procedure->names;
    showValues_ = false;
    Guarded([&] {
        const Keyword kind = Take().keyword;
        procedure->isFunction = kind == Keyword::Function;
        procedure->source = source_;
        procedure->line = *line;
        if (!PeekPlainName()) Fail("a name after " + Capitalised(kind));
        const Token name = Take();
        procedure->name = std::string(name.text);
        procedure->word = name.name;
        if (TakeSymbol(Symbol::LeftParenthesis) && !TakeSymbol(Symbol::RightParenthesis)) {
            do {
                ParameterDeclaration parameter;
                parameter.byReference = TakeKeyword(Keyword::ByRef);
                if (!parameter.byReference) TakeKeyword(Keyword::ByVal);
                if (!PeekPlainName()) Fail("a parameter name");
                const Token written = Take();
                parameter.column = written.column;
                parameter.name = std::string(written.text);
                parameter.word = written.name;
                for (const ParameterDeclaration& earlier : procedure->parameters) {
                    if (earlier.word == parameter.word) Fail("a parameter name not used before");
                }
                if (!TakeKeyword(Keyword::As)) Fail("\"As\" and a type after the parameter name");
                if (!PeekPlainName()) Fail("a type after \"As\"");
                parameter.typeName = std::string(Take().text);
                procedure->parameters.push_back(parameter);
            } while (TakeSymbol(Symbol::Comma));
            if (!TakeSymbol(Symbol::RightParenthesis)) Fail("\",\" or \")\" after a parameter");
        }
        if (procedure->isFunction) {
            if (!TakeKeyword(Keyword::As)) Fail("\"As\" and the type of the result");
            if (!PeekPlainName()) Fail("a type after \"As\"");
            procedure->resultType = std::string(Take().text);
        }
        ExpectEnd();
        Context context;
        context.procedure = kind;
        const bool isFunction = procedure->isFunction;
        CompileBlock(1, context, Bit(static_cast<uint8_t>(isFunction ? Closer::EndFunction : Closer::EndSub)),
                     isFunction ? "End Function" : "End Sub", isFunction ? "Function" : "Sub", *line);
        Take();
        Take();
        ExpectEnd();
        KeepPeak();
        Finish(code_);
    });
    *line = lexer_.Line() + 1;
    return procedure;
}

// --- Blocks -----------------------------------------------------------------

// Compiles lines until one that closes the block with one of closers, which
// is left with nothing taken. closer and opener name the block in the
// message when the source ends first.
Compiler::Closer Compiler::CompileBlock(int depth, Context& context, unsigned closers, const char* closer,
                                        const char* opener, size_t opened, size_t* firstStatement) {
    if (depth > kDeepestBlock) {
        FailHere("blocks nested too deeply (more than " + std::to_string(kDeepestBlock) + " levels)");
    }
    for (;;) {
        if (lexer_.Line() + 1 >= source_->LineCount()) {
            FailAt(std::string("expected ") + closer + " to close the " + opener + ", found the end of the input",
                   opened, true);
        }
        lexer_.StartLine(lexer_.Line() + 1);
        const Closer found = LineCloser();
        if (found != Closer::None && (closers & Bit(static_cast<uint8_t>(found))) != 0) return found;
        const size_t line = lexer_.Line();
        if (CompileStatement(depth, context, false) && firstStatement != nullptr && *firstStatement == SIZE_MAX) {
            *firstStatement = line;
        }
    }
}

// The word that ends or divides a block when the line starts with it.
Compiler::Closer Compiler::LineCloser() {
    switch (Peek().keyword) {
        case Keyword::ElseIf: return Closer::ElseIf;
        case Keyword::Else: return Closer::Else;
        case Keyword::Next: return Closer::Next;
        case Keyword::Wend: return Closer::Wend;
        case Keyword::Loop: return Closer::Loop;
        case Keyword::Case: return Peek(1).keyword == Keyword::Else ? Closer::CaseElse : Closer::Case;
        case Keyword::End:
            if (Peek(1).type != TokenType::Name) return Closer::None;
            switch (Peek(1).keyword) {
                case Keyword::If: return Closer::EndIf;
                case Keyword::Select: return Closer::EndSelect;
                case Keyword::Sub: return Closer::EndSub;
                case Keyword::Function: return Closer::EndFunction;
                default: return Closer::None;
            }
        default: return Closer::None;
    }
}

// --- Statements -------------------------------------------------------------

// oneLine: the statement after Then on the line of a one-line If, which may
// be followed by Else and opens no block. False for a blank line or a
// comment.
bool Compiler::CompileStatement(int depth, Context& context, bool oneLine) {
    const size_t line = lexer_.Line();
    const size_t column = Peek().column;
    if (Peek().type == TokenType::End || PeekKeyword(Keyword::Rem)) {
        // The rest of a Rem line is read as tokens all the same.
        lexer_.CheckRestOfLine();
        EmitStep(line, Peek().type == TokenType::End ? Peek().column : column);
        return false;
    }
    const Keyword keyword = Peek().keyword;
    if (keyword == Keyword::None) {
        CompileSimple(line, oneLine);
        return true;
    }
    switch (keyword) {
        case Keyword::Dim: EmitStep(line, column), Take(), CompileDim(oneLine); return true;
        case Keyword::Redim: EmitStep(line, column), Take(), CompileRedim(line, column, oneLine); return true;
        case Keyword::Print: EmitStep(line, column), Take(), CompilePrint(oneLine); return true;
        case Keyword::Exit: EmitStep(line, column), Take(), CompileExit(context, oneLine); return true;
        case Keyword::Return: EmitStep(line, column), Take(), CompileReturn(context, oneLine); return true;
        case Keyword::If: EmitStep(line, column), Take(), CompileIf(depth, context, oneLine); return true;
        case Keyword::For:
        case Keyword::While:
        case Keyword::Do:
        case Keyword::Select:
            if (oneLine) Fail("a statement that opens no block after Then");
            EmitStep(line, column);
            Take();
            if (keyword == Keyword::For) CompileFor(depth, context, line, column);
            if (keyword == Keyword::While) CompileWhile(depth, context, line);
            if (keyword == Keyword::Do) CompileDo(depth, context, line);
            if (keyword == Keyword::Select) CompileSelect(depth, context);
            return true;
        case Keyword::Sub:
        case Keyword::Function: FailHere("Sub and Function are defined outside any block and procedure");
        case Keyword::Else:
            if (oneLine) break;
            [[fallthrough]];
        case Keyword::End:
        case Keyword::Next:
        case Keyword::Wend:
        case Keyword::Loop:
        case Keyword::Case:
        case Keyword::ElseIf: FailHere("\"" + std::string(Peek().text) + "\" without the block it closes");
        default: break;
    }
    CompileSimple(line, oneLine);
    return true;
}

// An assignment, or an expression evaluated for its effect: a call.
void Compiler::CompileSimple(size_t line, bool oneLine) {
    const Token& first = Peek();
    EmitStep(line, first.column);
    const uint32_t start = Here();
    const size_t refStart = names_->references.size();
    KeepPeak();
    peak_ = depth_;
    if (PeekPlainName() && Peek(1).symbol == Symbol::Equal) {
        CompileVariableAssignment(oneLine);
        return;
    }
    assignmentNesting_ = nesting_ + 1;
    Expression expression = CompileExpression();
    assignmentNesting_ = -1;
    const bool callable = expression.shape == Expression::Shape::Name || expression.shape == Expression::Shape::Member;
    if (TakeSymbol(Symbol::Equal)) {
        if (!callable) Fail("a variable, an array element, a property or a method call before \"=\"");
        if (expression.shape == Expression::Shape::Name) ReferenceOf(expression);
        CompileAssignment(expression, refStart, peak_);
        ExpectEnd(oneLine);
        return;
    }
    // A call written without parentheses: fs.AppendString "abc". What was
    // its last instruction, the name or member read, comes again after the
    // arguments, and a Prepare or MemberStart takes its place.
    if (!AtEnd(oneLine) && !expression.hasParentheses && callable) {
        const Instruction called = code_->instructions.back();
        code_->instructions.pop_back();
        int height = 0;
        int32_t single = -1;
        if (expression.shape == Expression::Shape::Name) {
            ReferenceOf(expression);
            --depth_;
            const uint32_t prepare = Emit(Op::Prepare, expression.reference, called.Column(), 0, 0);
            const uint32_t count = CompileArguments(true, &height, &single);
            Reference& reference = names_->references[static_cast<size_t>(expression.reference)];
            reference.prepare = prepare;
            reference.count = count;
            reference.hasParentheses = true;
            reference.argument = single;
            reference.instruction = Emit(Op::Name, expression.reference, called.Column(), static_cast<int>(count), 1);
        } else {
            expression.memberStart = Emit(Op::MemberStart, called.operand, called.Column(), 0, 0);
            const uint32_t count = CompileArguments(true, &height, &single);
            CallSite& site = code_->sites[static_cast<size_t>(called.operand)];
            site.count = count;
            site.hasParentheses = true;
            Emit(Op::Member, called.operand, called.Column(), static_cast<int>(count) + 1, 1);
        }
        expression.hasParentheses = true;
    }
    if (!callable) {
        // A value is no statement, but at the prompt, where it is shown.
        if (!showValues_) {
            code_->instructions.resize(start);
            names_->references.resize(refStart);
            depth_ = 0;
            Emit(Op::NotAStatement, 0, 0, 0, 0);
            ExpectEnd(oneLine);
            return;
        }
    } else if (expression.shape == Expression::Shape::Name) {
        names_->references[static_cast<size_t>(ReferenceOf(expression))].statement = !showValues_;
    }
    Emit(showValues_ ? Op::Show : Op::Discard, 0, 0, 1, 0);
    ExpectEnd(oneLine);
}

// The target was compiled as a value: its code is taken out and comes again
// after the value's, as the store of it, since the value is evaluated first.
void Compiler::CompileAssignment(const Expression& target, size_t refStart, int targetPeak) {
    std::vector<Instruction>& moved = movedInstructions_;
    std::vector<Reference>& references = movedReferences_;
    moved.assign(code_->instructions.begin() + static_cast<std::ptrdiff_t>(target.start), code_->instructions.end());
    references.assign(names_->references.begin() + static_cast<std::ptrdiff_t>(refStart), names_->references.end());
    code_->instructions.resize(target.start);
    names_->references.resize(refStart);
    depth_ = 0;
    CompileExpression();
    code_->deepest = std::max(code_->deepest, static_cast<uint32_t>(targetPeak + 1));
    const uint32_t base = Here();
    const size_t targetReference = static_cast<size_t>(target.reference) - refStart;
    const bool element = target.shape == Expression::Shape::Name && target.hasParentheses;
    const bool member = target.shape == Expression::Shape::Member;
    // Where the instruction moved[i] goes: after the instructions that check
    // the value, for an element or a member; the Prepare of an element is
    // its ElementPrepare.
    const uint32_t skip = element && references[targetReference].prepare != UINT32_MAX ? 1 : 0;
    const uint32_t indexes = element ? references[targetReference].count : 1;
    const uint32_t offset = element || member ? (indexes == 1 ? 1 : 2) : 0;
    const auto moves = [&](uint32_t index) { return base + offset + (index - target.start) - skip; };
    const auto shift = static_cast<int32_t>(names_->references.size() - refStart);
    for (Reference& reference : references) {
        reference.instruction = moves(reference.instruction);
        if (reference.prepare != UINT32_MAX) reference.prepare = moves(reference.prepare);
        if (reference.argument >= 0) reference.argument += shift;
    }
    const Instruction last = moved.back();
    const size_t column = last.Column();
    if (target.shape == Expression::Shape::Name) {
        Reference& reference = references[targetReference];
        if (!element) {
            Declaration declaration;
            declaration.name = reference.name;
            declaration.written = reference.written;
            declaration.line = lexer_.Line();
            declaration.column = code_->instructions[target.start - 1].Column();
            names_->declarations.push_back(declaration);
            reference.role = Reference::Role::Store;
            reference.instruction = Emit(Op::Store, 0, column, 1, 0);
        } else {
            reference.role = Reference::Role::Element;
            reference.prepare = Emit(Op::ElementPrepare, 0, column, 0, 0);
            if (indexes != 1) Emit(Op::ElementCount, static_cast<int32_t>(indexes), 0, 0, 0);
            for (size_t i = skip; i + 1 < moved.size(); ++i) code_->instructions.push_back(moved[i]);
            reference.instruction = Emit(Op::StoreElement, 0, column, 0, 0);
        }
    } else {
        // The value is checked before the object is evaluated, then the
        // object and the arguments, then the assignment.
        Emit(Op::StoreFail, -1, column, 0, 0);
        for (size_t i = 0; i + 1 < moved.size(); ++i) {
            Instruction instruction = moved[i];
            if (target.start + i == target.memberStart) instruction.op = Op::MemberAssignStart;
            code_->instructions.push_back(instruction);
        }
        Emit(Op::MemberAssign, last.operand, column, 0, 0);
    }
    for (const Reference& reference : references) names_->references.push_back(reference);
    depth_ = 0;
}

// name = value: the value's code, then the store, which the name declares
// when it is no variable yet.
void Compiler::CompileVariableAssignment(bool oneLine) {
    const Token name = Take();
    Take();
    Reference reference;
    reference.role = Reference::Role::Store;
    reference.name = name.name;
    reference.written = name.text;
    reference.line = lexer_.Line();
    reference.column = name.column;
    // Room for the name as a value too, as for a target that is read first.
    code_->deepest = std::max(code_->deepest, static_cast<uint32_t>(depth_ + 2));
    depth_ = 0;
    CompileExpression();
    const int known = KnownGlobal(*name.name);
    if (known >= 0) {
        Emit(Op::Store, known, name.column, 1, 0, static_cast<uint8_t>(Binding::Global));
        depth_ = 0;
        ExpectEnd(oneLine);
        return;
    }
    Declaration declaration;
    declaration.name = name.name;
    declaration.written = name.text;
    declaration.line = reference.line;
    declaration.column = name.column;
    names_->declarations.push_back(declaration);
    reference.instruction = Emit(Op::Store, 0, name.column, 1, 0);
    names_->references.push_back(reference);
    depth_ = 0;
    ExpectEnd(oneLine);
}

void Compiler::CompileDim(bool oneLine) {
    if (!PeekPlainName()) Fail("a variable name after Dim");
    const Token name = Take();
    Declaration declaration;
    declaration.kind = Declaration::Kind::Dim;
    declaration.typed = true;
    declaration.name = name.name;
    declaration.written = name.text;
    declaration.line = lexer_.Line();
    declaration.column = code_->instructions.back().Column();
    declaration.instruction = Emit(Op::DimStart, 0, 0, 0, 0);
    if (TakeSymbol(Symbol::LeftParenthesis)) {
        declaration.isArray = true;
        const uint32_t sizeColumn = CompileExpression().column;
        if (!TakeSymbol(Symbol::RightParenthesis)) Fail("\")\" after the last index of the array");
        declaration.second = Emit(Op::DimArray, 0, sizeColumn, 1, 0);
    }
    if (!TakeKeyword(Keyword::As)) Fail("\"As\" and a type after the variable name");
    if (TakeKeyword(Keyword::New)) {
        if (declaration.isArray) Fail("a type without New for an array");
        declaration.isNew = true;
        declaration.typeName = Peek().text;
        CompileNew();
        declaration.second = Emit(Op::DimValue, 0, 0, 1, 0);
        names_->declarations.push_back(declaration);
        ExpectEnd(oneLine);
        return;
    }
    if (!PeekPlainName()) Fail("a type after \"As\"");
    declaration.typeName = Take().text;
    if (!declaration.isArray) {
        if (TakeSymbol(Symbol::Equal)) {
            CompileExpression();
            declaration.second = Emit(Op::DimValue, 0, 0, 1, 0);
        } else {
            declaration.second = Emit(Op::DimPlain, 0, 0, 0, 0);
        }
    }
    names_->declarations.push_back(declaration);
    ExpectEnd(oneLine);
}

void Compiler::CompileRedim(size_t line, size_t column, bool oneLine) {
    if (!PeekPlainName()) Fail("an array name after Redim");
    const Token name = Take();
    if (!TakeSymbol(Symbol::LeftParenthesis)) Fail("\"(\" and the new last index after the array name");
    const uint32_t sizeColumn = CompileExpression().column;
    if (!TakeSymbol(Symbol::RightParenthesis)) Fail("\")\" after the last index of the array");
    Reference reference;
    reference.role = Reference::Role::Redim;
    reference.name = name.name;
    reference.written = name.text;
    reference.line = line;
    reference.column = column;
    reference.instruction = Emit(Op::Redim, 0, sizeColumn, 1, 0);
    names_->references.push_back(reference);
    ExpectEnd(oneLine);
}

void Compiler::CompilePrint(bool oneLine) {
    Emit(Op::PrintStart, 0, 0, 0, 0);
    if (!AtEnd(oneLine)) {
        int32_t item = 0;
        do {
            const uint32_t valueColumn = CompileExpression().column;
            Emit(Op::PrintItem, ++item, valueColumn, 1, 0);
        } while (TakeSymbol(Symbol::Comma));
    }
    Emit(Op::PrintEnd, 0, 0, 0, 0);
    ExpectEnd(oneLine);
}

void Compiler::CompileExit(Context& context, bool oneLine) {
    const Keyword what = Peek().type == TokenType::Name ? Peek().keyword : Keyword::None;
    if (what == Keyword::For || what == Keyword::Do || what == Keyword::While) {
        auto loop = std::find_if(context.loops.rbegin(), context.loops.rend(),
                                 [what](const Loop& open) { return open.kind == what; });
        if (loop == context.loops.rend()) {
            FailHere("Exit " + Capitalised(what) + " outside any " + Capitalised(what) + " loop");
        }
        loop->exits.push_back(Emit(Op::Jump, 0, 0, 0, 0));
    } else if (what == Keyword::Sub || what == Keyword::Function) {
        if (context.procedure != what) FailHere("Exit " + Capitalised(what) + " outside any " + Capitalised(what));
        Emit(Op::Return, 0, 0, 0, 0);
    } else {
        Fail("For, Do, While, Sub or Function after Exit");
    }
    Take();
    ExpectEnd(oneLine);
}

void Compiler::CompileReturn(const Context& context, bool oneLine) {
    if (context.procedure == Keyword::None) FailHere("Return outside any Sub or Function");
    if (context.procedure == Keyword::Function) {
        const uint32_t valueColumn = CompileExpression().column;
        Emit(Op::SetResult, 0, valueColumn, 1, 0);
    }
    ExpectEnd(oneLine);
    Emit(Op::Return, 0, 0, 0, 0);
}

void Compiler::CompileIf(int depth, Context& context, bool oneLine) {
    const auto test = [this](uint8_t place) {
        const uint32_t conditionColumn = CompileExpression().column;
        if (!TakeKeyword(Keyword::Then)) Fail("Then after the condition");
        return Emit(Op::Test, 0, conditionColumn, 1, 0, static_cast<uint8_t>(place << 1));
    };
    uint32_t pending = test(static_cast<uint8_t>(TestPlace::If));
    if (oneLine || !AtEnd(false)) {
        // If condition Then statement [Else statement], on one line.
        if (AtEnd(false)) Fail("a statement after Then");
        if (depth + 1 > kDeepestBlock)
            FailHere("blocks nested too deeply (more than " + std::to_string(kDeepestBlock) + " levels)");
        CompileStatement(depth + 1, context, true);
        if (TakeKeyword(Keyword::Else)) {
            const uint32_t skip = Emit(Op::Jump, 0, 0, 0, 0);
            Land(pending);
            CompileStatement(depth + 1, context, true);
            Land(skip);
        } else {
            Land(pending);
        }
        ExpectEnd(oneLine);
        return;
    }
    const size_t opened = lexer_.Line();
    std::vector<uint32_t> ends;
    bool hadElse = false;
    const unsigned closers = Bit(static_cast<uint8_t>(Closer::ElseIf)) | Bit(static_cast<uint8_t>(Closer::Else)) |
                             Bit(static_cast<uint8_t>(Closer::EndIf));
    for (;;) {
        const Closer found = CompileBlock(depth + 1, context, closers, "End If", "If", opened);
        if (found == Closer::EndIf) {
            if (pending != UINT32_MAX) Land(pending);
            for (const uint32_t end : ends) Land(end);
            Take();
            Take();
            ExpectEnd();
            return;
        }
        if (hadElse) FailHere("\"" + std::string(Peek().text) + "\" after the Else of this If");
        Take();
        ends.push_back(Emit(Op::Jump, 0, 0, 0, 0));
        Land(pending);
        pending = UINT32_MAX;
        if (found == Closer::ElseIf) {
            pending = test(static_cast<uint8_t>(TestPlace::If));
        } else {
            hadElse = true;
        }
        ExpectEnd();
    }
}

void Compiler::EndLoop(Context& context) {
    for (const uint32_t exit : context.loops.back().exits) Land(exit);
    context.loops.pop_back();
}

// The first value, the last and the step are evaluated once, before the
// first round; ForStart and ForNext count the rounds.
void Compiler::CompileFor(int depth, Context& context, size_t line, size_t column) {
    if (!PeekPlainName()) Fail("a variable name after For");
    const Token name = Take();
    Declaration declaration;
    declaration.kind = Declaration::Kind::For;
    declaration.name = name.name;
    declaration.written = name.text;
    declaration.line = line;
    declaration.column = column;
    if (TakeKeyword(Keyword::As)) {
        if (!PeekPlainName()) Fail("a type after \"As\"");
        declaration.typed = true;
        declaration.typeName = Take().text;
    }
    if (!TakeSymbol(Symbol::Equal)) Fail("\"=\" and the first value after the variable");
    CompileExpression();
    ForLoop loop;
    if (TakeKeyword(Keyword::DownTo)) {
        loop.downTo = true;
    } else if (!TakeKeyword(Keyword::To)) {
        Fail("To or DownTo and the last value");
    }
    CompileExpression();
    if (TakeKeyword(Keyword::Step)) {
        CompileExpression();
    } else {
        Emit(Op::Integer, 1, 0, 0, 1);
    }
    ExpectEnd();
    loop.held = code_->held;
    code_->held += 3;
    loop.line = line;
    loop.column = column;
    declaration.instruction = static_cast<uint32_t>(code_->loops.size());
    code_->loops.push_back(loop);
    names_->declarations.push_back(declaration);
    Emit(Op::ForStart, static_cast<int32_t>(declaration.instruction), column, 3, 0);
    code_->loops[declaration.instruction].body = Here();
    const size_t opened = lexer_.Line();
    context.loops.push_back(Loop{Keyword::For, {}});
    CompileBlock(depth + 1, context, Bit(static_cast<uint8_t>(Closer::Next)), "Next", "For", opened);
    Emit(Op::ForNext, static_cast<int32_t>(declaration.instruction), column, 0, 0);
    code_->loops[declaration.instruction].end = Here();
    EndLoop(context);
    Take();
    if (PeekPlainName()) {
        if (Peek().name != name.name) Fail("Next " + std::string(name.text) + " or Next alone");
        Take();
    }
    ExpectEnd();
}

void Compiler::CompileWhile(int depth, Context& context, size_t line) {
    const uint32_t first = Emit(Op::Jump, 0, 0, 0, 0);
    const uint32_t top = Emit(Op::LoopStep, 0, 0, 0, 0);
    Land(first);
    Emit(Op::Line, static_cast<int32_t>(line), 0, 0, 0);
    const uint32_t conditionColumn = CompileExpression().column;
    ExpectEnd();
    const uint32_t test = Emit(Op::Test, 0, conditionColumn, 1, 0, static_cast<uint8_t>(TestPlace::While) << 1);
    const size_t opened = lexer_.Line();
    context.loops.push_back(Loop{Keyword::While, {}});
    CompileBlock(depth + 1, context, Bit(static_cast<uint8_t>(Closer::Wend)), "Wend", "While", opened);
    JumpBack(Op::Jump, top, 0);
    Land(test);
    EndLoop(context);
    Take();
    ExpectEnd();
}

// Do [While|Until c] ... Loop [While|Until c]: a round after the first
// counts a step, then tests the condition, at the start or at the end.
void Compiler::CompileDo(int depth, Context& context, size_t line) {
    const uint32_t first = Emit(Op::Jump, 0, 0, 0, 0);
    const uint32_t top = Emit(Op::LoopStep, 0, 0, 0, 0);
    uint32_t test = UINT32_MAX;
    const auto condition = [&]() {
        const bool until = TakeKeyword(Keyword::Until);
        if (!until && !TakeKeyword(Keyword::While)) return false;
        Emit(Op::Line, static_cast<int32_t>(line), 0, 0, 0);
        const uint32_t valueColumn = CompileExpression().column;
        const TestPlace place = until ? TestPlace::Until : TestPlace::While;
        test = Emit(Op::Test, 0, valueColumn, 1, 0,
                    static_cast<uint8_t>(static_cast<uint8_t>(place) << 1 | (until ? 1 : 0)));
        return true;
    };
    // With the condition at the start, the first round tests it too; with
    // it at the end, the rounds after the first jump to it.
    uint32_t toTest = UINT32_MAX;
    if (PeekKeyword(Keyword::While) || PeekKeyword(Keyword::Until)) {
        code_->instructions[first].operand = 1;
        condition();
    } else {
        toTest = Emit(Op::Jump, 0, 0, 0, 0);
        Land(first);
    }
    ExpectEnd();
    const uint32_t body = Here();
    const size_t opened = lexer_.Line();
    context.loops.push_back(Loop{Keyword::Do, {}});
    CompileBlock(depth + 1, context, Bit(static_cast<uint8_t>(Closer::Loop)), "Loop", "Do", opened);
    JumpBack(Op::Jump, top, 0);
    Take();
    if (PeekKeyword(Keyword::While) || PeekKeyword(Keyword::Until)) {
        if (toTest == UINT32_MAX) Fail("the end of the line: the Do already has its condition");
        Land(toTest);
        condition();
        JumpBack(Op::Jump, body, 0);
    } else if (toTest != UINT32_MAX) {
        code_->instructions[toTest].operand = static_cast<int32_t>(body - toTest - 1);
    }
    if (test != UINT32_MAX) Land(test);
    EndLoop(context);
    ExpectEnd();
}

void Compiler::CompileSelect(int depth, Context& context) {
    if (!TakeKeyword(Keyword::Case)) Fail("Case after Select");
    CompileExpression();
    const uint32_t held = code_->held++;
    Emit(Op::Hold, static_cast<int32_t>(held), 0, 1, 0);
    ExpectEnd();
    const size_t opened = lexer_.Line();
    const unsigned closers = Bit(static_cast<uint8_t>(Closer::Case)) | Bit(static_cast<uint8_t>(Closer::CaseElse)) |
                             Bit(static_cast<uint8_t>(Closer::EndSelect));
    // Only blank lines and comments before the first Case: they run as nothing.
    const uint32_t before = Here();
    size_t firstStatement = SIZE_MAX;
    Closer found = CompileBlock(depth + 1, context, closers, "End Select", "Select Case", opened, &firstStatement);
    if (firstStatement != SIZE_MAX)
        FailAt("expected Case before the first statement of a Select Case", firstStatement, false);
    code_->instructions.resize(before);
    std::vector<uint32_t> ends;
    bool hadElse = false;
    while (found != Closer::EndSelect) {
        if (hadElse) FailHere("Case after the Case Else of this Select Case");
        Take();
        std::vector<uint32_t> matched;
        uint32_t next = UINT32_MAX;
        if (found == Closer::CaseElse) {
            Take();
            hadElse = true;
        } else {
            CompileCaseTests(held, &matched);
            next = Emit(Op::Jump, 0, 0, 0, 0);
        }
        ExpectEnd();
        for (const uint32_t match : matched) Land(match);
        found = CompileBlock(depth + 1, context, closers, "End Select", "Select Case", opened);
        ends.push_back(Emit(Op::Jump, 0, 0, 0, 0));
        if (next != UINT32_MAX) Land(next);
    }
    for (const uint32_t end : ends) Land(end);
    Emit(Op::Unhold, static_cast<int32_t>(held), 0, 0, 0);
    Take();
    Take();
    ExpectEnd();
}

// Each test jumps to the body when it matches: Case a, Case a To b, Case Is op a.
void Compiler::CompileCaseTests(uint32_t held, std::vector<uint32_t>* matched) {
    do {
        Operator op = Operator::Equal;
        bool compare = false;
        if (TakeKeyword(Keyword::Is)) {
            compare = true;
            switch (Peek().symbol) {
                case Symbol::Equal: op = Operator::Equal; break;
                case Symbol::NotEqual: op = Operator::NotEqual; break;
                case Symbol::Less: op = Operator::Less; break;
                case Symbol::Greater: op = Operator::Greater; break;
                case Symbol::LessOrEqual: op = Operator::LessOrEqual; break;
                case Symbol::GreaterOrEqual: op = Operator::GreaterOrEqual; break;
                default: Fail("a comparison (=, <>, <, >, <=, >=) after Is");
            }
            Take();
        }
        Emit(Op::Held, static_cast<int32_t>(held), 0, 0, 1);
        const uint32_t lowColumn = CompileExpression().column;
        if (!compare && TakeKeyword(Keyword::To)) {
            Emit(Op::CaseCompare, static_cast<int32_t>(Operator::GreaterOrEqual), lowColumn, 2, 1);
            const uint32_t below = Emit(Op::Branch, 0, 0, 1, 0, 0);
            Emit(Op::Held, static_cast<int32_t>(held), 0, 0, 1);
            const uint32_t highColumn = CompileExpression().column;
            Emit(Op::CaseCompare, static_cast<int32_t>(Operator::LessOrEqual), highColumn, 2, 1);
            matched->push_back(Emit(Op::Branch, 0, 0, 1, 0, 1));
            Land(below);
        } else {
            Emit(Op::CaseCompare, static_cast<int32_t>(op), lowColumn, 2, 1);
            matched->push_back(Emit(Op::Branch, 0, 0, 1, 0, 1));
        }
    } while (TakeSymbol(Symbol::Comma));
}

// --- Emitting and tokens ------------------------------------------------------

uint32_t Compiler::NewSite(const Token& name) {
    code_->sites.emplace_back(name.name, name.text.data());
    return static_cast<uint32_t>(code_->sites.size() - 1);
}

uint32_t Compiler::NewConstant(Constant constant) {
    code_->constants.push_back(std::move(constant));
    return static_cast<uint32_t>(code_->constants.size() - 1);
}

void Compiler::ExpectEnd(bool oneLine) {
    if (!AtEnd(oneLine)) Fail("the end of the statement");
}

void Compiler::Fail(const std::string& expected) {
    const Token& token = Peek();
    std::string found;
    switch (token.type) {
        case TokenType::End: found = "the end of the line"; break;
        case TokenType::String: found = "a string"; break;
        case TokenType::Integer: found = "\"" + std::to_string(token.integer) + "\""; break;
        case TokenType::Decimal: found = "\"number\""; break;
        default: found = "\"" + std::string(token.text) + "\""; break;
    }
    FailHere("expected " + expected + ", found " + found);
}

void Compiler::FailHere(const std::string& message) {
    const size_t column = Peek().column;
    FailAt(message + " at column " + std::to_string(column), lexer_.Line(), false, column);
}

void Compiler::FailAt(const std::string& message, size_t line, bool incomplete, size_t column) {
    throw CompileFault{SyntaxError{message, line, incomplete, column}};
}

void Compiler::FailNesting() {
    FailHere("expression nested too deeply (more than " + std::to_string(kDeepestExpression) + " levels)");
}

}  // namespace plughost
