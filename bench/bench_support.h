// What the Google Benchmark programs share: the English text they search, the
// plug-in loaded into the stand-in host with its routines taken from the
// registry once (so that a loop calls them as the host does, without a
// look-up per call), the kernel levels by name, and a measuring loop that
// checks its result against a peer's before timing.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "hostsim/host.h"
#include "search/charset_cache.h"
#include "search/search_kernels.h"

namespace bench {

// bench/english.txt: prose composed from word lists (bench/compose_text.py).
inline const std::string& EnglishText() {
    static const std::string text = [] {
        std::ifstream file(BENCH_TEXT_PATH, std::ios::binary);
        std::ostringstream contents;
        contents << file.rdbuf();
        if (contents.str().empty()) {
            std::fprintf(stderr, "cannot read %s\n", BENCH_TEXT_PATH);
            std::exit(1);
        }
        return contents.str();
    }();
    return text;
}

// The text repeated and cut to size bytes.
inline std::string TextOfSize(size_t size) {
    const std::string& text = EnglishText();
    std::string made;
    made.reserve(size);
    while (made.size() < size) made.append(text, 0, size - made.size());
    return made;
}

inline const uint8_t* BytesOf(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

struct SizeCase {
    const char* name;
    size_t bytes;
};

// The plug-in as the host has it: loaded once, its routines found by the
// start of their declaration.
class Plugin {
public:
    static Plugin& Get() {
        static Plugin plugin;
        return plugin;
    }

    hostsim::Host& host() { return host_; }

    template <typename F>
    F Global(const std::string& declarationStart) {
        return reinterpret_cast<F>(Find(host_.GlobalMethods(), declarationStart));
    }

    template <typename F>
    F Method(const std::string& className, const std::string& declarationStart) {
        return reinterpret_cast<F>(Find(host_.FindClass(className)->methods, declarationStart));
    }

private:
    Plugin() {
        if (!host_.Load(CHARSET_PLUGIN_PATH)) {
            std::fprintf(stderr, "cannot load %s: %s\n", CHARSET_PLUGIN_PATH, host_.LastError().c_str());
            std::exit(1);
        }
    }

    static void* Find(const std::vector<hostsim::RegisteredMethod>& methods, const std::string& start) {
        for (const hostsim::RegisteredMethod& method : methods) {
            if (method.declarationText.compare(0, start.size(), start) == 0) return method.function;
        }
        std::fprintf(stderr, "no routine declared as %s...\n", start.c_str());
        std::exit(1);
    }

    hostsim::Host host_;
};

// The registered routines as the host calls them (host strings and blocks
// are object references; positions are 1-based).
using StringSearch = int32_t (*)(int32_t start, int32_t finish, void* container, int32_t value);
using StringFind = int32_t (*)(int32_t start, int32_t finish, void* container, void* find);
using SetSearch = int32_t (*)(void* container, int32_t start, int32_t finish, void* set);
using CachingSet = void (*)(uint8_t on);
using BlockRange = int32_t (*)(void* block, int32_t start, int32_t finish, int32_t low, int32_t high);
using Equals = uint8_t (*)(void* container, void* pattern);

struct Level {
    const char* name;
    SearchKernelLevel level;
};

inline const std::vector<Level>& Levels() {
    static const std::vector<Level> levels = {{"avx2", SearchKernelLevel::Avx2},
                                              {"sse42", SearchKernelLevel::Sse42},
                                              {"ssse3", SearchKernelLevel::Ssse3},
                                              {"sse2", SearchKernelLevel::Sse2},
                                              {"plain", SearchKernelLevel::Plain}};
    return levels;
}

// The level the plug-in chose for this CPU: it detects it as this program's
// copy of the kernels does.
inline const char* PluginLevelName() {
    for (const Level& level : Levels()) {
        if (level.level == BestSearchKernelLevel()) return level.name;
    }
    return "?";
}

// Makes the direct calls use the level; false, with the row skipped, when the
// CPU lacks it.
inline bool UseLevel(benchmark::State& state, SearchKernelLevel level) {
    if (!SetSearchKernelLevel(level)) {
        state.SkipWithError("this CPU lacks the kernel level");
        return false;
    }
    return true;
}

// Set by a row whose result was wrong: the program then fails, so that even
// a brief run checks every row it runs.
inline bool& AnyWrongResult() {
    static bool wrong = false;
    return wrong;
}

inline void ReportWrongResult(benchmark::State& state, int64_t got, int64_t expected) {
    AnyWrongResult() = true;
    state.SkipWithError(("result " + std::to_string(got) + ", expected " + std::to_string(expected)).c_str());
}

// Runs work over and over and checks once that it gives expected; bytes and
// calls are what one run of work processes and makes.
inline void Measure(benchmark::State& state, int64_t expected, int64_t bytes, int64_t calls,
                    const std::function<int64_t()>& work) {
    int64_t got = work();
    if (got != expected) {
        ReportWrongResult(state, got, expected);
        return;
    }
    for (auto _ : state) {
        int64_t result = work();
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * calls);
}

inline void Add(const std::string& name, std::function<void(benchmark::State&)> body) {
    benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) {
        body(state);
    })->Unit(benchmark::kNanosecond);
}

inline int RunAll(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return AnyWrongResult() ? 1 : 0;
}

}  // namespace bench
