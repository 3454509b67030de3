#include "tools/plughost/lexer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "tools/plughost/printing.h"

namespace plughost {

namespace {

// The spellings of the keywords in lower case, in the order of Keyword after None.
const std::string_view kKeywords[] = {
    "and", "as",       "byref",  "byval", "case", "dim",  "do",  "downto", "else",  "elseif", "end",   "exit",  "false",
    "for", "function", "if",     "is",    "loop", "mod",  "new", "next",   "nil",   "not",    "or",    "print", "redim",
    "rem", "return",   "select", "step",  "sub",  "then", "to",  "true",   "until", "wend",   "while", "xor",
};
const size_t kLongestKeyword = 8;

// What each byte is to the lexer, a bit a class, looked up in one table.
enum : uint8_t { kSpace = 1, kLetter = 2, kDigit = 4, kUnderscore = 8 };
struct ByteClasses {
    uint8_t of[256] = {};
    constexpr ByteClasses() {
        for (int c = 0; c < 256; ++c) {
            if (c == ' ' || (c >= '\t' && c <= '\r')) of[c] = kSpace;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) of[c] = kLetter;
            if (c >= '0' && c <= '9') of[c] = kDigit;
        }
        of['_'] = kUnderscore;
    }
};
constexpr ByteClasses kByteClasses;

bool Is(char c, uint8_t classes) { return (kByteClasses.of[static_cast<unsigned char>(c)] & classes) != 0; }
bool IsDigit(char c) { return Is(c, kDigit); }
bool IsNameStart(char c) { return Is(c, kLetter | kUnderscore); }
bool IsNamePart(char c) { return Is(c, kLetter | kUnderscore | kDigit); }
bool IsSpace(char c) { return Is(c, kSpace); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    const char lower = Lower(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

bool IsOneCharacterSymbol(char c) {
    switch (c) {
        case '(':
        case ')':
        case ',':
        case '.':
        case '=':
        case '+':
        case '-':
        case '*':
        case '/':
        case '\\': return true;
        default: return false;
    }
}

Keyword KeywordOf(std::string_view name) {
    if (name.size() < 2 || name.size() > kLongestKeyword) return Keyword::None;
    char buffer[kLongestKeyword];
    for (size_t i = 0; i < name.size(); ++i) buffer[i] = Lower(name[i]);
    const std::string_view lower(buffer, name.size());
    const std::string_view* found = std::lower_bound(std::begin(kKeywords), std::end(kKeywords), lower);
    if (found == std::end(kKeywords) || *found != lower) return Keyword::None;
    return static_cast<Keyword>(found - std::begin(kKeywords) + 1);
}

}  // namespace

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
    const size_t size = line.size();
    size_t i = 0;
    auto fail = [&](const std::string& message) {
        *error = message + " at column " + std::to_string(i + 1);
        return false;
    };
    auto text = [&](size_t start, size_t end) { return std::string_view(line.data() + start, end - start); };
    while (i < size) {
        const char c = line[i];
        if (IsSpace(c)) {
            ++i;
            continue;
        }
        if (c == '\'' || (c == '/' && i + 1 < size && line[i + 1] == '/')) break;
        Token token;
        token.column = i + 1;
        if (IsNameStart(c)) {
            size_t start = i;
            while (i < size && IsNamePart(line[i])) ++i;
            token.type = TokenType::Name;
            token.text = text(start, i);
            token.keyword = KeywordOf(token.text);
        } else if (IsDigit(c) || (c == '.' && i + 1 < size && IsDigit(line[i + 1]))) {
            size_t start = i;
            bool decimal = false;
            while (i < size && IsDigit(line[i])) ++i;
            if (i < size && line[i] == '.' && i + 1 < size && IsDigit(line[i + 1])) {
                decimal = true;
                ++i;
                while (i < size && IsDigit(line[i])) ++i;
            }
            if (i < size && (line[i] == 'e' || line[i] == 'E')) {
                size_t exponent = i + 1;
                if (exponent < size && (line[exponent] == '+' || line[exponent] == '-')) ++exponent;
                if (exponent < size && IsDigit(line[exponent])) {
                    decimal = true;
                    i = exponent;
                    while (i < size && IsDigit(line[i])) ++i;
                }
            }
            const std::string_view digits = text(start, i);
            if (i < size && IsNamePart(line[i]))
                return fail("unexpected \"" + EscapedText(std::string(1, line[i])) + "\" in a number");
            if (decimal) {
                token.type = TokenType::Decimal;
                token.decimal = std::strtod(std::string(digits).c_str(), nullptr);
                // Like an Integer literal that does not fit in 32 bits, a
                // decimal beyond the largest Double is an error.
                if (std::isinf(token.decimal)) {
                    i = start;
                    return fail("number " + std::string(digits) + " does not fit in a Double");
                }
            } else {
                token.type = TokenType::Integer;
                int64_t value = 0;
                if (digits.size() <= 10) {
                    for (char digit : digits) value = value * 10 + (digit - '0');
                }
                if (digits.size() > 10 || value > 2147483648LL) {
                    i = start;
                    return fail("integer " + std::string(digits) + " does not fit in 32 bits");
                }
                token.integer = value;
            }
        } else if (c == '&' && i + 1 < size && (line[i + 1] == 'h' || line[i + 1] == 'H')) {
            size_t start = i + 2;
            i = start;
            uint32_t value = 0;
            while (i < size && HexDigit(line[i]) >= 0) value = value * 16 + static_cast<uint32_t>(HexDigit(line[i++]));
            if (i == start) return fail("expected hexadecimal digits after &h");
            if (i - start > 8) {
                i = start - 2;
                return fail("hexadecimal number longer than 8 digits");
            }
            if (i < size && IsNamePart(line[i]))
                return fail("unexpected \"" + EscapedText(std::string(1, line[i])) + "\" in a number");
            token.type = TokenType::Integer;
            // Eight digits are the 32 bits of an Integer: &hFFFFFFFF is -1.
            token.integer = static_cast<int32_t>(value);
        } else if (c == '"') {
            ++i;
            const size_t start = i;
            bool closed = false;
            while (i < size) {
                if (line[i] == '"') {
                    if (i + 1 < size && line[i + 1] == '"') {
                        i += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                ++i;
            }
            if (!closed) {
                i = token.column - 1;
                return fail("string without its closing quote");
            }
            token.type = TokenType::String;
            token.text = text(start, i);
            ++i;
        } else if (c == '<' || c == '>') {
            // <, >, <=, >= and <>
            token.type = TokenType::Symbol;
            const size_t start = i++;
            if (i < size && (line[i] == '=' || (c == '<' && line[i] == '>'))) ++i;
            token.text = text(start, i);
        } else if (IsOneCharacterSymbol(c)) {
            token.type = TokenType::Symbol;
            token.text = text(i, i + 1);
            ++i;
        } else {
            return fail("unexpected character \"" + EscapedText(std::string(1, c)) + "\"");
        }
        tokens->push_back(token);
    }
    Token end;
    end.column = size + 1;
    tokens->push_back(end);
    return true;
}

}  // namespace plughost
