#include "tools/plughost/lexer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "tools/plughost/printing.h"

namespace plughost {

namespace {

// The spellings of the keywords in lower case, in the order of Keyword after
// None, which is alphabetical: those of one first letter are together.
constexpr std::string_view kKeywords[] = {
    "and", "as",       "byref",  "byval", "case", "dim",  "do",  "downto", "else",  "elseif", "end",   "exit",  "false",
    "for", "function", "if",     "is",    "loop", "mod",  "new", "next",   "nil",   "not",    "or",    "print", "redim",
    "rem", "return",   "select", "step",  "sub",  "then", "to",  "true",   "until", "wend",   "while", "xor",
};
const size_t kLongestKeyword = 8;

// Where the keywords of each first letter start in kKeywords: those of
// 'a' + letter are kKeywords[first[letter]] up to kKeywords[first[letter + 1]].
struct KeywordIndex {
    uint8_t first[27] = {};
    constexpr KeywordIndex() {
        size_t keyword = 0;
        for (int letter = 0; letter < 26; ++letter) {
            first[letter] = static_cast<uint8_t>(keyword);
            while (keyword < std::size(kKeywords) && kKeywords[keyword][0] == 'a' + letter) ++keyword;
        }
        first[26] = static_cast<uint8_t>(keyword);
    }
};
constexpr KeywordIndex kKeywordIndex;
static_assert(kKeywordIndex.first[26] == std::size(kKeywords), "the keywords are in alphabetical order");

// What a token that starts with each byte is.
enum class Start : uint8_t { Other, Space, Name, Digit, Dot, Quote, Ampersand, Angle, Symbol, Apostrophe, Slash };
struct StartTable {
    Start of[256] = {};
    constexpr StartTable() {
        for (int c = 0; c < 256; ++c) {
            if (kByteKinds.of[c] == kSpaceByte) of[c] = Start::Space;
            if (kByteKinds.of[c] == kLetterByte || kByteKinds.of[c] == kUnderscoreByte) of[c] = Start::Name;
            if (kByteKinds.of[c] == kDigitByte) of[c] = Start::Digit;
        }
        of['.'] = Start::Dot;
        of['"'] = Start::Quote;
        of['&'] = Start::Ampersand;
        of['<'] = Start::Angle;
        of['>'] = Start::Angle;
        for (char symbol : {'(', ')', ',', '=', '+', '-', '*', '\\'})
            of[static_cast<unsigned char>(symbol)] = Start::Symbol;
        of['\''] = Start::Apostrophe;
        of['/'] = Start::Slash;
    }
};
constexpr StartTable kStarts;

bool IsDigit(char c) { return IsByteOf(c, kDigitByte); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    const char lower = Lower(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

Start StartOf(char c) { return kStarts.of[static_cast<unsigned char>(c)]; }

// Where the number that starts at i ends; decimal when it has a decimal
// point or an exponent.
size_t NumberEnd(std::string_view line, size_t i, bool* decimal) {
    const size_t size = line.size();
    while (i < size && IsDigit(line[i])) ++i;
    if (i + 1 < size && line[i] == '.' && IsDigit(line[i + 1])) {
        *decimal = true;
        i += 2;
        while (i < size && IsDigit(line[i])) ++i;
    }
    if (i < size && (line[i] == 'e' || line[i] == 'E')) {
        size_t exponent = i + 1;
        if (exponent < size && (line[exponent] == '+' || line[exponent] == '-')) ++exponent;
        if (exponent < size && IsDigit(line[exponent])) {
            *decimal = true;
            i = exponent + 1;
            while (i < size && IsDigit(line[i])) ++i;
        }
    }
    return i;
}

// Where the string whose text starts at i ends: its closing quote, or the
// end of the line when it has none. "" is a quote in the text.
size_t StringEnd(std::string_view line, size_t i) {
    const size_t size = line.size();
    while (i < size) {
        if (line[i] == '"') {
            if (i + 1 < size && line[i + 1] == '"') {
                i += 2;
                continue;
            }
            return i;
        }
        ++i;
    }
    return size;
}

std::string UnexpectedInNumber(char c) { return "unexpected \"" + EscapedText(std::string(1, c)) + "\" in a number"; }
std::string UnexpectedCharacter(char c) { return "unexpected character \"" + EscapedText(std::string(1, c)) + "\""; }

// The value of up to 10 decimal digits; the first 9 are summed in 32 bits,
// which is cheaper on a 32-bit machine.
int64_t DecimalValue(std::string_view digits) {
    uint32_t low = 0;
    const size_t lowDigits = std::min<size_t>(digits.size(), 9);
    for (size_t i = 0; i < lowDigits; ++i) low = low * 10 + static_cast<uint32_t>(digits[i] - '0');
    int64_t value = low;
    for (size_t i = lowDigits; i < digits.size(); ++i) value = value * 10 + (digits[i] - '0');
    return value;
}

// The token made last is the End token, after the last byte of the line.
bool EndOfLine(Token* token, size_t size) {
    token->column = static_cast<uint32_t>(size + 1);
    return true;
}

// False, with message at the 0-based column at in error.
bool Fail(std::string* error, const std::string& message, size_t at) {
    *error = message + " at column " + std::to_string(at + 1);
    return false;
}

// Whether name, of letters, digits and underscores, is lower in some case.
// Setting bit 5 lowers a letter, and makes no other of those bytes a
// lower-case letter.
bool SpellsInAnyCase(std::string_view name, std::string_view lower) {
    if (name.size() != lower.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if ((name[i] | 0x20) != lower[i]) return false;
    }
    return true;
}

Keyword FindKeyword(std::string_view name) {
    if (name.size() < 2 || name.size() > kLongestKeyword) return Keyword::None;
    const unsigned letter = static_cast<unsigned char>(name[0] | 0x20) - 'a';
    if (letter >= 26) return Keyword::None;
    for (size_t keyword = kKeywordIndex.first[letter]; keyword < kKeywordIndex.first[letter + 1]; ++keyword) {
        if (SpellsInAnyCase(name, kKeywords[keyword])) return static_cast<Keyword>(keyword + 1);
    }
    return Keyword::None;
}

}  // namespace

Keyword KeywordOf(std::string_view name) { return FindKeyword(name); }

std::string LowercaseName(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = Lower(c);
    return lower;
}

std::string StringText(const Token& token) {
    std::string text;
    text.reserve(token.text.size());
    for (size_t i = 0; i < token.text.size(); ++i) {
        text += token.text[i];
        if (token.text[i] == '"') ++i;
    }
    return text;
}

bool Tokenize(std::string_view line, std::vector<Token>* tokens, std::string* error) {
    tokens->clear();
    tokens->reserve(16);
    const char* const bytes = line.data();
    const size_t size = line.size();
    auto view = [bytes](size_t start, size_t end) { return std::string_view(bytes + start, end - start); };
    // i is only passed by value, so that it stays in a register.
    size_t i = 0;
    for (;;) {
        while (i < size && StartOf(bytes[i]) == Start::Space) ++i;
        // The token is made at once; at the end of the line or at a comment
        // it stays the End token.
        Token& token = tokens->emplace_back();
        if (i == size) return EndOfLine(&token, size);
        const char c = bytes[i];
        const bool next = i + 1 < size;
        const size_t first = i;
        token.column = static_cast<uint32_t>(i + 1);
        switch (StartOf(c)) {
            case Start::Name:
                ++i;
                while (i < size && IsNamePart(bytes[i])) ++i;
                token.type = TokenType::Name;
                token.text = view(first, i);
                token.keyword = FindKeyword(token.text);
                break;
            case Start::Dot:
                if (!next || !IsDigit(bytes[i + 1])) {
                    token.type = TokenType::Symbol;
                    token.text = view(first, ++i);
                    break;
                }
                [[fallthrough]];
            case Start::Digit: {
                bool decimal = false;
                i = NumberEnd(line, i, &decimal);
                const std::string_view digits = view(first, i);
                if (i < size && IsNamePart(bytes[i])) return Fail(error, UnexpectedInNumber(bytes[i]), i);
                if (decimal) {
                    token.type = TokenType::Decimal;
                    token.decimal = std::strtod(std::string(digits).c_str(), nullptr);
                    // Like an Integer literal that does not fit in 32 bits, a
                    // decimal beyond the largest Double is an error.
                    if (std::isinf(token.decimal)) {
                        return Fail(error, "number " + std::string(digits) + " does not fit in a Double", first);
                    }
                } else {
                    token.type = TokenType::Integer;
                    token.integer = digits.size() > 10 ? 0 : DecimalValue(digits);
                    if (digits.size() > 10 || token.integer > 2147483648LL) {
                        return Fail(error, "integer " + std::string(digits) + " does not fit in 32 bits", first);
                    }
                }
                break;
            }
            case Start::Ampersand: {
                if (!next || Lower(bytes[i + 1]) != 'h') return Fail(error, UnexpectedCharacter(c), i);
                i += 2;
                uint32_t value = 0;
                while (i < size && HexDigit(bytes[i]) >= 0)
                    value = value * 16 + static_cast<uint32_t>(HexDigit(bytes[i++]));
                if (i == first + 2) return Fail(error, "expected hexadecimal digits after &h", i);
                if (i - first > 10) return Fail(error, "hexadecimal number longer than 8 digits", first);
                if (i < size && IsNamePart(bytes[i])) return Fail(error, UnexpectedInNumber(bytes[i]), i);
                token.type = TokenType::Integer;
                // Eight digits are the 32 bits of an Integer: &hFFFFFFFF is -1.
                token.integer = static_cast<int32_t>(value);
                break;
            }
            case Start::Quote:
                i = StringEnd(line, i + 1);
                if (i == size) return Fail(error, "string without its closing quote", first);
                token.type = TokenType::String;
                token.text = view(first + 1, i);
                ++i;
                break;
            case Start::Angle:
                // <, >, <=, >= and <>
                ++i;
                if (i < size && (bytes[i] == '=' || (c == '<' && bytes[i] == '>'))) ++i;
                token.type = TokenType::Symbol;
                token.text = view(first, i);
                break;
            case Start::Apostrophe: return EndOfLine(&token, size);
            case Start::Slash:
                if (next && bytes[i + 1] == '/') return EndOfLine(&token, size);
                [[fallthrough]];
            case Start::Symbol:
                token.type = TokenType::Symbol;
                token.text = view(first, ++i);
                break;
            default: return Fail(error, UnexpectedCharacter(c), i);
        }
    }
}

}  // namespace plughost
