// plughost: loads plug-ins into hostsim, shows what they registered and runs
// host scripts against them.
//
//   plughost [--list] [--strict] PLUGIN... [SCRIPT | -e STATEMENT...]
//
// A plug-in is named by its path, or as charset or folderpick for the ones
// built beside this program. With neither a script nor -e, statements are
// read from standard input, one per line, and the value of each call is shown.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "hostsim/host.h"
#include "tools/plughost/interpreter.h"

namespace {

const char* const kUsage =
    "usage: plughost [--list] [--strict] PLUGIN... [SCRIPT | -e STATEMENT...]\n"
    "  PLUGIN      charset, folderpick, or the path of a plug-in library\n"
    "  SCRIPT      a host script, one statement per line\n"
    "  -e          run the statements that follow instead of a script\n"
    "  --list      print the interface version and every registration\n"
    "  --strict    fail when objects are left unreleased at the end\n"
    "With no SCRIPT and no -e, statements are read from standard input.\n";

bool IsPluginName(const std::string& name) { return name == "charset" || name == "folderpick"; }

// charset and folderpick name the plug-ins built with this program.
std::string PluginPath(const std::string& name) {
    if (IsPluginName(name)) return std::string(PLUGIN_DIRECTORY "/") + name + PLUGIN_SUFFIX;
    return name;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void PrintClass(const hostsim::RegisteredClass& registered) {
    if (registered.builtIn) {
        std::printf("class extension %s\n", registered.name.c_str());
    } else {
        std::printf("class %s (%d bytes of data)\n", registered.name.c_str(), registered.dataSize);
    }
    for (const hostsim::RegisteredMethod& method : registered.methods) {
        std::printf("  method %s%s\n", method.declarationText.c_str(), method.setter ? " (assignable)" : "");
    }
    for (const hostsim::RegisteredProperty& property : registered.properties) {
        std::printf("  property %s as %s%s\n", property.name.c_str(), property.type.c_str(),
                    property.setter ? "" : " (read-only)");
    }
}

void PrintRegistrations(const hostsim::Host& host) {
    std::printf("interface version %d\n", host.InterfaceVersion());
    if (!host.GlobalMethods().empty()) {
        std::printf("global methods\n");
        for (const hostsim::RegisteredMethod& method : host.GlobalMethods()) {
            std::printf("  %s\n", method.declarationText.c_str());
        }
    }
    for (const std::string& name : host.ClassOrder()) {
        const hostsim::RegisteredClass* registered = host.FindClass(name);
        if (registered->builtIn && !registered->extended) continue;
        PrintClass(*registered);
    }
    std::fflush(stdout);
}

// Runs the script's lines; stops at the first failing one.
bool RunScript(plughost::Session& session, std::istream& script, const std::string& name) {
    std::string line;
    for (int number = 1; std::getline(script, line); ++number) {
        if (!session.RunLine(line, name + ":" + std::to_string(number), false)) return false;
    }
    return true;
}

// Statements from standard input, showing the value of each call. At a
// terminal a failing statement is reported and the next one is read; in a
// pipe the first failure stops the run, as in a script.
bool RunInput(plughost::Session& session) {
    const bool interactive = isatty(STDIN_FILENO) != 0;
    bool ok = true;
    std::string line;
    for (int number = 1;; ++number) {
        if (interactive) std::cout << "> " << std::flush;
        if (!std::getline(std::cin, line)) break;
        if (!session.RunLine(line, "stdin:" + std::to_string(number), true)) {
            ok = false;
            if (!interactive) return false;
        }
    }
    if (interactive) std::cout << "\n";
    return ok || interactive;
}

}  // namespace

int main(int argc, char** argv) {
    bool list = false;
    bool strict = false;
    bool hasStatements = false;
    std::vector<std::string> plugins;
    std::vector<std::string> statements;
    std::string scriptPath;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (hasStatements) {
            if (argument != "-e") statements.push_back(argument);
        } else if (argument == "-e") {
            hasStatements = true;
        } else if (argument == "--list") {
            list = true;
        } else if (argument == "--strict") {
            strict = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "plughost: unknown option %s\n%s", argument.c_str(), kUsage);
            return 2;
        } else if (IsPluginName(argument) || EndsWith(argument, PLUGIN_SUFFIX)) {
            if (!scriptPath.empty()) {
                std::fprintf(stderr, "plughost: the script %s must come after the plug-ins\n%s", scriptPath.c_str(), kUsage);
                return 2;
            }
            plugins.push_back(argument);
        } else if (scriptPath.empty()) {
            scriptPath = argument;
        } else {
            std::fprintf(stderr, "plughost: more than one script: %s and %s\n%s", scriptPath.c_str(), argument.c_str(),
                         kUsage);
            return 2;
        }
    }
    if (!scriptPath.empty() && hasStatements) {
        std::fprintf(stderr, "plughost: give either a script or -e, not both\n%s", kUsage);
        return 2;
    }
    if (list && plugins.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::ifstream script;
    if (!scriptPath.empty()) {
        script.open(scriptPath, std::ios::binary);
        if (!script) {
            std::fprintf(stderr, "plughost: cannot read the script %s: %s\n", scriptPath.c_str(), std::strerror(errno));
            return 1;
        }
    }

    hostsim::Host host;
    for (const std::string& plugin : plugins) {
        if (!host.Load(PluginPath(plugin))) {
            std::fprintf(stderr, "plughost: cannot load the plug-in %s: %s\n", plugin.c_str(), host.LastError().c_str());
            return 1;
        }
    }
    for (const std::string& fault : host.Faults()) std::fprintf(stderr, "plughost: host fault: %s\n", fault.c_str());
    if (!host.Faults().empty()) return 1;
    if (list) {
        PrintRegistrations(host);
        if (scriptPath.empty() && !hasStatements) return 0;
    }

    plughost::Session session(host, std::cout, std::cerr);
    bool ok;
    if (hasStatements) {
        ok = true;
        for (size_t i = 0; i < statements.size() && ok; ++i) {
            ok = session.RunLine(statements[i], "-e:" + std::to_string(i + 1), false);
        }
    } else if (!scriptPath.empty()) {
        ok = RunScript(session, script, scriptPath);
    } else {
        ok = RunInput(session);
    }
    std::cout.flush();
    const bool finished = session.Finish(strict);
    return ok && finished ? 0 : 1;
}
