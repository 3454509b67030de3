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

// What each byte is to the lexer: in the low four bits the kind of token
// it starts, above them what it may be inside a token. The byte after a
// line, a line feed or a zero, starts no token and is nothing inside one;
// a line feed within a line is a space all the same (Lexer::Fill).
enum class Start : uint8_t { Other, Space, Name, Digit, Dot, Quote, Ampersand, Angle, Symbol, Apostrophe, Slash };
constexpr uint8_t kStartBits = 0x0F;
constexpr uint8_t kNamePart = 0x10;    // a letter, a digit or an underscore
constexpr uint8_t kDigit = 0x20;       // 0 to 9
constexpr uint8_t kNumberTail = 0x40;  // a name part or a decimal point, after which a number is not a short Integer
constexpr uint8_t kSpace = 0x80;       // what may stand between tokens
struct ByteTable {
    uint8_t of[256] = {};
    constexpr ByteTable() {
        for (int c = 0; c < 256; ++c) {
            if (c == ' ' || (c >= '\t' && c <= '\r' && c != '\n')) of[c] = static_cast<uint8_t>(Start::Space) | kSpace;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
                of[c] = static_cast<uint8_t>(Start::Name) | kNamePart | kNumberTail;
            }
            if (c >= '0' && c <= '9') of[c] = static_cast<uint8_t>(Start::Digit) | kNamePart | kDigit | kNumberTail;
        }
        const auto set = [this](char c, Start start) {
            of[static_cast<unsigned char>(c)] = static_cast<uint8_t>(start);
        };
        set('.', Start::Dot);
        of[static_cast<unsigned char>('.')] |= kNumberTail;
        set('"', Start::Quote);
        set('&', Start::Ampersand);
        set('<', Start::Angle);
        set('>', Start::Angle);
        for (char symbol : {'(', ')', ',', '=', '+', '-', '*', '\\'}) set(symbol, Start::Symbol);
        set('\'', Start::Apostrophe);
        set('/', Start::Slash);
    }
};
constexpr ByteTable kBytes;

Start StartOf(char c) { return static_cast<Start>(kBytes.of[static_cast<unsigned char>(c)] & kStartBits); }
bool Is(char c, uint8_t bits) { return (kBytes.of[static_cast<unsigned char>(c)] & bits) != 0; }
bool IsDigit(char c) { return Is(c, kDigit); }
bool IsNamePart(char c) { return Is(c, kNamePart); }
bool IsSpace(char c) { return Is(c, kSpace); }

int HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    const char lower = hostsim::LowercaseByte(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The symbol of each byte that is one alone.
struct SymbolTable {
    Symbol of[256] = {};
    constexpr SymbolTable() {
        const auto set = [this](char c, Symbol symbol) { of[static_cast<unsigned char>(c)] = symbol; };
        set('(', Symbol::LeftParenthesis);
        set(')', Symbol::RightParenthesis);
        set(',', Symbol::Comma);
        set('.', Symbol::Dot);
        set('=', Symbol::Equal);
        set('+', Symbol::Plus);
        set('-', Symbol::Minus);
        set('*', Symbol::Times);
        set('/', Symbol::Divide);
        set('\\', Symbol::Backslash);
        set('<', Symbol::Less);
        set('>', Symbol::Greater);
    }
};
constexpr SymbolTable kSymbols;

Symbol SymbolOf(char c) { return kSymbols.of[static_cast<unsigned char>(c)]; }

// Where the number that starts at p ends; decimal when it has a decimal
// point or an exponent.
const char* NumberEnd(const char* p, const char* end, bool* decimal) {
    while (p < end && IsDigit(*p)) ++p;
    if (p + 1 < end && *p == '.' && IsDigit(p[1])) {
        *decimal = true;
        p += 2;
        while (p < end && IsDigit(*p)) ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* exponent = p + 1;
        if (exponent < end && (*exponent == '+' || *exponent == '-')) ++exponent;
        if (exponent < end && IsDigit(*exponent)) {
            *decimal = true;
            p = exponent + 1;
            while (p < end && IsDigit(*p)) ++p;
        }
    }
    return p;
}

// Where the string whose text starts at p ends: its closing quote, or the
// end of the line when it has none. "" is a quote in the text.
const char* StringEnd(const char* p, const char* end) {
    for (;;) {
        p = std::find(p, end, '"');
        if (p == end || p + 1 == end || p[1] != '"') return p;
        p += 2;
    }
}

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

std::string Quoted(char c) { return "\"" + EscapedText(std::string(1, c)) + "\""; }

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

}  // namespace

Keyword KeywordOf(std::string_view name) {
    if (name.size() < 2 || name.size() > kLongestKeyword) return Keyword::None;
    const unsigned letter = static_cast<unsigned char>(name[0] | 0x20) - 'a';
    if (letter >= 26) return Keyword::None;
    for (size_t keyword = kKeywordIndex.first[letter]; keyword < kKeywordIndex.first[letter + 1]; ++keyword) {
        if (SpellsInAnyCase(name, kKeywords[keyword])) return static_cast<Keyword>(keyword + 1);
    }
    return Keyword::None;
}

double DecimalOf(std::string_view text) { return std::strtod(std::string(text).c_str(), nullptr); }

std::string StringText(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        bytes += text[i];
        if (text[i] == '"') ++i;
    }
    return bytes;
}

void Lexer::StartLine(size_t line) {
    line_ = line;
    const std::string_view text = source_.Line(line);
    lineStart_ = text.data();
    next_ = lineStart_;
    lineEnd_ = lineStart_ + text.size();
    first_ = 0;
    count_ = 0;
    current_ = &ahead_[0];
    Fill();
}

void Lexer::Fail(const std::string& message, const char* at) const {
    const size_t column = at - lineStart_ + 1;
    throw SyntaxError{message + " at column " + std::to_string(column), line_, false, column};
}

void Lexer::CheckRestOfLine() {
    // Every token not taken is passed, on to the End token, which is left as
    // the next.
    uint32_t last = (first_ + count_ - 1) % kLookahead;
    while (ahead_[last].type != TokenType::End) {
        first_ = (last + 1) % kLookahead;
        count_ = 0;
        Fill();
        last = (first_ + count_ - 1) % kLookahead;
    }
    first_ = last;
    count_ = 1;
    current_ = &ahead_[last];
}

// A SyntaxError ends the reading of the line, which is started again before
// any token is asked for: count_ and next_ need not be kept on the way.
void Lexer::Fill() {
    const char* p = next_;
    Token* token = &ahead_[(first_ + count_) % kLookahead];
    // On to the end of ahead_ at most, and never over the token taken last.
    const Token* const taken = &ahead_[(first_ + kLookahead - 1) % kLookahead];
    const Token* const stop = taken > token ? taken : ahead_ + kLookahead;
    for (;;) {
        while (IsSpace(*p)) ++p;
        token->column = static_cast<uint32_t>(p - lineStart_ + 1);
        const char* const first = p;
        // Names, symbols of one byte and short integers are most tokens; the
        // rest are read apart, where what they may fail with costs this
        // nothing. Only what a token of its type holds is set, and the
        // keyword and symbol, which are asked of any token; the rest is never
        // read.
        switch (StartOf(*p)) {
            case Start::Name: {
                uint32_t hash = NameTable::kHashStart;
                do {
                    hash = NameTable::HashByte(hash, *p++);
                } while (IsNamePart(*p));
                const std::string_view text(first, static_cast<size_t>(p - first));
                Name& name = names_.Intern(text, hash);
                token->type = TokenType::Name;
                token->keyword = name.keyword;
                token->symbol = Symbol::None;
                token->text = text;
                token->name = &name;
                break;
            }
            case Start::Symbol:
                token->type = TokenType::Symbol;
                token->keyword = Keyword::None;
                token->symbol = SymbolOf(*p);
                token->text = std::string_view(first, 1);
                ++p;
                break;
            case Start::Digit: {
                // Up to 9 digits with no decimal point, exponent or letter
                // after them are an Integer that fits; any other number is
                // read apart.
                uint32_t value = 0;
                do {
                    value = value * 10 + static_cast<uint32_t>(*p++ - '0');
                } while (IsDigit(*p));
                if (p - first > 9 || Is(*p, kNumberTail)) {
                    p = ScanRest(*token, first);
                    break;
                }
                token->type = TokenType::Integer;
                token->keyword = Keyword::None;
                token->symbol = Symbol::None;
                token->integer = value;
                token->text = std::string_view(first, static_cast<size_t>(p - first));
                break;
            }
            default:
                if (p == lineEnd_) {
                    // The End token, one column past the whole line.
                    token->type = TokenType::End;
                    token->keyword = Keyword::None;
                    token->symbol = Symbol::None;
                } else if (*p == '\n') {
                    // A line feed within the line, which only a line given
                    // whole may hold, is a space too.
                    ++p;
                    continue;
                } else {
                    p = ScanRest(*token, first);
                }
                if (token->type == TokenType::End) {
                    next_ = p;
                    count_ = (static_cast<uint32_t>(token - ahead_) + 1 - first_) % kLookahead;
                    return;
                }
        }
        if (++token == stop) break;
    }
    next_ = p;
    count_ = (static_cast<uint32_t>(token - ahead_) - first_) % kLookahead;
}

const char* Lexer::ScanRest(Token& token, const char* p) {
    const char* const end = lineEnd_;
    const char* const first = p;
    const char c = *p;
    token.type = TokenType::End;
    token.keyword = Keyword::None;
    token.symbol = Symbol::None;
    switch (StartOf(c)) {
        case Start::Dot:
            if (p + 1 == end || !IsDigit(p[1])) {
                token.type = TokenType::Symbol;
                token.symbol = Symbol::Dot;
                token.text = std::string_view(first, 1);
                ++p;
                break;
            }
            [[fallthrough]];
        case Start::Digit: {
            bool decimal = false;
            p = NumberEnd(p, end, &decimal);
            const std::string_view digits(first, static_cast<size_t>(p - first));
            if (p < end && IsNamePart(*p)) Fail("unexpected " + Quoted(*p) + " in a number", p);
            if (decimal) {
                token.type = TokenType::Decimal;
                // Like an Integer literal that does not fit in 32 bits, a
                // decimal beyond the largest Double is an error.
                if (std::isinf(DecimalOf(digits)))
                    Fail("number " + std::string(digits) + " does not fit in a Double", first);
            } else {
                token.integer = digits.size() > 10 ? INT64_MAX : DecimalValue(digits);
                if (token.integer > 2147483648LL)
                    Fail("integer " + std::string(digits) + " does not fit in 32 bits", first);
                token.type = TokenType::Integer;
            }
            token.text = digits;
            break;
        }
        case Start::Ampersand: {
            if (p + 1 == end || hostsim::LowercaseByte(p[1]) != 'h') Fail("unexpected character " + Quoted(c), p);
            p += 2;
            uint32_t value = 0;
            while (p < end && HexDigit(*p) >= 0) value = value * 16 + static_cast<uint32_t>(HexDigit(*p++));
            if (p == first + 2) Fail("expected hexadecimal digits after &h", p);
            if (p - first > 10) Fail("hexadecimal number longer than 8 digits", first);
            if (p < end && IsNamePart(*p)) Fail("unexpected " + Quoted(*p) + " in a number", p);
            token.type = TokenType::Integer;
            // Eight digits are the 32 bits of an Integer: &hFFFFFFFF is -1.
            token.integer = static_cast<int32_t>(value);
            token.text = std::string_view(first, static_cast<size_t>(p - first));
            break;
        }
        case Start::Quote:
            p = StringEnd(p + 1, end);
            if (p == end) Fail("string without its closing quote", first);
            token.type = TokenType::String;
            token.text = std::string_view(first + 1, static_cast<size_t>(p - first - 1));
            ++p;
            break;
        case Start::Angle:
            // <, >, <=, >= and <>
            token.type = TokenType::Symbol;
            token.symbol = SymbolOf(c);
            ++p;
            if (p < end && *p == '=') {
                token.symbol = c == '<' ? Symbol::LessOrEqual : Symbol::GreaterOrEqual;
                ++p;
            } else if (p < end && c == '<' && *p == '>') {
                token.symbol = Symbol::NotEqual;
                ++p;
            }
            token.text = std::string_view(first, static_cast<size_t>(p - first));
            break;
        case Start::Slash:
            if (p + 1 < end && p[1] == '/') {
                p = end;
                token.column = static_cast<uint32_t>(end - lineStart_ + 1);
                break;
            }
            [[fallthrough]];
        case Start::Symbol:
            token.type = TokenType::Symbol;
            token.symbol = SymbolOf(c);
            token.text = std::string_view(first, 1);
            ++p;
            break;
        case Start::Apostrophe:
            p = end;
            token.column = static_cast<uint32_t>(end - lineStart_ + 1);
            break;
        default: Fail("unexpected character " + Quoted(c), p);
    }
    return p;
}

}  // namespace plughost
