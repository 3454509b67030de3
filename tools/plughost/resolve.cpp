// Names resolved once, before the code that names them runs: each variable
// gets its slot, each call its procedure, built-in or registered methods,
// and the instructions that name them say so from then on.
#include <algorithm>

#include "tools/plughost/builtins.h"
#include "tools/plughost/interpreter.h"
#include "tools/plughost/script_error.h"

namespace plughost {

using hostsim::Lowercase;
using hostsim::Parameter;
using hostsim::RegisteredClass;
using hostsim::RegisteredMethod;

namespace {

// Rewrites one instruction where it stands, so that the indexes and jump distances noted for the
// code still hold. The flag is overwritten too, with 0 unless one is given.
void Patch(Code& code, uint32_t index, Op op, int32_t operand, uint8_t flag = 0) {
    Instruction& instruction = code.instructions[index];
    instruction.op = op;
    instruction.operand = operand;
    instruction.flag = flag;
}

// A Prepare that does nothing: a jump to the next instruction.
void PatchNothing(Code& code, uint32_t index) { Patch(code, index, Op::Jump, 0); }

// Rebuilds the heading for messages with names as the script wrote them, such as "Function Area(w
// As Integer, ByRef h As Integer) As Double".
std::string ProcedureDeclaration(const Procedure& procedure) {
    std::string text = (procedure.isFunction ? "Function " : "Sub ") + procedure.name + "(";
    for (size_t i = 0; i < procedure.parameters.size(); ++i) {
        const ParameterDeclaration& parameter = procedure.parameters[i];
        text += (i == 0 ? "" : ", ") + std::string(parameter.byReference ? "ByRef " : "") + parameter.name + " As " +
                parameter.typeName;
    }
    return text + ")" + (procedure.isFunction ? " As " + procedure.resultType : "");
}

// The ops whose operand is a distance counted from the next instruction. Compact adjusts these
// alone, so any other op with such an operand would land in the wrong place once instructions
// move.
bool IsJump(Op op) {
    return op == Op::Jump || op == Op::Test || op == Op::Branch || op == Op::AndJump || op == Op::OrJump;
}

// Leaves out of the code from start on the jumps to the next instruction,
// which do nothing: every jump and loop made to count without them. The
// instructions kept move down in one pass, a jump's operand made the index
// it went to, which a second pass over the jumps alone makes relative again.
void Compact(Code& code, uint32_t start, size_t firstLoop, size_t firstSpelling, std::vector<uint32_t>* scratch) {
    // Run this only after all binding is done: the instruction indexes held in Names are not moved
    // with the code and no longer fit it afterwards.
    std::vector<Instruction>& instructions = code.instructions;
    const auto end = static_cast<uint32_t>(instructions.size());
    // Most units have no such jump: those are looked over once, and left.
    if (std::none_of(instructions.data() + start, instructions.data() + end, [](const Instruction& instruction) {
            return instruction.op == Op::Jump && instruction.operand == 0;
        }))
        return;
    // One entry more than there are instructions, since a jump or a loop's end may point just past
    // the last one.
    scratch->resize(end - start + 1);
    uint32_t* const kept = scratch->data();  // kept[i]: the instructions kept before start + i
    Instruction* const first = instructions.data() + start;
    uint32_t count = 0;
    bool jumps = false;
    for (uint32_t i = 0; i < end - start; ++i) {
        // For an instruction left out this is the new place of the next one kept, so a jump to it
        // lands on what followed it.
        kept[i] = count;
        Instruction instruction = first[i];
        if (instruction.op == Op::Jump && instruction.operand == 0) continue;
        if (IsJump(instruction.op)) {
            jumps = true;
            // Now the target, counted from start. For Test +2, Load, Jump 0, Print the Test at 0
            // gets 2 + 0 + 1 = 3, the Print.
            instruction.operand += static_cast<int32_t>(i) + 1;
        }
        // count never exceeds i, so this overwrites only instructions already read.
        first[count++] = instruction;
    }
    kept[end - start] = count;
    if (jumps) {
        for (uint32_t i = 0; i < count; ++i) {
            Instruction& instruction = first[i];
            if (IsJump(instruction.op)) {
                // In the same example kept is 0, 1, 2, 2, 3, so the Test gets 2 - 0 - 1 = 1 and
                // still reaches the Print, now at 2.
                instruction.operand = static_cast<int32_t>(kept[instruction.operand]) - static_cast<int32_t>(i) - 1;
            }
        }
    }
    if (count == end - start) return;
    // Loops and spellings hold indexes into the whole code while kept counts from start. An index
    // below start would wrap around here, so the loops below begin at the first entry the caller
    // names.
    const auto moved = [&](uint32_t index) { return start + kept[index - start]; };
    for (size_t i = firstLoop; i < code.loops.size(); ++i) {
        code.loops[i].body = moved(code.loops[i].body);
        code.loops[i].end = moved(code.loops[i].end);
    }
    for (size_t i = firstSpelling; i < code.spellings.size(); ++i) {
        uint32_t& at = code.spellings[i].first;
        at = moved(at);
    }
    instructions.resize(start + count);
}

// Tells when a slot is that of a variable and DeclaredVariable may be asked about it; for a
// built-in the slot is the built-in's number.
bool IsVariable(Binding binding) { return binding == Binding::Global || binding == Binding::Local; }

}  // namespace

void Session::Define(std::unique_ptr<Procedure> procedure) {
    // Looked up by the lower-case word, so Area and AREA are the same procedure. The failure comes
    // before anything is stored, and the first definition stands.
    auto defined = procedures_.find(procedure->word->word);
    if (defined != procedures_.end()) {
        Fail((procedure->isFunction ? "Function " : "Sub ") + procedure->name + " is already defined at " +
             defined->second->source->Where(defined->second->line));
    }
    // procedures_ owns the procedure and the name's record only points to it. The pointer is taken
    // before the move, which leaves procedure null; the object itself stays at its address.
    procedure->word->procedure = procedure.get();
    procedures_[procedure->word->word] = std::move(procedure);
}

void Session::ResolveUnit(Code& code, uint32_t start, size_t firstLoop, size_t firstSpelling, const Names& names) {
    // A scope without a procedure: whatever is declared in it becomes a variable of the script.
    Scope topLevel;
    try {
        // Resolve returns whether there may be jumps to leave out, which spares most code the
        // search.
        if (Resolve(code, names, topLevel)) Compact(code, start, firstLoop, firstSpelling, &kept_);
    } catch (const ScriptError& failure) {
        // A failure while resolving does not leave this method: it becomes the unit's first
        // instruction, so it is reported when the unit runs and nothing after it is executed.
        // Unlike the errors NewError makes, this one holds its own line and column, and its Fail
        // has flag 1. Script variables declared before the failure stay declared.
        code.errors.push_back(DeferredError{failure.message, location_.line, location_.column});
        Patch(code, start, Op::Fail, static_cast<int32_t>(code.errors.size() - 1), 1);
    }
}

// At the first call: the parameters, then what the body declares, in the
// order of the text, then every name of the body bound.
void Session::ResolveProcedure(Procedure& procedure) {
    // Put back at the end, so that the caller's messages name the caller's line again. A failure
    // on the way leaves location_ at the declaration that caused it.
    const Location caller = location_;
    location_.source = procedure.source.get();
    location_.line = procedure.line;
    Scope scope;
    scope.procedure = &procedure;
    // An earlier call may have failed halfway and left some locals here: resolved is set only at
    // the end, so the next call starts over.
    procedure.locals.clear();
    // Parameters go in before anything the body declares, so parameter i has slot i.
    for (const ParameterDeclaration& parameter : procedure.parameters) {
        location_.column = parameter.column;
        LocalDeclaration local;
        local.name = parameter.name;
        local.typed = true;
        local.declared = DeclaredType(parameter.typeName);
        // DeclaredType names everything "value"; the parameter's own name replaces that.
        local.declared.name = parameter.name;
        NewLocal(scope, local, *parameter.word);
    }
    if (procedure.isFunction) procedure.result = DeclaredType(procedure.resultType);
    // The procedure has code of its own, so all of it is compacted, from instruction, loop and
    // spelling 0.
    if (Resolve(procedure.code, procedure.names, scope)) Compact(procedure.code, 0, 0, 0, &kept_);
    procedure.resolved = true;
    location_ = caller;
}

bool Session::Resolve(Code& code, const Names& names, Scope& scope) {
    // Must come first: FindName relies on the index to tell whether a name is a global method.
    IndexGlobalMethods();
    // Everything is declared before anything is bound, so a name used above its Dim in the text
    // still finds that variable.
    for (const Declaration& declaration : names.declarations) {
        location_.line = declaration.line;
        location_.column = declaration.column;
        Declare(declaration, scope);
    }
    for (const Declaration& declaration : names.declarations) {
        // An assignment has no declaring instruction to patch; its store is bound as a reference.
        if (declaration.kind == Declaration::Kind::Assign) continue;
        Binding binding = Binding::Unresolved;
        int slot = -1;
        // Looked up again because Declare hands back no slot, and a For may have taken a variable
        // that was there before.
        FindName(*declaration.name, scope, &binding, &slot);
        if (declaration.kind == Declaration::Kind::For) {
            ForLoop& loop = code.loops[declaration.instruction];
            loop.binding = binding;
            loop.slot = slot;
        } else {
            // The binding travels in the flag and the slot in the operand, as in every instruction
            // for a variable. The Dim's second instruction keeps its op and gets only these two.
            Patch(code, declaration.instruction, Op::DimStart, slot, static_cast<uint8_t>(binding));
            Instruction& second = code.instructions[declaration.second];
            second.operand = slot;
            second.flag = static_cast<uint8_t>(binding);
        }
    }
    for (const Reference& reference : names.references) Bind(code, names, reference, scope);
    // Once every argument is bound, the calls of global methods whose
    // arguments are plain read them themselves; the name of each variable
    // read is noted for its message. A Prepare that does nothing is left
    // out of the code with the jumps that go nowhere.
    bool nothing = names.jumps;
    for (const Reference& reference : names.references) {
        if (reference.role != Reference::Role::Value) continue;
        const Instruction& call = code.instructions[reference.instruction];
        if (call.op == Op::Load) {
            // The comparison minds case: a variable declared as Total and read as total gets an
            // entry, while one read as Total needs none.
            if (reference.written != DeclaredVariable(static_cast<Binding>(call.flag), call.operand, scope).name) {
                code.spellings.emplace_back(reference.instruction, reference.written);
            }
        } else if (reference.prepare != UINT32_MAX && call.op == Op::CallGlobal) {
            ReadArgumentsAtCall(code, reference);
        }
        // A Prepare that is still a Jump here was given no work by BindValue or
        // ReadArgumentsAtCall.
        nothing = nothing || (reference.prepare != UINT32_MAX && code.instructions[reference.prepare].op == Op::Jump);
    }
    return nothing;
}

// Declared: Dim, For, and any name assigned to that is no variable yet. A
// For without As declares its variable only when there is none of that name.
void Session::Declare(const Declaration& declaration, Scope& scope) {
    Name& name = *declaration.name;
    Binding binding = Binding::Unresolved;
    int slot = -1;
    const bool found = FindName(name, scope, &binding, &slot);
    if (declaration.kind == Declaration::Kind::Assign) {
        // Only a variable ends the search. Assigning to a name that so far means a procedure or a
        // function makes a variable, which FindName then finds before them.
        if (found && IsVariable(binding)) return;
        if (scope.procedure == nullptr) {
            NewGlobal(declaration.written, name);
        } else {
            LocalDeclaration local;
            local.name = std::string(declaration.written);
            NewLocal(scope, local, name);
        }
        return;
    }
    // In a procedure a script variable does not count as known, so a Dim or For there makes a
    // local that hides it, while a plain assignment writes to the script's variable. As declaring
    // precedes binding, the whole body then means the local.
    const bool known = found &&
                       (binding == Binding::Local || (binding == Binding::Global && scope.procedure == nullptr));
    const bool typed = declaration.typed;
    // A For without As goes on with the variable that is there, its type included.
    if (known && !typed) return;
    if (known) Fail(std::string(declaration.written) + " is already declared");
    Parameter declared = typed && !declaration.isNew ? DeclaredType(std::string(declaration.typeName))
                                                     : Parameter{"", "", ValueKind::None, false};
    // New accepts less than As does: a FolderItem or another built-in class can be the type of a
    // variable but is refused here.
    if (declaration.isNew) {
        const std::string made(declaration.typeName);
        if (Lowercase(made) == "memoryblock") {
            declared = Parameter{"value", "MemoryBlock", ValueKind::MemoryBlock, false};
        } else {
            const RegisteredClass* registered = host_.FindClass(made);
            if (registered == nullptr || registered->builtIn) {
                Fail("unknown class " + made + "; expected MemoryBlock or a class that a plug-in registered");
            }
            // Takes the registered spelling of the class, whatever case the script used.
            declared = Parameter{"value", registered->name, ValueKind::Object, false};
        }
    }
    if (scope.procedure == nullptr) {
        Variable& variable = globals_[static_cast<size_t>(NewGlobal(declaration.written, name))];
        variable.typed = typed;
        variable.declared = declared;
        variable.isArray = declaration.isArray;
    } else {
        LocalDeclaration local;
        local.name = std::string(declaration.written);
        local.typed = typed;
        local.declared = declared;
        local.isArray = declaration.isArray;
        NewLocal(scope, local, name);
    }
}

// The slot is the index in globals_, and the name's record remembers it. Declare first checks that
// the name has no variable: a second call would turn the name to a new slot while code already
// bound kept the old one.
int Session::NewGlobal(std::string_view written, Name& name) {
    const int slot = static_cast<int>(globals_.size());
    globals_.emplace_back();
    globals_.back().name = std::string(written);
    name.global = slot;
    return slot;
}

void Session::NewLocal(Scope& scope, LocalDeclaration local, const Name& name) {
    // Keyed by the address of the record, which works because each word has one record and it
    // never moves. The slot is read before the push, so it is the index of the new entry.
    scope.locals[&name] = static_cast<int>(scope.procedure->locals.size());
    scope.procedure->locals.push_back(std::move(local));
}

Parameter Session::DeclaredType(const std::string& typeName) {
    const ValueKind kind = hostsim::KindOfType(typeName);
    std::string type = typeName;
    // Names that are no known type also arrive here as Object, so the class must be found or the
    // declaration fails. The other kinds keep the type as written.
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

// Caches the look-ups by text, so that each name pays for them once. The procedure is not among
// them, since Define sets it directly. The pointer goes to a list inside globalMethodIndex_, which
// must therefore stay in place.
void Session::Classify(Name& name) {
    name.builtIn = FindBuiltIn(name.word);
    auto methods = globalMethodIndex_.find(name.word);
    if (methods != globalMethodIndex_.end()) name.methods = &methods->second;
    name.classified = true;
}

// The one order of look-up: a local of the procedure, a variable of the
// script, a Sub or Function, a built-in, the global methods.
bool Session::FindName(Name& name, const Scope& scope, Binding* binding, int* slot) {
    if (scope.procedure != nullptr) {
        auto local = scope.locals.find(&name);
        if (local != scope.locals.end()) {
            *binding = Binding::Local;
            *slot = local->second;
            return true;
        }
    }
    // Reached in a procedure only when no local has the name, so locals hide script variables, and
    // both hide everything below.
    if (name.global >= 0) {
        *binding = Binding::Global;
        *slot = name.global;
        return true;
    }
    const Name& found = Classified(name);
    *slot = -1;
    if (found.procedure != nullptr) {
        *binding = Binding::Procedure;
        return true;
    }
    // For a built-in the slot carries its number, which BindValue passes on.
    if (found.builtIn >= 0) {
        *binding = Binding::BuiltIn;
        *slot = found.builtIn;
        return true;
    }
    // Indexing again empties lists without removing them, so an empty list means that there is no
    // such method.
    if (found.methods != nullptr && !found.methods->empty()) {
        *binding = Binding::GlobalMethods;
        return true;
    }
    *binding = Binding::Unresolved;
    return false;
}

// Ask only for a Global or Local binding: any other would be taken for a local, and a local needs
// a scope with a procedure.
Session::Declared Session::DeclaredVariable(Binding binding, int slot, const Scope& scope) const {
    if (binding == Binding::Global) {
        const Variable& global = globals_[static_cast<size_t>(slot)];
        return Declared{global.name, global.isArray};
    }
    const LocalDeclaration& local = scope.procedure->locals[static_cast<size_t>(slot)];
    return Declared{local.name, local.isArray};
}

// Stores a message to be raised only if the instruction that refers to it runs, so a mistake in a
// branch not taken stops nothing. The index returned is that instruction's operand; line and
// column stay 0.
int32_t Session::NewError(Code& code, std::string message) {
    code.errors.push_back(DeferredError{std::move(message), 0, 0});
    return static_cast<int32_t>(code.errors.size() - 1);
}

void Session::Bind(Code& code, const Names& names, const Reference& reference, const Scope& scope) {
    Binding binding = Binding::Unresolved;
    int slot = -1;
    FindName(*reference.name, scope, &binding, &slot);
    const std::string_view written = reference.written;
    switch (reference.role) {
        case Reference::Role::Value: BindValue(code, names, reference, binding, slot, scope); return;
        case Reference::Role::Store:
            // A whole array cannot be assigned to, so an array without an index gets its own
            // message, which shows the form expected.
            if (IsVariable(binding) && !DeclaredVariable(binding, slot, scope).isArray) {
                Patch(code, reference.instruction, Op::Store, slot, static_cast<uint8_t>(binding));
            } else if (IsVariable(binding)) {
                const std::string& name = DeclaredVariable(binding, slot, scope).name;
                Patch(code, reference.instruction, Op::StoreFail,
                      NewError(code, name + " is an array; expected " + name + "(index) before \"=\""));
            } else {
                Patch(code, reference.instruction, Op::StoreFail,
                      NewError(code, "expected a variable before \"=\", found a call of " + std::string(written)));
            }
            return;
        case Reference::Role::Element:
            if (IsVariable(binding) && DeclaredVariable(binding, slot, scope).isArray) {
                Patch(code, reference.prepare, Op::ElementPrepare, slot, static_cast<uint8_t>(binding));
                Patch(code, reference.instruction, Op::StoreElement, slot, static_cast<uint8_t>(binding));
            } else {
                // The failure takes the place of the Prepare, and the store itself is left
                // unpatched.
                Patch(code, reference.prepare, Op::StoreFail,
                      NewError(code, "expected a variable before \"=\", found a call of " + std::string(written)));
            }
            return;
        case Reference::Role::Redim:
            if (!IsVariable(binding) || !DeclaredVariable(binding, slot, scope).isArray) {
                location_.line = reference.line;
                location_.column = reference.column;
                // Unlike the other roles this fails at once rather than when the line runs, so the
                // unit or procedure is not resolved at all, even if the Redim stands in a branch
                // never taken. The place is set first because the message takes it from location_.
                Fail("Redim of " + std::string(written) +
                     ", which is no array; expected the name of one declared with Dim");
            }
            Patch(code, reference.instruction, Op::Redim, slot, static_cast<uint8_t>(binding));
            return;
    }
}

// A name read or called. What it is decides what its Prepare, if it has one,
// does before the arguments, and what its Name does after them.
void Session::BindValue(Code& code, const Names& names, const Reference& reference, Binding binding, int slot,
                        const Scope& scope) {
    const bool prepared = reference.prepare != UINT32_MAX;
    // Where a failure is put: at the Prepare when there is one, so that the message comes before
    // any argument is evaluated.
    const uint32_t first = prepared ? reference.prepare : reference.instruction;
    // Starts as doing nothing; the cases below that need it patch it again, and otherwise Compact
    // leaves it out.
    if (prepared) PatchNothing(code, reference.prepare);
    const auto fail = [&](std::string message) { Patch(code, first, Op::Fail, NewError(code, std::move(message))); };
    // A site records one call for the instruction that makes it, whose operand is the index
    // returned. The cases below fill in the rest through sites.back(), so no other site may be
    // made in between.
    const auto newSite = [&]() {
        CallSite& site = code.sites.emplace_back(reference.name, reference.written.data());
        site.count = reference.count;
        site.hasParentheses = reference.hasParentheses;
        return static_cast<int32_t>(code.sites.size() - 1);
    };
    if (IsVariable(binding)) {
        const Declared variable = DeclaredVariable(binding, slot, scope);
        // The tests go from the general to the particular: a variable alone is no statement, an
        // array needs parentheses and exactly one index, and a(1, 2) is told that it gave 2. Only
        // then is an element or a plain variable read.
        if (reference.statement) {
            Patch(code, first, Op::NotAStatement, 0);
        } else if (variable.isArray && !reference.hasParentheses) {
            fail(variable.name + " is an array; expected " + variable.name + "(index)");
        } else if (variable.isArray && reference.count != 1) {
            fail("expected one index for the array " + variable.name + ", given " + std::to_string(reference.count));
        } else if (variable.isArray) {
            Patch(code, reference.instruction, Op::LoadElement, slot, static_cast<uint8_t>(binding));
        } else if (reference.hasParentheses) {
            const int32_t site = newSite();
            // A plain variable written with parentheses: the site keeps which variable it was, and
            // VariableCalled stands before the arguments.
            code.sites.back().binding = binding;
            code.sites.back().slot = slot;
            Patch(code, first, Op::VariableCalled, site);
        } else {
            Patch(code, reference.instruction, Op::Load, slot, static_cast<uint8_t>(binding));
        }
        return;
    }
    const int32_t site = newSite();
    switch (binding) {
        case Binding::Procedure: {
            const Procedure& procedure = *reference.name->procedure;
            // The number of arguments is settled here, once, and the message shows the whole
            // heading. A mismatch is still raised only when the call runs.
            if (reference.count != procedure.parameters.size()) {
                fail("wrong number of arguments for " + std::string(procedure.isFunction ? "Function " : "Sub ") +
                     procedure.name + ": given " + std::to_string(reference.count) + ", expected " +
                     ProcedureDeclaration(procedure));
                return;
            }
            // The check before the arguments and the call after them share one site.
            if (prepared) Patch(code, reference.prepare, Op::CheckProcedure, site);
            Patch(code, reference.instruction, Op::CallProcedure, site);
            return;
        }
        case Binding::BuiltIn:
            code.sites.back().slot = slot;
            if (BuiltInOf(slot) == BuiltIn::Ubound) {
                // Ubound(array) takes the array's name, which is not evaluated.
                Binding array = Binding::Unresolved;
                int arraySlot = -1;
                // The argument is an index into names.references, negative when there is no name
                // to look up. The array then stays Unresolved and the usage message follows.
                if (reference.argument >= 0) {
                    FindName(*names.references[static_cast<size_t>(reference.argument)].name, scope, &array,
                             &arraySlot);
                }
                if (!IsVariable(array) || !DeclaredVariable(array, arraySlot, scope).isArray) {
                    fail("expected " + BuiltInUsage(slot));
                    return;
                }
                // Replaces the built-in's number set above: for Ubound the site names the array
                // instead.
                code.sites.back().binding = array;
                code.sites.back().slot = arraySlot;
                Patch(code, reference.prepare, Op::Ubound, site);
                return;
            }
            Patch(code, reference.instruction, Op::CallBuiltIn, site);
            return;
        // Which of the methods is meant stays open here, as it depends on the arguments. Resolve
        // may later turn the call into a CallPlain.
        case Binding::GlobalMethods: Patch(code, reference.instruction, Op::CallGlobal, site); return;
        // An unknown name is an error only when it is reached; the site tells Unknown which name
        // it was.
        default: Patch(code, first, Op::Unknown, site); return;
    }
}

// A call whose arguments are each one Integer, Constant or Load reads them
// itself, where they are: its Prepare becomes its CallPlain.
void Session::ReadArgumentsAtCall(Code& code, const Reference& reference) {
    // With the Prepare at 10 and the call at 13 there are two instructions between, which fits
    // f(a, 1). An argument such as a + 1 takes more than one, and the call is left as it is.
    if (reference.instruction - reference.prepare - 1 != reference.count) return;
    for (uint32_t i = reference.prepare + 1; i < reference.instruction; ++i) {
        const Op op = code.instructions[i].op;
        if (op != Op::Integer && op != Op::Constant && op != Op::Load) return;
    }
    // CallPlain takes over the call's site. The argument instructions stay in the code, since it
    // reads them there.
    Patch(code, reference.prepare, Op::CallPlain, code.instructions[reference.instruction].operand);
}

// Indexes the global methods again, after plug-ins registered more: the
// lists stay where they are, so that names and calls may point to them.
void Session::IndexGlobalMethodsAgain() {
    // Only the lists are emptied. Removing the entries would leave the pointers in names and bound
    // calls dangling.
    for (auto& [word, methods] : globalMethodIndex_) methods.clear();
    // Earlier choices were made among the old methods, and one registered since may fit better.
    chosenMethods_.clear();
    const std::vector<RegisteredMethod>& methods = host_.GlobalMethods();
    // Later registrations first, as in the host's own look-up.
    for (auto it = methods.rbegin(); it != methods.rend(); ++it) {
        // Every pointer is taken anew, since the host's vector may have moved its elements as it
        // grew. The key is in lower case, like the word of a Name.
        globalMethodIndex_[Lowercase(it->declaration.name)].push_back(&*it);
    }
    indexedGlobalCount_ = methods.size();
    // A name classified earlier may have had no methods and have some now. Its last choice goes as
    // well, so that the next call chooses afresh.
    for (Name& name : names_.All()) {
        if (!name.classified) continue;
        auto found = globalMethodIndex_.find(name.word);
        name.methods = found == globalMethodIndex_.end() ? nullptr : &found->second;
        name.choice = nullptr;
    }
}

// Builds the look-up tables of a class when first asked and keeps them by the address of its
// registration, so later calls do no work by text. The tables point into the registration, which
// must stay where it is.
const ClassMembers& Session::MembersOf(const RegisteredClass& registered) {
    auto found = classMembers_.find(&registered);
    if (found != classMembers_.end()) return found->second;
    ClassMembers& members = classMembers_[&registered];
    members.registered = &registered;
    // Backwards, so that methods of one name are listed with the latest registered first, as for
    // global methods.
    for (auto it = registered.methods.rbegin(); it != registered.methods.rend(); ++it) {
        members.methods[Lowercase(it->declaration.name)].push_back(&*it);
    }
    for (const hostsim::RegisteredProperty& property : registered.properties) {
        members.properties.emplace(Lowercase(property.name), &property);
    }
    return members;
}

}  // namespace plughost
