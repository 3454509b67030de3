// Searching English text (bench/english.txt repeated to 1 MiB) for words and
// sets, ours beside glibc, std::string_view, PCRE2 with its JIT and Hyperscan,
// the last two compiled once as literal searches (or character classes)
// before timing.
//
// FindBytes: patterns taken from the text (common and rare words, words with
// their trailing space, 2 to 32 bytes; the most frequent byte, trigrams and
// pieces of words, and four spaces, searched in the text with each line
// indented by four spaces as a manual's examples are) and ones it lacks
// (adversarial ones such as aaaaab, a common byte followed by rare ones),
// each two ways:
//   first  one search over the text from its start, ending at the first
//          occurrence (the whole text when there is none)
//   every  every occurrence, by repeated calls from just after the last hit;
//          Hyperscan instead reports them all to a callback in one scan
// Set searches: 3-, 9- (scattered over the byte values) and 32-member sets,
// a byte in the set ("in", the first member at the very end) and a byte
// not in it ("notin", over text made of members only, the odd byte at the end).
//
// Names read search/case/size/implementation, as in calls_bench.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <hs/hs.h>
#include <pcre2.h>

#include <cstring>
#include <string>
#include <string_view>

#include "bench/bench_support.h"
#include "search/primitives.h"

namespace {

using bench::Add;
using bench::BytesOf;
using bench::Plugin;

constexpr size_t kTextSize = 1 << 20;

const std::string& Text() {
    static const std::string text = bench::TextOfSize(kTextSize);
    return text;
}

// The text with four spaces after each line break, cut to the same size.
const std::string& IndentedText() {
    static const std::string text = [] {
        std::string indented;
        for (char c : Text()) {
            indented += c;
            if (c == '\n') indented += "    ";
        }
        indented.resize(kTextSize);
        return indented;
    }();
    return text;
}

hostsim::String HostText(bool indented) {
    static const hostsim::String text = Plugin::Get().host().NewString(Text());
    static const hostsim::String indentedText = Plugin::Get().host().NewString(IndentedText());
    return indented ? indentedText : text;
}

// The patterns, with what makes each one interesting.
struct PatternCase {
    const char* why;
    std::string pattern;
    bool indented = false;  // searched in IndentedText
};

std::vector<PatternCase> Patterns() {
    return {
        {"common_pair", "th"},
        {"rare_pair", "xq"},
        {"paragraph_break", "\n\n"},
        {"common_word", "the"},
        {"common_bytes", "e t"},
        {"common_word_space", "and "},
        {"rare_word_space", "wry "},
        {"absent_digits", "1847"},
        {"common_word_spaces", " the "},
        {"common_word_spaces2", " was "},
        {"absent_word", "zebra"},
        {"rare_word", "jovial"},
        {"absent_adversarial", "aaaaab"},
        {"rare_word_space2", "twelve "},
        {"common_phrase", "of the "},
        {"rare_word2", "telegram"},
        {"absent_common_then_rare", "eqqqqqq "},
        {"rare_name", "Margaret."},
        {"rare_word3", "lighthouse"},
        {"rare_phrase", "said Edith."},
        {"rare_long_word", "acknowledged"},
        {"rare_phrase2", "in the valley"},
        {"rare_long_word_space", "extraordinary "},
        {"rare_phrase16", "quickened their "},
        {"absent_phrase24", "Quintessential character"},
        {"rare_slice32", Text().substr(200000, 32)},
        {"frequent_byte", "e"},
        {"frequent_word", "and"},
        {"frequent_suffix", "ing"},
        {"frequent_trigram", "ent"},
        {"frequent_suffix4", "tion"},
        {"frequent_comma_space", ", "},
        {"frequent_indent", "    ", true},
    };
}

std::string Label(const PatternCase& c) {
    std::string length = std::to_string(c.pattern.size());
    return "k" + std::string(length.size() < 2 ? "0" : "") + length + "_" + c.why;
}

// The offset of the first occurrence in text at or after from, or -1.
int64_t TruthFind(const std::string& text, const std::string& pattern, int64_t from) {
    size_t at = text.find(pattern, from);
    return at == std::string::npos ? -1 : static_cast<int64_t>(at);
}

// first: the offset of the first occurrence; every: the number of them.
template <typename Find>
int64_t Walk(bool every, Find find) {
    if (!every) return find(0);
    int64_t from = 0, count = 0, hit;
    while ((hit = find(from)) >= 0) {
        ++count;
        from = hit + 1;
    }
    return count;
}

// What one walk is reported as: the bytes up to the end of the first
// occurrence (all for every), and the calls it takes.
void Report(benchmark::State& state, bool every, int64_t first, int64_t hits, int64_t k) {
    int64_t bytes = every || first < 0 ? static_cast<int64_t>(kTextSize) : first + k;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (every ? hits + 1 : 1));
}

void Time(benchmark::State& state, bool every, const std::string& text, const std::string& pattern,
          const std::function<int64_t()>& walk) {
    int64_t expected = Walk(every, [&](int64_t from) { return TruthFind(text, pattern, from); });
    int64_t got = walk();
    if (got != expected) {
        bench::ReportWrongResult(state, got, expected);
        return;
    }
    for (auto _ : state) {
        int64_t result = walk();
        benchmark::DoNotOptimize(result);
    }
    Report(state, every, TruthFind(text, pattern, 0),
           Walk(true, [&](int64_t from) { return TruthFind(text, pattern, from); }),
           static_cast<int64_t>(pattern.size()));
}

// A PCRE2 pattern, compiled and JIT-compiled once.
class Pcre2 {
public:
    Pcre2(const std::string& pattern, uint32_t options) {
        int error;
        PCRE2_SIZE offset;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset,
                              nullptr);
        if (code_ == nullptr || pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) != 0) {
            std::fprintf(stderr, "PCRE2 cannot compile the pattern\n");
            std::exit(1);
        }
        match_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    }
    ~Pcre2() {
        pcre2_match_data_free(match_);
        pcre2_code_free(code_);
    }
    Pcre2(const Pcre2&) = delete;
    Pcre2& operator=(const Pcre2&) = delete;

    int64_t Find(const std::string& subject, int64_t from) {
        int rc = pcre2_jit_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                                 static_cast<PCRE2_SIZE>(from), 0, match_, nullptr);
        return rc < 0 ? -1 : static_cast<int64_t>(pcre2_get_ovector_pointer(match_)[0]);
    }

private:
    pcre2_code* code_ = nullptr;
    pcre2_match_data* match_ = nullptr;
};

// A Hyperscan database of one literal or expression, with its scratch.
class Hyperscan {
public:
    Hyperscan(const std::string& pattern, bool literal) {
        hs_compile_error_t* error = nullptr;
        hs_error_t made = literal ? hs_compile_lit(pattern.data(), 0, pattern.size(), HS_MODE_BLOCK, nullptr,
                                                   &database_, &error)
                                  : hs_compile(pattern.c_str(), 0, HS_MODE_BLOCK, nullptr, &database_, &error);
        if (made != HS_SUCCESS || hs_alloc_scratch(database_, &scratch_) != HS_SUCCESS) {
            std::fprintf(stderr, "Hyperscan cannot compile the pattern: %s\n", error ? error->message : "?");
            std::exit(1);
        }
    }
    ~Hyperscan() {
        hs_free_scratch(scratch_);
        hs_free_database(database_);
    }
    Hyperscan(const Hyperscan&) = delete;
    Hyperscan& operator=(const Hyperscan&) = delete;

    // The end offset of the first match, or -1.
    int64_t FirstEnd(const std::string& subject) {
        int64_t end = -1;
        hs_scan(
            database_, subject.data(), static_cast<unsigned>(subject.size()), 0, scratch_,
            [](unsigned, unsigned long long, unsigned long long to, unsigned, void* context) {
                *static_cast<int64_t*>(context) = static_cast<int64_t>(to);
                return 1;
            },
            &end);
        return end;
    }

    // The number of matches, each reported to the callback.
    int64_t Count(const std::string& subject) {
        int64_t count = 0;
        hs_scan(
            database_, subject.data(), static_cast<unsigned>(subject.size()), 0, scratch_,
            [](unsigned, unsigned long long, unsigned long long, unsigned, void* context) {
                ++*static_cast<int64_t*>(context);
                return 0;
            },
            &count);
        return count;
    }

private:
    hs_database_t* database_ = nullptr;
    hs_scratch_t* scratch_ = nullptr;
};

std::string Registered() { return std::string("registered_") + bench::PluginLevelName(); }

void AddPattern(const PatternCase& c, bool every) {
    const std::string name = std::string("FindBytes/") + (every ? "every/" : "first/") + Label(c) + "/1MiB/";
    const std::string pattern = c.pattern;
    const int32_t k = static_cast<int32_t>(pattern.size());
    const int32_t length = static_cast<int32_t>(kTextSize);
    const bool indented = c.indented;
    // The bytes searched (Text or IndentedText, which live as long as the program).
    const std::string& subject = indented ? IndentedText() : Text();
    Add(name + Registered(), [=, &subject](benchmark::State& state) {
        auto fastInStrB = Plugin::Get().Global<bench::StringFind>("FastInStrB(");
        hostsim::String find = Plugin::Get().host().NewString(pattern);
        hostsim::String text = HostText(indented);
        Time(state, every, subject, pattern, [&] {
            return Walk(every, [&](int64_t from) -> int64_t {
                return fastInStrB(static_cast<int32_t>(from + 1), length, text, find) - 1;
            });
        });
        Plugin::Get().host().Release(find);
    });
    for (const bench::Level& level : bench::Levels()) {
        if (level.level != SearchKernelLevel::Avx2 && level.level != SearchKernelLevel::Sse2) continue;
        Add(name + "direct_" + level.name, [=, &subject](benchmark::State& state) {
            if (!bench::UseLevel(state, level.level)) return;
            Time(state, every, subject, pattern, [&] {
                return Walk(every, [&](int64_t from) -> int64_t {
                    return FindBytes(BytesOf(subject), length, static_cast<int32_t>(from), -1, BytesOf(pattern), k, 0,
                                     -1, 1);
                });
            });
        });
    }
    Add(name + "memmem", [=, &subject](benchmark::State& state) {
        const std::string& text = subject;
        Time(state, every, subject, pattern, [&] {
            return Walk(every, [&](int64_t from) -> int64_t {
                const void* at = memmem(text.data() + from, text.size() - from, pattern.data(), pattern.size());
                return at ? static_cast<const char*>(at) - text.data() : -1;
            });
        });
    });
    Add(name + "string_view_find", [=, &subject](benchmark::State& state) {
        std::string_view view(subject);
        Time(state, every, subject, pattern, [&] {
            return Walk(every, [&](int64_t from) -> int64_t {
                size_t at = view.find(pattern, from);
                return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
            });
        });
    });
    Add(name + "pcre2_jit", [=, &subject](benchmark::State& state) {
        Pcre2 regex(pattern, PCRE2_LITERAL);
        Time(state, every, subject, pattern,
             [&] { return Walk(every, [&](int64_t from) { return regex.Find(subject, from); }); });
    });
    Add(name + (every ? "hyperscan_callback" : "hyperscan"), [=, &subject](benchmark::State& state) {
        Hyperscan database(pattern, true);
        Time(state, every, subject, pattern, [&]() -> int64_t {
            if (every) return database.Count(subject);
            int64_t end = database.FirstEnd(subject);
            return end < 0 ? -1 : end - k;
        });
    });
}

// A character class of the set's bytes, for PCRE2 and Hyperscan.
std::string CharacterClass(const std::string& set, bool member) {
    std::string expression = member ? "[" : "[^";
    char escaped[8];
    for (unsigned char c : set) {
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        expression += escaped;
    }
    return expression + "]";
}

struct SetCase {
    const char* name;
    std::string members;
};

void AddSetSearch(const SetCase& set, bool member) {
    const std::string name = std::string("SetSearch/") + (member ? "in/" : "notin/") + set.name + "/1MiB/";
    const std::string members = set.members;
    // in: the text, which holds no member, and the first member at its end;
    // notin: the text's bytes mapped onto the members, then 'Z'.
    auto makeData = [=] {
        std::string data = Text();
        if (!member) {
            for (char& c : data) c = members[static_cast<uint8_t>(c) % members.size()];
        }
        data.back() = member ? members[0] : 'Z';
        return data;
    };
    const int64_t expected = static_cast<int64_t>(kTextSize) - 1;
    const int32_t setLength = static_cast<int32_t>(members.size());
    const int32_t length = static_cast<int32_t>(kTextSize);
    auto time = [=](benchmark::State& state, const std::function<int64_t()>& search) {
        bench::Measure(state, expected, length, 1, search);
    };
    for (bool cached : {false, true}) {
        Add(name + Registered() + (cached ? "_cached" : ""), [=](benchmark::State& state) {
            std::string data = makeData();
            hostsim::Host& host = Plugin::Get().host();
            hostsim::String container = host.NewString(data), charSet = host.NewString(members);
            auto search = Plugin::Get().Global<bench::SetSearch>(member ? "InCharSet(Container"
                                                                        : "OutCharSet(Container");
            auto caching = Plugin::Get().Global<bench::CachingSet>("CharSetCachingSet(");
            // The cache knows a set by its address only: a table left from an
            // earlier row's set at the same address would answer for this one.
            Plugin::Get().Global<void (*)()>("CharSetClearCache(")();
            caching(cached ? 1 : 0);
            time(state, [&] { return search(container, 1, length, charSet) - 1; });
            caching(0);
            host.Release(container);
            host.Release(charSet);
        });
        for (const bench::Level& level : bench::Levels()) {
            if (level.level == SearchKernelLevel::Plain) continue;
            Add(name + "direct_" + level.name + (cached ? "_cached" : ""), [=](benchmark::State& state) {
                if (!bench::UseLevel(state, level.level)) return;
                std::string data = makeData();
                CharSetClearCache();
                CharSetCachingSet(cached ? 1 : 0);
                time(state, [&] {
                    return member ? FindInSet(BytesOf(data), length, 0, -1, BytesOf(members), setLength, 1, nullptr)
                                  : FindNotInSet(BytesOf(data), length, 0, -1, BytesOf(members), setLength, 1);
                });
                CharSetCachingSet(0);
            });
        }
    }
    Add(name + (member ? "strcspn" : "strspn"), [=](benchmark::State& state) {
        std::string data = makeData();
        time(state, [&]() -> int64_t {
            return static_cast<int64_t>(member ? std::strcspn(data.c_str(), members.c_str())
                                               : std::strspn(data.c_str(), members.c_str()));
        });
    });
    Add(name + "pcre2_jit", [=](benchmark::State& state) {
        std::string data = makeData();
        Pcre2 regex(CharacterClass(members, member), 0);
        time(state, [&] { return regex.Find(data, 0); });
    });
    Add(name + "hyperscan", [=](benchmark::State& state) {
        std::string data = makeData();
        Hyperscan database(CharacterClass(members, member), false);
        time(state, [&] { return database.FirstEnd(data) - 1; });
    });
}

std::vector<SetCase> Sets() {
    std::string scattered32;
    for (int v = 1; v < 0x20; v += 2) scattered32 += static_cast<char>(v);
    for (int v = 0x80; v < 0x100; v += 8) scattered32 += static_cast<char>(v);
    return {{"set3", "#<|"}, {"set9_scattered", "\x05#+<@^|\x9c\xe9"}, {"set32_scattered", scattered32}};
}

void RegisterAll() {
    for (bool every : {false, true}) {
        for (const PatternCase& c : Patterns()) AddPattern(c, every);
    }
    for (bool member : {true, false}) {
        for (const SetCase& set : Sets()) AddSetSearch(set, member);
    }
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    return bench::RunAll(argc, argv);
}
