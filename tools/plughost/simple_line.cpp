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

// Where a leaf stands: what the bytes after it may be.
enum class Place : uint8_t {
    Head,      // the name the statement starts with
    Value,     // after "=": the end, or "(" when it is a name
    Argument,  // in parentheses: "," or ")"
    Bare,      // of a call without parentheses: "," or the end
};

// Passes over the spaces at p; most bytes are printable, and no space is.
const char* SkipSpaces(const char* p, const char* end) {
    while (p != end && static_cast<unsigned char>(*p) <= ' ' && IsByteOf(*p, kSpaceByte)) ++p;
    return p;
}

// The end of the statement: the end of the line, or a comment.
bool AtEnd(const char* p, const char* end) {
    return p == end || *p == '\'' || (*p == '/' && p + 1 != end && p[1] == '/');
}

bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Whether the last word or number of the line follows an operator, as in
// n = Len(s) + 1: such a line, which the full parser reads, is told at
// once, before any node is made for it, rather than at its end.
bool EndsInOperation(const char* first, const char* end) {
    const char* p = end;
    while (p != first && IsByteOf(p[-1], kSpaceByte)) --p;
    if (p == first || !IsNamePart(p[-1])) return false;
    while (p != first && IsNamePart(p[-1])) --p;
    while (p != first && IsByteOf(p[-1], kSpaceByte)) --p;
    if (p == first) return false;
    const char before = p[-1];
    return before == '+' || before == '*' || before == '/' || before == '\\' || before == '<' || before == '>';
}

// The Integer of up to 10 decimal digits at p, maybe after "-", from
// -2147483648 to 2147483647, into *value; the position after it, or null.
const char* ReadInteger(const char* p, const char* end, int32_t* value) {
    const bool negated = *p == '-';
    if (negated) p = SkipSpaces(p + 1, end);
    const char* digits = p;
    uint32_t magnitude = 0;
    for (; p != end && IsDigit(*p); ++p) {
        const auto digit = static_cast<uint32_t>(*p - '0');
        // Only a tenth digit may pass the largest magnitude, which 32 bits
        // then still hold.
        if (p - digits >= 9) {
            if (p - digits == 10 || magnitude > 214748364u) return nullptr;
            if (magnitude * 10 + digit > (negated ? 2147483648u : 2147483647u)) return nullptr;
        }
        magnitude = magnitude * 10 + digit;
    }
    // No digits; a decimal, a member or letters after them.
    if (p == digits || (p != end && (*p == '.' || IsNamePart(*p)))) return nullptr;
    *value = static_cast<int32_t>(negated ? 0u - magnitude : magnitude);
    return p;
}

// What a simple line is made of, as it is read.
struct Reading {
    ExpressionStore* expressions;
    NameTable* names;
    Statement::Type type;
    ExpressionPointer target;
    ExpressionPointer value;
    Expression* call;    // the name called with arguments, or null
    bool parenthesised;  // the arguments are in parentheses
    ExpressionPointer arguments[kMostArguments];
    size_t argumentCount;
    // The Name nodes whose names the table does not hold yet, interned only
    // once the whole line is read, so that a line left to the full parser
    // adds no name.
    Expression* unknown[kMostArguments + 2];
    size_t unknownCount;
};

// Reads the leaves of the statement that starts at p, making their nodes in
// the order the full parser makes them; the position after the last, or
// null when the line is of no simple form. The positions are passed by
// value, so that they stay in registers, and every leaf is read by the one
// piece of code in the loop.
const char* ReadLeaves(const char* p, const char* line, const char* end, Reading* reading) {
    Place place = Place::Head;
    for (;;) {
        if (p == end) return nullptr;
        Expression* leaf = reading->expressions->New();
        leaf->column = static_cast<uint32_t>(p - line + 1);
        if (IsNameStart(*p)) {
            const char* first = p;
            uint32_t hash = NameTable::kHashStart;
            do {
                hash = NameTable::HashByte(hash, *p++);
            } while (p != end && IsNamePart(*p));
            const std::string_view text(first, static_cast<size_t>(p - first));
            Name* name = reading->names->Find(text, hash);
            if (name == nullptr ? KeywordOf(text) != Keyword::None : name->keyword) return nullptr;
            leaf->type = Expression::Type::Name;
            leaf->text = text;
            leaf->name = name;
            if (name == nullptr) reading->unknown[reading->unknownCount++] = leaf;
            reading->expressions->NoteName(leaf);
        } else if (*p == '"') {
            const char* close = std::find(p + 1, end, '"');
            // Without its closing quote, or with "" for a quote in it.
            if (close == end || (close + 1 != end && close[1] == '"')) return nullptr;
            leaf->type = Expression::Type::String;
            leaf->text = std::string_view(p + 1, static_cast<size_t>(close - p - 1));
            p = close + 1;
        } else if (*p == '-' || IsDigit(*p)) {
            p = ReadInteger(p, end, &leaf->integer);
            if (p == nullptr) return nullptr;
            leaf->type = Expression::Type::Integer;
        } else {
            return nullptr;
        }
        p = SkipSpaces(p, end);

        // What may follow the leaf where it stands.
        switch (place) {
            case Place::Head:
                reading->value = leaf;
                if (AtEnd(p, end)) return p;
                if (*p == '=') {
                    reading->type = Statement::Type::Assign;
                    reading->target = leaf;
                    place = Place::Value;
                    p = SkipSpaces(p + 1, end);
                    continue;
                }
                // After the name, "-" is a subtraction, not the sign of an argument.
                if (*p == '-') return nullptr;
                reading->call = leaf;
                if (*p != '(') {
                    place = Place::Bare;
                    continue;
                }
                break;
            case Place::Value:
                reading->value = leaf;
                if (leaf->type != Expression::Type::Name || p == end || *p != '(') return p;
                reading->call = leaf;
                break;
            case Place::Argument:
            case Place::Bare:
                reading->arguments[reading->argumentCount++] = leaf;
                if (place == Place::Bare && AtEnd(p, end)) return p;
                if (place == Place::Argument && p != end && *p == ')') return SkipSpaces(p + 1, end);
                if (p == end || *p != ',' || reading->argumentCount == kMostArguments) return nullptr;
                p = SkipSpaces(p + 1, end);
                continue;
        }
        // At the "(" after the name called.
        reading->parenthesised = true;
        place = Place::Argument;
        p = SkipSpaces(p + 1, end);
        if (p != end && *p == ')') return SkipSpaces(p + 1, end);
    }
}

}  // namespace

bool ReadSimpleLine(std::string_view text, size_t line, Statement* statement, ExpressionStore* expressions,
                    NameTable* names) {
    const char* bytes = text.data();
    const char* end = bytes + text.size();
    const char* p = SkipSpaces(bytes, end);
    if (AtEnd(p, end)) {
        statement->type = Statement::Type::Empty;
        statement->line = line;
        statement->column = text.size() + 1;
        return true;
    }
    // The statement starts with a name, read as the first leaf.
    if (!IsNameStart(*p) || EndsInOperation(p, end)) return false;
    const size_t column = static_cast<size_t>(p - bytes + 1);
    // Only the arguments and unknown names counted are set.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
    Reading reading;
    reading.expressions = expressions;
    reading.names = names;
    reading.type = Statement::Type::Call;
    reading.target = nullptr;
    reading.value = nullptr;
    reading.call = nullptr;
    reading.parenthesised = false;
    reading.argumentCount = 0;
    reading.unknownCount = 0;
    p = ReadLeaves(p, bytes, end, &reading);
    if (p == nullptr || !AtEnd(p, end)) {
        expressions->Clear();
        return false;
    }
    // The call is as the full parser makes it: one level above its arguments
    // when they are in parentheses; without them, as high as a leaf, since
    // it measures the call before it reads them.
    if (reading.call != nullptr) {
        reading.call->hasParentheses = true;
        if (reading.argumentCount > 0) {
            reading.call->arguments = expressions->NewList(reading.arguments, reading.argumentCount);
            if (reading.parenthesised) reading.call->height = 2;
        }
    }
    for (size_t i = 0; i < reading.unknownCount; ++i) {
        reading.unknown[i]->name = &names->Intern(reading.unknown[i]->text);
    }
    statement->type = reading.type;
    statement->line = line;
    statement->column = column;
    statement->target = reading.target;
    statement->value = reading.value;
    return true;
}

}  // namespace plughost
