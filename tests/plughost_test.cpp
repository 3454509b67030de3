// The script language of plughost against the probe plug-in: every value
// form in and out, byref, setters, overloads, ownership, errors, --strict.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "hostsim/host.h"
#include "tools/plughost/interpreter.h"
#include "tools/plughost/printing.h"

using hostsim::Host;

namespace {

// What a run of a few lines did: each line is run as a script runs it,
// stopping at the first failure, and then the session is finished.
struct Outcome {
    bool ran = false;       // every line succeeded
    bool finished = false;  // Finish(strict) succeeded
    std::string out;
    std::string err;
};

Outcome RunLines(const std::vector<std::string>& lines, bool strict = true, bool showValues = false) {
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
        outcome.ran = session.RunLine(lines[i], "test:" + std::to_string(i + 1), showValues);
    }
    outcome.finished = session.Finish(strict);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

struct PrintCase {
    const char* what;
    std::vector<std::string> lines;
    const char* printed;
};

void ExpectPrints(const std::vector<PrintCase>& cases) {
    for (const PrintCase& test : cases) {
        Outcome outcome = RunLines(test.lines);
        EXPECT_TRUE(outcome.ran) << test.what << ": " << outcome.err;
        EXPECT_TRUE(outcome.finished) << test.what << ": " << outcome.err;
        EXPECT_EQ(outcome.out, test.printed) << test.what;
    }
}

TEST(PlughostLanguage, PassesEveryValueFormInAndOut) {
    ExpectPrints({
        {"Integer", {"Print AddIntegers(40, 2), AddIntegers(-1, -2)"}, "42 -3\n"},
        {"Color, from a hexadecimal Integer", {"Print SwapColor(&h11223344)"}, "&h33441122\n"},
        {"Color result into an Integer parameter", {"Print AddIntegers(SwapColor(&h10000), 1)"}, "2\n"},
        {"Boolean", {"Print PassBoolean(True), PassBoolean(False)"}, "True False\n"},
        {"Single, from an Integer and a decimal", {"Print HalfOf(3), HalfOf(0.5)"}, "1.5 0.25\n"},
        {"Double", {"Print TwiceOf(2.25), TwiceOf(-0.05)"}, "4.5 -0.1\n"},
        {"every scalar form in one call, each in its own stack slot",
         {"Print Mix(1, 2.5, True, 0.25, &h3)"}, "30376\n"},
        {"String with a zero byte", {"Print Concat(\"ab\", \"c\" + ChrB(0) + \"d\")"}, "abc\\x00d\n"},
        {"Nil for a String", {"Print Concat(Nil, \"x\")"}, "x\n"},
        {"empty String result", {"Print UnfilledString(0) + \"|\""}, "|\n"},
        {"MemoryBlock in and out", {"Dim mb As New MemoryBlock(3)", "Print SizeOf(mb), SizeOf(NewBlock(5))"}, "3 5\n"},
        {"MemoryBlock as the instance of an extension method",
         {"Dim mb As New MemoryBlock(2)", "Print mb.FirstByte, mb.FirstByte()"}, "0 0\n"},
        {"a view of a string", {"s = \"xyz\"", "Print ViewOf(s).FirstByte"}, "120\n"},
        {"object result", {"Print NewProbe(), NewProbe().Value"}, "<Probe> 0\n"},
        {"object argument of its class", {"Dim p As New Probe(6)", "Print p.Scaled(7)"}, "42\n"},
    });
}

TEST(PlughostLanguage, ByrefTakesAVariableAndWritesItBack) {
    ExpectPrints({
        {"declared variable", {"Dim n As Integer", "Increment(n)", "Increment n", "Print n"}, "2\n"},
        {"declared with a value", {"Dim n As Integer = 41", "Increment(n)", "Print n"}, "42\n"},
        {"variable made by assignment", {"n = -1", "Increment(n)", "Print n"}, "0\n"},
        {"names are case-insensitive", {"DIM Count AS INTEGER", "increment(COUNT)", "print count"}, "1\n"},
    });
}

TEST(PlughostLanguage, PropertiesAndSetterMethods) {
    ExpectPrints({
        {"property read and write", {"Dim p As New Probe(7)", "p.Value = 9", "Print p.Value"}, "9\n"},
        {"assignment to a setter method gets the arguments, then the value",
         {"Dim p As New Probe(1)", "p.Scaled(3) = 27", "Print p.Value, p.Scaled(2)"}, "9 18\n"},
        {"constructor method chosen by argument count", {"Dim p As New Probe(5)", "Print p.Value"}, "5\n"},
        {"overload chosen by argument count",
         {"Dim mb As New MemoryBlock(7)", "Print SizeOf(mb), SizeOf(mb, 0)"}, "7 7\n"},
        {"a call on a returned block, filled with the host's fresh pattern", {"Print NewBlock(4).FirstByte"}, "165\n"},
    });
}

TEST(PlughostLanguage, ExpressionsLiteralsAndComments) {
    ExpectPrints({
        {"precedence and parentheses", {"Print 2 + 3 * 4, (2 + 3) * 4, -2 * -3, 10 - 2 - 3"}, "14 20 6 5\n"},
        {"Integer arithmetic wraps in 32 bits",
         {"Print 2147483647 + 1, -2147483648 - 1, 65536 * 65536, -(-2147483648)"},
         "-2147483648 2147483647 0 -2147483648\n"},
        {"hexadecimal literals are 32 bits", {"Print &hFF, &h7fffffff, &hFFFFFFFF, &h80000000"},
         "255 2147483647 -1 -2147483648\n"},
        {"decimals and mixed arithmetic", {"Print 1.5 + 1, 2 * 0.25, 1e3, .5"}, "2.5 0.5 1000 0.5\n"},
        {"string literals and concatenation", {"Print \"a\"\"b\" + \"c\", \"\" + \"\", LenB(\"abc\" + ChrB(255))"},
         "a\"bc  4\n"},
        {"True, False and Nil", {"Print True, False, Nil"}, "True False Nil\n"},
        {"comments and blank lines", {"' a comment", "// another", "", "Rem a third", "Print 1 ' after", "Print \"'//\" // x"},
         "1\n'//\n"},
        {"Print with nothing prints an empty line", {"Print"}, "\n"},
        {"Dim of each type gives its zero",
         {"Dim i As Integer", "Dim c As Color", "Dim b As Boolean", "Dim f As Single", "Dim d As Double", "Dim s As String",
          "Dim m As MemoryBlock", "Dim p As Probe", "Print i, c, b, f, d, s, m, p"},
         "0 &h00000000 False 0 0 Nil Nil Nil\n"},
        {"declared types convert what they are given", {"Dim d As Double = 3", "Dim c As Color = 255", "Print d * 0.5, c"},
         "1.5 &h000000FF\n"},
    });
}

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
    plughost::Value item = plughost::ReferenceValue(plughost::ValueType::Object,
                                                    host.ServiceFolderItemFromPath("/home/user/photos"), "FolderItem");
    EXPECT_EQ(plughost::FormatValue(host, item), "<FolderItem /home/user/photos>");
    host.Release(item.reference);
    EXPECT_EQ(plughost::FormatValue(host, plughost::ReferenceValue(plughost::ValueType::Object, nullptr, "FolderItem")),
              "Nil");
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

struct ErrorCase {
    const char* what;
    std::vector<std::string> lines;
    const char* message;  // a fragment of what err shows
};

TEST(PlughostErrors, NameTheLineTheStatementAndWhatWasExpected) {
    const ErrorCase cases[] = {
        {"unknown name", {"Print Nothing(1)"}, "test:1: error: unknown name Nothing; expected a variable"},
        {"unknown variable read", {"Print 1", "Print y + 1"}, "test:2: error: unknown name y"},
        {"too few arguments", {"Print AddIntegers(1)"},
         "wrong number of arguments for global method AddIntegers: given 1, expected AddIntegers(a as Integer, b as integer) as Integer"},
        {"no overload with that many", {"Dim mb As New MemoryBlock(1)", "Print SizeOf(mb, 1, 2)"},
         "expected SizeOf(block as MemoryBlock) as Integer or SizeOf(block as MemoryBlock, unused as Integer) as Integer"},
        {"wrong type", {"Print AddIntegers(1, \"two\")"},
         "argument 2 (b) expects Integer, given String; expected AddIntegers(a as Integer, b as integer) as Integer"},
        {"Boolean is not a number", {"Print PassBoolean(1)"}, "argument 1 (b) expects Boolean, given Integer"},
        {"object of another class", {"Dim mb As New MemoryBlock(1)", "Print NewProbe().Scaled(mb)"},
         "expects Integer, given MemoryBlock"},
        {"byref needs a variable", {"Increment(5)"}, "expects a variable of type Integer, given a value that is not a variable"},
        {"byref needs a variable of its type", {"d = 1.5", "Increment(d)"}, "expects a variable of type Integer, given Double"},
        {"method on Nil", {"Dim p As Probe", "Print p.Value"}, "test:2: error: Value used on Nil; expected a Probe"},
        {"method on the Nil literal", {"Print Nil.Value"}, "Value used on Nil"},
        {"method of a value that has none", {"Print (1).Value"}, "Integer has no methods or properties"},
        {"unknown method", {"Dim p As New Probe(1)", "p.Frobnicate"}, "Probe has no method or property Frobnicate"},
        {"property with arguments", {"Dim p As New Probe(1)", "Print p.Value(1)"}, "Value is a property of Probe; expected no arguments"},
        {"assignment to a method without setter", {"Dim p As New Probe(1)", "p.Probe(1) = 2"}, "cannot be assigned to; it has no setter"},
        {"assigned value of the wrong type", {"Dim p As New Probe(1)", "p.Value = \"x\""},
         "property Value of Probe is Integer: expected Integer, given String"},
        {"an unknown variable given for byref", {"x = Increment(n)"}, "unknown name n"},
        {"a procedure's result used as a value", {"n = 1", "x = Increment(n)"}, "expected a value on the right of \"=\"; it gives none"},
        {"typed variable refuses another type", {"Dim n As Integer", "n = \"text\""}, "n is declared As Integer: expected Integer, given String"},
        {"declared twice", {"Dim n As Integer", "Dim N As String"}, "N is already declared"},
        {"unknown type", {"Dim x As Widget"}, "unknown type Widget"},
        {"unknown class", {"Dim x As New Widget"}, "unknown class Widget; expected MemoryBlock or a class"},
        {"constructor arguments that fit no constructor", {"Dim p As New Probe"},
         "wrong number of arguments for method Probe of Probe: given 0, expected Probe(value as Integer)"},
        {"New MemoryBlock needs a size", {"Dim mb As New MemoryBlock(-1)"}, "expected a MemoryBlock size from 0 to"},
        {"ChrB of a value that is no byte", {"Print ChrB(256)"}, "expected ChrB of a value from 0 to 255, given 256"},
        {"adding a string and a number", {"Print \"a\" + 1"}, "cannot apply \"+\" to String and Integer; expected two numbers or two strings"},
        {"parse error: unclosed parenthesis", {"Print (1 + 2"}, "expected \")\" to close \"(\", found the end of the line at column 13"},
        {"parse error: missing argument", {"Print AddIntegers(1, )"}, "expected a value"},
        {"parse error: Dim without As", {"Dim x Integer"}, "expected \"As\" and a type after the variable name"},
        {"parse error: unclosed string", {"Print \"abc"}, "string without its closing quote at column 7"},
        {"parse error: stray character", {"Print 1 # 2"}, "unexpected character \"#\" at column 9"},
        {"parse error: integer too large", {"Print 2147483648"}, "expected an Integer from -2147483648 to 2147483647"},
        {"a bare value is no statement", {"1 + 2"}, "expected a statement: a call, an assignment, Dim or Print"},
        {"the host sees a plug-in release too often", {"ReleaseTwice(\"ab\" + \"c\")"}, "the host saw a fault: release of an object that is not live"},
    };
    for (const ErrorCase& test : cases) {
        Outcome outcome = RunLines(test.lines);
        EXPECT_FALSE(outcome.ran) << test.what;
        EXPECT_NE(outcome.err.find(test.message), std::string::npos) << test.what << ", err:\n" << outcome.err;
        // The statement itself is shown under the message.
        EXPECT_NE(outcome.err.find("\n    " + test.lines.back() + "\n"), std::string::npos) << test.what << ":\n" << outcome.err;
    }
}

TEST(PlughostErrors, StrictFailsWhenObjectsAreLeftAndSaysWhich) {
    Outcome relaxed = RunLines({"LeakBlock(8)"}, false);
    EXPECT_TRUE(relaxed.ran);
    EXPECT_TRUE(relaxed.finished);
    EXPECT_NE(relaxed.err.find("1 object was not released at the end"), std::string::npos) << relaxed.err;
    EXPECT_NE(relaxed.err.find("MemoryBlock #"), std::string::npos) << relaxed.err;
    EXPECT_NE(relaxed.err.find("made by newMemoryBlock"), std::string::npos) << relaxed.err;

    Outcome strict = RunLines({"LeakBlock(8)", "LeakBlock(1)"}, true);
    EXPECT_TRUE(strict.ran);
    EXPECT_FALSE(strict.finished);
    EXPECT_NE(strict.err.find("2 objects were not released at the end"), std::string::npos) << strict.err;

    Outcome clean = RunLines({"Dim mb As New MemoryBlock(4)", "s = Concat(\"a\", \"b\")", "p = NewProbe()"}, true);
    EXPECT_TRUE(clean.finished) << clean.err;
    EXPECT_EQ(clean.err, "");
}

TEST(PlughostErrors, AtThePromptValuesAreShownAndErrorsReported) {
    Outcome shown = RunLines({"AddIntegers(1, 2)", "n = 4", "n", "Increment(n)", "n", "Concat(\"a\", \"b\")"}, true, true);
    EXPECT_TRUE(shown.ran) << shown.err;
    EXPECT_EQ(shown.out, "3\n4\n5\nab\n");
}

// Reference counts as the host keeps them: arguments borrowed, results
// owned by the variable that takes them, released on reassignment and at
// the end.
class PlughostOwnership : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.Load(PROBE_PLUGIN_PATH)) << host.LastError(); }

    void Run(const std::string& line) { ASSERT_TRUE(session.RunLine(line, "test", false)) << err.str(); }

    // Objects alive beyond the script's string literals, which are constants
    // that live until the end.
    int Owned() const { return host.LiveCount() - session.LiteralCount(); }

    Host host;
    std::ostringstream out;
    std::ostringstream err;
    plughost::Session session{host, out, err};
};

TEST_F(PlughostOwnership, VariablesOwnWhatTheyHoldAndStatementsOwnNothing) {
    Run("Print Concat(\"a\", \"b\") + \"c\"");
    EXPECT_EQ(Owned(), 0) << "temporaries are released at the end of the statement\n" << host.Report();
    Run("s = Concat(\"a\", \"b\")");
    EXPECT_EQ(Owned(), 1) << host.Report();
    Run("t = s");
    EXPECT_EQ(Owned(), 1);
    Run("s = s");
    Run("Dim p As New Probe(3)");
    EXPECT_EQ(Owned(), 2) << host.Report();
    Run("s = Concat(\"c\", \"d\")");
    EXPECT_EQ(Owned(), 3) << "t still holds the first string\n" << host.Report();
    Run("t = Nil");
    EXPECT_EQ(Owned(), 2) << "the first string is released with its last variable\n" << host.Report();
    Run("p = NewProbe()");
    EXPECT_EQ(Owned(), 2) << "the old Probe is released on reassignment\n" << host.Report();
    EXPECT_EQ(out.str(), "abc\n");
    EXPECT_TRUE(session.Finish(true)) << err.str();
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

TEST_F(PlughostOwnership, AFailedStatementReleasesWhatItMade) {
    EXPECT_FALSE(session.RunLine("Print Concat(\"a\", \"b\") + NewProbe().Value(1)", "test", false));
    EXPECT_EQ(Owned(), 0) << host.Report();
    EXPECT_FALSE(session.RunLine("Dim mb As MemoryBlock = 5", "test", false));
    EXPECT_FALSE(session.RunLine("Dim p As New Probe(\"x\")", "test", false));
    EXPECT_EQ(Owned(), 0) << "no instance is made when no constructor fits\n" << host.Report();
    EXPECT_TRUE(session.Finish(true)) << err.str();
}

TEST_F(PlughostOwnership, StringLiteralsAreConstantsThatLiveUntilTheEnd) {
    Run("m = ViewOf(\"view\")");
    Run("Print m.FirstByte()");
    Run("Print Concat(\"view\", \"view\")");
    EXPECT_EQ(out.str(), "118\nviewview\n");
    EXPECT_EQ(session.LiteralCount(), 1) << "one string per literal text";
    EXPECT_TRUE(session.Finish(true)) << err.str();
    EXPECT_TRUE(host.Balanced()) << host.Report();
}

}  // namespace
