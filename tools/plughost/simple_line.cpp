// The commonest statement lines read straight from their bytes: a blank line
// or a comment, name, name = leaf, name = name(leaves), name(leaves) and
// name leaf, leaf..., where a leaf is a decimal Integer (maybe negated), a
// string without "" or a name that is no keyword. The leaves are read first,
// and nodes made for them, in the order the full parser makes them, only
// once the line is known to be of such a form; any other line goes to the
// full parser (ParseUnit).
#include <algorithm>

#include "tools/plughost/parser.h"

namespace plughost {

namespace {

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
// once, rather than at its end.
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
    // Nine digits fit in 32 bits, whatever they are; only a tenth may pass
    // the largest magnitude.
    const char* ninth = end - p > 9 ? p + 9 : end;
    uint32_t magnitude = 0;
    while (p != ninth && IsDigit(*p)) magnitude = magnitude * 10 + static_cast<uint32_t>(*p++ - '0');
    if (p == ninth && p != end && IsDigit(*p)) {
        const auto digit = static_cast<uint32_t>(*p++ - '0');
        if (magnitude > 214748364u || magnitude * 10 + digit > (negated ? 2147483648u : 2147483647u)) return nullptr;
        magnitude = magnitude * 10 + digit;
    }
    // No digits; an eleventh, a decimal, a member or letters after them.
    if (p == digits || (p != end && (*p == '.' || IsNamePart(*p)))) return nullptr;
    *value = static_cast<int32_t>(negated ? 0u - magnitude : magnitude);
    return p;
}

// The position after the last leaf read, with their count in read.
const char* Read(SimpleLine* read, const SimpleLeaf* last, const char* p) {
    read->count = static_cast<size_t>(last - read->leaves + 1);
    return p;
}

// Reads the leaves of the statement that starts at p into read, in the
// order the full parser makes their nodes; the position after the last, or
// null when the line is of no simple form. The positions and the leaf are
// kept in locals, so that they stay in registers, and every leaf is read by
// the one piece of code in the loop.
const char* ReadLeaves(const char* p, const char* line, const char* end, NameTable& names, SimpleLine* read) {
    Place place = Place::Head;
    SimpleLeaf* leaf = read->leaves;
    const SimpleLeaf* lastArgument = nullptr;  // the last a call may have
    for (;; ++leaf) {
        if (p == end) return nullptr;
        leaf->column = static_cast<uint32_t>(p - line + 1);
        if (IsNameStart(*p)) {
            const char* first = p;
            uint32_t hash = NameTable::kHashStart;
            do {
                hash = NameTable::HashByte(hash, *p++);
            } while (p != end && IsNamePart(*p));
            const std::string_view text(first, static_cast<size_t>(p - first));
            Name* name = names.Find(text, hash);
            if (name == nullptr ? KeywordOf(text) != Keyword::None : name->keyword) return nullptr;
            leaf->type = Expression::Type::Name;
            leaf->bytes = first;
            leaf->size = static_cast<uint32_t>(text.size());
            leaf->name = name;
        } else if (*p == '"') {
            const char* close = std::find(p + 1, end, '"');
            // Without its closing quote, or with "" for a quote in it.
            if (close == end || (close + 1 != end && close[1] == '"')) return nullptr;
            leaf->type = Expression::Type::String;
            leaf->bytes = p + 1;
            leaf->size = static_cast<uint32_t>(close - p - 1);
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
                if (AtEnd(p, end)) return Read(read, leaf, p);
                if (*p == '=') {
                    read->type = Statement::Type::Assign;
                    place = Place::Value;
                    p = SkipSpaces(p + 1, end);
                    continue;
                }
                // After the name, "-" is a subtraction, not the sign of an argument.
                if (*p == '-') return nullptr;
                read->call = 0;
                lastArgument = leaf + SimpleLine::kMostArguments;
                if (*p != '(') {
                    place = Place::Bare;
                    continue;
                }
                break;
            case Place::Value:
                if (leaf->type != Expression::Type::Name || p == end || *p != '(') return Read(read, leaf, p);
                read->call = 1;
                lastArgument = leaf + SimpleLine::kMostArguments;
                break;
            case Place::Argument:
            case Place::Bare:
                if (place == Place::Bare && AtEnd(p, end)) return Read(read, leaf, p);
                if (place == Place::Argument && p != end && *p == ')') return Read(read, leaf, SkipSpaces(p + 1, end));
                if (p == end || *p != ',' || leaf == lastArgument) return nullptr;
                p = SkipSpaces(p + 1, end);
                continue;
        }
        // At the "(" after the name called.
        read->parenthesised = true;
        place = Place::Argument;
        p = SkipSpaces(p + 1, end);
        if (p != end && *p == ')') return Read(read, leaf, SkipSpaces(p + 1, end));
    }
}

}  // namespace

bool ReadSimpleLine(std::string_view text, NameTable& names, SimpleLine* read) {
    const char* bytes = text.data();
    const char* end = bytes + text.size();
    const char* p = SkipSpaces(bytes, end);
    read->count = 0;
    read->call = SimpleLine::kNoCall;
    read->parenthesised = false;
    if (AtEnd(p, end)) {
        read->type = Statement::Type::Empty;
        read->column = text.size() + 1;
        return true;
    }
    // The statement starts with a name, read as the first leaf.
    if (!IsNameStart(*p) || EndsInOperation(p, end)) return false;
    read->type = Statement::Type::Call;
    read->column = static_cast<size_t>(p - bytes + 1);
    p = ReadLeaves(p, bytes, end, names, read);
    return p != nullptr && AtEnd(p, end);
}

void MakeSimpleStatement(const SimpleLine& read, size_t line, Statement* statement, ExpressionStore* expressions,
                         NameTable* names) {
    statement->type = read.type;
    statement->line = line;
    statement->column = read.column;
    if (read.type == Statement::Type::Empty) return;
    ExpressionPointer nodes[SimpleLine::kMostLeaves];
    for (size_t i = 0; i < read.count; ++i) {
        const SimpleLeaf& leaf = read.leaves[i];
        Expression* node = expressions->New();
        nodes[i] = node;
        node->type = leaf.type;
        node->column = leaf.column;
        if (leaf.type == Expression::Type::Integer) {
            node->integer = leaf.integer;
            continue;
        }
        node->text = leaf.Text();
        if (leaf.type != Expression::Type::Name) continue;
        node->name = leaf.name;
        expressions->NoteName(node);
    }
    // The call is as the full parser makes it: one level above its arguments
    // when they are in parentheses; without them, as high as a leaf, since
    // it measures the call before it reads them.
    if (read.call != SimpleLine::kNoCall) {
        Expression* call = nodes[read.call];
        call->hasParentheses = true;
        const size_t arguments = read.count - read.call - 1;
        if (arguments > 0) {
            call->arguments = expressions->NewList(nodes + read.call + 1, arguments);
            if (read.parenthesised) call->height = 2;
        }
    }
    // The names the table did not hold when the line was read, interned in
    // their order now that the line is known to be simple.
    for (size_t i = 0; i < read.count; ++i) {
        if (read.leaves[i].type == Expression::Type::Name && read.leaves[i].name == nullptr) {
            nodes[i]->name = &names->Intern(read.leaves[i].Text());
        }
    }
    if (read.type == Statement::Type::Assign) {
        statement->target = nodes[0];
        statement->value = nodes[1];
    } else {
        statement->value = nodes[0];
    }
}

void MakeSimpleUnit(const SimpleLine& read, size_t line, Unit* unit, NameTable* names) {
    MakeSimpleStatement(read, line, StartUnit(unit), &unit->expressions, names);
}

bool ParseUnit(const std::shared_ptr<const Source>& source, size_t* next, Unit* unit, SyntaxError* error,
               ParseBuffers* buffers) {
    SimpleLine read;
    if (ReadSimpleLine(source->Line(*next), *buffers->names, &read)) {
        MakeSimpleUnit(read, (*next)++, unit, buffers->names);
        return true;
    }
    return ParseUnitFully(source, next, unit, error, buffers);
}

}  // namespace plughost
