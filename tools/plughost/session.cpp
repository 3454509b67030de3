// Running sources: each compiled whole, then run; failures reported, and the
// end of a session.
#include <cstdio>
#include <new>
#include <stdexcept>

#include "tools/plughost/interpreter.h"
#include "tools/plughost/printing.h"
#include "tools/plughost/script_error.h"

namespace plughost {

namespace {

// Marks where the outermost run began in the machine stack, for the check
// that procedure calls make before they go deeper.
class StackTop {
public:
    // A run started inside another finds the mark already set, leaves it alone and does not clear
    // it at its end, so depth is measured from the outermost run.
    explicit StackTop(const char** top) : top_(top), outermost_(*top == nullptr) {
        if (outermost_) *top_ = static_cast<const char*>(__builtin_frame_address(0));
    }
    ~StackTop() {
        if (outermost_) *top_ = nullptr;
    }
    // A copy would also clear the mark when destroyed, while the run was still going on.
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
      failedRequestsSeen_(host.FailedRequestCount() + host.MemoryRefusalCount()) {}

Session::~Session() {
    ReleaseTemporaries(0);
    // Counts down without an unsigned wrap: with three globals it visits 2, 1 and 0. After Finish
    // the list is empty and nothing is released twice.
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
    const std::shared_ptr<Source> source = pending_;
    Code code;
    try {
        CompileSource(source, true, false, &code);
    } catch (const SyntaxError& error) {
        if (error.incomplete) return PromptResult::NeedsMore;
        pending_.reset();
        ReportSyntax(*source, error);
        return PromptResult::Failed;
    } catch (const ScriptError& failure) {
        pending_.reset();
        return RunFailed(failure.message) ? PromptResult::Ran : PromptResult::Failed;
    }
    pending_.reset();
    location_.source = source.get();
    return RunGuarded([&] { Run(code); }) ? PromptResult::Ran : PromptResult::Failed;
}

bool Session::EndPrompt() {
    if (!pending_) return true;
    const std::shared_ptr<Source> source = pending_;
    pending_.reset();
    Code code;
    try {
        CompileSource(source, true, false, &code);
    } catch (const SyntaxError& error) {
        ReportSyntax(*source, error);
    } catch (const ScriptError&) {
    }
    return false;
}

template <class Work>
bool Session::RunGuarded(const Work& work) {
    try {
        work();
        EndRun();
        return true;
    } catch (const ScriptError& failure) {
        return RunFailed(failure.message);
    } catch (const std::bad_alloc&) {
        return RunFailed("out of memory");
    } catch (const std::length_error&) {
        return RunFailed("out of memory");
    }
}

// With scanProcedures every Sub and Function is compiled and defined first,
// so that statements may call those defined below them and a fault in any
// is found first; then the other units, in order, each resolved once it is
// compiled, with the variables of the units before it known.
void Session::CompileSource(const std::shared_ptr<const Source>& source, bool showValues, bool scanProcedures,
                            Code* code) {
    struct Defined {
        size_t first;  // the line of Sub or Function
        size_t next;   // the line after its End Sub or End Function
    };
    location_.source = source.get();
    Compiler compiler(source, names_, &globals_);
    std::vector<Defined> procedures;  // in the order of their lines
    const auto define = [&](size_t line, std::unique_ptr<Procedure> procedure) {
        location_.source = source.get();
        location_.line = line;
        location_.column = 1;
        Define(std::move(procedure));
    };
    if (scanProcedures) {
        size_t after = 0;  // the line after the last procedure defined
        for (const size_t line : source->mayStartProcedure) {
            // The text from the line's start, which costs less to cut than
            // the line: its first word ends at the line feed all the same.
            if (line < after || !StartsProcedure(source->text.substr(source->starts[line]))) continue;
            size_t next = line;
            define(line, compiler.CompileProcedure(&next));
            procedures.push_back(Defined{line, next});
            after = next;
        }
    }
    // Room for an instruction every two bytes of text, never touched unless
    // used, so that the code of a long script is seldom moved as it grows.
    code->instructions.reserve(source->text.size() / 2 + 16);
    code->sites.reserve(source->text.size() / 16 + 4);
    Names names;
    size_t next = 0;
    auto defined = procedures.begin();
    while (next < source->LineCount()) {
        // A unit may have run over the first line of a procedure; that one
        // is not skipped any more.
        while (defined != procedures.end() && defined->first < next) ++defined;
        if (defined != procedures.end() && defined->first == next) {
            next = defined->next;
            continue;
        }
        const size_t line = next;
        const auto start = static_cast<uint32_t>(code->instructions.size());
        const size_t firstLoop = code->loops.size();
        const size_t firstSpelling = code->spellings.size();
        names.declarations.clear();
        names.references.clear();
        names.jumps = false;
        std::unique_ptr<Procedure> procedure = compiler.CompileUnit(&next, code, &names, showValues);
        if (procedure) {
            define(line, std::move(procedure));
            continue;
        }
        ResolveUnit(*code, start, firstLoop, firstSpelling, names);
    }
    Compiler::Finish(code);
}

bool Session::RunSource(const std::shared_ptr<const Source>& source, bool showValues, bool scanProcedures) {
    Code code;
    try {
        CompileSource(source, showValues, scanProcedures, &code);
    } catch (const SyntaxError& error) {
        ReportSyntax(*source, error);
        return false;
    } catch (const ScriptError& failure) {
        return RunFailed(failure.message);
    }
    location_.source = source.get();
    return RunGuarded([&] { Run(code); });
}

void Session::EndRun() {
    ReleaseTemporaries(0);
    // CheckHost, with the counts it reads kept as seen.
    const size_t faults = host_.Faults().size();
    const int refused = RefusedRequests();
    if (faults > faultsSeen_ || refused > failedRequestsSeen_) AnswerHost();
    faultsSeen_ = faults;
    failedRequestsSeen_ = refused;
    // What the run printed goes out before the next message on err.
    if (printed_) {
        out_.flush();
        printed_ = false;
    }
}

bool Session::RunFailed(std::string message) {
    ReleaseTemporaries(0);
    printLines_.clear();
    faultsSeen_ = host_.Faults().size();
    failedRequestsSeen_ = RefusedRequests();
    out_.flush();
    printed_ = false;
    const Source& source = *location_.source;
    if (location_.column > 0 && message.find(" at column ") == std::string::npos) {
        message += " at column " + std::to_string(location_.column);
    }
    Report(source.Where(location_.line), "error", message, source.Line(location_.line), location_.column);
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

void Session::ReportSyntax(const Source& source, const SyntaxError& error) {
    Report(source.Where(error.line), "error", error.message, source.Line(error.line), error.column);
}

void Session::Report(const std::string& where, const char* kind, const std::string& message, std::string_view line,
                     size_t column) {
    err_ << where << ": " << kind << ": " << PrintableText(message) << "\n    " << QuotedLine(line, column) << "\n";
}

// Gives up the references a variable holds, in its value and in each array element. An alias is
// left alone. The value is reset and the elements are cleared, so a second call releases nothing
// more.
void Session::ReleaseVariable(Variable& variable) {
    if (variable.alias != nullptr) return;
    if (variable.value.IsReference() && variable.value.reference != nullptr) host_.Release(variable.value.reference);
    variable.value = Value();
    for (const Value& element : variable.elements) {
        if (element.IsReference() && element.reference != nullptr) host_.Release(element.reference);
    }
    // Has to be read before the clear below, which sets the size to zero.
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
    const bool refusedFails = strict && refusalsWarned_ > 0;
    if (balanced || host_.LiveCount() == 0) return !faulted && !refusedFails;
    err_ << "plughost: " << host_.LiveCount() << (host_.LiveCount() == 1 ? " object was" : " objects were")
         << " not released at the end:\n";
    for (const hostsim::LiveObject& object : host_.LiveObjects()) {
        err_ << "  " << PrintableText(object.description) << " (" << object.references << " reference"
             << (object.references == 1 ? "" : "s") << ")\n";
    }
    return !faulted && !strict;
}

}  // namespace plughost
