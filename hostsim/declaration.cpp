/*
 * Reads host-language declarations into a name, typed parameters and a result type, and brings
 * their text to one form for comparison. ParseDeclaration goes left to right through a Scanner,
 * whose single position moves past each token taken, and gives the type words to KindOfType. The
 * caller's Declaration is written only after the whole text has been accepted, so a failed parse
 * leaves it as it was. NormalDeclaration works on characters alone and does not check that the
 * text parses.
 */
#include "hostsim/declaration.h"

#include <cctype>

namespace hostsim {

std::string Lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = LowercaseByte(c);
    return lower;
}

ValueKind KindOfType(const std::string& typeName) {
    // Only the argument is lowered, so the literals below have to be in lower case themselves.
    const std::string type = Lowercase(typeName);
    if (type == "integer") return ValueKind::Integer;
    if (type == "color") return ValueKind::Color;
    if (type == "boolean") return ValueKind::Boolean;
    if (type == "single") return ValueKind::Single;
    if (type == "double") return ValueKind::Double;
    if (type == "string") return ValueKind::String;
    if (type == "memoryblock") return ValueKind::MemoryBlock;
    return ValueKind::Object;
}

namespace {

// A small scanner over the declaration text.
class Scanner {
public:
    explicit Scanner(const std::string& text) : text_(text) {}

    void SkipBlanks() {
        // The cast matters: isspace is undefined for a negative char other than EOF, which a byte
        // above 127 can be.
        while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_]))) {
            ++position_;
        }
    }

    bool AtEnd() {
        SkipBlanks();
        return position_ == text_.size();
    }

    bool Take(char c) {
        SkipBlanks();
        if (position_ < text_.size() && text_[position_] == c) {
            ++position_;
            return true;
        }
        return false;
    }

    // An identifier: a letter or underscore, then letters, digits, underscores.
    std::string Word() {
        SkipBlanks();
        size_t start = position_;
        while (position_ < text_.size()) {
            unsigned char c = static_cast<unsigned char>(text_[position_]);
            // A digit is refused only in first place: "x2" is taken whole, while "2x" gives an
            // empty word, which callers treat as a missing name or type.
            bool allowed = std::isalpha(c) || c == '_' || (position_ > start && std::isdigit(c));
            if (!allowed) break;
            ++position_;
        }
        return text_.substr(start, position_ - start);
    }

    // Takes the keyword when it comes next, compared without regard to case.
    bool TakeKeyword(const char* keyword) {
        // Word() takes the longest identifier, so "as" is not found in "asset". On a mismatch the
        // position goes back, and the same word can then be read as a name.
        size_t saved = position_;
        if (Lowercase(Word()) == keyword) return true;
        position_ = saved;
        return false;
    }

    size_t Position() const { return position_; }

private:
    const std::string& text_;
    size_t position_ = 0;
};

}  // namespace

bool ParseDeclaration(const std::string& text, Declaration* declaration, std::string* error) {
    Scanner scanner(text);
    Declaration parsed;
    auto fail = [&](const std::string& expected) {
        *error = "expected " + expected + " at column " + std::to_string(scanner.Position() + 1) + " of \"" + text +
                 "\"";
        return false;
    };
    parsed.name = scanner.Word();
    if (parsed.name.empty()) return fail("a name");
    if (scanner.Take('(')) {
        // Once the list is not empty, each comma must be followed by a full parameter: "F(a as
        // Integer,)" fails for want of a parameter name.
        if (!scanner.Take(')')) {
            do {
                Parameter parameter;
                parameter.byReference = scanner.TakeKeyword("byref");
                parameter.name = scanner.Word();
                if (parameter.name.empty()) return fail("a parameter name");
                if (!scanner.TakeKeyword("as")) return fail("\"as\"");
                parameter.type = scanner.Word();
                if (parameter.type.empty()) return fail("a type");
                parameter.kind = KindOfType(parameter.type);
                parsed.parameters.push_back(parameter);
            } while (scanner.Take(','));
            if (!scanner.Take(')')) return fail("\",\" or \")\"");
        }
    }
    if (scanner.TakeKeyword("as")) {
        parsed.resultType = scanner.Word();
        if (parsed.resultType.empty()) return fail("a result type");
        parsed.resultKind = KindOfType(parsed.resultType);
    }
    if (!scanner.AtEnd()) return fail("the end");
    *declaration = parsed;
    return true;
}

std::string NormalDeclaration(const std::string& text) {
    std::string normal;
    bool pendingBlank = false;
    for (char c : Lowercase(text)) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            pendingBlank = true;
            continue;
        }
        bool punctuation = c == '(' || c == ')' || c == ',';
        // A blank is held back until the next character shows whether it counts: "Foo ( a  As
        // Integer )" becomes "foo(a as integer)". Blanks at either end are dropped.
        if (pendingBlank && !punctuation && !normal.empty() && normal.back() != '(' && normal.back() != ',') {
            normal += ' ';
        }
        pendingBlank = false;
        normal += c;
    }
    return normal;
}

}  // namespace hostsim
