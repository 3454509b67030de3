// plughost: loads plug-ins into hostsim, shows what they registered and runs
// host scripts against them.
//
//   plughost [--list [NAME]] [--strict] PLUGIN... [SCRIPT | -e STATEMENT...]
//
// A plug-in is named by its path, or as charset or folderpick for the ones
// built beside this program. With neither a script nor -e, statements are
// read from standard input, one per line, and the value of each call is shown.
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#if PLUGHOST_LINE_EDITING
#include <editline/readline.h>
#endif

#include "hostsim/host.h"
#include "tools/plughost/fault_report.h"
#include "tools/plughost/interpreter.h"
#include "tools/plughost/printing.h"

namespace {

const char* const kUsage =
    "usage: plughost [--list [NAME]] [--strict] PLUGIN... [SCRIPT | -e STATEMENT...]\n"
    "  PLUGIN         charset, folderpick, or the path of a plug-in library\n"
    "  SCRIPT         a host script\n"
    "  -e             run the statements that follow, one line each, instead of a script\n"
    "  --list [NAME]  print the interface version and every registration, or only the\n"
    "                 classes, methods and properties whose name contains NAME\n"
    "  --strict       fail when objects are left unreleased at the end, a view\n"
    "                 outlived its string or the host refused a request of a plug-in\n"
    "  --version      print the version of plughost\n"
    "With no SCRIPT and no -e, statements are read from standard input.\n"
    "Exit status: 0 when everything ran, 1 when a statement failed, a plug-in or the\n"
    "script could not be loaded, the output could not be written or (with --strict)\n"
    "objects were left, a view outlived its string or a request was refused, 2 when\n"
    "the command line is wrong, 4 when a plug-in routine touched memory that no\n"
    "object holds (the line is named).\n";

bool IsPluginName(const std::string& name) { return name == "charset" || name == "folderpick"; }

// The folder that holds this program, as the system recorded it at start.
std::string ProgramDirectory() {
    char path[4096];
#ifdef _WIN32
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return ".";
#else
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return ".";
#endif
    std::string program(path, static_cast<size_t>(length));
    size_t separator = program.find_last_of("/\\");
    return separator == std::string::npos ? "." : program.substr(0, separator);
}

// charset and folderpick name the plug-ins beside this program, as in the
// archives, or else those of its build tree, PLUGIN_DIRECTORY from it. Both
// are found from the program's own folder, so no build path is built in.
std::string PluginPath(const std::string& name) {
    if (!IsPluginName(name)) return name;
    const std::string file = name + PLUGIN_SUFFIX;
    const std::string directory = ProgramDirectory();
    std::string beside = directory + "/" + file;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    return directory + "/" PLUGIN_DIRECTORY "/" + file;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether the file starts as a shared library does (ELF or PE), so that
// libc.so.6 is taken for a library and not for a script. Only a regular file
// is looked into: reading a pipe would take its first bytes from the script.
bool IsLibraryFile(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) return false;
    std::ifstream file(path, std::ios::binary);
    char magic[4] = {};
    file.read(magic, sizeof magic);
    return (file.gcount() == 4 && std::memcmp(magic,
                                              "\x7f"
                                              "ELF",
                                              4) == 0) ||
           (file.gcount() >= 2 && magic[0] == 'M' && magic[1] == 'Z');
}

bool IsPlugin(const std::string& argument) {
    return IsPluginName(argument) || EndsWith(argument, PLUGIN_SUFFIX) || IsLibraryFile(argument);
}

bool Matches(const std::string& name, const std::string& filter) {
    return hostsim::Lowercase(name).find(hostsim::Lowercase(filter)) != std::string::npos;
}

// The class, or with a filter only the members whose name matches it (all
// of them when the class's own name does); nothing when none does.
void PrintClass(const hostsim::RegisteredClass& registered, const std::string& filter) {
    const bool whole = filter.empty() || Matches(registered.name, filter);
    std::vector<std::string> members;
    for (const hostsim::RegisteredMethod& method : registered.methods) {
        if (!whole && !Matches(method.declaration.name, filter)) continue;
        members.push_back("  method " + method.declarationText + (method.setter ? " (assignable)" : ""));
    }
    for (const hostsim::RegisteredProperty& property : registered.properties) {
        if (!whole && !Matches(property.name, filter)) continue;
        members.push_back("  property " + property.name + " as " + property.type +
                          (property.setter ? "" : " (read-only)"));
    }
    if (!whole && members.empty()) return;
    if (registered.builtIn) {
        std::printf("class extension %s\n", registered.name.c_str());
    } else {
        std::printf("class %s (%d bytes of data)\n", registered.name.c_str(), registered.dataSize);
    }
    for (const std::string& member : members) std::printf("%s\n", member.c_str());
}

void PrintRegistrations(const hostsim::Host& host, const std::string& filter) {
    std::printf("interface version %d\n", host.InterfaceVersion());
    std::vector<std::string> globals;
    for (const hostsim::RegisteredMethod& method : host.GlobalMethods()) {
        if (filter.empty() || Matches(method.declaration.name, filter)) globals.push_back(method.declarationText);
    }
    if (!globals.empty()) {
        std::printf("global methods\n");
        for (const std::string& global : globals) std::printf("  %s\n", global.c_str());
    }
    for (const std::string& name : host.ClassOrder()) {
        const hostsim::RegisteredClass* registered = host.FindClass(name);
        if (registered->builtIn && !registered->extended) continue;
        PrintClass(*registered, filter);
    }
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// How a line of input was read.
enum class LineRead { Line, End, TooLong, Failed };

// Set while the prompt waits for a line.
volatile std::sig_atomic_t waitingAtPrompt = 0;

#ifdef _WIN32
// Ctrl-C at the prompt ends the session with this status, where the end of
// the input would end it with 0; it is the status a POSIX shell shows for a
// program that SIGINT ended.
const UINT kInterruptedStatus = 130;

// Ctrl-C at the prompt, where everything printed has gone out, ends the
// program; anywhere else the system's own handling ends it.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if ((event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) || !waitingAtPrompt) return FALSE;
    ExitProcess(kInterruptedStatus);
}
#endif

// One line of standard input without its line feed. A line longer than
// kLongestLine is TooLong, with its first bytes in line; a read that fails
// is Failed, never the end of the input.
LineRead ReadInputLine(std::string* line) {
    line->clear();
    for (;;) {
        const int c = std::getc(stdin);
        if (c == EOF) {
            if (std::ferror(stdin)) return LineRead::Failed;
            return line->empty() ? LineRead::End : LineRead::Line;
        }
        if (c == '\n') return LineRead::Line;
        if (line->size() == plughost::kLongestLine) return LineRead::TooLong;
        line->push_back(static_cast<char>(c));
    }
}

// One line from the terminal, with line editing and history where the
// build has them.
LineRead ReadTerminalLine(const char* prompt, std::string* line) {
    waitingAtPrompt = 1;
#if PLUGHOST_LINE_EDITING
    char* read = readline(prompt);
    waitingAtPrompt = 0;
    if (read == nullptr) return LineRead::End;
    *line = read;
    std::free(read);
    if (!line->empty()) add_history(line->c_str());
    return line->size() > plughost::kLongestLine ? LineRead::TooLong : LineRead::Line;
#else
    std::cout << prompt << std::flush;
    const LineRead read = ReadInputLine(line);
    waitingAtPrompt = 0;
    // Ctrl-Z at the start of a line, then Enter, ends the input at a console.
    return read == LineRead::Line && !line->empty() && (*line)[0] == '\x1A' ? LineRead::End : read;
#endif
}

// How to leave the prompt, shown once when it starts.
const char* const kPromptGreeting =
#ifdef _WIN32
    "plughost: statements run as they are typed; Ctrl-Z then Enter ends, Ctrl-C stops.\n";
#else
    "plughost: statements run as they are typed; Ctrl-D ends, Ctrl-C stops.\n";
#endif

void ReportInputLine(int number, const std::string& message, const std::string& line) {
    std::cout.flush();
    std::cerr << "stdin:" << number << ": error: " << message << "\n    " << plughost::QuotedLine(line, 0) << "\n";
}

// Statements from standard input, showing the value of each call. At a
// terminal a failing statement is reported and the next one is read, and
// the session ends with status 1 if any failed; in a pipe the first failure
// stops the run, as in a script. A line, or a block still open, past its
// limit stops the run, as does a read that fails.
bool RunInput(plughost::Session& session) {
    const bool interactive = isatty(STDIN_FILENO) != 0;
    if (interactive) std::cout << kPromptGreeting;
    bool ok = true;
    bool more = false;      // inside a block
    size_t blockBytes = 0;  // of the block still open
    std::string line;
    for (int number = 1;; ++number) {
        const LineRead read = interactive ? ReadTerminalLine(more ? "... " : "> ", &line) : ReadInputLine(&line);
        if (read == LineRead::End) break;
        if (read == LineRead::Failed) {
            const int failure = errno;
            std::cout.flush();
            std::cerr << "plughost: cannot read standard input: " << std::strerror(failure) << "\n";
            return false;
        }
        blockBytes = more ? blockBytes + line.size() + 1 : line.size() + 1;
        if (read == LineRead::TooLong) {
            ReportInputLine(number,
                            "the line is longer than " + std::to_string(plughost::kLongestLine) +
                                " bytes, the most a line may have",
                            line);
            return false;
        }
        if (blockBytes > plughost::kLargestScript) {
            ReportInputLine(number,
                            "the block is longer than " + std::to_string(plughost::kLargestScript) +
                                " bytes, the most a script may have",
                            line);
            return false;
        }
        const plughost::Session::PromptResult result = session.RunPromptLine(line, number);
        more = result == plughost::Session::PromptResult::NeedsMore;
        if (result == plughost::Session::PromptResult::Failed) {
            ok = false;
            if (!interactive) return false;
        }
    }
    if (interactive) std::cout << "\n";
    // Input that ends inside a block leaves a statement that never ran.
    return session.EndPrompt() && ok;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The same bytes as on Linux: a line ends in "\n", never in "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    bool list = false;
    bool strict = false;
    bool hasStatements = false;
    std::string listFilter;
    std::vector<std::string> plugins;
    std::vector<std::string> statements;
    std::vector<std::string> others;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (hasStatements) {
            if (argument != "-e") statements.push_back(argument);
        } else if (argument == "-e") {
            hasStatements = true;
        } else if (argument == "--list") {
            list = true;
            if (i + 1 < argc && argv[i + 1][0] != '-' && !IsPlugin(argv[i + 1])) listFilter = argv[++i];
        } else if (argument == "--strict") {
            strict = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (argument == "--version") {
            std::printf("plughost %s\n", PLUGHOST_VERSION);
            return 0;
        } else if (argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "plughost: unknown option %s\n%s", argument.c_str(), kUsage);
            return 2;
        } else {
            others.push_back(argument);
        }
    }
    // The names that are no library are the script. One that cannot be the
    // script, as it is followed by another or -e is given, and names no
    // file, is a plug-in mistyped.
    std::string scriptPath;
    for (const std::string& argument : others) {
        std::error_code ignored;
        if (!IsPlugin(argument) && (hasStatements || &argument != &others.back()) &&
            !std::filesystem::exists(argument, ignored)) {
            std::fprintf(stderr,
                         "plughost: %s is neither a known plug-in nor a library: the known plug-ins are charset and "
                         "folderpick, and a library is named by its path (NAME%s)\n%s",
                         argument.c_str(), PLUGIN_SUFFIX, kUsage);
            return 2;
        }
        if (!IsPlugin(argument)) {
            if (hasStatements) {
                std::fprintf(stderr, "plughost: give either a script or -e, not both\n%s", kUsage);
                return 2;
            }
            if (!scriptPath.empty()) {
                std::fprintf(stderr, "plughost: more than one script: %s and %s\n%s", scriptPath.c_str(),
                             argument.c_str(), kUsage);
                return 2;
            }
            scriptPath = argument;
        } else if (!scriptPath.empty()) {
            std::fprintf(stderr, "plughost: the script %s must come after the plug-ins\n%s", scriptPath.c_str(),
                         kUsage);
            return 2;
        } else {
            plugins.push_back(argument);
        }
    }
    if (list && plugins.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    plughost::FileBytes script;
    if (!scriptPath.empty()) {
        std::string error;
        if (!script.Read(scriptPath, &error)) {
            std::fprintf(stderr, "plughost: cannot read the script %s: %s\n", scriptPath.c_str(), error.c_str());
            return 1;
        }
        size_t index = 0;
        std::string_view line;
        if (plughost::FindLongLine(script.View(), &index, &line)) {
            std::fprintf(stderr, "%s:%zu: error: the line is longer than %zu bytes, the most a line may have\n    %s\n",
                         scriptPath.c_str(), index + 1, plughost::kLongestLine, plughost::QuotedLine(line, 0).c_str());
            return 1;
        }
    }

    hostsim::Host host;
    std::set<std::string> loaded;
    for (const std::string& plugin : plugins) {
        std::error_code ignored;
        const std::string path = PluginPath(plugin);
        const std::string canonical = std::filesystem::weakly_canonical(path, ignored).string();
        if (!loaded.insert(canonical.empty() ? path : canonical).second) {
            std::fprintf(stderr, "plughost: the plug-in %s is given twice; each registers its routines once\n",
                         plugin.c_str());
            return 2;
        }
        if (!host.Load(path)) {
            if (IsLibraryFile(path)) {
                std::fprintf(stderr, "plughost: %s is not a plug-in: %s\n", plugin.c_str(), host.LastError().c_str());
            } else {
                std::fprintf(stderr, "plughost: cannot load the plug-in %s: %s\n", plugin.c_str(),
                             host.LastError().c_str());
            }
            return 1;
        }
    }
    for (const std::string& fault : host.Faults()) std::fprintf(stderr, "plughost: host fault: %s\n", fault.c_str());
    if (!host.Faults().empty()) return 1;
    if (list) {
        PrintRegistrations(host, listFilter);
        std::fflush(stdout);
        if (scriptPath.empty() && !hasStatements) return std::ferror(stdout) ? 1 : 0;
    }

    plughost::Session session(host, std::cout, std::cerr);
    plughost::InstallFaultReport(host, &plughost::Session::DescribePosition, &session);
    // Where a view is made and where its string goes, for the warning of a
    // view that outlived its string.
    host.SetLabeller([&session] {
        char where[512];
        plughost::Session::DescribePosition(&session, where, sizeof where);
        return std::string(where);
    });
    bool ok = false;
    if (hasStatements) {
        ok = session.RunScript(statements, "-e");
    } else if (!scriptPath.empty()) {
        session.SetFolder(FolderOf(scriptPath));
        ok = session.RunScriptFile(std::move(script), scriptPath);
    } else {
#ifdef _WIN32
        SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#endif
        ok = RunInput(session);
    }
    std::cout.flush();
    // The views the script left over freed text, before the end of the run
    // releases every variable.
    const std::vector<hostsim::OrphanedView> orphans = host.TakeOrphanedViews();
    for (const hostsim::OrphanedView& orphan : orphans) std::cerr << plughost::OrphanedViewWarning(orphan);
    const bool finished = session.Finish(strict);
    if (!std::cout || std::ferror(stdout)) {
        std::fprintf(stderr, "plughost: cannot write the output\n");
        return 1;
    }
    return ok && finished && (orphans.empty() || !strict) ? 0 : 1;
}
