// Names found once, before a statement first runs: each variable gets its
// slot, each call its procedure, built-in or registered methods.
#include "tools/plughost/builtins.h"
#include "tools/plughost/interpreter.h"
#include "tools/plughost/script_error.h"

namespace plughost {

using hostsim::Lowercase;
using hostsim::Parameter;
using hostsim::RegisteredClass;
using hostsim::RegisteredMethod;
using hostsim::ValueKind;

// Takes ownership of the procedure and makes its Name point to it, which is how calls find it. A
// second definition of the same word fails and leaves the first in place.
void Session::Define(std::unique_ptr<Procedure> procedure) {
    auto defined = procedures_.find(procedure->word->word);
    if (defined != procedures_.end()) {
        // Moves the reported line to the new definition, while the message itself names the place
        // of the earlier one.
        location_.line = procedure->line;
        Fail((procedure->isFunction ? "Function " : "Sub ") + procedure->name + " is already defined at " +
             defined->second->source->Where(defined->second->line));
    }
    // The plain pointer has to be taken before the move on the next line, which leaves the
    // parameter empty.
    procedure->word->procedure = procedure.get();
    procedures_[procedure->word->word] = std::move(procedure);
}

// Gives every parameter and local a slot, then binds the names in the body to them. The location
// points into the procedure meanwhile; if something fails, it is not restored, so the error is
// reported at the declaration or statement at fault and not at the caller. In that case resolved
// is not set either, and clearing the locals lets another attempt start from nothing.
void Session::ResolveProcedure(Procedure& procedure) {
    const Location caller = location_;
    location_.source = procedure.source.get();
    location_.line = procedure.line;
    IndexGlobalMethods();
    Scope scope;
    scope.procedure = &procedure;
    procedure.locals.clear();
    for (const ParameterDeclaration& parameter : procedure.parameters) {
        location_.column = parameter.column;
        LocalDeclaration local;
        local.name = parameter.name;
        local.typed = true;
        local.declared = DeclaredType(parameter.typeName);
        local.declared.name = parameter.name;
        // The slot is the size before the push, so parameters take the first slots in their order:
        // with two parameters, the first variable declared in the body gets slot 2.
        scope.locals[parameter.word] = static_cast<int>(procedure.locals.size());
        procedure.locals.push_back(local);
    }
    if (procedure.isFunction) procedure.result = DeclaredType(procedure.resultType);
    // All declarations come before any binding, because BindNames looks each name up once and
    // keeps the answer. Bound earlier, a name could end up with a global or a method although the
    // body declares a local for it.
    DeclareNames(procedure.body, scope);
    BindBlock(procedure.body, scope);
    BindNames(procedure.expressions, scope);
    procedure.resolved = true;
    location_ = caller;
}

// Declared: Dim, For ... As, and any name assigned to that is no variable yet.
void Session::DeclareStatement(Statement& statement, Scope& scope) {
    switch (statement.type) {
        case Statement::Type::Dim: DeclareName(statement, scope, true); break;
        case Statement::Type::For:
            // The loop variable is declared ahead of the body, so that an assignment to it in
            // there finds it and makes no second one.
            DeclareName(statement, scope, !statement.typeName.empty());
            DeclareNames(statement.body, scope);
            break;
        case Statement::Type::Assign:
            // Only a bare name can bring a variable into being; a target with parentheses or of
            // another form needs something that exists already.
            if (statement.target->type == Expression::Type::Name && !statement.target->hasParentheses) {
                Binding binding = Binding::Unresolved;
                int slot = -1;
                Name& name = *statement.target->name;
                // A name bound to a procedure, built-in or method still gets a variable here,
                // which hides the other meaning, since FindInScope asks for variables first.
                // Within a procedure, assigning to an existing global uses that global; only a
                // name that is no variable becomes an untyped local.
                if (!FindName(name, scope, &binding, &slot) ||
                    (binding != Binding::Global && binding != Binding::Local)) {
                    if (scope.procedure == nullptr) {
                        NewGlobal(std::string(statement.target->text), name);
                    } else {
                        LocalDeclaration local;
                        local.name = statement.target->text;
                        scope.locals[&name] = static_cast<int>(scope.procedure->locals.size());
                        scope.procedure->locals.push_back(local);
                    }
                }
            }
            break;
        case Statement::Type::If:
            for (Branch& branch : statement.branches) DeclareNames(branch.body, scope);
            break;
        case Statement::Type::Select:
            for (CaseClause& clause : statement.cases) DeclareNames(clause.body, scope);
            break;
        case Statement::Type::While:
        case Statement::Type::Do: DeclareNames(statement.body, scope); break;
        default: break;
    }
}

// A For without As declares its variable only when there is none of that name.
void Session::DeclareName(Statement& statement, Scope& scope, bool typed) {
    Binding binding = Binding::Unresolved;
    int slot = -1;
    // A global counts as known only at the top level, so Dim or For inside a procedure makes a
    // local that hides a global of the same name. An assignment differs: it uses the global.
    const bool known = FindName(*statement.word, scope, &binding, &slot) &&
                       (binding == Binding::Local || (binding == Binding::Global && scope.procedure == nullptr));
    if (known && !typed) return;
    if (known) Fail(statement.name + " is already declared");
    // With New, the type comes from the class being made, so this value is only a placeholder
    // until the block below fills it in.
    Parameter declared = typed && !statement.isNew ? DeclaredType(statement.typeName)
                                                   : Parameter{"", "", ValueKind::None, false};
    if (statement.isNew) {
        const Expression& made = *statement.value;
        if (made.name->word == "memoryblock") {
            declared = Parameter{"value", "MemoryBlock", ValueKind::MemoryBlock, false};
        } else {
            // Built-in classes other than MemoryBlock are refused here, even though the host knows
            // them.
            const RegisteredClass* registered = host_.FindClass(std::string(made.text));
            if (registered == nullptr || registered->builtIn) {
                Fail("unknown class " + std::string(made.text) +
                     "; expected MemoryBlock or a class that a plug-in registered");
            }
            declared = Parameter{"value", registered->name, ValueKind::Object, false};
        }
    }
    if (scope.procedure == nullptr) {
        // NewGlobal also records the slot in the Name; the entry it appends is untyped until the
        // fields below are set.
        const int global = NewGlobal(statement.name, *statement.word);
        Variable& variable = globals_[static_cast<size_t>(global)];
        variable.typed = typed;
        variable.declared = declared;
        variable.isArray = statement.isArray;
    } else {
        LocalDeclaration local;
        local.name = statement.name;
        local.typed = typed;
        local.declared = declared;
        local.isArray = statement.isArray;
        scope.locals[statement.word] = static_cast<int>(scope.procedure->locals.size());
        scope.procedure->locals.push_back(local);
    }
}

// The new slot is the old size: after three globals the next one is slot 3. Storing it in the Name
// replaces any earlier slot there, and FindInScope takes a value of 0 or more to mean that the
// global exists.
int Session::NewGlobal(const std::string& written, Name& name) {
    const int slot = static_cast<int>(globals_.size());
    globals_.emplace_back();
    globals_.back().name = written;
    name.global = slot;
    return slot;
}

// Turns a written type name into a declaration. For a registered class the spelling of its
// registration replaces the script's, so later comparisons see one form. The name "value" is a
// placeholder, which ResolveProcedure replaces with the parameter's own.
Parameter Session::DeclaredType(const std::string& typeName) {
    const ValueKind kind = hostsim::KindOfType(typeName);
    std::string type = typeName;
    if (kind == ValueKind::Object) {
        const RegisteredClass* registered = host_.FindClass(typeName);
        if (registered != nullptr) type = registered->name;
        else if (Lowercase(typeName) == "folderitem") type = "FolderItem";
        else
            Fail("unknown type " + typeName +
                 "; expected Integer, Color, Boolean, Single, Double, String, "
                 "MemoryBlock, FolderItem or a class that a plug-in registered");
    }
    return Parameter{"value", type, kind, false};
}

// Stores the look-ups that depend on the word alone. The methods pointer leads into
// globalMethodIndex_, so IndexGlobalMethodsAgain has to renew it for names marked as classified.
void Session::Classify(Name& name) {
    name.builtIn = FindBuiltIn(name.word);
    auto methods = globalMethodIndex_.find(name.word);
    if (methods != globalMethodIndex_.end()) name.methods = &methods->second;
    name.classified = true;
}

// Decides what a name means, in a fixed order: local, global, procedure, built-in, then global
// methods. Locals are found by the address of the Name, so each use of a word must share one Name
// object. For a built-in the slot carries its index, not a variable's; for a procedure the slot is
// left as it was.
bool Session::FindInScope(Name& name, const Scope& scope, Binding* binding, int* slot) {
    if (scope.procedure != nullptr) {
        auto local = scope.locals.find(&name);
        if (local != scope.locals.end()) {
            *binding = Binding::Local;
            *slot = local->second;
            return true;
        }
    }
    const Name& found = Classified(name);
    if (found.global >= 0) {
        *binding = Binding::Global;
        *slot = found.global;
        return true;
    }
    if (found.procedure != nullptr) {
        *binding = Binding::Procedure;
        return true;
    }
    *slot = found.builtIn;
    if (*slot >= 0) {
        *binding = Binding::BuiltIn;
        return true;
    }
    // An empty list counts as no method, because re-indexing clears lists but keeps their entries
    // in the map.
    if (found.methods != nullptr && !found.methods->empty()) {
        *binding = Binding::GlobalMethods;
        return true;
    }
    *binding = Binding::Unresolved;
    return false;
}

// The variables that Dim, For and Redim name; the names in expressions are
// bound by BindNames.
void Session::BindStatement(Statement& statement, Scope& scope) {
    if (statement.type == Statement::Type::Dim || statement.type == Statement::Type::For ||
        statement.type == Statement::Type::Redim) {
        location_.line = statement.line;
        location_.column = statement.column;
        FindName(*statement.word, scope, &statement.binding, &statement.slot);
        const bool isVariable = statement.binding == Binding::Global || statement.binding == Binding::Local;
        // The array test relies on the binding just found, and is skipped when the name is no
        // variable, as its slot would then mean something else.
        if (statement.type == Statement::Type::Redim &&
            (!isVariable || !IsArrayName(statement.binding, statement.slot, scope))) {
            Fail("Redim of " + statement.name + ", which is no array; expected the name of one declared with Dim");
        }
    }
    for (Branch& branch : statement.branches) BindBlock(branch.body, scope);
    for (CaseClause& clause : statement.cases) BindBlock(clause.body, scope);
    BindBlock(statement.body, scope);
}

// Copies the outcome into each expression, so that running it needs no further look-up by name. A
// name that is not found raises no error here; the expression simply keeps the Unresolved binding.
void Session::BindNames(const ExpressionStore& expressions, const Scope& scope) {
    for (Expression* expression : expressions.Names()) {
        Name& name = *expression->name;
        FindName(name, scope, &expression->binding, &expression->slot);
        if (expression->binding == Binding::Procedure) expression->procedure = name.procedure;
        if (expression->binding == Binding::BuiltIn) expression->builtIn = expression->slot;
        if (expression->binding == Binding::GlobalMethods) expression->methods = name.methods;
    }
}

// The slot is valid only together with its binding. FindInScope reports Local only inside a
// procedure, so scope.procedure may be used without a test.
bool Session::IsArrayName(Binding binding, int slot, const Scope& scope) const {
    if (binding == Binding::Global) return globals_[static_cast<size_t>(slot)].isArray;
    return binding == Binding::Local && scope.procedure->locals[static_cast<size_t>(slot)].isArray;
}

// Indexes the global methods again, after plug-ins registered more: the
// lists stay where they are, so that names and calls may point to them.
void Session::IndexGlobalMethodsAgain() {
    // Everything is rebuilt, not extended, because the entries point to elements of the host's
    // vector, and those may have moved when it grew.
    for (auto& [word, methods] : globalMethodIndex_) methods.clear();
    chosenMethods_.clear();
    const std::vector<RegisteredMethod>& methods = host_.GlobalMethods();
    // Later registrations first, as in the host's own look-up.
    for (auto it = methods.rbegin(); it != methods.rend(); ++it) {
        globalMethodIndex_[Lowercase(it->declaration.name)].push_back(&*it);
    }
    indexedGlobalCount_ = methods.size();
    for (Name& name : names_.All()) {
        // Unclassified names are passed over, since Classify will look them up in the new index
        // when they are first needed. For the others, a word that had no methods before may have
        // some now.
        if (!name.classified) continue;
        auto found = globalMethodIndex_.find(name.word);
        name.methods = found == globalMethodIndex_.end() ? nullptr : &found->second;
    }
}

// Builds the look-up tables for a class on first use and returns the stored ones afterwards, keyed
// by the address of the registration. Methods are walked backwards, so the latest registration of
// a name heads its list.
const Session::ClassIndex& Session::IndexOf(const RegisteredClass& registered) {
    auto found = classIndex_.find(&registered);
    if (found != classIndex_.end()) return found->second;
    ClassIndex& index = classIndex_[&registered];
    for (auto it = registered.methods.rbegin(); it != registered.methods.rend(); ++it) {
        index.methods[Lowercase(it->declaration.name)].push_back(&*it);
    }
    for (const hostsim::RegisteredProperty& property : registered.properties) {
        // emplace keeps an entry that is already there, so of two properties with the same name
        // the earlier one wins, the reverse of the order for methods.
        index.properties.emplace(Lowercase(property.name), &property);
    }
    return index;
}

}  // namespace plughost
