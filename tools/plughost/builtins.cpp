// plughost's own functions: the byte-wise string functions of the host
// language, Str, Val, Hex, Microseconds, Ubound, and ReadAll, which reads a
// whole file into a String. Their names are in the table at the end.
#include "tools/plughost/builtins.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/plughost/interpreter.h"
#include "tools/plughost/printing.h"
#include "tools/plughost/script_error.h"

namespace plughost {

namespace {

// A built-in is known to callers by its position in the table of these records: FindBuiltIn gives
// that index, and BuiltInOf, BuiltInUsage and CallBuiltIn take it.
struct BuiltInRecord {
    const char* name;  // in lower case
    BuiltIn builtIn;
    const char* usage;  // for messages
};

// Declared here and defined below the functions that read them. The bound of the array is not
// known at this point, so loops go by kBuiltInCount rather than sizeof.
extern const BuiltInRecord kBuiltIns[];
extern const size_t kBuiltInCount;

// The 1-based stretch of count bytes from start that lies inside text:
// positions before 1 count from 1, a negative count runs to the end.
std::string Stretch(const std::string& text, int64_t start, int64_t count) {
    const int64_t size = static_cast<int64_t>(text.size());
    if (start < 1) start = 1;
    // An empty text ends here for every start, since start is at least 1 by now and size is 0.
    if (start > size) return std::string();
    // The count is compared with the bytes that are left. With 5 bytes, start 4 and count 9, 2 are
    // left, so bytes 4 and 5 come back.
    if (count < 0 || count > size - start + 1) count = size - start + 1;
    return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

// The number at the start of text, as the host language's Val reads it:
// blanks skipped, then a decimal number or &h and hexadecimal digits; 0 when
// there is none.
double NumberAtStart(const std::string& text) {
    // A String may hold zero bytes, and the C functions below would stop at the first one, so the
    // scan is cut there too.
    const std::string digits = text.substr(0, text.find('\0'));
    size_t start = digits.find_first_not_of(" \t");
    if (start == std::string::npos) return 0;
    if (digits.compare(start, 2, "&h") == 0 || digits.compare(start, 2, "&H") == 0) {
        // Eight digits fill 32 bits at most, and the cast then gives the signed value: &hFF is 255
        // and &hFFFFFFFF is -1.
        const std::string hexadecimal = digits.substr(start + 2, 8);
        return static_cast<int32_t>(std::strtoul(hexadecimal.c_str(), nullptr, 16));
    }
    // Only a decimal number: sign, digits, point, exponent; never the words
    // or hexadecimal forms that strtod reads too.
    size_t end = start;
    const auto skipDigits = [&digits, &end] {
        while (end < digits.size() && digits[end] >= '0' && digits[end] <= '9') ++end;
    };
    if (end < digits.size() && (digits[end] == '+' || digits[end] == '-')) ++end;
    skipDigits();
    if (end < digits.size() && digits[end] == '.') ++end;
    skipDigits();
    // The exponent counts when a digit follows it: "1.5e3x" is read up to the x and gives 1500,
    // while "2e+" stays at 2.
    if (end < digits.size() && (digits[end] == 'e' || digits[end] == 'E')) {
        size_t exponent = end + 1;
        if (exponent < digits.size() && (digits[exponent] == '+' || digits[exponent] == '-')) ++exponent;
        if (exponent < digits.size() && digits[exponent] >= '0' && digits[exponent] <= '9') {
            end = exponent;
            skipDigits();
        }
    }
    // With no digits found the piece is empty or just a sign or a point, for which strtod gives 0.
    // For "0x10" the piece is "0".
    return std::strtod(digits.substr(start, end - start).c_str(), nullptr);
}

// The zero point of Microseconds, taken when the program's statics are initialized. The clock is
// steady, so setting the system time does not move the result.
const std::chrono::steady_clock::time_point kStarted = std::chrono::steady_clock::now();

}  // namespace

// The comparison is exact, so word must already be in lower case, as the names in the table are.
int FindBuiltIn(const std::string& word) {
    for (size_t i = 0; i < kBuiltInCount; ++i) {
        if (word == kBuiltIns[i].name) return static_cast<int>(i);
    }
    return -1;
}

// The index is not checked here or in BuiltInUsage, so the -1 of FindBuiltIn must be sorted out by
// the caller.
BuiltIn BuiltInOf(int index) { return kBuiltIns[index].builtIn; }

std::string BuiltInUsage(int index) { return kBuiltIns[index].usage; }

// Each case checks the number and the types of its arguments, then reads them without further
// tests. It relies on Fail, which usage calls, not returning.
Value Session::CallBuiltIn(int index, const Operand* given, size_t givenCount) {
    const BuiltInRecord& record = kBuiltIns[index];
    const auto usage = [&record]() { Fail(std::string("expected ") + record.usage); };
    std::vector<Value> arguments;
    arguments.reserve(givenCount);
    for (size_t i = 0; i < givenCount; ++i) arguments.push_back(given[i].value);
    // Nil passes as text and is left to TextOf. An index past the last argument is simply not
    // text.
    const auto isText = [&arguments](size_t i) {
        return i < arguments.size() && (arguments[i].type == ValueKind::String || arguments[i].type == ValueKind::Nil);
    };
    const auto isInteger = [&arguments](size_t i) {
        return i < arguments.size() && arguments[i].type == ValueKind::Integer;
    };
    switch (record.builtIn) {
        case BuiltIn::ChrB: {
            if (arguments.size() != 1 || !isInteger(0)) usage();
            const int32_t byte = arguments[0].integer;
            if (byte < 0 || byte > 255) Fail("expected ChrB of a value from 0 to 255, given " + std::to_string(byte));
            return NewText(std::string(1, static_cast<char>(byte)), "ChrB");
        }
        case BuiltIn::LenB:
            if (arguments.size() != 1 || !isText(0)) usage();
            // Zero bytes count like the others, since the size is that of the whole string and not
            // the distance to a terminator.
            return IntegerValue(static_cast<int32_t>(TextOf(arguments[0]).size()));
        case BuiltIn::AscB: {
            if (arguments.size() != 1 || !isText(0)) usage();
            const std::string text = TextOf(arguments[0]);
            // Without the cast to unsigned char, a byte of 200 would come out as -56 where char is
            // signed. An empty text gives 0, just as a first byte of 0 does.
            return IntegerValue(text.empty() ? 0 : static_cast<unsigned char>(text[0]));
        }
        case BuiltIn::MidB:
            if ((arguments.size() != 2 && arguments.size() != 3) || !isText(0) || !isInteger(1) ||
                (arguments.size() == 3 && !isInteger(2))) {
                usage();
            }
            // A count left out becomes -1, which Stretch takes as running to the end.
            return NewText(Stretch(TextOf(arguments[0]), arguments[1].integer,
                                   arguments.size() == 3 ? arguments[2].integer : -1),
                           "MidB");
        case BuiltIn::LeftB:
        case BuiltIn::RightB: {
            if (arguments.size() != 2 || !isText(0) || !isInteger(1)) usage();
            const std::string text = TextOf(arguments[0]);
            // A negative count must become 0 here, because Stretch would read it as the whole rest
            // of the text.
            const int64_t count = arguments[1].integer < 0 ? 0 : arguments[1].integer;
            const int64_t size = static_cast<int64_t>(text.size());
            // For RightB of 5 bytes with count 2 the start is 4. A count of 0 gives start 6, past
            // the end, and so an empty text.
            const int64_t start = record.builtIn == BuiltIn::LeftB ? 1 : (count >= size ? 1 : size - count + 1);
            return NewText(Stretch(text, start, count), record.builtIn == BuiltIn::LeftB ? "LeftB" : "RightB");
        }
        case BuiltIn::Str: {
            if (arguments.size() != 1) usage();
            const ValueKind type = arguments[0].type;
            if (type != ValueKind::Integer && type != ValueKind::Color && type != ValueKind::Single &&
                type != ValueKind::Double && type != ValueKind::Boolean) {
                usage();
            }
            return NewText(FormatValue(host_, arguments[0]), "Str");
        }
        case BuiltIn::Val: {
            if (arguments.size() != 1 || !isText(0)) usage();
            Value number;
            number.type = ValueKind::Double;
            number.decimal = NumberAtStart(TextOf(arguments[0]));
            return number;
        }
        case BuiltIn::Hex: {
            if (arguments.size() != 1 || (!isInteger(0) && arguments[0].type != ValueKind::Color)) usage();
            char hexadecimal[16];
            // The cast to unsigned makes -1 print as FFFFFFFF. That is the longest result, 8
            // digits and the terminator, well inside the buffer.
            std::snprintf(hexadecimal, sizeof hexadecimal, "%X", static_cast<uint32_t>(arguments[0].integer));
            return NewText(hexadecimal, "Hex");
        }
        case BuiltIn::Microseconds: {
            if (!arguments.empty()) usage();
            Value elapsed;
            elapsed.type = ValueKind::Double;
            elapsed.decimal =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - kStarted).count();
            return elapsed;
        }
        case BuiltIn::ReadAll: {
            if (arguments.size() != 1 || !isText(0)) usage();
            std::string path = TextOf(arguments[0]);
            // A relative path is taken from folder_ when there is one. A path that begins with a
            // slash or contains a colon anywhere is used as given.
            if (!folder_.empty() && !path.empty() && path[0] != '/' && path.find(':') == std::string::npos) {
                path = folder_ + "/" + path;
            }
            struct stat status = {};
            if (stat(path.c_str(), &status) != 0) Fail("cannot read the file " + path + ": " + std::strerror(errno));
            if (!S_ISREG(status.st_mode)) Fail("cannot read the file " + path + ": it is not a file");
            // The size is compared before the file is opened, so a file that is too long is
            // refused without being read into memory.
            if (status.st_size > limits_.largestString) {
                Fail("out of memory: the file " + path + " is longer than " + std::to_string(limits_.largestString) +
                     " bytes");
            }
            std::ifstream file(path, std::ios::binary);
            std::ostringstream bytes;
            // An empty file sets the fail bit of bytes, not of file, so the test below lets it
            // through as an empty String; that test catches a file that did not open.
            bytes << file.rdbuf();
            if (!file) Fail("cannot read the file " + path);
            return NewText(bytes.str(), "ReadAll");
        }
        // Ubound has no value to compute from here and always ends in its usage message below.
        case BuiltIn::Ubound: break;
    }
    usage();
    return Value();
}

namespace {

// The position of a record is its index, and its builtIn field picks the case in CallBuiltIn, so
// the order here need not follow the enum.
const BuiltInRecord kBuiltIns[] = {
    {"chrb", BuiltIn::ChrB, "ChrB(value) with one Integer from 0 to 255"},
    {"lenb", BuiltIn::LenB, "LenB(text) with one String"},
    {"ascb", BuiltIn::AscB, "AscB(text) with one String"},
    {"midb", BuiltIn::MidB, "MidB(text, start[, count]) with a String and Integers"},
    {"leftb", BuiltIn::LeftB, "LeftB(text, count) with a String and an Integer"},
    {"rightb", BuiltIn::RightB, "RightB(text, count) with a String and an Integer"},
    {"str", BuiltIn::Str, "Str(number) with one number or Boolean"},
    {"val", BuiltIn::Val, "Val(text) with one String"},
    {"hex", BuiltIn::Hex, "Hex(value) with one Integer"},
    {"microseconds", BuiltIn::Microseconds, "Microseconds without arguments"},
    {"ubound", BuiltIn::Ubound, "Ubound(array) with the name of an array"},
    {"readall", BuiltIn::ReadAll, "ReadAll(path) with the path of a file as a String"},
};
const size_t kBuiltInCount = sizeof kBuiltIns / sizeof kBuiltIns[0];

}  // namespace

}  // namespace plughost
