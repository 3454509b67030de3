// FastReplaceAllB as the host calls it (through its registered record in the
// stand-in host, the result string made and released each time), beside a
// plain std::string find-and-append loop with reserve and
// absl::StrReplaceAll, on the same inputs in the same run:
//   Text    English-like text, a 3-byte word replaced by a 5-byte word
//   Dense   one byte repeated, replaced by three bytes: every byte a match
//   Absent  English-like text and a pattern that never occurs: ours finds
//           nothing and gives the container itself, which the peers copy;
//           SearchOnly, one std::string_view::find over the text, is the
//           fair peer of that (the copy is no search win)
// Each at its base size (10 MiB, 1 MiB, 10 MiB) and at ten times that.
#include <benchmark/benchmark.h>

#include <absl/strings/str_replace.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/host.h"

namespace {

constexpr int64_t kMiB = 1 << 20;

struct Workload {
    std::string text;
    std::string from;
    std::string to;
};

// Words drawn with the frequencies of English, roughly: the i-th of the list
// about 1 / (i + 1) as often as the first, so "the" leads.
std::string EnglishLikeText(int64_t size) {
    static const char* const words[] = {
        "the",   "of",     "and",   "a",     "to",    "in",     "is",    "you",  "that",  "it",    "he",    "was",
        "for",   "on",     "are",   "as",    "with",  "his",    "they",  "at",   "be",    "this",  "have",  "from",
        "or",    "one",    "had",   "by",    "word",  "but",    "not",   "what", "all",   "were",  "we",    "when",
        "your",  "can",    "said",  "there", "use",   "each",   "which", "she",  "do",    "how",   "their", "if",
        "will",  "up",     "other", "about", "out",   "many",   "then",  "them", "these", "so",    "some",  "her",
        "would", "make",   "like",  "him",   "into",  "time",   "has",   "look", "two",   "more",  "write", "go",
        "see",   "number", "no",    "way",   "could", "people", "my",    "than", "first", "water",
    };
    const size_t count = sizeof words / sizeof words[0];
    std::vector<double> weights;
    for (size_t i = 0; i < count; ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    std::mt19937 random(12345);
    std::string text;
    text.reserve(static_cast<size_t>(size) + 16);
    while (static_cast<int64_t>(text.size()) < size) {
        text += words[pick(random)];
        text += random() % 12 == 0 ? ". " : " ";
    }
    text.resize(static_cast<size_t>(size));
    return text;
}

Workload MakeWorkload(const std::string& name, int64_t scale) {
    if (name == "Text") return {EnglishLikeText(10 * kMiB * scale), "the", "those"};
    if (name == "Dense") return {std::string(static_cast<size_t>(kMiB * scale), 'a'), "a", "xyz"};
    return {EnglishLikeText(10 * kMiB * scale), "qqq", "zzzzz"};
}

// One workload per case and scale, made when first asked for.
const Workload& WorkloadFor(const std::string& name, int64_t scale) {
    static std::string cachedName;
    static int64_t cachedScale = 0;
    static Workload cached;
    if (name != cachedName || scale != cachedScale) {
        cached = Workload();
        cached = MakeWorkload(name, scale);
        cachedName = name;
        cachedScale = scale;
    }
    return cached;
}

hostsim::Host& LoadedHost() {
    static hostsim::Host* host = [] {
        hostsim::Host* made = new hostsim::Host();
        if (!made->Load(CHARSET_PLUGIN_PATH)) {
            std::fprintf(stderr, "cannot load %s: %s\n", CHARSET_PLUGIN_PATH, made->LastError().c_str());
            std::exit(1);
        }
        return made;
    }();
    return *host;
}

std::string StringLoopReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
    std::string result;
    result.reserve(text.size());
    size_t next = 0;
    for (size_t match = text.find(from); match != std::string::npos; match = text.find(from, next)) {
        result.append(text, next, match - next);
        result.append(to);
        next = match + from.size();
    }
    result.append(text, next, std::string::npos);
    return result;
}

void Report(benchmark::State& state, const Workload& workload) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(workload.text.size()));
}

void FastReplaceAll(benchmark::State& state, const std::string& name, int64_t scale) {
    const Workload& workload = WorkloadFor(name, scale);
    hostsim::Host& host = LoadedHost();
    hostsim::String container = host.NewString(workload.text);
    hostsim::String from = host.NewString(workload.from);
    hostsim::String to = host.NewString(workload.to);
    for (auto _ : state) {
        hostsim::String result = host.Call<hostsim::String>("FastReplaceAllB", container, from, to);
        benchmark::DoNotOptimize(result);
        host.Release(result);
    }
    for (hostsim::String s : {container, from, to}) host.Release(s);
    if (!host.Balanced()) state.SkipWithError(host.Report().c_str());
    Report(state, workload);
}

void StringLoop(benchmark::State& state, const std::string& name, int64_t scale) {
    const Workload& workload = WorkloadFor(name, scale);
    for (auto _ : state) {
        std::string result = StringLoopReplaceAll(workload.text, workload.from, workload.to);
        benchmark::DoNotOptimize(result.data());
    }
    Report(state, workload);
}

void SearchOnly(benchmark::State& state, const std::string& name, int64_t scale) {
    const Workload& workload = WorkloadFor(name, scale);
    const std::string_view text(workload.text);
    for (auto _ : state) {
        size_t found = text.find(workload.from);
        benchmark::DoNotOptimize(found);
    }
    Report(state, workload);
}

void AbslReplaceAll(benchmark::State& state, const std::string& name, int64_t scale) {
    const Workload& workload = WorkloadFor(name, scale);
    for (auto _ : state) {
        std::string result = absl::StrReplaceAll(workload.text, {{workload.from, workload.to}});
        benchmark::DoNotOptimize(result.data());
    }
    Report(state, workload);
}

// The three implementations side by side for each case and scale, so that
// each workload is made once.
void RegisterCases() {
    for (const char* name : {"Text", "Dense", "Absent"}) {
        for (int64_t scale : {1, 10}) {
            const std::string label = std::string(name) + (scale == 1 ? "/1x" : "/10x");
            benchmark::RegisterBenchmark(("FastReplaceAllB/" + label).c_str(), FastReplaceAll, name, scale)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("StringLoop/" + label).c_str(), StringLoop, name, scale)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("AbslStrReplaceAll/" + label).c_str(), AbslReplaceAll, name, scale)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            if (std::string(name) == "Absent") {
                benchmark::RegisterBenchmark(("SearchOnly/" + label).c_str(), SearchOnly, name, scale)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("REPLACE_BENCH_REUSE") != nullptr) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    RegisterCases();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
