// Splits one line of a host script into tokens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plughost {

enum class TokenType {
    Name,     // identifier or keyword; keywords are matched by the parser
    Integer,  // decimal or &h hexadecimal; value in integer
    Decimal,  // a literal with a decimal point or an exponent; value in decimal
    String,   // "text" with "" for a quote; bytes in text
    Symbol,   // one of ( ) , . = + - * / \ < > <= >= <>
    End,
};

struct Token {
    TokenType type = TokenType::End;
    std::string text;     // the name as written, the string's bytes or the symbol
    std::string word;     // Name: the name in lower case, for keywords and look-ups
    int64_t integer = 0;  // decimal literals up to 2147483648, hexadecimal as 32 bits
    double decimal = 0;
    size_t column = 0;  // 1-based, for messages
};

// Tokens of line up to a comment (' or //), ending with an End token; false
// with a message in error when the line holds something that is no token.
bool Tokenize(const std::string& line, std::vector<Token>* tokens, std::string* error);

}  // namespace plughost
