// Splits one line of a host script into tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plughost {

enum class TokenType : uint8_t {
    Name,     // identifier or keyword
    Integer,  // decimal or &h hexadecimal; value in integer
    Decimal,  // a literal with a decimal point or an exponent; value in decimal
    String,   // "text" with "" for a quote; bytes in text, the "" still doubled
    Symbol,   // one of ( ) , . = + - * / \ < > <= >= <>
    End,
};

// The words a name cannot be, in alphabetical order.
enum class Keyword : uint8_t {
    None,
    And,
    As,
    ByRef,
    ByVal,
    Case,
    Dim,
    Do,
    DownTo,
    Else,
    ElseIf,
    End,
    Exit,
    False,
    For,
    Function,
    If,
    Is,
    Loop,
    Mod,
    New,
    Next,
    Nil,
    Not,
    Or,
    Print,
    Redim,
    Rem,
    Return,
    Select,
    Step,
    Sub,
    Then,
    To,
    True,
    Until,
    Wend,
    While,
    Xor,
};

// What each byte is to the lexer, a bit a class.
enum : uint8_t { kSpaceByte = 1, kLetterByte = 2, kDigitByte = 4, kUnderscoreByte = 8 };
struct ByteKinds {
    uint8_t of[256] = {};
    constexpr ByteKinds() {
        for (int c = 0; c < 256; ++c) {
            if (c == ' ' || (c >= '\t' && c <= '\r')) of[c] = kSpaceByte;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) of[c] = kLetterByte;
            if (c >= '0' && c <= '9') of[c] = kDigitByte;
        }
        of['_'] = kUnderscoreByte;
    }
};
inline constexpr ByteKinds kByteKinds{};

// Whether c is of any of the kinds.
inline bool IsByteOf(char c, uint8_t kinds) { return (kByteKinds.of[static_cast<unsigned char>(c)] & kinds) != 0; }
inline bool IsNameStart(char c) { return IsByteOf(c, kLetterByte | kUnderscoreByte); }
inline bool IsNamePart(char c) { return IsByteOf(c, kLetterByte | kUnderscoreByte | kDigitByte); }

// The union starts as integer 0, which the check does not see.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
struct Token {
    TokenType type = TokenType::End;
    Keyword keyword = Keyword::None;  // Name: the keyword it spells in any case, or None
    uint32_t column = 0;              // 1-based, for messages
    std::string_view text;            // the name as written, the string's bytes or the symbol; in the line
    union {
        int64_t integer = 0;  // Integer: decimal literals up to 2147483648, hexadecimal as 32 bits
        double decimal;       // Decimal
    };
};

// Tokens of line up to a comment (' or //), ending with an End token; false
// with a message in error when the line holds something that is no token.
// The tokens' text points into line.
bool Tokenize(std::string_view line, std::vector<Token>* tokens, std::string* error);

// The bytes of a String token, each "" made one quote.
std::string StringText(const Token& token);

// The keyword that name spells in any case, or None.
Keyword KeywordOf(std::string_view name);

// A name in lower case, for keywords and look-ups.
std::string LowercaseName(std::string_view name);

}  // namespace plughost
