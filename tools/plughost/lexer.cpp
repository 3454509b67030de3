#include "tools/plughost/lexer.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "hostsim/declaration.h"
#include "tools/plughost/printing.h"

namespace plughost {

namespace {

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNamePart(char c) { return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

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

}  // namespace

bool Tokenize(const std::string& line, std::vector<Token>* tokens, std::string* error) {
    tokens->clear();
    tokens->reserve(16);
    size_t i = 0;
    auto fail = [&](const std::string& message) {
        *error = message + " at column " + std::to_string(i + 1);
        return false;
    };
    while (i < line.size()) {
        const char c = line[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '\'' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) break;
        Token token;
        token.column = i + 1;
        if (IsNameStart(c)) {
            size_t start = i;
            while (i < line.size() && IsNamePart(line[i])) ++i;
            token.type = TokenType::Name;
            token.text = line.substr(start, i - start);
            token.word = hostsim::Lowercase(token.text);
        } else if (IsDigit(c) || (c == '.' && i + 1 < line.size() && IsDigit(line[i + 1]))) {
            size_t start = i;
            bool decimal = false;
            while (i < line.size() && IsDigit(line[i])) ++i;
            if (i < line.size() && line[i] == '.' && i + 1 < line.size() && IsDigit(line[i + 1])) {
                decimal = true;
                ++i;
                while (i < line.size() && IsDigit(line[i])) ++i;
            }
            if (i < line.size() && (line[i] == 'e' || line[i] == 'E')) {
                size_t exponent = i + 1;
                if (exponent < line.size() && (line[exponent] == '+' || line[exponent] == '-')) ++exponent;
                if (exponent < line.size() && IsDigit(line[exponent])) {
                    decimal = true;
                    i = exponent;
                    while (i < line.size() && IsDigit(line[i])) ++i;
                }
            }
            const std::string digits = line.substr(start, i - start);
            if (i < line.size() && IsNamePart(line[i]))
                return fail("unexpected \"" + EscapedText(std::string(1, line[i])) + "\" in a number");
            if (decimal) {
                token.type = TokenType::Decimal;
                token.decimal = std::strtod(digits.c_str(), nullptr);
                // Like an Integer literal that does not fit in 32 bits, a
                // decimal beyond the largest Double is an error.
                if (std::isinf(token.decimal)) {
                    i = start;
                    return fail("number " + digits + " does not fit in a Double");
                }
            } else {
                token.type = TokenType::Integer;
                if (digits.size() > 10 || std::strtoll(digits.c_str(), nullptr, 10) > 2147483648LL) {
                    i = start;
                    return fail("integer " + digits + " does not fit in 32 bits");
                }
                token.integer = std::strtoll(digits.c_str(), nullptr, 10);
            }
        } else if (c == '&' && i + 1 < line.size() && (line[i + 1] == 'h' || line[i + 1] == 'H')) {
            size_t start = i + 2;
            i = start;
            while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) ++i;
            if (i == start) return fail("expected hexadecimal digits after &h");
            if (i - start > 8) {
                i = start - 2;
                return fail("hexadecimal number longer than 8 digits");
            }
            if (i < line.size() && IsNamePart(line[i]))
                return fail("unexpected \"" + EscapedText(std::string(1, line[i])) + "\" in a number");
            token.type = TokenType::Integer;
            // Eight digits are the 32 bits of an Integer: &hFFFFFFFF is -1.
            token.integer = static_cast<int32_t>(std::strtoul(line.substr(start, i - start).c_str(), nullptr, 16));
        } else if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        token.text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                token.text += line[i++];
            }
            if (!closed) {
                i = token.column - 1;
                return fail("string without its closing quote");
            }
            token.type = TokenType::String;
        } else if (c == '<' || c == '>') {
            // <, >, <=, >= and <>
            token.type = TokenType::Symbol;
            token.text = std::string(1, c);
            ++i;
            if (i < line.size() && (line[i] == '=' || (c == '<' && line[i] == '>'))) token.text += line[i++];
        } else if (IsOneCharacterSymbol(c)) {
            token.type = TokenType::Symbol;
            token.text = std::string(1, c);
            ++i;
        } else {
            return fail("unexpected character \"" + EscapedText(std::string(1, c)) + "\"");
        }
        tokens->push_back(std::move(token));
    }
    Token end;
    end.column = line.size() + 1;
    tokens->push_back(std::move(end));
    return true;
}

}  // namespace plughost
