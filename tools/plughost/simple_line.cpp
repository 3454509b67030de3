// The commonest statement lines read straight from their bytes: a blank line
// or a comment, name, name = leaf, name = name(leaves), name(leaves) and
// name leaf, leaf..., where a leaf is a decimal Integer (maybe negated), a
// string without "" or a name that is no keyword. The nodes are made as the
// line is read, in the order the full parser makes them; a line of any
// other form has them cleared again and goes to the full parser.
#include <algorithm>

#include "tools/plughost/parser.h"

namespace plughost {

namespace {

// Calls with more arguments are left to the full parser.
const size_t kMostArguments = 8;

// The line being read and where its nodes go. Its names are looked up as
// they are read, but those the table does not hold yet are interned only
// once the whole line is read, so that a line left to the full parser adds
// no name.
struct Reading {
    const char* line;
    const char* end;
    ExpressionStore* expressions;
    NameTable* names;
    Expression* unknown[kMostArguments + 2];  // the Name nodes of those names
    size_t unknownCount;
};

// Each reader takes the position p in the line, and gives the position after
// what it read, or null when p holds no such thing. The positions are passed
// by value, so that they stay in registers.

bool IsSpace(char c) { return c == ' ' || IsByteOf(c, kSpaceByte); }
bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

const char* SkipSpaces(const char* p, const char* end) {
    while (p != end && IsSpace(*p)) ++p;
    return p;
}

// The end of the statement: the end of the line, or a comment.
bool AtEnd(const char* p, const char* end) {
    return p == end || *p == '\'' || (*p == '/' && p + 1 != end && p[1] == '/');
}

Expression* NewLeaf(Expression::Type type, const char* first, const Reading& reading) {
    Expression* leaf = reading.expressions->New();
    leaf->type = type;
    leaf->column = static_cast<uint32_t>(first - reading.line + 1);
    return leaf;
}

const char* ReadName(const char* p, Reading* reading, Expression** made) {
    const char* const end = reading->end;
    const char* first = p;
    uint32_t hash = NameTable::kHashStart;
    do {
        hash = NameTable::HashByte(hash, *p++);
    } while (p != end && IsNamePart(*p));
    const std::string_view text(first, static_cast<size_t>(p - first));
    Name* name = reading->names->Find(text, hash);
    if (name == nullptr ? KeywordOf(text) != Keyword::None : name->keyword) return nullptr;
    Expression* leaf = NewLeaf(Expression::Type::Name, first, *reading);
    leaf->text = text;
    leaf->name = name;
    if (name == nullptr) reading->unknown[reading->unknownCount++] = leaf;
    reading->expressions->NoteName(leaf);
    *made = leaf;
    return p;
}

const char* ReadString(const char* p, Reading* reading, Expression** made) {
    const char* const end = reading->end;
    const char* close = std::find(p + 1, end, '"');
    // Without its closing quote, or with "" for a quote in it.
    if (close == end || (close + 1 != end && close[1] == '"')) return nullptr;
    Expression* leaf = NewLeaf(Expression::Type::String, p, *reading);
    leaf->text = std::string_view(p + 1, static_cast<size_t>(close - p - 1));
    *made = leaf;
    return close + 1;
}

// Up to 10 decimal digits, maybe after "-": from -2147483648 to 2147483647.
const char* ReadInteger(const char* p, Reading* reading, Expression** made) {
    const char* const end = reading->end;
    const char* first = p;
    const bool negated = *p == '-';
    if (negated) p = SkipSpaces(p + 1, end);
    const char* digits = p;
    // Nine digits are summed in 32 bits, cheaper on a 32-bit machine.
    const char* nine = end - p > 9 ? p + 9 : end;
    uint32_t low = 0;
    while (p != nine && IsDigit(*p)) low = low * 10 + static_cast<uint32_t>(*p++ - '0');
    uint64_t value = low;
    if (p != end && IsDigit(*p)) value = value * 10 + static_cast<uint32_t>(*p++ - '0');
    // No digits; a decimal, a member, more digits or letters after them.
    if (p == digits || (p != end && (*p == '.' || IsNamePart(*p)))) return nullptr;
    if (value > (negated ? 2147483648u : 2147483647u)) return nullptr;
    const auto magnitude = static_cast<uint32_t>(value);
    Expression* leaf = NewLeaf(Expression::Type::Integer, first, *reading);
    leaf->integer = static_cast<int32_t>(negated ? 0u - magnitude : magnitude);
    *made = leaf;
    return p;
}

// A leaf and the spaces after it.
const char* ReadLeaf(const char* p, Reading* reading, Expression** made) {
    const char* const end = reading->end;
    if (p == end) return nullptr;
    if (IsNameStart(*p)) {
        p = ReadName(p, reading, made);
    } else if (*p == '"') {
        p = ReadString(p, reading, made);
    } else if (*p == '-' || IsDigit(*p)) {
        p = ReadInteger(p, reading, made);
    } else {
        return nullptr;
    }
    return p == nullptr ? nullptr : SkipSpaces(p, end);
}

// The arguments of call and the ")" after them when in parentheses, or up
// to the end of the statement when not, and the spaces after them. The
// call is as the full parser makes it: one level above its arguments when
// they are in parentheses; without them, as high as a leaf, since it
// measures the call before it reads them.
const char* ReadArguments(const char* p, Reading* reading, Expression* call, bool parenthesised) {
    const char* const end = reading->end;
    call->hasParentheses = true;
    if (parenthesised && p != end && *p == ')') return SkipSpaces(p + 1, end);
    ExpressionPointer arguments[kMostArguments];
    size_t count = 0;
    for (;;) {
        if (count == kMostArguments) return nullptr;
        p = ReadLeaf(p, reading, &arguments[count++]);
        if (p == nullptr) return nullptr;
        if (parenthesised ? p != end && *p == ')' : AtEnd(p, end)) break;
        if (p == end || *p != ',') return nullptr;
        p = SkipSpaces(p + 1, end);
    }
    call->arguments = reading->expressions->NewList(arguments, count);
    if (!parenthesised) return p;
    call->height = 2;
    return SkipSpaces(p + 1, end);
}

// What a simple statement is made of.
struct Parts {
    Statement::Type type;
    ExpressionPointer target;
    ExpressionPointer value;
};

// What follows the name at the start of the statement, into parts.
const char* ReadRest(const char* p, Reading* reading, Parts* parts) {
    const char* const end = reading->end;
    if (AtEnd(p, end)) return p;
    switch (*p) {
        case '=':
            parts->type = Statement::Type::Assign;
            parts->target = parts->value;
            p = ReadLeaf(SkipSpaces(p + 1, end), reading, &parts->value);
            if (p == nullptr || parts->value->type != Expression::Type::Name || p == end || *p != '(') return p;
            return ReadArguments(SkipSpaces(p + 1, end), reading, parts->value, true);
        case '(': return ReadArguments(SkipSpaces(p + 1, end), reading, parts->value, true);
        // After the name, "-" is a subtraction, not the sign of an argument.
        case '-': return nullptr;
        default: return ReadArguments(p, reading, parts->value, false);
    }
}

}  // namespace

bool ReadSimpleLine(std::string_view text, size_t line, Statement* statement, ExpressionStore* expressions,
                    NameTable* names) {
    Reading reading{text.data(), text.data() + text.size(), expressions, names, {}, 0};
    const char* p = SkipSpaces(reading.line, reading.end);
    if (AtEnd(p, reading.end)) {
        statement->type = Statement::Type::Empty;
        statement->line = line;
        statement->column = text.size() + 1;
        return true;
    }
    if (!IsNameStart(*p)) return false;
    const size_t column = static_cast<size_t>(p - reading.line + 1);
    Parts parts{Statement::Type::Call, nullptr, nullptr};
    p = ReadLeaf(p, &reading, &parts.value);
    if (p != nullptr) p = ReadRest(p, &reading, &parts);
    if (p == nullptr || !AtEnd(p, reading.end)) {
        expressions->Clear();
        return false;
    }
    for (size_t i = 0; i < reading.unknownCount; ++i) {
        Expression* leaf = reading.unknown[i];
        leaf->name = &names->Intern(leaf->text);
    }
    statement->type = parts.type;
    statement->line = line;
    statement->column = column;
    statement->target = parts.target;
    statement->value = parts.value;
    return true;
}

}  // namespace plughost
