// plughost: loads plug-ins into hostsim and shows what they registered.
//
//   plughost --list PLUGIN...
//
// A plug-in is named by its path, or as charset or folderpick for the ones
// built beside this program.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostsim/host.h"

namespace {

const char* const kUsage = "usage: plughost --list PLUGIN...\n";

// charset and folderpick name the plug-ins built with this program.
std::string PluginPath(const std::string& name) {
    if (name == "charset" || name == "folderpick") return std::string(PLUGIN_DIRECTORY "/") + name + PLUGIN_SUFFIX;
    return name;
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
}

}  // namespace

int main(int argc, char** argv) {
    bool list = false;
    std::vector<std::string> plugins;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0) {
            list = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "plughost: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else {
            plugins.push_back(argv[i]);
        }
    }
    if (!list || plugins.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    hostsim::Host host;
    for (const std::string& plugin : plugins) {
        if (!host.Load(PluginPath(plugin))) {
            std::fprintf(stderr, "plughost: %s\n", host.LastError().c_str());
            return 1;
        }
    }
    PrintRegistrations(host);
    for (const std::string& fault : host.Faults()) std::fprintf(stderr, "plughost: host fault: %s\n", fault.c_str());
    return host.Faults().empty() ? 0 : 1;
}
