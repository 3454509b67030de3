// The tokens of a host script, scanned on demand one line at a time: the
// compiler peeks at the next few and takes them in order, and every name is
// interned as it is scanned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/plughost/names.h"
#include "tools/plughost/source.h"

namespace plughost {

enum class TokenType : uint8_t {
    Name,     // identifier or keyword: name, keyword
    Integer,  // decimal up to 2147483648 or &h hexadecimal as 32 bits: integer
    Decimal,  // a literal with a decimal point or an exponent: text (DecimalOf)
    String,   // "text" with "" for a quote: text holds the bytes, the "" still doubled
    Symbol,   // one of ( ) , . = + - * / \ < > <= >= <>: symbol
    End,      // the end of the line, or a comment
};

enum class Symbol : uint8_t {
    None,
    LeftParenthesis,
    RightParenthesis,
    Comma,
    Dot,
    Equal,
    Plus,
    Minus,
    Times,
    Divide,
    Backslash,
    Less,
    Greater,
    LessOrEqual,
    GreaterOrEqual,
    NotEqual,
};

struct Token {
    TokenType type = TokenType::End;
    Keyword keyword = Keyword::None;  // Name: the keyword it spells in any case, or None
    Symbol symbol = Symbol::None;
    uint32_t column = 0;    // 1-based; the End token's is one past the line
    std::string_view text;  // as written, in the line; a string's bytes between its quotes
    Name* name = nullptr;   // Name: its record
    // Aligned, the token takes 32 bytes: a copy is two moves of 16, each
    // field inside one, so a field read just after the copy is forwarded.
    alignas(8) int64_t integer = 0;  // Integer
};
static_assert(sizeof(Token) == 32, "a token is copied in two halves");

// A fault in the text of a script: the message, with its column, and the
// line it is on; incomplete when the text ended inside a block, which more
// lines at the prompt may complete.
struct SyntaxError {
    std::string message;
    size_t line = 0;
    bool incomplete = false;
    size_t column = 0;  // where on the line, from 1; 0 for the line as a whole
};

class Lexer {
public:
    Lexer(const Source& source, NameTable& names) : source_(source), names_(names) {}
    ~Lexer() = default;
    Lexer(const Lexer&) = delete;  // current_ points into the object itself
    Lexer& operator=(const Lexer&) = delete;

    // Starts scanning line: the tokens that follow are its own. Its tokens
    // are scanned several at a time, as far as the End token when the line
    // is short; throws SyntaxError when the line holds something that is no
    // token there, as Peek(ahead) and Take do when they scan further.
    void StartLine(size_t line);
    size_t Line() const { return line_; }
    // The next token, without taking it: it is always scanned already.
    const Token& Peek() const { return *current_; }
    // The token 1 or 2 (ahead) after the next, without taking it.
    const Token& Peek(size_t ahead) {
        while (count_ <= ahead) Fill();
        return ahead_[(first_ + ahead) % kLookahead];
    }
    // The next token, taken; the End token is followed by more of its
    // kind, so that taking it changes nothing. It stays as it is until the
    // next is taken.
    const Token& Take() {
        const Token& token = *current_;
        first_ = (first_ + 1) % kLookahead;
        current_ = &ahead_[first_];
        if (--count_ == 0) Fill();
        return token;
    }
    // Scans the rest of the line and throws the SyntaxError of the first
    // thing in it that is no token, if any: a line is read whole before its
    // statement is, so such a fault is the one to report.
    void CheckRestOfLine();

private:
    // A power of two; all but the token taken last may be scanned and not
    // taken.
    static constexpr uint32_t kLookahead = 16;
    // Scans tokens after those not taken, on to the End token while there
    // is room: at least one.
    void Fill();
    // The tokens other than names, symbols of one byte and short integers.
    const char* ScanRest(Token& token, const char* p);
    [[noreturn]] void Fail(const std::string& message, const char* at) const;

    const Source& source_;
    NameTable& names_;
    size_t line_ = 0;
    const char* lineStart_ = nullptr;
    const char* next_ = nullptr;  // the first byte not scanned
    // One past the line, where a byte that starts no token is always read
    // (Source::Line), so that no scan of a token's bytes checks for the end.
    const char* lineEnd_ = nullptr;
    Token ahead_[kLookahead];
    Token* current_ = &ahead_[0];  // the next token, ahead_[first_]
    uint32_t first_ = 0;           // where the next token is in ahead_
    uint32_t count_ = 0;           // tokens scanned and not taken, the next one among them once a line is started
};

// The value of a Decimal token's text.
double DecimalOf(std::string_view text);

// The bytes of a String token's text, each "" made one quote.
std::string StringText(std::string_view text);

}  // namespace plughost
