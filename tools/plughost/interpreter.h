// Runs host-script statements against the plug-ins loaded into a hostsim
// host, calling every registered routine through its record.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "hostsim/host.h"
#include "tools/plughost/marshal.h"
#include "tools/plughost/parser.h"
#include "tools/plughost/value.h"

namespace plughost {

class Session {
public:
    Session(hostsim::Host& host, std::ostream& out, std::ostream& err);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs one line. where names it in messages ("tour.bas:3"). With
    // showValues the value of a call statement is printed, as at the prompt.
    // False when the statement failed; the message is on err then.
    bool RunLine(const std::string& line, const std::string& where, bool showValues);

    // Releases every variable and reports on err what is left: objects not
    // released and faults the host saw. False when the host saw a fault, or,
    // with strict, when objects are left.
    bool Finish(bool strict);
    // String literals held as constants of the script.
    int LiteralCount() const { return static_cast<int>(literals_.size()); }

private:
    struct Variable {
        std::string name;                  // as first written
        bool typed = false;                // declared with Dim ... As type
        hostsim::Parameter declared{"", "", hostsim::ValueKind::Nothing, false};  // the type when typed
        Value value;                       // holds one reference when it is one
    };

    void Execute(const Statement& statement, bool showValues);
    void Declare(const Statement& statement);
    void Assign(const Expression& target, const Value& value);
    void Store(Variable& variable, const Value& value);
    Value Evaluate(const Expression& expression);
    Value EvaluateName(const Expression& expression);
    Value EvaluateMember(const Expression& expression);
    Value EvaluateNew(const Expression& expression);
    Value EvaluateBinary(const Expression& expression);
    Value EvaluateNegate(const Expression& expression);
    Value CallBuiltIn(const std::string& name, const std::vector<Argument>& arguments);
    std::vector<Argument> EvaluateArguments(const std::vector<ExpressionPointer>& expressions);
    Value Call(const hostsim::RegisteredMethod& method, bool withInstance, void* instance,
               const std::vector<Argument>& arguments);
    Value CallProperty(const hostsim::RegisteredProperty& property, void* instance);
    const hostsim::RegisteredMethod& ChooseMethod(const std::vector<hostsim::RegisteredMethod>& methods,
                                                  const std::string& name, const std::string& owner,
                                                  const std::vector<Argument>& arguments, bool forSetter,
                                                  const Value* assigned);
    const hostsim::RegisteredClass& ClassOfReference(const Value& object, const std::string& member);
    Value Temporary(const Value& value);
    void ReleaseTemporaries();
    Value Literal(const std::string& text);
    void ReleaseLiterals();
    Variable* FindVariable(const std::string& name);

    hostsim::Host& host_;
    std::ostream& out_;
    std::ostream& err_;
    std::map<std::string, Variable> variables_;  // by lower-case name
    std::vector<std::string> declarationOrder_;  // lower-case names, for releasing in reverse
    std::vector<Value> temporaries_;             // references the statement made, released at its end
    std::map<std::string, hostsim::String> literals_;  // string literals by text, released at the end
    size_t faultsSeen_ = 0;
};

}  // namespace plughost
