// The script language of plughost against the probe plug-in: every value
// form in and out, byref, setters, overloads, ownership, errors, --strict.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "hostsim/host.h"
#include "tools/plughost/compiler.h"
#include "tools/plughost/interpreter.h"
#include "tools/plughost/names.h"
#include "tools/plughost/printing.h"

using hostsim::Host;

namespace {

// What a run of a few lines did: each line is run as a script runs it,
// stopping at the first failure, and then the session is finished.
struct Outcome {
    bool ran = false;       // every line succeeded
    bool finished = false;  // Finish(strict) succeeded
    std::string out;
    // Holds what the session wrote to its error stream or, when the plug-in could not be loaded,
    // the host's own message. In that second case ran and finished both stay false, so a test that
    // prints err on failure still shows the reason.
    std::string err;
};

// Runs the lines one at a time through Session::RunLine, so a statement has to fit on one line
// here; scripts with blocks or procedures go through RunProgram instead. With showValues set, the
// value of a bare expression is printed, as at the prompt.
Outcome RunLines(const std::vector<std::string>& lines, bool strict = true, bool showValues = false) {
    // The host is declared before the streams and the session, so it is destroyed after them. The
    // session works on this host and these streams by reference and must not outlive them.
    Host host;
    Outcome outcome;
    if (!host.Load(PROBE_PLUGIN_PATH)) {
        outcome.err = host.LastError();
        return outcome;
    }
    std::ostringstream out;
    std::ostringstream err;
    plughost::Session session(host, out, err);
    outcome.ran = true;
    for (size_t i = 0; i < lines.size() && outcome.ran; ++i) {
        // Labels count from 1, so the second element of lines is reported as "test:2". The
        // expected messages in the error tests depend on this.
        outcome.ran = session.RunLine(lines[i], "test:" + std::to_string(i + 1), showValues);
    }
    // Finish is called even when a line failed. That lets a test check separately that a failed
    // run (ran false) still released what it had made (finished true).
    outcome.finished = session.Finish(strict);
    // The streams are read after Finish, because Finish writes its report of objects that were not
    // released to err. Read earlier, outcome.err would lack the text that the leak tests look for.
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// A whole script, run as plughost runs a file: the procedures first, then
// the statements up to the first that fails.
Outcome RunProgram(const std::vector<std::string>& lines, const plughost::Limits& limits = plughost::Limits()) {
    Host host;
    Outcome outcome;
    if (!host.Load(PROBE_PLUGIN_PATH)) {
        outcome.err = host.LastError();
        return outcome;
    }
    std::ostringstream out;
    std::ostringstream err;
    plughost::Session session(host, out, err);
    // The limits have to be in place before RunScript, since the step, array and string limits
    // stop a script while it runs.
    session.SetLimits(limits);
    outcome.ran = session.RunScript(lines, "test");
    // Strict without a choice here: an object left over makes finished false. A test that expects
    // a script to fail can therefore still require finished to be true.
    outcome.finished = session.Finish(true);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// One short program and its whole expected output. The lines run in one session, so a variable
// made by the first line can be used by the next.
struct PrintCase {
    const char* what;
    std::vector<std::string> lines;
    // Compared whole with the output, line ends included. Values of one Print are separated by a
    // single space, and each Print ends with a line feed.
    const char* printed;
};

// Uses EXPECT rather than ASSERT, so a failing case does not hide the ones after it; the text in
// what tells them apart in the log. Every case gets a fresh host and session from RunLines, so no
// variable carries over to the next case.
void ExpectPrints(const std::vector<PrintCase>& cases) {
    for (const PrintCase& test : cases) {
        Outcome outcome = RunLines(test.lines);
        EXPECT_TRUE(outcome.ran) << test.what << ": " << outcome.err;
        EXPECT_TRUE(outcome.finished) << test.what << ": " << outcome.err;
        EXPECT_EQ(outcome.out, test.printed) << test.what;
    }
}

// Most expected values can be worked out by hand. SwapColor exchanges the two 16-bit halves, so
// &h10000 becomes 1 and adding 1 gives 2. The Mix result gives each argument its own decimal
// place: 1 + 10 * 2.5 + 100 for True + 1000 * 0.25 + 10000 * 3 = 30376, so an argument read from
// the wrong slot changes the sum.
TEST(PlughostLanguage, PassesEveryValueFormInAndOut) {
    ExpectPrints({
        {"Integer", {"Print AddIntegers(40, 2), AddIntegers(-1, -2)"}, "42 -3\n"},
        {"Color, from a hexadecimal Integer", {"Print SwapColor(&h11223344)"}, "&h33441122\n"},
        {"Color result into an Integer parameter", {"Print AddIntegers(SwapColor(&h10000), 1)"}, "2\n"},
        {"Boolean", {"Print PassBoolean(True), PassBoolean(False)"}, "True False\n"},
        {"Single, from an Integer and a decimal", {"Print HalfOf(3), HalfOf(0.5)"}, "1.5 0.25\n"},
        {"Double", {"Print TwiceOf(2.25), TwiceOf(-0.05)"}, "4.5 -0.1\n"},
        {"every scalar form in one call, each in its own stack slot",
         {"Print Mix(1, 2.5, True, 0.25, &h3)"},
         "30376\n"},
        {"String with a zero byte", {"Print Concat(\"ab\", \"c\" + ChrB(0) + \"d\")"}, "abc\\x00d\n"},
        {"Nil for a String", {"Print Concat(Nil, \"x\")"}, "x\n"},
        {"empty String result", {"Print UnfilledString(0) + \"|\""}, "|\n"},
        {"MemoryBlock in and out", {"Dim mb As New MemoryBlock(3)", "Print SizeOf(mb), SizeOf(NewBlock(5))"}, "3 5\n"},
        {"MemoryBlock as the instance of an extension method",
         {"Dim mb As New MemoryBlock(2)", "Print mb.FirstByte, mb.FirstByte()"},
         "0 0\n"},
        {"a view of a string", {"s = \"xyz\"", "Print ViewOf(s).FirstByte"}, "120\n"},
        {"object result", {"Print NewProbe(), NewProbe().Value"}, "<Probe> 0\n"},
        {"object argument of its class", {"Dim p As New Probe(6)", "Print p.Scaled(7)"}, "42\n"},
    });
}

// Increment is called both with and without parentheses, and the results show that the new value
// lands in the caller's variable: two calls on a fresh Integer give 2. The third case has no Dim,
// so a variable made by plain assignment must also be able to lend its storage.
TEST(PlughostLanguage, ByrefTakesAVariableAndWritesItBack) {
    ExpectPrints({
        {"declared variable", {"Dim n As Integer", "Increment(n)", "Increment n", "Print n"}, "2\n"},
        {"declared with a value", {"Dim n As Integer = 41", "Increment(n)", "Print n"}, "42\n"},
        {"variable made by assignment", {"n = -1", "Increment(n)", "Print n"}, "0\n"},
        {"names are case-insensitive", {"DIM Count AS INTEGER", "increment(COUNT)", "print count"}, "1\n"},
    });
}

// The setter case can be traced: p.Scaled(3) = 27 leaves Value at 27 / 3 = 9, and Scaled(2) then
// reads 9 * 2 = 18. Swapping the argument and the assigned value would give another number. The
// last case expects 165 from a block made by the plug-in, whereas a block made by New MemoryBlock
// in the script starts with zeros.
TEST(PlughostLanguage, PropertiesAndSetterMethods) {
    ExpectPrints({
        {"property read and write", {"Dim p As New Probe(7)", "p.Value = 9", "Print p.Value"}, "9\n"},
        {"assignment to a setter method gets the arguments, then the value",
         {"Dim p As New Probe(1)", "p.Scaled(3) = 27", "Print p.Value, p.Scaled(2)"},
         "9 18\n"},
        {"constructor method chosen by argument count", {"Dim p As New Probe(5)", "Print p.Value"}, "5\n"},
        {"overload chosen by argument count",
         {"Dim mb As New MemoryBlock(7)", "Print SizeOf(mb), SizeOf(mb, 0)"},
         "7 7\n"},
        {"a call on a returned block, filled with the host's fresh pattern", {"Print NewBlock(4).FirstByte"}, "165\n"},
    });
}

// Integer results wrap modulo 2 to the 32nd: 65536 * 65536 is exactly that power and gives 0, and
// negating -2147483648 gives the same number back. The literal -2147483648 is accepted with its
// minus sign, although 2147483648 alone is refused as too large. LenB counts bytes, so "abc" and
// ChrB(255) make 4.
TEST(PlughostLanguage, ExpressionsLiteralsAndComments) {
    ExpectPrints({
        {"precedence and parentheses", {"Print 2 + 3 * 4, (2 + 3) * 4, -2 * -3, 10 - 2 - 3"}, "14 20 6 5\n"},
        {"Integer arithmetic wraps in 32 bits",
         {"Print 2147483647 + 1, -2147483648 - 1, 65536 * 65536, -(-2147483648)"},
         "-2147483648 2147483647 0 -2147483648\n"},
        {"hexadecimal literals are 32 bits",
         {"Print &hFF, &h7fffffff, &hFFFFFFFF, &h80000000"},
         "255 2147483647 -1 -2147483648\n"},
        {"decimals and mixed arithmetic", {"Print 1.5 + 1, 2 * 0.25, 1e3, .5"}, "2.5 0.5 1000 0.5\n"},
        {"string literals and concatenation",
         {"Print \"a\"\"b\" + \"c\", \"\" + \"\", LenB(\"abc\" + ChrB(255))"},
         "a\"bc  4\n"},
        {"True, False and Nil", {"Print True, False, Nil"}, "True False Nil\n"},
        {"comments and blank lines",
         {"' a comment", "// another", "", "Rem a third", "Print 1 ' after", "Print \"'//\" // x"},
         "1\n'//\n"},
        {"Print with nothing prints an empty line", {"Print"}, "\n"},
        {"Dim of each type gives its zero",
         {"Dim i As Integer", "Dim c As Color", "Dim b As Boolean", "Dim f As Single", "Dim d As Double",
          "Dim s As String", "Dim m As MemoryBlock", "Dim p As Probe", "Print i, c, b, f, d, s, m, p"},
         "0 &h00000000 False 0 0 Nil Nil Nil\n"},
        {"declared types convert what they are given",
         {"Dim d As Double = 3", "Dim c As Color = 255", "Print d * 0.5, c"},
         "1.5 &h000000FF\n"},
    });
}

// Programs over several lines, each with what it prints; every one ends
// with the host balanced (--strict).
struct ProgramCase {
    const char* what;
    std::vector<std::string> lines;
    const char* printed;
};

// The counterpart of ExpectPrints for whole scripts. It goes through RunProgram, which hands all
// lines to the session at once, so blocks may span lines and a procedure may be defined below its
// first call.
void ExpectPrograms(const std::vector<ProgramCase>& cases) {
    for (const ProgramCase& test : cases) {
        Outcome outcome = RunProgram(test.lines);
        EXPECT_TRUE(outcome.ran) << test.what << ": " << outcome.err;
        EXPECT_TRUE(outcome.finished) << test.what << ": " << outcome.err;
        EXPECT_EQ(outcome.out, test.printed) << test.what;
    }
}

// A session over a host with the probe plug-in loaded.
class PlughostSession : public ::testing::Test {
protected:
    // The ASSERT makes a failed load fatal, and gtest then skips the test body, so no test of this
    // fixture runs statements against a host without its plug-in.
    void SetUp() override { ASSERT_TRUE(host.Load(PROBE_PLUGIN_PATH)) << host.LastError(); }

    // Member order matters: the session is built from the host and the two streams, so they must
    // be declared above it. They are then constructed before it and destroyed after it.
    Host host;
    std::ostringstream out;
    std::ostringstream err;
    // Built together with the fixture, before SetUp loads the plug-in. The session must therefore
    // find the plug-in's methods when lines run and not while it is being constructed, unlike in
    // RunLines, where the host is loaded first.
    plughost::Session session{host, out, err};
};

TEST(PlughostPrograms, ComparisonsAndOperators) {
    ExpectPrograms({
        {"comparisons of Integers",
         {"Print 1 = 1, 1 <> 1, 1 < 2, 2 > 3, 2 <= 2, 3 >= 4"},
         "True False True False True False\n"},
        {"Integers, Singles and Doubles mixed",
         {"Print 1 = 1.0, 2 < 2.5, HalfOf(3) = 1.5, TwiceOf(0.5) > HalfOf(1)"},
         "True True True True\n"},
        {"strings byte by byte, a prefix first",
         {"Print \"a\" < \"b\", \"ab\" < \"abc\", \"B\" < \"a\", \"x\" = \"x\", Nil = \"\""},
         "True True True True True\n"},
        {"bytes above 127 after the others", {"Print ChrB(200) > \"z\", ChrB(0) < \"\" + ChrB(1)"}, "True True\n"},
        {"Booleans and objects for = and <>",
         {"Dim p As New Probe(1)", "q = p", "Dim n As Probe",
          "Print True = True, True <> False, p = q, n = Nil, p <> Nil"},
         "True True True True True\n"},
        {"And, Or, Xor and Not on Booleans",
         {"Print True And False, True Or False, True Xor True, Not False"},
         "False True False True\n"},
        {"And, Or, Xor and Not bitwise on Integers", {"Print 12 And 10, 12 Or 10, 12 Xor 10, Not 0"}, "8 14 6 -1\n"},
        {"And and Or stop once the left side decides",
         {"Print False And Nothing(), True Or Nothing()"},
         "False True\n"},
        {"Mod, integer and real division",
         {"Print 7 Mod 3, -7 Mod 3, 7 \\ 2, -7 \\ 2, 7 / 2, 1 / 4"},
         "1 -1 3 -3 3.5 0.25\n"},
        {"the quotient that does not fit wraps", {"Print -2147483648 \\ -1, -2147483648 Mod -1"}, "-2147483648 0\n"},
        {"precedence: Not below comparisons, And below them, Or lowest",
         {"Print Not 1 = 2, 1 < 2 And 2 < 3, False And False Or True, 1 + 2 * 3 = 7, 2 * 3 Mod 4, 7 \\ 2 * 2"},
         "True True True True 2 1\n"},
        {"unary minus and parentheses", {"Print -(2 + 3) * 2, - -4, (1 < 2) = True"}, "-10 4 True\n"},
    });
}

// One record a name in any case, found again after the table has grown
// many times, and at the same address all along.
TEST(PlughostNames, OneRecordANameInAnyCase) {
    plughost::NameTable names;
    // Kept as a reference while 5000 more names are added. If the table moved its records when it
    // grew, this reference would dangle and the address comparison below would fail.
    plughost::Name& first = names.Intern("InByte");
    // The record's word is the lower-case form, which is what makes spellings in different case
    // meet in one record.
    EXPECT_EQ(first.word, "inbyte");
    std::vector<plughost::Name*> made;
    // The returned addresses are remembered so that the loop below can tell the same record from
    // an equal copy of it.
    for (int i = 0; i < 5000; ++i) made.push_back(&names.Intern("Name_" + std::to_string(i)));
    EXPECT_EQ(&names.Intern("INBYTE"), &first);
    // Intern adds a name it does not know, so this check also creates a record. "InBytes" has
    // "InByte" as its prefix and must still get a record of its own.
    EXPECT_NE(&names.Intern("InBytes"), &first);
    for (int i = 0; i < 5000; ++i) {
        // Looks up each name in another case than it was added with. The ASSERT stops at the first
        // mismatch, which keeps a broken table from printing thousands of failures.
        ASSERT_EQ(&names.Intern("nAME_" + std::to_string(i)), made[static_cast<size_t>(i)]) << i;
    }
    // The 5000 numbered names, InByte and InBytes make 5002. The lookups in other cases must not
    // have added anything.
    EXPECT_EQ(names.All().size(), 5002u);
    ExpectPrograms({{"variables beyond the first table, named in another case",
                     [] {
                         std::vector<std::string> lines;
                         // Variables V0 to V399 are made with a capital letter and read with a
                         // small one. Each holds its own number, so v7 + v399 is 7 + 399 = 406,
                         // and a mix-up of two records would show in the sum.
                         for (int i = 0; i < 400; ++i)
                             lines.push_back("V" + std::to_string(i) + " = " + std::to_string(i));
                         lines.emplace_back("Print v7 + v399");
                         return lines;
                     }(),
                     "406\n"}});
}

// Long statements, one after another and in a procedure: each prints its
// own values however many came before.
TEST(PlughostPrograms, LongStatementsOneAfterAnother) {
    // Source text and expected output are built side by side: item number k is "(i + k)" and, with
    // i equal to 1, prints as k + 1. The 3000 values are therefore 1 to 3000, separated by spaces.
    std::string items;
    std::string printed;
    for (int i = 0; i < 3000; ++i) {
        items += (i == 0 ? "" : ", ") + std::string("(i + ") + std::to_string(i) + ")";
        printed += (i == 0 ? "" : " ") + std::to_string(i + 1);
    }
    // Follows the order of execution and not of the text. The top level prints the long line and
    // then 7, the call of Long prints the long line twice, and LenB of a"b gives 3. The procedure
    // stands first in the script but prints nothing until it is called.
    const std::string expected = printed + "\n7\n" + printed + "\n" + printed + "\n3\n";
    // The case holds a bare pointer into expected, so that string has to live until ExpectPrograms
    // returns, as it does here.
    ExpectPrograms({{"a long Print, a short one, and a procedure of long lines",
                     {"Sub Long(i As Integer)", "Print " + items, "Print " + items, "End Sub", "i = 1",
                      "Print " + items, "Print 7", "Long 1", "Print LenB(\"a\"\"b\")"},
                     expected.c_str()}});
}

// A call site that runs again and again takes each round's arguments in
// their own forms, as its first round did; so does each of many calls of
// the same methods on lines of their own.
TEST(PlughostPrograms, CallsRepeatedInALoop) {
    // In the second case x goes 1, 1.5, 2, so the same call receives an Integer first and a Double
    // afterwards, and must print 2, 3, 4. In the Mix case, 1 + 30 + 100 + 500 + 20000 = 20631, and
    // the next round differs by the 1 that i has grown. The last case starts with t as Nil and
    // then passes the same string twice.
    ExpectPrograms({
        {"calls on lines of their own, with other forms, counts and a byref argument",
         {"x = 1", "Print TwiceOf(x)", "x = 0.5", "Print TwiceOf(x)", "Print TwiceOf(x)", "Print TwiceOf(3)",
          "Dim m As MemoryBlock = NewBlock(3)", "Print SizeOf(m)", "Print SizeOf(m, 1)", "Print SizeOf(m)",
          "Dim n As Integer", "Increment(n)", "Increment(n)", "Print n"},
         "2\n1\n1\n6\n3\n3\n3\n2\n"},
        {"a variable whose form changes between rounds",
         {"x = 1", "For i = 1 To 3", "Print TwiceOf(x)", "x = x + 0.5", "Next"},
         "2\n3\n4\n"},
        {"every scalar form from variables and literals",
         {"Dim b As Boolean = True", "Dim s As Single = 0.5", "Dim c As Color = &h2", "For i = 1 To 2",
          "Print Mix(i, 3, b, s, c)", "Next"},
         "20631\n20632\n"},
        {"a byref argument", {"Dim n As Integer", "For i = 1 To 3", "Increment(n)", "Next", "Print n"}, "3\n"},
        {"a String variable, Nil at first",
         {"Dim a As String = \"ab\"", "Dim t As String", "For i = 1 To 2", "Print Concat(a, t)", "t = a", "Next"},
         "ab\nabab\n"},
    });
}

// Here the overload of Kind has to be chosen again as the argument changes. The results tell which
// one ran: an Integer comes back as it is, a Double times ten and cut to a whole number (1.5 gives
// 15, 0.25 gives 2), a string as 1000 plus its length, and a Probe as 100 plus its Value. A choice
// kept from the previous round would print a number of the wrong family.
TEST(PlughostPrograms, ACallSiteMeetsOtherFormsAndOtherOverloads) {
    ExpectPrograms({
        {"a variable whose form chooses another overload each round",
         {"Dim p As New Probe(7)", "For i = 1 To 8", "Select Case i Mod 4", "Case 0", "x = i", "Case 1", "x = i + 0.5",
          "Case 2", "x = \"abc\"", "Case 3", "x = p", "End Select", "Print Kind(x)", "Next", "x = Nil"},
         "15\n1003\n107\n4\n55\n1003\n107\n8\n"},
        {"calls on lines of their own after a call of another overload",
         {"Dim p As New Probe(2)", "x = 3", "Print Kind(x)", "x = 0.25", "Print Kind(x)", "Print Kind(x)",
          "Print Kind(p)", "Print Kind(x)", "Print Kind(\"ab\")", "Print Kind(4)", "n = Kind(x)", "Print n"},
         "3\n2\n2\n102\n2\n1002\n4\n2\n"},
    });
}

// Lines that are one call each, as most lines of a long script are. Each
// case repeats a call and then changes what the next line of it meets: the
// forms, the target, the name, or the call failing.
struct CallLinesCase {
    // These fields are filled in by position in the table, so a new field has to be added to every
    // row in the same order.
    const char* what;
    std::vector<std::string> lines;
    const char* out;
    const char* err;  // a fragment of err, or "" for none
    // The statement limit for this case, or 0 to keep the default limits.
    uint64_t steps;
};

// Each case warms up a call with one or two successful rounds and then changes one condition. What
// matters is that the later line behaves as if it were the first: it converts to the type of its
// target, picks its overload and reports its own error line.
TEST(PlughostPrograms, CallLinesOfTheirOwnRunAsAnyStatement) {
    // These three lines are put in front of every case, so the first line of a case is reported as
    // test:4. They also count as three statements toward the step limit.
    const std::vector<std::string> head = {"Dim k As Integer = 2", "Dim n As Integer", "Dim m As New MemoryBlock(4)"};
    const CallLinesCase cases[] = {
        {"results assigned, and calls without parentheses",
         {"n = AddIntegers(k, 3)", "n = AddIntegers(n, -1)", "n = AddIntegers ( n , 10 )", "WriteBytes m, 2",
          "WriteBytes m, 4", "Print n"},
         "14\n",
         "",
         0},
        {"a variable whose form chooses another overload",
         {"x = 3", "n = Kind(x)", "Print n", "x = 0.25", "n = Kind(x)", "Print n", "n = Kind(\"ab\")", "Print n",
          "Dim p As New Probe(2)", "n = Kind(k)", "n = Kind(p)", "Print n"},
         "3\n2\n1002\n102\n",
         "",
         0},
        {"targets of other types, converted",
         {"Dim d As Double", "Dim c As Color", "n = AddIntegers(1, 2)", "d = AddIntegers(1, 2)",
          "x = AddIntegers(k, k)", "Print d, x"},
         "3 4\n",
         "",
         0},
        {"strings kept by the variable and released by the next",
         {"Dim a As String = \"ab\"", "Dim t As String", "t = Concat(a, a)", "t = Concat(t, a)", "t = Concat(t, t)",
          "Print t"},
         "abababababab\n",
         "",
         0},
        {"a target that cannot take the result",
         {"Dim b As Boolean", "n = AddIntegers(1, 2)", "b = AddIntegers(1, 2)", "Print \"not reached\""},
         "",
         "test:6: error: b is declared As Boolean: expected Boolean, given Integer at column 1\n"
         "    b = AddIntegers(1, 2)\n",
         0},
        {"an array as the target",
         {"Dim a(2) As Integer", "n = AddIntegers(1, 2)", "a = AddIntegers(1, 2)"},
         "",
         "test:6: error: a is an array",
         0},
        {"a method that gives nothing, assigned",
         {"WriteBytes(m, 1)", "n = WriteBytes(m, 1)"},
         "",
         "test:5: error: expected a value on the right of \"=\"; it gives none at column 1\n",
         0},
        {"an argument of another form than the call before",
         {"n = AddIntegers(k, 1)", "n = AddIntegers(k, \"1\")"},
         "",
         "test:5: error: global method AddIntegers: argument 2 (b) expects Integer",
         0},
        {"the name called made a variable",
         {"n = AddIntegers(1, 2)", "AddIntegers = 5", "n = AddIntegers(1, 2)"},
         "",
         "test:6: error: AddIntegers is a variable",
         0},
        {"the step limit",
         {"n = AddIntegers(1, 2)", "n = AddIntegers(1, 2)", "n = AddIntegers(1, 2)"},
         "",
         "test:5: error: the script ran more than 4 statements at column 1\n",
         4},
        {"blank lines and comments, each a statement of the step limit",
         {"", "  ' note", "// note", "Print 1"},
         "",
         "test:6: error: the script ran more than 5 statements at column 8\n",
         5},
    };
    for (const CallLinesCase& test : cases) {
        std::vector<std::string> lines = head;
        lines.insert(lines.end(), test.lines.begin(), test.lines.end());
        plughost::Limits limits;
        // Setting steps to 0 would not mean "no limit" here; the zero in the table leaves the
        // value that Limits starts with.
        if (test.steps > 0) limits.steps = test.steps;
        Outcome outcome = RunProgram(lines, limits);
        // An empty err fragment marks a case that must succeed, so the same field decides both the
        // expected result and the expected text.
        EXPECT_EQ(outcome.ran, *test.err == '\0') << test.what << ": " << outcome.err;
        EXPECT_EQ(outcome.out, test.out) << test.what;
        if (*test.err == '\0') {
            // A successful case must leave err entirely empty, so a warning counts as a failure
            // too.
            EXPECT_EQ(outcome.err, "") << test.what;
        } else {
            EXPECT_NE(outcome.err.find(test.err), std::string::npos) << test.what << ", err:\n" << outcome.err;
        }
        // Checked for failing cases as well: after a stop in mid-script, strict Finish must find
        // nothing left over, for example from a result that its target could not take.
        EXPECT_TRUE(outcome.finished) << test.what << ": what the run made is released\n" << outcome.err;
    }
}

// A request of the plug-in that the host refuses for want of memory is the
// routine's to answer: its neutral result reaches the script, which goes on
// after a warning that names the line; the strict end fails.
TEST(PlughostPrograms, ARefusedRequestIsAWarningAndTheScriptGoesOn) {
    // The small request first puts a real string in t, so the later Nil shows that the neutral
    // result replaced it and that t did not just keep its old value. The second request asks for
    // 2147483647 bytes, which the host turns down.
    Outcome outcome = RunProgram({"Dim t As String", "t = UnfilledString(2)", "t = UnfilledString(2147483647)",
                                  "Print t = Nil", "Print \"went on\""});
    // The run counts as successful although the request was refused: the warning does not stop the
    // script, and both Print lines are reached.
    EXPECT_TRUE(outcome.ran) << outcome.err;
    EXPECT_EQ(outcome.out, "True\nwent on\n");
    EXPECT_EQ(outcome.err,
              "test:3: warning: the host refused a request of the plug-in for want of memory; the routine gave its "
              "neutral result and the script goes on\n    t = UnfilledString(2147483647)\n");
    // Although the script ran to its end, strict Finish reports failure, so a refused request
    // cannot pass unnoticed in a strict run.
    EXPECT_FALSE(outcome.finished);
}

// In the Select Case over 0 to 9, the values 1 and 2 meet the list, 3 to 5 the range and 8 and 9
// the Is test, while 0, 6 and 7 fall to Else. In the case on strings, "pear" would also satisfy Is
// > "a", but just 2 is printed, so the first matching Case ends the search. The nested case prints
// 22 from 2 * 10 + 2.
TEST(PlughostPrograms, IfAndSelectCase) {
    ExpectPrograms({
        {"If, ElseIf and Else",
         {"For i = 1 To 3", "If i = 1 Then", "Print \"one\"", "ElseIf i = 2 Then", "Print \"two\"", "Else",
          "Print \"many\"", "End If", "Next"},
         "one\ntwo\nmany\n"},
        {"one-line If, with and without Else",
         {"If 1 < 2 Then Print \"yes\"", "If 1 > 2 Then Print \"no\" Else Print \"else\"",
          "If 1 > 2 Then Print \"never\""},
         "yes\nelse\n"},
        {"nested blocks",
         {"For i = 1 To 2", "If i = 2 Then", "For j = 1 To 2", "If j = 2 Then Print i * 10 + j", "Next", "End If",
          "Next"},
         "22\n"},
        {"Select Case with lists, ranges, Is and Else",
         {"For i = 0 To 9", "Select Case i", "Case 1, 2", "Print \"a\"", "Case 3 To 5", "Print \"b\"", "Case Is >= 8",
          "Print \"c\"", "Case Else", "Print \"d\"", "End Select", "Next"},
         "d\na\na\nb\nb\nb\nd\nd\nc\nc\n"},
        {"Select Case on strings, first match only",
         {"Select Case \"pear\"", "' a comment before the first Case", "Case \"apple\"", "Print 1",
          "Case \"pear\", \"plum\"", "Print 2", "Case Is > \"a\"", "Print 3", "End Select"},
         "2\n"},
    });
}

// After a For loop the variable holds the first value past the end: 1, 5, 9 are printed inside and
// 13 after it. DownTo counts down by a positive Step, giving 10, 6, 2. The loop up to 2147483647
// must end after two rounds, because adding 1 once more would wrap to a negative number and run
// on. In the long Do case n goes up to 3, back to 0, through 5 and 10 to 15, and then down to 13.
TEST(PlughostPrograms, Loops) {
    ExpectPrograms({
        {"For with Step and after the loop",
         {"For i = 1 To 10 Step 4", "Print i", "Next i", "Print i"},
         "1\n5\n9\n13\n"},
        {"For DownTo, with and without Step",
         {"For i = 3 DownTo 1", "Print i", "Next", "For i = 10 DownTo 1 Step 4", "Print i", "Next"},
         "3\n2\n1\n10\n6\n2\n"},
        {"negative Step", {"For i = 2 To -2 Step -2", "Print i", "Next"}, "2\n0\n-2\n"},
        {"For i As Integer declares i", {"For i As Integer = 1 To 2", "Next", "Print i"}, "3\n"},
        {"For over Doubles", {"For x = 0 To 1 Step 0.5", "Print x", "Next"}, "0\n0.5\n1\n"},
        {"an Integer For up to a Double",
         {"For i As Integer = 1 To 2.5", "Print i", "Next", "For i = 3 DownTo 1.5", "Print i", "Next"},
         "1\n2\n3\n2\n"},
        {"no round when the first value is past the last",
         {"For i = 5 To 1", "Print i", "Next", "Print \"done\""},
         "done\n"},
        {"a count at the largest Integer stops instead of wrapping",
         {"n = 0", "For i = 2147483646 To 2147483647", "n = n + 1", "Next", "Print n"},
         "2\n"},
        {"While and Wend", {"n = 1", "While n < 100", "n = n * 3", "Wend", "Print n"}, "243\n"},
        {"Do While, Do Until, Loop While, Loop Until",
         {"n = 0", "Do While n < 3", "n = n + 1", "Loop", "Do Until n = 0", "n = n - 1", "Loop", "Do", "n = n + 5",
          "Loop While n < 12", "Do", "n = n - 1", "Loop Until n < 14", "Print n"},
         "13\n"},
        {"Exit For, Exit Do and Exit While leave the innermost loop of that kind",
         {"For i = 1 To 3", "Do", "Exit Do", "Loop", "While True", "If i = 2 Then Exit For", "Exit While", "Wend",
          "Print i", "Next"},
         "1\n"},
        {"Do with no condition until Exit Do",
         {"n = 0", "Do", "n = n + 1", "If n = 4 Then Exit Do", "Loop", "Print n"},
         "4\n"},
    });
}

TEST(PlughostPrograms, DimAndArrays) {
    ExpectPrograms({
        {"Dim with a value", {"Dim s As String = \"a\" + \"b\"", "Dim d As Double = 1", "Print s, d / 4"}, "ab 0.25\n"},
        {"arrays from 0 to their last index, zeros at first",
         {"Dim a(2) As Integer", "a(0) = 5", "a(2) = a(0) * 2", "Print a(0), a(1), a(2), Ubound(a)"},
         "5 0 10 2\n"},
        {"Redim keeps the elements it keeps",
         {"Dim s(1) As String", "s(1) = \"x\"", "Redim s(3)", "Print s(1), s(3), Ubound(s)", "Redim s(0)",
          "Print Ubound(s)", "Redim s(-1)", "Print Ubound(s)"},
         "x Nil 3\n0\n-1\n"},
        {"arrays of objects hold their references",
         {"Dim p(1) As Probe", "p(0) = New Probe(4)", "p(1) = p(0)", "p(0) = Nil", "Print p(1).Value, p(0)"},
         "4 Nil\n"},
        {"elements convert as variables do", {"Dim d(0) As Double", "d(0) = 3", "Print d(0) / 2"}, "1.5\n"},
        {"a Dim in a loop starts again each round",
         {"For i = 1 To 2", "Dim n As Integer", "n = n + i", "Print n", "Next"},
         "1\n2\n"},
    });
}

// In the ByRef case both calls raise x, from 1 to 3, while y stays 1 because b is a copy. A ByRef
// argument that is an expression is also accepted for a script's own Sub, whereas the plug-in's
// Increment refuses a value that is not a variable. The object cases also rely on the strict
// finish in RunProgram: a Probe passed, returned or replaced in the loop must be released exactly
// as often as it was taken.
TEST(PlughostPrograms, SubsAndFunctions) {
    ExpectPrograms({
        {"called above their definition",
         {"Print Square(7)", "Function Square(n As Integer) As Integer", "Return n * n", "End Function"},
         "49\n"},
        {"recursion",
         {"Function Fact(n As Integer) As Integer", "If n <= 1 Then Return 1", "Return n * Fact(n - 1)", "End Function",
          "Print Fact(10), Fact(1)"},
         "3628800 1\n"},
        {"ByRef writes back, by value does not",
         {"Sub Change(ByRef a As Integer, b As Integer)", "a = a + 1", "b = b + 1", "End Sub", "x = 1", "y = 1",
          "Change x, y", "Change(x, y)", "Print x, y"},
         "3 1\n"},
        {"ByRef of a value that is no variable gets a copy",
         {"Sub Change(ByRef a As Integer)", "a = 9", "End Sub", "Change 1 + 1", "Print \"ok\""},
         "ok\n"},
        {"locals are their own, globals are shared",
         {"total = 0", "Sub Add(n As Integer)", "Dim twice As Integer = n * 2", "total = total + twice", "End Sub",
          "Add 1", "Add 2", "Print total"},
         "6\n"},
        {"Exit Sub and Exit Function",
         {"Sub Early()", "Print 1", "Exit Sub", "Print 2", "End Sub", "Function Zero() As Integer", "Exit Function",
          "End Function", "Early", "Print Zero()"},
         "1\n0\n"},
        {"a Function returns the zero of its type without Return",
         {"Function Empty() As String", "End Function", "Print Empty(), LenB(Empty())"},
         "Nil 0\n"},
        {"objects through parameters, locals and results are released",
         {"Function Make(n As Integer) As Probe", "Dim p As New Probe(n)", "Return p", "End Function",
          "Function Value(p As Probe) As Integer", "Return p.Value", "End Function", "For i = 1 To 3", "q = Make(i)",
          "Next", "Print Value(q), Value(Make(5))"},
         "3 5\n"},
        {"strings built in a loop through a Function",
         {"Function Join(a As String, b As String) As String", "Return a + \",\" + b", "End Function", "s = \"x\"",
          "For i = 1 To 3", "s = Join(s, Str(i))", "Next", "Print s"},
         "x,1,2,3\n"},
    });
}

// MidB with a start below 1 begins at the first byte and keeps its full length: MidB("abc", 0, 2)
// is "ab" and not "a". The calls with 2147483647 and -2147483648 check that start and length can
// be combined without wrapping. Val skips leading blanks, reads as much as forms a number and
// gives 0 when nothing does.
TEST(PlughostPrograms, BuiltIns) {
    ExpectPrograms({
        {"AscB, MidB, LeftB and RightB count bytes from 1",
         {"Print AscB(\"A\"), AscB(\"\"), MidB(\"hello\", 2, 3), MidB(\"hello\", 4), LeftB(\"hello\", 2), RightB(\"hello\", 3)"},
         "65 0 ell lo he llo\n"},
        {"positions outside the string give what is inside",
         {"Print MidB(\"abc\", 0, 2) + \"|\" + MidB(\"abc\", 9) + \"|\" + LeftB(\"abc\", -1) + \"|\" + RightB(\"abc\", 9) + \"|\" + "
          "MidB(\"abc\", 2147483647, 2147483647) + \"|\" + MidB(\"abc\", -2147483648, 2147483647)"},
         "ab|||abc||abc\n"},
        {"Str, Val and Hex",
         {"Print Str(42) + Str(1.5) + Str(True), Val(\" 12.5kg\"), Val(\"&hFF\"), Val(\"x\"), Hex(255), Hex(-1)"},
         "421.5True 12.5 255 0 FF FFFFFFFF\n"},
        {"Microseconds goes forward",
         {"t = Microseconds", "u = Microseconds()", "Print u >= t, t >= 0"},
         "True True\n"},
        {"the MemoryBlock's Size and Byte",
         {"Dim mb As New MemoryBlock(3)", "mb.Byte(0) = 255", "mb.Byte(2) = 7",
          "Print mb.Size, mb.Byte(0), mb.Byte(1), mb.Byte(2), mb"},
         "3 255 0 7 <MemoryBlock 3 bytes: FF 00 07>\n"},
    });
}

// Builds the deeply nested expressions of the error cases. A count of 0 or less gives an empty
// string.
std::string Repeated(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

// times copies of opening, then as many of closing.
std::vector<std::string> Repeated(const std::string& opening, int times, const std::string& closing) {
    // Gives 2 * times lines, the openers first and the closers after them, which makes one
    // properly closed nest of blocks. The count is converted explicitly because the vector's size
    // is unsigned.
    std::vector<std::string> lines(static_cast<size_t>(times), opening);
    lines.insert(lines.end(), static_cast<size_t>(times), closing);
    return lines;
}

// A program that has to fail, with the message it must give. Unlike ErrorCase further down, it
// names the statement to be shown, because the failing line need not be the last one.
struct ProgramErrorCase {
    const char* what;
    std::vector<std::string> lines;
    const char* message;  // a fragment of what err shows, where included
    // Left nullptr for the generated lines with hundreds of repeated parts; the check of the shown
    // statement is then skipped.
    const char* shown;    // the line shown under the message
};

// Some errors are reported elsewhere than where the value went wrong. When the body of a For loop
// puts a Double or a String in the loop variable, the shown line is the For, where the variable is
// next used to count. An unclosed block is reported at its opening line, and an error in a
// procedure at the line of its body and not at the call.
TEST(PlughostPrograms, ErrorsNameTheLineAndTheColumn) {
    // The nesting cases use 300 levels against a limit of 200, once for each way of nesting:
    // parentheses, minus signs, calls and members. They must end in a message, since unlimited
    // recursion over the text could exhaust the stack of the test program.
    const ProgramErrorCase cases[] = {
        {"division by zero",
         {"x = 1", "Print 10 \\ (x - 1)"},
         "test:2: error: division by zero at column 10",
         "Print 10 \\ (x - 1)"},
        {"real division by zero", {"Print 1 / 0"}, "test:1: error: division by zero at column 9", "Print 1 / 0"},
        {"Mod by zero", {"Print 1 Mod 0"}, "division by zero", "Print 1 Mod 0"},
        {"an index outside the array",
         {"Dim a(2) As Integer", "For i = 0 To 3", "a(i) = i", "Next"},
         "test:3: error: index 3 is outside the array a; expected 0 to 2 at column 1",
         "a(i) = i"},
        {"a negative index", {"Dim a(2) As Integer", "Print a(-1)"}, "index -1 is outside the array a", "Print a(-1)"},
        {"Byte outside the MemoryBlock",
         {"Dim mb As New MemoryBlock(2)", "mb.Byte(2) = 1"},
         "test:2: error: Byte(2) is outside the MemoryBlock of 2 bytes",
         "mb.Byte(2) = 1"},
        {"a value that is no byte",
         {"Dim mb As New MemoryBlock(2)", "mb.Byte(0) = 256"},
         "expected a byte from 0 to 255",
         "mb.Byte(0) = 256"},
        {"an unknown name in a procedure names the procedure's line",
         {"Sub Broken()", "Print 1", "Print Missing + 1", "End Sub", "Broken"},
         "test:3: error: unknown name Missing; expected a variable",
         "Print Missing + 1"},
        {"a local with no value yet, written otherwise than first",
         {"Sub Unset(ByRef q As Integer)", "If False Then w = q", "Print q + W", "End Sub", "Dim v As Integer",
          "Unset v"},
         "test:3: error: unknown name W; expected a variable",
         "Print q + W"},
        {"type mismatch",
         {"Dim n As Integer", "n = 1.5"},
         "n is declared As Integer: expected Integer, given Double",
         "n = 1.5"},
        {"a condition that is no Boolean",
         {"If 1 Then Print 1"},
         "expected a Boolean condition after If, given Integer",
         "If 1 Then Print 1"},
        {"comparing a string and a number",
         {"Print \"1\" = 1"},
         "cannot compare String and Integer",
         "Print \"1\" = 1"},
        {"And of a Boolean and an Integer",
         {"Print True And 1"},
         "expected two Booleans or two Integers",
         "Print True And 1"},
        {"Mod of Doubles", {"Print 1.5 Mod 1"}, "expected two Integers", "Print 1.5 Mod 1"},
        {"recursion too deep",
         {"Function Deep(n As Integer) As Integer", "Return Deep(n + 1)", "End Function", "Print Deep(0)"},
         "test:2: error: recursion too deep",
         "Return Deep(n + 1)"},
        {"an argument of the wrong type",
         {"Sub Take(n As Integer)", "End Sub", "Take \"x\""},
         "argument 1 (n) of Take expects Integer, given String",
         "Take \"x\""},
        {"a wrong number of arguments",
         {"Sub Take(n As Integer)", "End Sub", "Take"},
         "wrong number of arguments for Sub Take: given 0, expected Sub Take(n As Integer)",
         "Take"},
        {"a Function's result of the wrong type",
         {"Function F() As Integer", "Return \"x\"", "End Function", "Print F()"},
         "Function F returns Integer: expected Integer, given String",
         "Return \"x\""},
        {"a Sub's no value",
         {"Sub S()", "End Sub", "x = S()"},
         "expected a value on the right of \"=\"; it gives none",
         "x = S()"},
        {"Step 0", {"For i = 1 To 2 Step 0", "Next"}, "expected a Step other than 0", "For i = 1 To 2 Step 0"},
        {"an Integer For with a Double step",
         {"Dim i As Integer", "For i = 1 To 2 Step 0.5", "Next"},
         "the For variable i is whole: expected whole numbers for the first value and the step, given Integer and Double",
         "For i = 1 To 2 Step 0.5"},
        {"an argument whose form changed since the call's last round",
         {"x = 1", "For i = 1 To 2", "n = AddIntegers(x, 1)", "x = \"a\"", "Next"},
         "test:3: error: global method AddIntegers: argument 1 (a) expects Integer, given String",
         "n = AddIntegers(x, 1)"},
        {"a Double put in a whole For variable",
         {"For i = 1 To 3", "i = 1.5", "Next"},
         "the For variable i is whole: expected a whole number in it, given Double",
         "For i = 1 To 3"},
        {"a String put in a For variable",
         {"For i = 1 To 3", "i = \"x\"", "Next"},
         "expected a number in the For variable i, given String",
         "For i = 1 To 3"},
        {"a block left open",
         {"Print 1", "If True Then", "Print 2"},
         "test:2: error: expected End If to close the If, found the end",
         "If True Then"},
        {"a For closed by the wrong Next",
         {"For i = 1 To 2", "Next j"},
         "test:2: error: expected Next i or Next alone",
         "Next j"},
        {"a closer without its block",
         {"Print 1", "End If"},
         "test:2: error: \"End\" without the block it closes at column 1",
         "End If"},
        {"Exit For outside a For", {"While True", "Exit For", "Wend"}, "Exit For outside any For loop", "Exit For"},
        {"Return outside a procedure", {"Return 1"}, "Return outside any Sub or Function", "Return 1"},
        {"a procedure defined twice",
         {"Sub A()", "End Sub", "Sub a()", "End Sub"},
         "test:3: error: Sub a is already defined at test:1",
         "Sub a()"},
        {"a Sub inside a block",
         {"If True Then", "Sub A()", "End Sub", "End If"},
         "Sub and Function are defined outside any block",
         "Sub A()"},
        {"Case after Case Else",
         {"Select Case 1", "Case Else", "Case 1", "End Select"},
         "Case after the Case Else",
         "Case 1"},
        {"a statement before the first Case",
         {"Select Case 1", "Print 1", "Case 1", "End Select"},
         "expected Case before the first statement",
         "Print 1"},
        {"Redim of what is no array", {"n = 1", "Redim n(3)"}, "Redim of n, which is no array", "Redim n(3)"},
        {"an array used without an index",
         {"Dim a(1) As Integer", "Print a"},
         "a is an array; expected a(index)",
         "Print a"},
        {"Ubound of what is no array",
         {"n = 1", "Print Ubound(n)"},
         "expected Ubound(array) with the name of an array",
         "Print Ubound(n)"},
        {"expressions nested too deeply",
         {"Print " + Repeated("(", 300) + "1" + Repeated(")", 300)},
         "test:1: error: expression nested too deeply (more than 200 levels)",
         nullptr},
        {"a long chain of unary minus signs",
         {"x = 1", "Print " + Repeated("-", 300) + "x"},
         "test:2: error: expression nested too deeply",
         nullptr},
        {"calls nested too deeply",
         {"Print " + Repeated("LenB(", 300) + "\"a\"" + Repeated(")", 300)},
         "test:1: error: expression nested too deeply",
         nullptr},
        {"a long chain of members",
         {"Dim p As New Probe(1)", "Print p" + Repeated(".Value", 300)},
         "test:2: error: expression nested too deeply",
         nullptr},
        {"blocks nested too deeply", Repeated("If True Then", 50, "End If"), "blocks nested too deeply",
         "If True Then"},
        {"a file that cannot be read",
         {"s = ReadAll(\"/nonexistent/file\")"},
         "cannot read the file /nonexistent/file",
         "s = ReadAll(\"/nonexistent/file\")"},
    };
    for (const ProgramErrorCase& test : cases) {
        Outcome outcome = RunProgram(test.lines);
        // A case that unexpectedly succeeds is caught here, before its empty err also fails the
        // search for the message.
        EXPECT_FALSE(outcome.ran) << test.what;
        EXPECT_NE(outcome.err.find(test.message), std::string::npos) << test.what << ", err:\n" << outcome.err;
        // The search text begins with a line feed and four spaces and ends with a line feed, so
        // the statement must stand on a line of its own and be shown whole.
        if (test.shown != nullptr) {
            EXPECT_NE(outcome.err.find(std::string("\n    ") + test.shown + "\n"), std::string::npos)
                << test.what << ":\n"
                << outcome.err;
        }
        // Covers the faults that strike halfway through a procedure, a loop or an argument list:
        // each has to unwind so that strict Finish still succeeds.
        EXPECT_TRUE(outcome.finished) << test.what << ": what the run made is released\n" << outcome.err;
    }
}

// A script is read whole before any of it runs, and its names are resolved
// the same whatever order it runs in: a fault in its text stops it before
// anything is printed, a name a procedure assigns is the top level's
// variable wherever the top level assigns it, and a chain of operators is
// no nesting however long.
TEST(PlughostPrograms, AScriptIsReadWholeBeforeAnyOfItRuns) {
    std::string chain201 = "Print \"a\"";
    // The loop starts at 1 because the first "a" is already there, so 200 operators join 201
    // strings. That is just over the 200 levels allowed for nesting and would fail if each +
    // counted as a level.
    for (int i = 1; i < 201; ++i) chain201 += " + \"a\"";
    std::string chain10000 = "Print 0";
    // Adds 1 to the initial 0 a total of 9999 times, which makes 10,000 terms and the expected sum
    // 9999.
    for (int i = 1; i < 10000; ++i) chain10000 += " + 1";
    const struct {
        const char* what;
        std::vector<std::string> lines;
        // nullptr stands for joined201, the one expected output that is computed and so cannot be
        // written in the table.
        const char* out;
        const char* err;  // a fragment of err, or "" for none
    } cases[] = {
        {"a fault of the text on line 2 of the main body: nothing runs",
         {"Print \"ran first\"", "n = (1 +", "Print \"after\""},
         "",
         "test:2: error: expected a value: a number, a string, True, False, Nil, a name, New or \"(\", found the end "
         "of the line at column 9"},
        {"a fault of the text late in a long main body",
         [] {
             std::vector<std::string> lines(39, "Print 1");
             lines.emplace_back("Print 1 #");
             lines.insert(lines.end(), 20, "Print 2");
             return lines;
         }(),
         "", "test:40: error: unexpected character \"#\" at column 9"},
        {"a fault of the text inside a block after a procedure call",
         {"Sub S()", "Print \"in S\"", "End Sub", "S", "For i = 1 To 2", "Print i", "Next j"},
         "",
         "test:7: error: expected Next i or Next alone"},
        {"a procedure assigns the top level's variable, assigned after the first call",
         {"Sub S()", "x = 5", "End Sub", "S", "x = 1", "S", "Print x"},
         "5\n",
         ""},
        {"the same, assigned before the first call",
         {"Sub S()", "x = 5", "End Sub", "x = 1", "S", "Print x"},
         "5\n",
         ""},
        {"a procedure reads the top level's variable, assigned after the procedure",
         {"x = 1", "Show", "x = 2", "Show", "Sub Show()", "Print x", "End Sub"},
         "1\n2\n",
         ""},
        {"a name the top level never assigns is the procedure's own",
         {"Sub S()", "y = 5", "Print y", "End Sub", "S", "Print Ubound(y)"},
         "5\n",
         "test:6: error: expected Ubound(array) with the name of an array"},
        {"a name the procedure declares with Dim is its own",
         {"x = 1", "Sub S()", "Dim x As Integer = 5", "End Sub", "S", "Print x"},
         "1\n",
         ""},
        {"201 strings joined by +", {chain201}, nullptr, ""},
        {"10,000 terms of +", {chain10000}, "9999\n", ""},
    };
    const std::string joined201 = std::string(201, 'a') + "\n";
    for (const auto& test : cases) {
        Outcome outcome = RunProgram(test.lines);
        EXPECT_EQ(outcome.ran, *test.err == '\0') << test.what << ": " << outcome.err;
        EXPECT_EQ(outcome.out, test.out != nullptr ? test.out : joined201.c_str()) << test.what;
        if (*test.err == '\0') {
            EXPECT_EQ(outcome.err, "") << test.what;
        } else {
            EXPECT_NE(outcome.err.find(test.err), std::string::npos) << test.what << ", err:\n" << outcome.err;
        }
        EXPECT_TRUE(outcome.finished) << test.what << ": " << outcome.err;
    }
}

TEST(PlughostPrograms, StatementsBeforeAnErrorRunAndLimitsStopARun) {
    // Division by zero shows up only when the line runs, so the first Print has already happened.
    // A fault in the text, by contrast, would have kept the script from printing at all.
    Outcome partial = RunProgram({"Print 1", "Print 1 \\ 0", "Print 2"});
    EXPECT_EQ(partial.out, "1\n");
    plughost::Limits limits;
    // The loop has no exit, so without a step limit this test would not end.
    limits.steps = 1000;
    Outcome endless = RunProgram({"Do", "Loop"}, limits);
    EXPECT_FALSE(endless.ran);
    EXPECT_NE(endless.err.find("the script ran more than 1000 statements"), std::string::npos) << endless.err;
    // Limits are put back to their defaults before each new setting, so that a run is stopped by
    // the limit under test and not by one left from the run before.
    limits = plughost::Limits();
    limits.arrayElements = 100;
    Outcome large = RunProgram({"Dim a(99) As Integer", "Dim b(0) As Integer"}, limits);
    EXPECT_NE(large.err.find("test:2: error: out of memory: arrays of more than 100 elements"), std::string::npos)
        << large.err;
    limits = plughost::Limits();
    // The string starts with 2 bytes and doubles each round: 4, 8, 16, 32, 64, then 128 in the
    // sixth round, well before the loop's 30 rounds are over. Without the limit it would grow
    // toward 2 to the 31st bytes.
    limits.largestString = 64;
    Outcome doubling = RunProgram({"s = \"ab\"", "For i = 1 To 30", "s = s + s", "Next"}, limits);
    EXPECT_NE(doubling.err.find("test:3: error: out of memory"), std::string::npos) << doubling.err;
    EXPECT_TRUE(doubling.finished) << doubling.err;
}

TEST(PlughostPrograms, MemoryTheHostRefusesIsOutOfMemoryWithTheLine) {
    Host host;
    // One mebibyte is the size of 16 blocks of 65536 bytes, so the loop of 100 must be refused by
    // its 17th block at the latest. RunProgram has no way to set this limit on the host, which is
    // why the test builds its host and session itself.
    host.SetLiveByteLimit(1 << 20);
    ASSERT_TRUE(host.Load(PROBE_PLUGIN_PATH)) << host.LastError();
    std::ostringstream out;
    std::ostringstream err;
    plughost::Session session(host, out, err);
    EXPECT_FALSE(session.RunScript({"Dim blocks(99) As MemoryBlock", "For i = 0 To 99",
                                    "blocks(i) = New MemoryBlock(65536)", "Next", "Print \"not reached\""},
                                   "test"));
    EXPECT_NE(err.str().find("test:3: error: out of memory"), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");
    // Memory refused to the script's own New is an ordinary error and strict Finish still
    // succeeds, provided that the blocks already in the array are released. This differs from a
    // refused request of the plug-in, which makes the strict end fail.
    EXPECT_TRUE(session.Finish(true)) << err.str();
}

TEST_F(PlughostSession, ThePromptWaitsForTheEndOfABlock) {
    using Result = plughost::Session::PromptResult;
    // The second argument is the number of the input line, which messages show as "stdin:8" and
    // the like. The caller keeps the count, also over the lines of an unfinished block.
    EXPECT_EQ(session.RunPromptLine("For i = 1 To 2", 1), Result::NeedsMore);
    EXPECT_EQ(session.RunPromptLine("  Print i", 2), Result::NeedsMore);
    // Nothing may be printed while the block is open: its lines are gathered and run together once
    // Next closes the loop.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(session.RunPromptLine("Next", 3), Result::Ran);
    EXPECT_EQ(out.str(), "1\n2\n");
    EXPECT_EQ(session.RunPromptLine("Function Twice(n As Integer) As Integer", 4), Result::NeedsMore);
    EXPECT_EQ(session.RunPromptLine("Return n * 2", 5), Result::NeedsMore);
    EXPECT_EQ(session.RunPromptLine("End Function", 6), Result::Ran);
    // A bare call at the prompt shows its result, which is where the 42 in the final output comes
    // from. It also proves that a procedure defined in earlier input stays available.
    EXPECT_EQ(session.RunPromptLine("Twice(21)", 7), Result::Ran);
    // A failed line must leave the prompt usable: the next line is read as the start of a new
    // block.
    EXPECT_EQ(session.RunPromptLine("Print 1 \\ 0", 8), Result::Failed);
    EXPECT_NE(err.str().find("stdin:8: error: division by zero"), std::string::npos) << err.str();
    EXPECT_EQ(session.RunPromptLine("If True Then", 9), Result::NeedsMore);
    EXPECT_FALSE(session.EndPrompt());
    EXPECT_NE(err.str().find("stdin:9: error: expected End If"), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "1\n2\n42\n");
    EXPECT_TRUE(session.Finish(true)) << err.str();
}

// Copies each line into a string of its own, so that a whole source can be compared with a list in
// one check and gtest prints both on a mismatch.
std::vector<std::string> LinesOf(const plughost::Source& source) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < source.LineCount(); ++i) lines.emplace_back(source.Line(i));
    return lines;
}

TEST(PlughostSource, TextIsCutAtEachLineFeedAndLinesAppendWhole) {
    // A line feed ends a line and does not begin another, so "a\n" is one line while "\n" is one
    // empty line. Carriage returns stay in the line. The texts with a zero byte are built with an
    // explicit length, because a plain literal would be cut at the zero.
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } texts[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\nb\r\n", {"a\r", "b\r"}},
        {std::string("x\0y\n\0", 5), {std::string("x\0y", 3), std::string(1, '\0')}},
        {"\xEF\xBB\xBFPrint 1\n", {"Print 1"}},      // a UTF-8 byte-order mark starts no line
        {"a\n\xEF\xBB\xBF", {"a", "\xEF\xBB\xBF"}},  // only at the very start
    };
    for (const auto& test : texts) {
        // A new Source for each text, so nothing from an earlier one can affect the result.
        plughost::Source source;
        source.SetText(test.text);
        EXPECT_EQ(LinesOf(source), test.lines) << plughost::PrintableText(test.text);
    }
    plughost::Source source;
    source.SetText("a\nb");
    // SetText splits at line feeds but AppendLine does not: "c\nd" stays one line. The appended
    // text also starts a new line even though "a\nb" ended without a line feed.
    source.AppendLine("c\nd");
    source.AppendLine("");
    EXPECT_EQ(LinesOf(source), (std::vector<std::string>{"a", "b", "c\nd", ""}));
    // The lines that may start a procedure are noted as the text is cut and
    // as lines are appended: those with an s or an f first after blanks.
    source.SetText("Sub A\n  function\nx\n\tsUB\nEnd Sub\n's\nF");
    // Indexes count from 0. "End Sub" at 4 begins with an e and "'s" at 5 with a quote, so both
    // are left out. The exact list also shows that SetText discarded the lines that were there
    // before.
    EXPECT_EQ(source.mayStartProcedure, (std::vector<size_t>{0, 1, 3, 6}));
    // "Subtotal" gets noted although it is no procedure. The list is a quick first selection by
    // letter, and StartsProcedure makes the exact decision; a line wrongly left out would be the
    // harmful mistake, not one too many.
    source.AppendLine(" Subtotal = 1");
    source.AppendLine("y");
    EXPECT_EQ(source.mayStartProcedure, (std::vector<size_t>{0, 1, 3, 6, 7}));
}

TEST(PlughostLexer, KeywordsAreFoundInAnyCaseAndOnlyWhole) {
    using plughost::Keyword;
    // The near misses matter most here: "elsei" lies between Else and ElseIf, "an" and "ands" are
    // one letter off And, and a digit or underscore turns a keyword into an ordinary name. The
    // empty name must give None as well.
    const struct {
        const char* name;
        Keyword keyword;
    } names[] = {
        {"and", Keyword::And},        {"AS", Keyword::As},         {"ElseIf", Keyword::ElseIf},
        {"else", Keyword::Else},      {"DownTo", Keyword::DownTo}, {"fUNCTION", Keyword::Function},
        {"Xor", Keyword::Xor},        {"wend", Keyword::Wend},     {"a", Keyword::None},
        {"an", Keyword::None},        {"ands", Keyword::None},     {"elsei", Keyword::None},
        {"_and", Keyword::None},      {"and_", Keyword::None},     {"Sub1", Keyword::None},
        {"functions", Keyword::None}, {"", Keyword::None},         {"yes", Keyword::None},
        {"zz", Keyword::None},
    };
    for (const auto& test : names) EXPECT_EQ(plughost::KeywordOf(test.name), test.keyword) << test.name;
    // A procedure line needs Sub or Function as its first whole word after blanks. An opening
    // parenthesis ends the word, so "Sub(x)" counts, while an underscore or a digit continues it,
    // so "Sub_x" and "Sub1" are plain variables.
    const struct {
        const char* line;
        bool starts;
    } lines[] = {
        {"Sub Main", true},      {" \t FUNCTION Twice(n As Integer) As Integer", true},
        {"sub", true},           {"Sub(x)", true},
        {"Sub_x = 1", false},    {"Sub1 = 2", false},
        {"Subtotal = 3", false}, {"End Sub", false},
        {"' Sub Main", false},   {"", false},
    };
    for (const auto& test : lines) EXPECT_EQ(plughost::StartsProcedure(test.line), test.starts) << test.line;
}

// The text mixes both kinds of line ends, has no final line feed, and calls a function that is
// defined after the failing line. The function must be known although the top level stops before
// reaching its text.
TEST_F(PlughostSession, AScriptTextNamesItsLinesAsAFileDoes) {
    EXPECT_FALSE(
        session.RunScriptText("Print Twice(1)\r\n\r\nPrint 1 \\ 0\r\n"
                              "Function Twice(n As Integer) As Integer\nReturn n * 2\nEnd Function",
                              "t.bas"));
    EXPECT_EQ(out.str(), "2\n");
    EXPECT_EQ(err.str(), "t.bas:3: error: division by zero at column 9\n    Print 1 \\ 0\n");
    EXPECT_TRUE(session.Finish(true)) << err.str();
}

// Bytes from the space to the tilde are shown as they are, and others as \x with two hexadecimal
// digits. A backslash is doubled, because otherwise text that really contains \x09 would look the
// same as an escaped tab.
TEST(PlughostPrinting, EscapesWhatIsNotPrintable) {
    EXPECT_EQ(plughost::EscapedText("plain text ~"), "plain text ~");
    EXPECT_EQ(plughost::EscapedText(std::string("\t\r\n\0", 4)), "\\x09\\x0D\\x0A\\x00");
    EXPECT_EQ(plughost::EscapedText("\x7f\x80\xff"), "\\x7F\\x80\\xFF");
    EXPECT_EQ(plughost::EscapedText("a\\b"), "a\\\\b");
    ExpectPrints({
        {"bytes above 126 and controls", {"Print ChrB(9) + \"x\" + ChrB(200) + ChrB(127)"}, "\\x09x\\xC8\\x7F\n"},
        {"a MemoryBlock shows its size and first bytes",
         {"Dim mb As New MemoryBlock(1)", "Dim big As New MemoryBlock(40)", "Dim none As New MemoryBlock(0)",
          "Print mb", "Print big", "Print none"},
         "<MemoryBlock 1 byte: 00>\n"
         "<MemoryBlock 40 bytes: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ...>\n"
         "<MemoryBlock 0 bytes>\n"},
    });
}

TEST(PlughostPrinting, FolderItemsShowTheirPath) {
    Host host;
    // This calls the host's service directly, without a session, so no session will release the
    // item; the test owns the reference and has to give it back.
    plughost::Value item = plughost::ReferenceValue(plughost::ValueKind::Object,
                                                    host.ServiceFolderItemFromPath("/home/user/photos"), "FolderItem");
    EXPECT_EQ(plughost::FormatValue(host, item), "<FolderItem /home/user/photos>");
    // Released after the value has been formatted, since FormatValue needs the live object to ask
    // for its path. Without this call the balance check at the end would fail.
    host.Release(item.reference);
    // An object value with a null reference is printed as Nil even though its class name is given.
    EXPECT_EQ(plughost::FormatValue(host, plughost::ReferenceValue(plughost::ValueKind::Object, nullptr, "FolderItem")),
              "Nil");
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

// The last element of lines must be the one that fails, because the check takes the statement to
// be shown from there.
struct ErrorCase {
    const char* what;
    std::vector<std::string> lines;
    const char* message;  // a fragment of what err shows
};

// The cases run through RunLines, so each line is compiled when its turn comes and the ones before
// it have already run. Columns count from 1 and point at the argument at fault: in Print
// AddIntegers(1, "two") the opening quote stands in column 22. An error names the variable as it
// is spelled where it is read, even if another spelling came first.
TEST(PlughostErrors, NameTheLineTheStatementAndWhatWasExpected) {
    const ErrorCase cases[] = {
        {"unknown name", {"Print Nothing(1)"}, "test:1: error: unknown name Nothing; expected a variable"},
        {"unknown variable read", {"Print 1", "Print y + 1"}, "test:2: error: unknown name y"},
        // The variable is declared by the Else, and not yet given a value.
        {"variable with no value yet given to a call, with variables read after the call",
         {"Dim a As Integer", "If True Then Print AddIntegers(1, zz) + a + a + a Else zz = 1"},
         "test:2: error: unknown name zz; expected a variable"},
        // The name as written where it is read, in whatever case it was
        // first written, alone or as a plain argument of a call.
        {"variable with no value yet, written as first", {"If False Then zz = 1", "Print zz"}, "unknown name zz;"},
        {"variable with no value yet, written otherwise", {"If False Then zz = 1", "Print ZZ"}, "unknown name ZZ;"},
        {"variable with no value yet given to a plain call, written otherwise",
         {"If False Then zz = 1", "Print AddIntegers(1, Zz)"},
         "unknown name Zz; expected a variable"},
        {"too few arguments",
         {"Print AddIntegers(1)"},
         "wrong number of arguments for global method AddIntegers: given 1, expected AddIntegers(a as Integer, b as integer) as Integer"},
        {"no overload with that many",
         {"Dim mb As New MemoryBlock(1)", "Print SizeOf(mb, 1, 2)"},
         "expected SizeOf(block as MemoryBlock) as Integer or SizeOf(block as MemoryBlock, unused as Integer) as Integer"},
        // A mismatched argument is pointed at, not the method's name.
        {"wrong type",
         {"Print AddIntegers(1, \"two\")"},
         "argument 2 (b) expects Integer, given String; expected AddIntegers(a as Integer, b as integer) as Integer "
         "at column 22"},
        {"Boolean is not a number", {"Print PassBoolean(1)"}, "argument 1 (b) expects Boolean, given Integer"},
        {"object of another class",
         {"Dim mb As New MemoryBlock(1)", "Print NewProbe().Scaled(mb)"},
         "expects Integer, given MemoryBlock; expected Scaled(factor as Integer) as Integer at column 25"},
        {"byref needs a variable",
         {"Increment(5)"},
         "expects a variable of type Integer, given a value that is not a variable; expected Increment(byref n as "
         "Integer) at column 11"},
        {"byref needs a variable of its type",
         {"d = 1.5", "Increment(d)"},
         "expects a variable of type Integer, given Double"},
        {"method on Nil", {"Dim p As Probe", "Print p.Value"}, "test:2: error: Value used on Nil; expected a Probe"},
        {"method on the Nil literal", {"Print Nil.Value"}, "Value used on Nil"},
        {"method of a value that has none", {"Print (1).Value"}, "Integer has no methods or properties"},
        {"unknown method", {"Dim p As New Probe(1)", "p.Frobnicate"}, "Probe has no method or property Frobnicate"},
        {"property with arguments",
         {"Dim p As New Probe(1)", "Print p.Value(1)"},
         "Value is a property of Probe; expected no arguments"},
        {"assignment to a method without setter",
         {"Dim p As New Probe(1)", "p.Probe(1) = 2"},
         "cannot be assigned to; it has no setter"},
        {"assigned value of the wrong type",
         {"Dim p As New Probe(1)", "p.Value = \"x\""},
         "property Value of Probe is Integer: expected Integer, given String"},
        {"an unknown variable given for byref", {"x = Increment(n)"}, "unknown name n"},
        {"a procedure's result used as a value",
         {"n = 1", "x = Increment(n)"},
         "expected a value on the right of \"=\"; it gives none"},
        {"typed variable refuses another type",
         {"Dim n As Integer", "n = \"text\""},
         "n is declared As Integer: expected Integer, given String"},
        {"declared twice", {"Dim n As Integer", "Dim N As String"}, "N is already declared"},
        {"unknown type", {"Dim x As Widget"}, "unknown type Widget"},
        {"unknown class", {"Dim x As New Widget"}, "unknown class Widget; expected MemoryBlock or a class"},
        {"constructor arguments that fit no constructor",
         {"Dim p As New Probe"},
         "wrong number of arguments for method Probe of Probe: given 0, expected Probe(value as Integer)"},
        {"New MemoryBlock needs a size", {"Dim mb As New MemoryBlock(-1)"}, "expected a MemoryBlock size from 0 to"},
        {"ChrB of a value that is no byte", {"Print ChrB(256)"}, "expected ChrB of a value from 0 to 255, given 256"},
        {"adding a string and a number",
         {"Print \"a\" + 1"},
         "cannot apply \"+\" to String and Integer; expected two numbers or two strings"},
        {"parse error: unclosed parenthesis",
         {"Print (1 + 2"},
         "expected \")\" to close \"(\", found the end of the line at column 13"},
        {"parse error: missing argument", {"Print AddIntegers(1, )"}, "expected a value"},
        {"parse error: Dim without As", {"Dim x Integer"}, "expected \"As\" and a type after the variable name"},
        {"parse error: unclosed string", {"Print \"abc"}, "string without its closing quote at column 7"},
        {"parse error: stray character", {"Print 1 # 2"}, "unexpected character \"#\" at column 9"},
        {"parse error: integer too large", {"Print 2147483648"}, "expected an Integer from -2147483648 to 2147483647"},
        {"a bare value is no statement", {"1 + 2"}, "expected a statement: a call, an assignment, Dim or Print"},
        {"the host sees a plug-in release too often",
         {"ReleaseTwice(\"ab\" + \"c\")"},
         "the host saw a fault: release of an object that is not live"},
    };
    // Strict finishing is not checked here, unlike in the program error test, because the last
    // case has the plug-in release an object twice on purpose.
    for (const ErrorCase& test : cases) {
        Outcome outcome = RunLines(test.lines);
        EXPECT_FALSE(outcome.ran) << test.what;
        EXPECT_NE(outcome.err.find(test.message), std::string::npos) << test.what << ", err:\n" << outcome.err;
        // The statement itself is shown under the message.
        EXPECT_NE(outcome.err.find("\n    " + test.lines.back() + "\n"), std::string::npos) << test.what << ":\n"
                                                                                            << outcome.err;
    }
}

// The column of an argument is found by reading its call again, and any
// other column is held by its instruction, in a line of any length.
TEST(PlughostErrors, ColumnsOfArgumentsAndOfLongLines) {
    // The length is chosen to pass 65,536 columns: "Print " takes 6, the 17,500 repeats of "1 + "
    // take 70,000, and "x" with its quotes and a space brings the star to column 70,011. A column
    // kept in 16 bits would come out as a much smaller number.
    std::string sum = "Print ";
    for (int i = 0; i < 17500; ++i) sum += "1 + ";
    // Multiplication binds tighter than the additions before it, so the operands in the message
    // are the string and the 2, and the column must be that of the star.
    sum += "\"x\" * 2";
    const ErrorCase cases[] = {
        {"a procedure's argument, in a call without parentheses",
         {"Sub P(a As Integer, b As String)", "End Sub", "P 1,   2"},
         "test:3: error: argument 2 (b) of P expects String or Nil, given Integer at column 8\n"},
        {"a global method's argument, in a procedure's body",
         {"Sub Q()", "  x = AddIntegers(1,  \"two\")", "End Sub", "Q"},
         "test:2: error: global method AddIntegers: argument 2 (b) expects Integer, given String; expected "
         "AddIntegers(a as Integer, b as integer) as Integer at column 23\n"},
        {"a variable with no value yet, read by its call", {"n = AddIntegers(1,   zz)", "zz = 1"}, "at column 22\n"},
        {"an element given two indexes",
         {"Dim a(3) As Integer", "a(1, 2) = 5"},
         "test:2: error: expected one index for the array a, given 2 at column 1\n"},
        {"an operator past the 65,536th column",
         {sum},
         "test:1: error: cannot apply \"*\" to String and Integer; expected two numbers at column 70011\n"},
    };
    for (const ErrorCase& test : cases) {
        Outcome outcome = RunProgram(test.lines);
        EXPECT_FALSE(outcome.ran) << test.what;
        // Most of these messages end in a line feed after the column. That keeps a shorter number
        // from matching the beginning of a longer one, as column 8 would in column 80.
        EXPECT_NE(outcome.err.find(test.message), std::string::npos) << test.what << ", err:\n" << outcome.err;
    }
}

TEST(PlughostErrors, StrictFailsWhenObjectsAreLeftAndSaysWhich) {
    // Without strict, a leak is reported on err but Finish still succeeds. The report must say how
    // many objects are left, and name the kind and the service that made each.
    Outcome relaxed = RunLines({"LeakBlock(8)"}, false);
    EXPECT_TRUE(relaxed.ran);
    EXPECT_TRUE(relaxed.finished);
    EXPECT_NE(relaxed.err.find("1 object was not released at the end"), std::string::npos) << relaxed.err;
    EXPECT_NE(relaxed.err.find("MemoryBlock #"), std::string::npos) << relaxed.err;
    EXPECT_NE(relaxed.err.find("made by newMemoryBlock"), std::string::npos) << relaxed.err;

    // Two leaks check the plural wording and the count. The lines themselves succeed, so ran is
    // true and just the end of the session fails.
    Outcome strict = RunLines({"LeakBlock(8)", "LeakBlock(1)"}, true);
    EXPECT_TRUE(strict.ran);
    EXPECT_FALSE(strict.finished);
    EXPECT_NE(strict.err.find("2 objects were not released at the end"), std::string::npos) << strict.err;

    // Objects still held by variables at the end are no leak: Finish releases the variables first,
    // and the empty err below shows that no report was written.
    Outcome clean = RunLines({"Dim mb As New MemoryBlock(4)", "s = Concat(\"a\", \"b\")", "p = NewProbe()"}, true);
    EXPECT_TRUE(clean.finished) << clean.err;
    EXPECT_EQ(clean.err, "");
}

TEST(PlughostErrors, AtThePromptValuesAreShownAndErrorsReported) {
    // The last argument turns on showing values. Assignments and Increment, which gives no value,
    // print nothing, so the six lines give four lines of output: 3, then n as 4, n again as 5, and
    // ab.
    Outcome shown = RunLines({"AddIntegers(1, 2)", "n = 4", "n", "Increment(n)", "n", "Concat(\"a\", \"b\")"}, true,
                             true);
    EXPECT_TRUE(shown.ran) << shown.err;
    EXPECT_EQ(shown.out, "3\n4\n5\nab\n");
}

// Reference counts as the host keeps them: arguments borrowed, results
// owned by the variable that takes them, released on reassignment and at
// the end.
class PlughostOwnership : public PlughostSession {
protected:
    // A failed ASSERT in a helper leaves just the helper, and the test goes on with its next line.
    // The first failure in the log is therefore the one to look at; later counts may be off
    // because of it.
    void Run(const std::string& line) { ASSERT_TRUE(session.RunLine(line, "test", false)) << err.str(); }

    // Objects alive beyond the script's string literals, which are constants
    // that live until the end.
    int Owned() const { return host.LiveCount() - session.LiteralCount(); }
};

TEST_F(PlughostOwnership, VariablesOwnWhatTheyHoldAndStatementsOwnNothing) {
    // Makes two temporary strings, the result of Concat and the sum with "c". Neither is stored,
    // so the count must be back at 0 after the statement.
    Run("Print Concat(\"a\", \"b\") + \"c\"");
    EXPECT_EQ(Owned(), 0) << "temporaries are released at the end of the statement\n" << host.Report();
    Run("s = Concat(\"a\", \"b\")");
    EXPECT_EQ(Owned(), 1) << host.Report();
    Run("t = s");
    // Still 1, because the count is of live objects and not of references: s and t share the same
    // string.
    EXPECT_EQ(Owned(), 1);
    // Self-assignment is a trap for code that releases the old value before it takes the new one.
    // The counts that follow would be wrong if the string were lost or held once too often.
    Run("s = s");
    Run("Dim p As New Probe(3)");
    EXPECT_EQ(Owned(), 2) << host.Report();
    Run("s = Concat(\"c\", \"d\")");
    // The three are the first string, now held by t alone, the Probe in p and the new string in s.
    EXPECT_EQ(Owned(), 3) << "t still holds the first string\n" << host.Report();
    Run("t = Nil");
    EXPECT_EQ(Owned(), 2) << "the first string is released with its last variable\n" << host.Report();
    Run("p = NewProbe()");
    EXPECT_EQ(Owned(), 2) << "the old Probe is released on reassignment\n" << host.Report();
    EXPECT_EQ(out.str(), "abc\n");
    // Finish has to come before the check of Balanced, since until then the variables and the
    // literals still hold their objects.
    EXPECT_TRUE(session.Finish(true)) << err.str();
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(PlughostOwnership, AFailedStatementReleasesWhatItMade) {
    // The statement fails late: the string and the Probe already exist when Value refuses its
    // argument. Both are temporaries that no variable holds, so the failing statement itself must
    // release them.
    EXPECT_FALSE(session.RunLine("Print Concat(\"a\", \"b\") + NewProbe().Value(1)", "test", false));
    EXPECT_EQ(Owned(), 0) << host.Report();
    // The size 5 is not taken as a way to make a block: an Integer does not fit a MemoryBlock
    // variable, and the declaration fails without leaving anything alive.
    EXPECT_FALSE(session.RunLine("Dim mb As MemoryBlock = 5", "test", false));
    EXPECT_FALSE(session.RunLine("Dim p As New Probe(\"x\")", "test", false));
    EXPECT_EQ(Owned(), 0) << "no instance is made when no constructor fits\n" << host.Report();
    EXPECT_TRUE(session.Finish(true)) << err.str();
}

TEST_F(PlughostOwnership, StringLiteralsAreConstantsThatLiveUntilTheEnd) {
    // The view is kept in m beyond its statement, so the text it looks into must stay alive too.
    // The next line reads its first byte, 118, the code of the letter v.
    Run("m = ViewOf(\"view\")");
    Run("Print m.FirstByte()");
    Run("Print Concat(\"view\", \"view\")");
    EXPECT_EQ(out.str(), "118\nviewview\n");
    // The literal "view" is written three times in two statements and still counts once, so equal
    // texts share one string across lines. Owned relies on this count to leave literals out.
    EXPECT_EQ(session.LiteralCount(), 1) << "one string per literal text";
    EXPECT_TRUE(session.Finish(true)) << err.str();
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

}  // namespace
