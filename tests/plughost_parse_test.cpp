// The reader of simple lines against the full parser: for each line of a
// table, the statement, every field of every node, the names noted and the
// names interned are the same either way, and a line the reader declines is
// left as it was, for the full parser alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/plughost/parser.h"
#include "tools/plughost/printing.h"

namespace {

using plughost::Expression;
using plughost::ExpressionStore;
using plughost::NameTable;
using plughost::Statement;

// Where text is in line, or -1 when it is elsewhere.
std::ptrdiff_t PlaceIn(std::string_view line, std::string_view text) {
    // Equal text is not enough for the comparison, because the same letters can stand twice in a
    // line: in "N = n(n, N)" the name n stands at offsets 4 and 6. The end of the line still
    // counts as inside, so an empty text there gets the line's length and not -1.
    if (text.data() < line.data() || text.data() > line.data() + line.size()) return -1;
    return text.data() - line.data();
}

// Declared ahead because the two functions call each other: a node compares its operand and
// argument lists through ExpectSameLists, which comes back here for the nodes in them.
void ExpectSameExpression(const Expression* read, const Expression* parsed, std::string_view line,
                          const std::string& where);

void ExpectSameLists(const plughost::ExpressionList& read, const plughost::ExpressionList& parsed,
                     std::string_view line, const std::string& where) {
    // This has to be fatal, as the loop below indexes both lists with one i and would run past the
    // end of the shorter. It returns from this call alone; the caller goes on to its next field.
    ASSERT_EQ(read.size(), parsed.size()) << where;
    // The index is added to where, so a failure deep in a tree names its path, such as "value
    // arguments[1]" after the printed line.
    for (size_t i = 0; i < read.size(); ++i)
        ExpectSameExpression(read[i], parsed[i], line, where + "[" + std::to_string(i) + "]");
}

void ExpectSameExpression(const Expression* read, const Expression* parsed, std::string_view line,
                          const std::string& where) {
    // Either both nodes are null or neither is. A mismatch returns here, and the next line ends
    // the case of two nulls, so the fields below are read from real nodes. That is also where the
    // recursion stops for parts a statement does not have.
    ASSERT_EQ(read == nullptr, parsed == nullptr) << where;
    if (read == nullptr) return;
    EXPECT_EQ(read->type, parsed->type) << where;
    EXPECT_EQ(read->op, parsed->op) << where;
    EXPECT_EQ(read->hasParentheses, parsed->hasParentheses) << where;
    EXPECT_EQ(read->binding, parsed->binding) << where;
    EXPECT_EQ(read->integer, parsed->integer) << where;
    EXPECT_EQ(read->decimal, parsed->decimal) << where;
    EXPECT_EQ(read->text, parsed->text) << where;
    EXPECT_EQ(PlaceIn(line, read->text), PlaceIn(line, parsed->text)) << where;
    // The two sides intern into separate tables, so the name records have different addresses even
    // for the same name. What can be compared is whether a record is there and which word it
    // holds.
    ASSERT_EQ(read->name == nullptr, parsed->name == nullptr) << where;
    if (read->name != nullptr) {
        EXPECT_EQ(read->name->word, parsed->name->word) << where;
    }
    EXPECT_EQ(read->column, parsed->column) << where;
    EXPECT_EQ(read->height, parsed->height) << where;
    ExpectSameLists(read->operands, parsed->operands, line, where + " operands");
    ExpectSameLists(read->arguments, parsed->arguments, line, where + " arguments");
    EXPECT_EQ(read->slot, parsed->slot) << where;
    EXPECT_EQ(read->procedure, parsed->procedure) << where;
    EXPECT_EQ(read->builtIn, parsed->builtIn) << where;
    EXPECT_EQ(read->methods, parsed->methods) << where;
    EXPECT_EQ(read->choice, parsed->choice) << where;
}

// Compares the statement's own fields and walks its six expressions. The target, value, size and
// the rest may be null on both sides, which ExpectSameExpression accepts, so one function serves
// each kind of statement.
void ExpectSameStatement(const Statement& read, const Statement& parsed, std::string_view line,
                         const std::string& where) {
    EXPECT_EQ(read.type, parsed.type) << where;
    EXPECT_EQ(read.line, parsed.line) << where;
    EXPECT_EQ(read.column, parsed.column) << where;
    EXPECT_EQ(read.name, parsed.name) << where;
    // The word points into the name table of its own side, so just its presence is compared here;
    // the spelling is covered by the name above.
    EXPECT_EQ(read.word == nullptr, parsed.word == nullptr) << where;
    EXPECT_EQ(read.typeName, parsed.typeName) << where;
    EXPECT_EQ(read.isNew, parsed.isNew) << where;
    EXPECT_EQ(read.isArray, parsed.isArray) << where;
    EXPECT_EQ(read.downTo, parsed.downTo) << where;
    EXPECT_EQ(read.conditionAtEnd, parsed.conditionAtEnd) << where;
    EXPECT_EQ(read.until, parsed.until) << where;
    EXPECT_EQ(read.exitWhat, parsed.exitWhat) << where;
    ExpectSameExpression(read.target, parsed.target, line, where + " target");
    ExpectSameExpression(read.value, parsed.value, line, where + " value");
    ExpectSameExpression(read.size, parsed.size, line, where + " size");
    ExpectSameExpression(read.limit, parsed.limit, line, where + " limit");
    ExpectSameExpression(read.step, parsed.step, line, where + " step");
    ExpectSameExpression(read.condition, parsed.condition, line, where + " condition");
    // These lists are compared by length, not by what they hold. Equal counts are all that the
    // four checks show for a statement with a body, branches or cases.
    EXPECT_EQ(read.items.size(), parsed.items.size()) << where;
    EXPECT_EQ(read.branches.size(), parsed.branches.size()) << where;
    EXPECT_EQ(read.cases.size(), parsed.cases.size()) << where;
    EXPECT_EQ(read.body.size(), parsed.body.size()) << where;
    EXPECT_EQ(read.binding, parsed.binding) << where;
    EXPECT_EQ(read.slot, parsed.slot) << where;
}

// The words of the nodes noted, and of the records interned, in order.
std::vector<std::string> NotedWords(const ExpressionStore& expressions) {
    std::vector<std::string> words;
    // Each node that the store noted must carry a name record, because the record is read without
    // a null check.
    for (const Expression* name : expressions.Names()) words.push_back(name->name->word);
    return words;
}
std::vector<std::string> InternedWords(NameTable& names) {
    std::vector<std::string> words;
    for (const plughost::Name& name : names.All()) words.push_back(name.word);
    return words;
}

// A line as ParseUnit or the full parser alone reads it.
struct Parsed {
    bool parsed = false;
    plughost::SyntaxError error;
    plughost::Unit unit;
    NameTable names;
    // Once Parse has run, buffers.names points at the names member of this same object. A copied
    // or moved Parsed would still point at the table of the first one, so it stays where it was
    // declared.
    plughost::ParseBuffers buffers;
};

void Parse(const std::shared_ptr<const plughost::Source>& source, bool fully, Parsed* result) {
    // Set before parsing, so that the names met go into the table that the test looks at
    // afterwards.
    result->buffers.names = &result->names;
    size_t next = 0;
    // Both functions take the same arguments and read one unit from line next onwards, which makes
    // their results comparable field by field. With fully false, ParseUnit may take its short way
    // for simple lines.
    result->parsed = fully ? plughost::ParseUnitFully(source, &next, &result->unit, &result->error, &result->buffers)
                           : plughost::ParseUnit(source, &next, &result->unit, &result->error, &result->buffers);
}

std::shared_ptr<const plughost::Source> SourceOf(const std::string& line) {
    auto source = std::make_shared<plughost::Source>();
    source->AppendLine(line);
    return source;
}

// Each row goes three ways: through the full parser, whose result is the reference, through
// ReadSimpleLine with MakeSimpleStatement, and through ParseUnit. A row with simple false need not
// be wrong: "n = 1 + 2" is a good statement that the reader leaves alone, while "n =" is an error
// in either case.
TEST(PlughostSimpleLines, ReadAsTheFullParserReadsThemOrLeftToIt) {
    // Neighbouring rows mark the reader's limits, so a change there should move them together.
    // Eight arguments are taken and nine declined; 2147483647 and -2147483648 are taken and the
    // next number beyond each is declined; ten digits pass in 0000000007, eleven do not in
    // 12345678901.
    const struct {
        std::string line;
        bool simple;
    } lines[] = {
        {"n = InByte(1, -1, s, 119)", true},
        {"  n=InByte( 1 ,-1,s , 119 )  ", true},
        {"\tn\t=\tInByte\t(x)\r", true},
        {"n\v=\f1", true},
        {"N = n(n, N)", true},
        {"n = 2147483647", true},
        {"n = -2147483648", true},
        {"n = - 2147483648", true},
        {"n = -0", true},
        {"n = 0000000007", true},
        {"n = x", true},
        {"n = \"\"", true},
        {"n = \"a b, (c)\"", true},
        {std::string("s = \"\xC3\xA9\x01") + '\0' + "\xFF\" ", true},
        {"n = F()", true},
        {"n = F(a, b, c, d, e, f, g, h)", true},
        {"Printer = Endless", true},
        {"_x1 = Do_", true},
        {"F", true},
        {"F()", true},
        {"F ( )", true},
        {"F(\"\", -1)", true},
        {"F 1", true},
        {"F x, \"a\", -2, y", true},
        {"F \"x\"", true},
        {"F a, b, c, d, e, f, g, h", true},
        {"n = 1 ' a comment", true},
        {"F(1)// a comment", true},
        {"F 1' a comment", true},
        {"", true},
        {" \t\r", true},
        {"' a comment: Print 1 +", true},
        {"// another", true},
        {"Print 1", false},
        {"print", false},
        {"REM x", false},
        {"Dim a As Integer", false},
        {"n = True", false},
        {"n = nil", false},
        {"n = F(True)", false},
        {"F not", false},
        {"Not = 1", false},
        {"If x Then y = 1", false},
        {"End", false},
        {"Sub F()", false},
        {"n = 2147483648", false},
        {"n = -2147483649", false},
        {"n = 12345678901", false},
        {"n = -12345678901", false},
        {"n = &h10", false},
        {"n = 1.5", false},
        {"n = .5", false},
        {"n = 1e3", false},
        {"n = 5x", false},
        {"n = 5.", false},
        {"n = x.y", false},
        {"x.y = 1", false},
        {"n = \"a\"\"b\"", false},
        {"n = \"open", false},
        {"n = \"a\"x", false},
        {"n = F(1, 2", false},
        {"n = F(1,)", false},
        {"n = F(,1)", false},
        {"n = F((1))", false},
        {"n = F(1)(2)", false},
        {"n = F(1) x", false},
        {"n = F(a, b, c, d, e, f, g, h, i)", false},
        {"F a, b, c, d, e, f, g, h, i", false},
        {"F(1) = 2", false},
        {"F(1), 2", false},
        {"n = 1 + 2", false},
        {"n = InByte(1, -1, s, 119) + 0", false},
        {"n = LenB(s) \\ 2", false},
        {"n = F(x) <y", false},
        {"n = 1 / 2", false},
        {"n = -x", false},
        {"n = --1", false},
        {"n = -", false},
        {"F -1", false},
        {"F x = 1", false},
        {"F 1 2", false},
        {"F 1,", false},
        {"n == 1", false},
        {"n =", false},
        {"n <= 1", false},
        {"= 1", false},
        {"1 = n", false},
        {"\"x\"", false},
        {"n = 1 2", false},
        {"n = 1 /", false},
        {std::string("n\0 = 1", 6), false},
        {"n = \xC3\xA9", false},
        {"n = 1 \xC3\xA9", false},
    };
    for (const auto& test : lines) {
        // Some rows hold zero bytes, control characters or bytes above 127, so the messages show
        // them in printable form.
        const std::string where = plughost::PrintableText(test.line);
        const std::shared_ptr<const plughost::Source> source = SourceOf(test.line);
        Parsed fully;
        Parse(source, true, &fully);

        Statement statement;
        ExpressionStore expressions;
        NameTable names;
        plughost::SimpleLine simple;
        // Reading comes in two steps. ReadSimpleLine decides and fills simple, and
        // MakeSimpleStatement then builds the statement, its nodes and its names. The second step
        // must not run for a declined line, since simple then describes no statement.
        const bool read = plughost::ReadSimpleLine(source->Line(0), names, &simple);
        if (read) plughost::MakeSimpleStatement(simple, 0, &statement, &expressions, &names);
        EXPECT_EQ(read, test.simple) << where;
        if (read) {
            ASSERT_TRUE(fully.parsed) << where << ": " << fully.error.message;
            // One statement is expected for blank and comment lines too: the rows "" and "//
            // another" are marked simple and come through here.
            ASSERT_EQ(fully.unit.statements.size(), 1u) << where;
            ExpectSameStatement(statement, fully.unit.statements[0], source->Line(0), where);
            EXPECT_EQ(NotedWords(expressions), NotedWords(fully.unit.expressions)) << where;
            EXPECT_EQ(InternedWords(names), InternedWords(fully.names)) << where;
        } else {
            // A declined line leaves the statement equal to a new one. Of the three objects
            // checked, names is the one that ReadSimpleLine was handed, so its being empty shows
            // that looking at a line interns nothing.
            ExpectSameStatement(statement, Statement(), source->Line(0), where);
            EXPECT_TRUE(expressions.Names().empty()) << where;
            EXPECT_TRUE(names.All().empty()) << where;
        }

        // ParseUnit, which tries the reader first, ends as the full parser does.
        Parsed either;
        Parse(source, false, &either);
        // Rows that are errors matter here as well: trying the reader first must not change the
        // message or the line that is reported. After a failed parse the units are not compared.
        ASSERT_EQ(either.parsed, fully.parsed) << where;
        EXPECT_EQ(either.error.message, fully.error.message) << where;
        EXPECT_EQ(either.error.line, fully.error.line) << where;
        if (!fully.parsed) continue;
        ASSERT_EQ(either.unit.statements.size(), fully.unit.statements.size()) << where;
        if (!either.unit.statements.empty())
            ExpectSameStatement(either.unit.statements[0], fully.unit.statements[0], source->Line(0), where);
        EXPECT_EQ(InternedWords(either.names), InternedWords(fully.names)) << where;
    }
}

// A unit read line after line keeps its one statement for the next line,
// which holds nothing of the last.
TEST(PlughostSimpleLines, AUnitUsedAgainHoldsOnlyTheNewStatement) {
    // Statements with many fields are followed by plain ones, for example a For with a Step by "n
    // = F(1)", and the last line is a bare "F". A field that was not reset would differ from the
    // freshly parsed statement.
    auto source = std::make_shared<plughost::Source>();
    for (const char* line :
         {"Dim a As New Thing(1)", "x = 1", "Dim b(3) As Integer", "For i As Integer = 1 To 2 Step 1", "Print i",
          "Next", "n = F(1)", "If x Then Print 1 Else Print 2", "F x", "Select Case x", "Case 1, 2 To 3", "End Select",
          "Print 1, 2", "Do", "Loop Until x", "", "Redim a(4)", "F"}) {
        source->AppendLine(line);
    }
    Parsed reused;
    reused.buffers.names = &reused.names;
    NameTable names;
    plughost::ParseBuffers buffers;
    buffers.names = &names;
    size_t next = 0;
    while (next < source->LineCount()) {
        // Kept because ParseUnit moves next past the whole unit. The fresh parse has to start at
        // the same line: for the For block that is 3, and both must end at 6.
        const size_t line = next;
        ASSERT_TRUE(plughost::ParseUnit(source, &next, &reused.unit, &reused.error, &reused.buffers)) << line;
        // The unit is new each round, while its name table and buffers are shared across rounds.
        // The reused side keeps its unit, error and buffers throughout, and the reused unit is
        // what is on trial.
        plughost::Unit fresh;
        plughost::SyntaxError error;
        size_t freshNext = line;
        ASSERT_TRUE(plughost::ParseUnitFully(source, &freshNext, &fresh, &error, &buffers)) << line;
        EXPECT_EQ(next, freshNext);
        ASSERT_EQ(reused.unit.statements.size(), 1u) << line;
        // The line passed is the first of the unit. The condition of "Loop Until x" stands on the
        // line after "Do", so its text lies outside that line on both sides.
        ExpectSameStatement(reused.unit.statements[0], fresh.statements[0], source->Line(line),
                            std::string(source->Line(line)));
    }
}

}  // namespace
