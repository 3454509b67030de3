// The statements of a host script, one per line, and their parser.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/plughost/lexer.h"

namespace plughost {

struct Expression;
typedef std::unique_ptr<Expression> ExpressionPointer;

struct Expression {
    enum class Type {
        Integer,   // integer
        Decimal,   // decimal
        String,    // text
        True,
        False,
        Nil,
        Name,      // a variable, a global method or a built-in: name, maybe with arguments
        Member,    // object.name, maybe with arguments: object in operands[0]
        New,       // New name(arguments)
        Binary,    // operands[0] op operands[1], op one of + - *
        Negate,    // -operands[0]
    };
    Type type = Type::Nil;
    int32_t integer = 0;
    double decimal = 0;
    std::string text;           // string bytes, name or class name
    char op = 0;
    bool hasParentheses = false;  // Name, Member and New written with (...)
    std::vector<ExpressionPointer> operands;
    std::vector<ExpressionPointer> arguments;
};

struct Statement {
    enum class Type {
        Empty,       // blank line or comment
        Dim,         // Dim name As [New] type[(arguments)] [= value]
        Assign,      // target = value; target is a Name or a Member
        Call,        // an expression evaluated for its effect (or, at the prompt, its value)
        Print,       // Print [expression, ...]
    };
    Type type = Type::Empty;
    std::string name;      // Dim: the variable
    std::string typeName;  // Dim: the type or class
    bool isNew = false;    // Dim ... As New
    ExpressionPointer target;   // Assign
    ExpressionPointer value;    // Assign, Call; Dim's initial value, or its New expression
    std::vector<ExpressionPointer> items;  // Print
};

// Parses one line; false with a message that says what was expected.
bool ParseStatement(const std::string& line, Statement* statement, std::string* error);

}  // namespace plughost
