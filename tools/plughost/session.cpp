// Running sources unit by unit, reporting failures, and the end of a session.
#include <cstdio>
#include <new>
#include <stdexcept>

#include "tools/plughost/interpreter.h"
#include "tools/plughost/printing.h"
#include "tools/plughost/script_error.h"

namespace plughost {

namespace {

std::string Trimmed(std::string_view text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::string();
    size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Marks where the outermost run began in the machine stack, for the check
// that procedure calls make before they go deeper.
class StackTop {
public:
    explicit StackTop(const char** top) : top_(top), outermost_(*top == nullptr) {
        if (outermost_) *top_ = static_cast<const char*>(__builtin_frame_address(0));
    }
    ~StackTop() {
        if (outermost_) *top_ = nullptr;
    }
    StackTop(const StackTop&) = delete;
    StackTop& operator=(const StackTop&) = delete;

private:
    const char** top_;
    bool outermost_;
};

std::shared_ptr<Source> OneLine(const std::string& line, const std::string& where) {
    auto source = std::make_shared<Source>();
    source->label = where;
    source->AppendLine(line);
    return source;
}

}  // namespace

Session::Session(hostsim::Host& host, std::ostream& out, std::ostream& err)
    : host_(host),
      out_(out),
      err_(err),
      faultsSeen_(host.Faults().size()),
      failedRequestsSeen_(host.FailedRequestCount() + host.MemoryRefusalCount()) {
    parseBuffers_.names = &names_;
}

Session::~Session() {
    ReleaseTemporaries(0);
    for (size_t slot = globals_.size(); slot-- > 0;) ReleaseVariable(globals_[slot]);
    ReleaseLiterals();
}

bool Session::RunLine(const std::string& line, const std::string& where, bool showValues) {
    StackTop top(&stackTop_);
    return RunSource(OneLine(line, where), showValues, false);
}

bool Session::RunScript(const std::vector<std::string>& lines, const std::string& name) {
    StackTop top(&stackTop_);
    auto source = std::make_shared<Source>();
    source->name = name;
    for (const std::string& line : lines) source->AppendLine(line);
    return RunSource(source, false, true);
}

bool Session::RunScriptText(std::string text, const std::string& name) {
    StackTop top(&stackTop_);
    auto source = std::make_shared<Source>();
    source->name = name;
    source->SetText(std::move(text));
    return RunSource(source, false, true);
}

bool Session::RunScriptFile(FileBytes file, const std::string& name) {
    StackTop top(&stackTop_);
    auto source = std::make_shared<Source>();
    source->name = name;
    source->SetFile(std::move(file));
    return RunSource(source, false, true);
}

Session::PromptResult Session::RunPromptLine(const std::string& line, int number) {
    StackTop top(&stackTop_);
    if (!pending_) {
        pending_ = std::make_shared<Source>();
        pending_->name = "stdin";
        pending_->firstNumber = number;
    }
    pending_->AppendLine(line);
    size_t next = 0;
    Unit unit;
    SyntaxError error;
    std::shared_ptr<Source> source = pending_;
    if (!ParseUnit(source, &next, &unit, &error, &parseBuffers_)) {
        if (error.incomplete) return PromptResult::NeedsMore;
        pending_.reset();
        Report(source->Where(error.line), error.message, source->Line(error.line));
        return PromptResult::Failed;
    }
    pending_.reset();
    location_.source = source.get();
    return RunUnit(unit, true) ? PromptResult::Ran : PromptResult::Failed;
}

bool Session::EndPrompt() {
    if (!pending_) return true;
    std::shared_ptr<Source> source = pending_;
    pending_.reset();
    size_t next = 0;
    Unit unit;
    SyntaxError error;
    ParseUnit(source, &next, &unit, &error, &parseBuffers_);
    Report(source->Where(error.line), error.message, source->Line(error.line));
    return false;
}

template <class Work>
bool Session::RunGuarded(const Work& work) {
    try {
        work();
        EndUnit();
        return true;
    } catch (const ScriptError& failure) {
        return UnitFailed(failure.message);
    } catch (const std::bad_alloc&) {
        return UnitFailed("out of memory");
    } catch (const std::length_error&) {
        return UnitFailed("out of memory");
    }
}

// With scanProcedures every Sub and Function is defined before the first
// statement runs, so that statements may call those defined below them.
bool Session::RunSource(const std::shared_ptr<const Source>& source, bool showValues, bool scanProcedures) {
    struct Defined {
        size_t first;  // the line of Sub or Function
        size_t next;   // the line after its End Sub or End Function
    };
    std::vector<Defined> procedures;  // in the order of their lines
    SyntaxError error;
    if (scanProcedures) {
        size_t after = 0;  // the line after the last procedure defined
        for (const size_t line : source->mayStartProcedure) {
            // The text from the line's start, which costs less to cut than
            // the line: its first word ends at the line feed all the same.
            if (line < after || !StartsProcedure(source->text.substr(source->starts[line]))) continue;
            size_t next = line;
            Unit unit;
            if (!ParseUnit(source, &next, &unit, &error, &parseBuffers_)) {
                Report(source->Where(error.line), error.message, source->Line(error.line));
                return false;
            }
            location_.source = source.get();
            location_.line = line;
            location_.column = 1;
            if (!RunUnit(unit, false)) return false;
            procedures.push_back(Defined{line, next});
            after = next;
        }
    }
    size_t next = 0;
    auto procedure = procedures.begin();
    Unit unit;
    SimpleLine read;
    SimpleCall call;
    while (next < source->LineCount()) {
        // A unit may have run over the first line of a procedure; that one
        // is not skipped any more.
        while (procedure != procedures.end() && procedure->first < next) ++procedure;
        if (procedure != procedures.end() && procedure->first == next) {
            next = procedure->next;
            continue;
        }
        location_.source = source.get();
        if (ReadSimpleLine(source->Line(next), names_, &read)) {
            // A blank line or a comment, and the commonest line, a call
            // straight into the frame, run with no node made for them.
            const size_t line = next++;
            if (read.type == Statement::Type::Empty) {
                const bool ran = RunGuarded([&] {
                    location_.line = line;
                    location_.column = read.column;
                    StepTaken();
                });
                if (!ran) return false;
                continue;
            }
            if (!showValues && read.call != SimpleLine::kNoCall && PrepareSimpleCall(read, &call)) {
                if (!RunSimpleCall(read, line, call)) return false;
                continue;
            }
            MakeSimpleUnit(read, line, &unit, &names_);
        } else if (!ParseUnitFully(source, &next, &unit, &error, &parseBuffers_)) {
            Report(source->Where(error.line), error.message, source->Line(error.line));
            return false;
        }
        if (!RunUnit(unit, showValues)) return false;
    }
    return true;
}

bool Session::RunSimpleCall(const SimpleLine& read, size_t line, const SimpleCall& call) {
    return RunGuarded([&] {
        location_.line = line;
        location_.column = read.column;
        StepTaken();
        location_.column = read.leaves[read.call].column;
        const hostsim::RegisteredMethod& method = *call.method;
        Value result;
        hostsim::CallWithArguments(method.function, call.frame, method.declaration.resultKind,
                                   method.declaration.resultType, 0, &result);
        TakeResult(&result);
        if (call.target == nullptr) return;
        location_.column = read.leaves[0].column;
        if (TakesAsItIs(*call.target, result)) {
            Keep(*call.target, result);
        } else {
            StoreConverted(*call.target, result);
        }
    });
}

bool Session::RunUnit(Unit& unit, bool showValues) {
    return RunGuarded([&] {
        if (unit.procedure) {
            Define(std::move(unit.procedure));
        } else {
            ResolveTopLevel(unit);
            ExecuteBlock(unit.statements, showValues);
        }
    });
}

void Session::EndUnit() {
    ReleaseTemporaries(0);
    // CheckHost, with the counts it reads kept as seen.
    const size_t faults = host_.Faults().size();
    const int refused = RefusedRequests();
    if (faults > faultsSeen_ || refused > failedRequestsSeen_) FailForHost();
    faultsSeen_ = faults;
    failedRequestsSeen_ = refused;
    // What the unit printed goes out before the next message on err.
    if (printed_) {
        out_.flush();
        printed_ = false;
    }
}

bool Session::UnitFailed(std::string message) {
    ReleaseTemporaries(0);
    faultsSeen_ = host_.Faults().size();
    failedRequestsSeen_ = RefusedRequests();
    if (printed_ || !message.empty()) {
        out_.flush();
        printed_ = false;
    }
    if (message.empty()) return true;
    const Source& source = *location_.source;
    if (location_.column > 0 && message.find(" at column ") == std::string::npos) {
        message += " at column " + std::to_string(location_.column);
    }
    Report(source.Where(location_.line), message, source.Line(location_.line));
    return false;
}

void Session::DescribePosition(const void* session, char* buffer, size_t size) {
    const Location& location = static_cast<const Session*>(session)->location_;
    const Source* source = location.source;
    if (source == nullptr) {
        std::snprintf(buffer, size, "plughost");
    } else if (!source->label.empty()) {
        std::snprintf(buffer, size, "%s", source->label.c_str());
    } else {
        std::snprintf(buffer, size, "%s:%d", source->name.c_str(),
                      source->firstNumber + static_cast<int>(location.line));
    }
}

void Session::Report(const std::string& where, const std::string& message, std::string_view line) {
    err_ << where << ": error: " << PrintableText(message) << "\n    " << PrintableText(Trimmed(line)) << "\n";
}

void Session::ReleaseVariable(Variable& variable) {
    if (variable.alias != nullptr) return;
    if (variable.value.IsReference() && variable.value.reference != nullptr) host_.Release(variable.value.reference);
    variable.value = Value();
    for (const Value& element : variable.elements) {
        if (element.IsReference() && element.reference != nullptr) host_.Release(element.reference);
    }
    arrayElements_ -= static_cast<int64_t>(variable.elements.size());
    variable.elements.clear();
}

bool Session::Finish(bool strict) {
    ReleaseTemporaries(0);
    for (size_t slot = globals_.size(); slot-- > 0;) ReleaseVariable(globals_[slot]);
    globals_.clear();
    for (Name& name : names_.All()) name.global = -1;
    ReleaseLiterals();
    const bool balanced = host_.Balanced();
    bool faulted = false;
    for (size_t i = faultsSeen_; i < host_.Faults().size(); ++i) {
        err_ << "plughost: the host saw a fault: " << PrintableText(host_.Faults()[i]) << "\n";
        faulted = true;
    }
    faultsSeen_ = host_.Faults().size();
    if (balanced || host_.LiveCount() == 0) return !faulted;
    err_ << "plughost: " << host_.LiveCount() << (host_.LiveCount() == 1 ? " object was" : " objects were")
         << " not released at the end:\n";
    for (const hostsim::LiveObject& object : host_.LiveObjects()) {
        err_ << "  " << PrintableText(object.description) << " (" << object.references << " reference"
             << (object.references == 1 ? "" : "s") << ")\n";
    }
    return !faulted && !strict;
}

}  // namespace plughost
