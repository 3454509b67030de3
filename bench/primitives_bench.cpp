// Throughput of the six range primitives beside the C library's nearest
// routine and the reference implementation, on the same data in the same
// run: English-like text, binary data and (for FindBytes) one repeated byte,
// at 4 KiB, 1 MiB and 64 MiB, with the match at the far end of the scan.
//
// Names read primitive/case/data/size/implementation; "ours_avx2",
// "ours_ssse3" and "ours_sse2" force that kernel level, "cached" runs the set
// searches with the membership cache on. FindByte's long cases also time a
// plain streaming read of the same bytes at each vector width
// ("stream_read_avx2", "stream_read_sse2"), the scale for a long scan.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "search/charset_cache.h"
#include "search/primitives.h"
#include "search/search_kernels.h"
#include "tests/support/reference_primitives.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Borrows the string's storage, so the string must outlive the search. The benchmark bodies hold
// their own copies for that reason.
const uint8_t* BytesOf(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

enum class Corpus { kText, kBinary, kOneByte };

const char* CorpusName(Corpus corpus) {
    switch (corpus) {
        case Corpus::kText: return "text";
        case Corpus::kBinary: return "binary";
        case Corpus::kOneByte: return "aaaa";
    }
    return "?";
}

// Text is lower-case words, spaces, commas and full stops only; binary data
// is bytes 1 to kBinaryTop. Everything else is free for the bytes a search
// looks for, so they occur only where a benchmark plants them.
constexpr uint8_t kBinaryTop = 0xDF;

const char* const kWords[] = {
    "the",     "of",      "and",     "to",      "in",     "a",       "is",     "that",    "for",   "it",      "as",
    "was",     "with",    "be",      "by",      "on",     "not",     "he",     "this",    "are",   "or",      "his",
    "from",    "at",      "which",   "but",     "have",   "an",      "had",    "they",    "you",   "were",    "their",
    "one",     "all",     "we",      "can",     "her",    "has",     "there",  "been",    "if",    "more",    "when",
    "will",    "would",   "who",     "so",      "no",     "time",    "people", "about",   "into",  "than",    "only",
    "other",   "new",     "some",    "could",   "these",  "may",     "first",  "then",    "do",    "any",     "like",
    "my",      "now",     "over",    "such",    "our",    "man",     "me",     "even",    "most",  "made",    "after",
    "also",    "did",     "many",    "before",  "must",   "through", "years",  "where",   "much",  "your",    "way",
    "well",    "down",    "should",  "because", "each",   "just",    "those",  "people",  "how",   "too",     "little",
    "state",   "good",    "very",    "make",    "world",  "still",   "own",    "see",     "men",   "work",    "long",
    "get",     "here",    "between", "both",    "life",   "being",   "under",  "never",   "day",   "same",    "another",
    "know",    "while",   "last",    "might",   "us",     "great",   "old",    "year",    "off",   "come",    "since",
    "against", "go",      "came",    "right",   "used",   "take",    "three",  "himself", "few",   "house",   "use",
    "during",  "without", "again",   "place",   "around", "however", "home",   "small",   "found", "thought",
};

// The fixed seed gives the same bytes for the same corpus on each run, and a longer corpus begins
// with the bytes of a shorter one. The 16 spare bytes take the overrun of the last word, at most 7
// letters, a mark and a space.
Bytes MakeCorpus(Corpus corpus, size_t size) {
    Bytes bytes;
    bytes.reserve(size + 16);
    std::mt19937 engine(12345);
    if (corpus == Corpus::kOneByte) return Bytes(size, 'a');
    if (corpus == Corpus::kBinary) {
        std::uniform_int_distribution<int> value(1, kBinaryTop);
        for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value(engine)));
        return bytes;
    }
    // Words drawn with a falling frequency, the commoner ones first.
    const int wordCount = static_cast<int>(sizeof kWords / sizeof kWords[0]);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> punctuation(0, 11);
    while (bytes.size() < size) {
        double u = unit(engine);
        // Cubing u pulls the draw towards the front of the list: with 153 words, u = 0.5 gives
        // 0.125 * 153, index 19, so half of the draws fall in the first 20 words. As u stays below
        // 1, the index stays inside the array.
        const char* word = kWords[static_cast<int>(u * u * u * wordCount)];
        bytes.insert(bytes.end(), word, word + std::strlen(word));
        // A comma and a full stop each follow about one word in twelve. The space after them is
        // unconditional, so two words never run together, which the absent text patterns rely on.
        int mark = punctuation(engine);
        if (mark == 0) bytes.push_back(',');
        if (mark == 1) bytes.push_back('.');
        bytes.push_back(' ');
    }
    // The loop stops at or past size, so this cuts to the exact length, possibly in the middle of
    // a word.
    bytes.resize(size);
    return bytes;
}

// Makes a corpus on first request and keeps it until the program ends. An empty vector marks one
// not made yet, which works because no size in use is zero. A std::map does not move its entries,
// so a returned reference stays good when others are added. There is no lock, so calls must come
// from one thread.
const Bytes& Base(Corpus corpus, size_t size) {
    static std::map<std::pair<Corpus, size_t>, Bytes> made;
    Bytes& bytes = made[{corpus, size}];
    if (bytes.empty()) bytes = MakeCorpus(corpus, size);
    return bytes;
}

// The corpus with bytes planted at the end (or, for reverse scans, the start)
// and a NUL after it for the C string routines.
struct Scene {
    Bytes bytes;
    // The searchable bytes only: the vector is one longer because of the closing NUL.
    int32_t length;
    const uint8_t* data() const { return bytes.data(); }
};

Scene Plant(Corpus corpus, size_t size, const std::string& planted, bool atStart) {
    // Copies the cached corpus, so planting never changes what later scenes start from.
    Scene scene{Base(corpus, size), static_cast<int32_t>(size)};
    // Planted bytes overwrite corpus bytes and the length stays the same: 6 bytes in a 4096-byte
    // scene go to offset 4090. They must not be longer than the scene.
    size_t at = atStart ? 0 : size - planted.size();
    std::memcpy(scene.bytes.data() + at, planted.data(), planted.size());
    // Stops strcspn and strspn even when they miss the planted byte. The corpora hold no zero
    // byte, so these routines cannot stop early either.
    scene.bytes.push_back(0);
    return scene;
}

// Set by a row that found the wrong thing: the program then fails, so that
// even a brief run checks every row it runs.
bool wrongResult = false;

// Runs search (which returns the offset found) over and over, counting the
// scene's bytes as processed, and checks once that it finds what it should.
void Measure(benchmark::State& state, const Scene& scene, int64_t expected, const std::function<int64_t()>& search) {
    // This untimed call also does the first-use work, so a cached row meets its set for the first
    // time before the loop starts.
    if (search() != expected) {
        // SkipWithError marks only this benchmark; the flag is what carries the failure to the
        // exit code in main.
        wrongResult = true;
        state.SkipWithError("wrong result");
        return;
    }
    for (auto _ : state) {
        int64_t found = search();
        // Makes the compiler treat the result as used, so the search is not removed from the loop.
        benchmark::DoNotOptimize(found);
    }
    // Counting the whole scene is fair because the planted match lies at the far end, so a search
    // has to cross nearly all of it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * scene.length);
}

struct Level {
    const char* name;
    SearchKernelLevel level;
};

// The order matters: the FindByte, FindBytes and FindOutOfRange rows take entries 0 and 2 by
// index, which are AVX2 and SSE2.
const Level kLevels[] = {{"ours_avx2", SearchKernelLevel::Avx2},
                         {"ours_ssse3", SearchKernelLevel::Ssse3},
                         {"ours_sse2", SearchKernelLevel::Sse2}};

// The largest, 67,108,864 bytes, still fits the int32_t lengths and offsets that the primitives
// take.
const std::pair<const char*, size_t> kSizes[] = {{"4KiB", 4096}, {"1MiB", 1 << 20}, {"64MiB", 64 << 20}};

// One benchmark: its name, the scene it needs and what it runs on it.
using Body = std::function<void(benchmark::State&)>;

void Add(const std::string& name, Body body) {
    // The body is captured by value because it runs long after the function that registered it has
    // returned.
    benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) {
        body(state);
    })->Unit(benchmark::kMicrosecond);
}

// Sets the kernel level and the caching switch for one of our runs.
bool Prepare(benchmark::State& state, SearchKernelLevel level, bool cached) {
    if (!SetSearchKernelLevel(level)) {
        state.SkipWithError("this CPU lacks the kernel level");
        return false;
    }
    CharSetClearCache();
    CharSetCachingSet(cached ? 1 : 0);
    return true;
}

// The scale for a long scan: a plain streaming read of every byte with the
// vector width of a level, four vectors at a time as the kernels go, each
// folded into a running maximum (one operation a vector, as a search's
// comparison is). It gives the greatest byte.
__attribute__((target("avx2"))) int64_t StreamRead32(const uint8_t* data, size_t size) {
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    size_t i = 0;
    for (; i + 128 <= size; i += 128) {
        a = _mm256_max_epu8(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)));
        b = _mm256_max_epu8(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32)));
        c = _mm256_max_epu8(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 64)));
        d = _mm256_max_epu8(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 96)));
    }
    alignas(32) uint8_t lanes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes),
                       _mm256_max_epu8(_mm256_max_epu8(a, b), _mm256_max_epu8(c, d)));
    uint8_t greatest = *std::max_element(lanes, lanes + 32);
    for (; i < size; ++i) greatest = std::max(greatest, data[i]);
    return greatest;
}

int64_t StreamRead16(const uint8_t* data, size_t size) {
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        a = _mm_max_epu8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
        b = _mm_max_epu8(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16)));
        c = _mm_max_epu8(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 32)));
        d = _mm_max_epu8(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 48)));
    }
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_max_epu8(_mm_max_epu8(a, b), _mm_max_epu8(c, d)));
    uint8_t greatest = *std::max_element(lanes, lanes + 16);
    for (; i < size; ++i) greatest = std::max(greatest, data[i]);
    return greatest;
}

void AddFindByte(Corpus corpus, const char* sizeName, size_t size) {
    const uint8_t needle = corpus == Corpus::kText ? '#' : 0xF0;
    for (int step : {1, -1}) {
        std::string prefix = std::string(step > 0 ? "FindByte" : "FindByteReverse") + "/" + CorpusName(corpus) + "/" +
                             sizeName + "/";
        auto scene = [=] { return Plant(corpus, size, std::string(1, char(needle)), step < 0); };
        int64_t expected = step > 0 ? int64_t(size) - 1 : 0;
        for (const Level& level : {kLevels[0], kLevels[2]}) {
            Add(prefix + level.name, [=](benchmark::State& state) {
                if (!Prepare(state, level.level, false)) return;
                Scene s = scene();
                Measure(state, s, expected, [&] { return FindByte(s.data(), s.length, 0, -1, needle, step); });
            });
        }
        if (step > 0 && size >= (1 << 20)) {
            Add(prefix + "stream_read_avx2", [=](benchmark::State& state) {
                if (!Prepare(state, SearchKernelLevel::Avx2, false)) return;
                Scene s = scene();
                const int64_t greatest = *std::max_element(s.data(), s.data() + size);
                Measure(state, s, greatest, [&] { return StreamRead32(s.data(), size); });
            });
            Add(prefix + "stream_read_sse2", [=](benchmark::State& state) {
                Scene s = scene();
                const int64_t greatest = *std::max_element(s.data(), s.data() + size);
                Measure(state, s, greatest, [&] { return StreamRead16(s.data(), size); });
            });
        }
        Add(prefix + (step > 0 ? "memchr" : "memrchr"), [=](benchmark::State& state) {
            Scene s = scene();
            Measure(state, s, expected, [&]() -> int64_t {
                const void* at = step > 0 ? std::memchr(s.data(), needle, size) : memrchr(s.data(), needle, size);
                return at ? static_cast<const uint8_t*>(at) - s.data() : -1;
            });
        });
        Add(prefix + "reference", [=](benchmark::State& state) {
            Scene s = scene();
            Measure(state, s, expected, [&] { return reference::FindByte(s.data(), s.length, 0, -1, needle, step); });
        });
    }
}

// Sets of 3, 9 and 32 bytes that the corpus never holds.
std::string AbsentSet(Corpus corpus, int members) {
    std::string set;
    for (int i = 0; i < members; ++i) {
        // With 32 members the text set runs from '0' to 'O', clear of lower-case letters, space,
        // comma and full stop. The binary set runs from 0xE0 to 0xFF, so 32 is the most it can
        // give before the value wraps round to bytes the corpus does hold.
        set += corpus == Corpus::kText ? static_cast<char>('0' + i) : static_cast<char>(kBinaryTop + 1 + i);
    }
    return set;
}

// Every byte value the corpus holds.
std::string CorpusAlphabet(Corpus corpus) {
    // These 29 bytes must cover whatever MakeCorpus can write, or FindNotInSet would stop before
    // the planted byte. The binary alphabet has 223 values. Neither holds a NUL, so strspn can
    // take them as C strings.
    if (corpus == Corpus::kText) return "abcdefghijklmnopqrstuvwxyz ,.";
    std::string set;
    for (int value = 1; value <= kBinaryTop; ++value) set += static_cast<char>(value);
    return set;
}

void AddSetSearches(Corpus corpus, const char* sizeName, size_t size) {
    for (int members : {3, 9, 32}) {
        std::string set = AbsentSet(corpus, members);
        std::string prefix = std::string("FindInSet/set") + std::to_string(members) + "/" + CorpusName(corpus) + "/" +
                             sizeName + "/";
        // Plants only the last member of the set, so an implementation that overlooks the end of
        // the set misses the match and fails its check.
        auto scene = [=] { return Plant(corpus, size, set.substr(members - 1), false); };
        int64_t expected = int64_t(size) - 1;
        for (bool cached : {false, true}) {
            for (const Level& level : kLevels) {
                // Without the cache only the AVX2 level is measured, with it all three, which
                // makes four of our rows for a set.
                if (!cached && level.level != SearchKernelLevel::Avx2) continue;
                Add(prefix + level.name + (cached ? "_cached" : ""), [=](benchmark::State& state) {
                    if (!Prepare(state, level.level, cached)) return;
                    Scene s = scene();
                    Measure(state, s, expected,
                            [&] { return FindInSet(s.data(), s.length, 0, -1, BytesOf(set), members, 1, nullptr); });
                    // Leaves the switch off for the rows that follow, since those of the C library
                    // and the reference do not go through Prepare.
                    CharSetCachingSet(0);
                });
            }
        }
        Add(prefix + "strcspn", [=](benchmark::State& state) {
            Scene s = scene();
            // If strcspn missed the planted byte it would stop at the NUL and return size, 4096
            // instead of 4095, so the check notices.
            Measure(state, s, expected,
                    [&]() -> int64_t { return std::strcspn(reinterpret_cast<const char*>(s.data()), set.c_str()); });
        });
        Add(prefix + "reference", [=](benchmark::State& state) {
            Scene s = scene();
            Measure(state, s, expected,
                    [&] { return reference::FindInSet(s.data(), s.length, 0, -1, BytesOf(set), members, 1, nullptr); });
        });
    }

    // Not in the set: the set is the corpus's whole alphabet, the odd byte
    // at the end.
    std::string alphabet = CorpusAlphabet(corpus);
    int32_t members = static_cast<int32_t>(alphabet.size());
    std::string prefix = std::string("FindNotInSet/alphabet") + "/" + CorpusName(corpus) + "/" + sizeName + "/";
    // The planted byte is '0' for text and 0xE0 for binary data, the one byte of the scene outside
    // the alphabet.
    auto scene = [=] { return Plant(corpus, size, AbsentSet(corpus, 1), false); };
    int64_t expected = int64_t(size) - 1;
    for (bool cached : {false, true}) {
        for (const Level& level : kLevels) {
            if (!cached && level.level != SearchKernelLevel::Avx2) continue;
            Add(prefix + level.name + (cached ? "_cached" : ""), [=](benchmark::State& state) {
                if (!Prepare(state, level.level, cached)) return;
                Scene s = scene();
                Measure(state, s, expected,
                        [&] { return FindNotInSet(s.data(), s.length, 0, -1, BytesOf(alphabet), members, 1); });
                CharSetCachingSet(0);
            });
        }
    }
    Add(prefix + "strspn", [=](benchmark::State& state) {
        Scene s = scene();
        // The NUL is not in the alphabet, so a strspn that ran past the planted byte would return
        // size and fail the check.
        Measure(state, s, expected,
                [&]() -> int64_t { return std::strspn(reinterpret_cast<const char*>(s.data()), alphabet.c_str()); });
    });
    Add(prefix + "reference", [=](benchmark::State& state) {
        Scene s = scene();
        Measure(state, s, expected,
                [&] { return reference::FindNotInSet(s.data(), s.length, 0, -1, BytesOf(alphabet), members, 1); });
    });
}

// Adds the rows for one pattern in both directions. The pattern must not occur in the corpus, nor
// arise where the planted copy meets the bytes beside it, because an earlier match would differ
// from the expected offset.
void AddFindBytesCase(Corpus corpus, const char* sizeName, size_t size, const std::string& name,
                      const std::string& pattern) {
    int32_t k = static_cast<int32_t>(pattern.size());
    for (int step : {1, -1}) {
        std::string prefix = std::string(step > 0 ? "FindBytes/" : "FindBytesReverse/") + name + "/" +
                             CorpusName(corpus) + "/" + sizeName + "/";
        auto scene = [=] { return Plant(corpus, size, pattern, step < 0); };
        // The offset of the match's first byte: an 8-byte pattern in 4096 bytes is expected at
        // 4088 going forwards, and at 0 in reverse.
        int64_t expected = step > 0 ? int64_t(size) - k : 0;
        for (const Level& level : {kLevels[0], kLevels[2]}) {
            Add(prefix + level.name, [=](benchmark::State& state) {
                if (!Prepare(state, level.level, false)) return;
                Scene s = scene();
                Measure(state, s, expected,
                        [&] { return FindBytes(s.data(), s.length, 0, -1, BytesOf(pattern), k, 0, -1, step); });
            });
        }
        if (step < 0) continue;  // the C library has no reverse search
        Add(prefix + "memmem", [=](benchmark::State& state) {
            Scene s = scene();
            Measure(state, s, expected, [&]() -> int64_t {
                // Takes explicit lengths, so the NUL after the scene plays no part here.
                const void* at = memmem(s.data(), size, pattern.data(), pattern.size());
                return at ? static_cast<const uint8_t*>(at) - s.data() : -1;
            });
        });
        Add(prefix + "reference", [=](benchmark::State& state) {
            Scene s = scene();
            Measure(state, s, expected,
                    [&] { return reference::FindBytes(s.data(), s.length, 0, -1, BytesOf(pattern), k, 0, -1, 1); });
        });
    }
}

void AddFindBytes(Corpus corpus, const char* sizeName, size_t size) {
    if (corpus == Corpus::kOneByte) {
        // In a run of 'a' the first five bytes of this pattern fit nearly everywhere and only the
        // last one fails. The pattern below has its odd byte in the middle instead. The scene's
        // single 'b' is the planted one, so there is just one possible match.
        AddFindBytesCase(corpus, sizeName, size, "aaaaab", "aaaaab");
        AddFindBytesCase(corpus, sizeName, size, "aabaaa", "aabaaa");
        return;
    }
    // Patterns of common bytes that the corpus does not hold (an earlier
    // match would fail the run): letters and words the generator never puts
    // together, and corpus bytes with a reserved one in the middle.
    const std::pair<const char*, const char*> textPatterns[] = {{"len4", "thed"},
                                                                {"len8", "the wart"},
                                                                {"len16", "and the of thine"}};
    for (const auto& entry : textPatterns) {
        std::string pattern = entry.second;
        if (corpus == Corpus::kBinary) {
            // Only the length of the text pattern is used here. Both iterators come from the same
            // cached vector, as a range needs. Larger corpora begin with the same bytes, so the
            // first half of the pattern does occur at offset 100 in them.
            pattern = std::string(Base(corpus, 4096).begin() + 100, Base(corpus, 4096).begin() + 100 + pattern.size());
            // 0xE0 never occurs in the binary corpus, so the pattern cannot match before the
            // planted copy. For 8 bytes it replaces the one at index 4.
            pattern[pattern.size() / 2] = static_cast<char>(kBinaryTop + 1);
        }
        AddFindBytesCase(corpus, sizeName, size, entry.first, pattern);
    }
}

void AddFindOutOfRange(Corpus corpus, const char* sizeName, size_t size) {
    // The range from space to 'z' takes in the letters, comma and full stop of the text, and '~'
    // lies just above it. For binary data the range is 1 to 0xDF, with 0xFF outside.
    int32_t low = corpus == Corpus::kText ? ' ' : 1;
    int32_t high = corpus == Corpus::kText ? 'z' : kBinaryTop;
    uint8_t outside = corpus == Corpus::kText ? '~' : 0xFF;
    std::string prefix = std::string("FindOutOfRange/") + CorpusName(corpus) + "/" + sizeName + "/";
    auto scene = [=] { return Plant(corpus, size, std::string(1, char(outside)), false); };
    int64_t expected = int64_t(size) - 1;
    for (const Level& level : {kLevels[0], kLevels[2]}) {
        Add(prefix + level.name, [=](benchmark::State& state) {
            if (!Prepare(state, level.level, false)) return;
            Scene s = scene();
            Measure(state, s, expected, [&] { return FindOutOfRange(s.data(), s.length, 0, -1, low, high); });
        });
    }
    Add(prefix + "memchr", [=](benchmark::State& state) {
        Scene s = scene();
        Measure(state, s, expected, [&]() -> int64_t {
            // The peer is told the exact byte to look for, while the range search has to find it
            // by its being outside the bounds.
            const void* at = std::memchr(s.data(), outside, size);
            return at ? static_cast<const uint8_t*>(at) - s.data() : -1;
        });
    });
    Add(prefix + "reference", [=](benchmark::State& state) {
        Scene s = scene();
        Measure(state, s, expected, [&] { return reference::FindOutOfRange(s.data(), s.length, 0, -1, low, high); });
    });
}

void AddRangeEquals(Corpus corpus, const char* sizeName, size_t size) {
    std::string prefix = std::string("RangeEquals/") + CorpusName(corpus) + "/" + sizeName + "/";
    // Two copies that differ in their last byte: the result is false (0).
    auto scenes = [=] { return std::make_pair(Plant(corpus, size, "#", false), Plant(corpus, size, "~", false)); };
    // The end of the range is inclusive, 4095 for 4096 bytes, so the differing last byte is
    // compared.
    int32_t last = static_cast<int32_t>(size) - 1;
    Add(prefix + "ours", [=](benchmark::State& state) {
        auto s = scenes();
        // Bytes processed are counted for the first scene only, in the three rows alike, so their
        // rates can be compared with each other.
        Measure(state, s.first, 0, [&]() -> int64_t {
            return RangeEquals(s.first.data(), s.first.length, 0, last, s.second.data(), s.second.length, 0, last);
        });
    });
    Add(prefix + "memcmp", [=](benchmark::State& state) {
        auto s = scenes();
        // The test against 0 turns memcmp's ordering into equal or not, so a difference gives the
        // same 0 that RangeEquals must return.
        Measure(state, s.first, 0,
                [&]() -> int64_t { return std::memcmp(s.first.data(), s.second.data(), size) == 0; });
    });
    Add(prefix + "reference", [=](benchmark::State& state) {
        auto s = scenes();
        Measure(state, s.first, 0, [&]() -> int64_t {
            return reference::RangeEquals(s.first.data(), s.first.length, 0, last, s.second.data(), s.second.length, 0,
                                          last);
        });
    });
}

// Registers rows without running them; the only corpus built at this stage is the 4 KiB binary one
// that AddFindBytes cuts its patterns from. The one-byte corpus goes to FindBytes alone.
void RegisterAll() {
    for (const auto& size : kSizes) {
        for (Corpus corpus : {Corpus::kText, Corpus::kBinary}) {
            AddFindByte(corpus, size.first, size.second);
            AddSetSearches(corpus, size.first, size.second);
            AddFindBytes(corpus, size.first, size.second);
            AddFindOutOfRange(corpus, size.first, size.second);
            AddRangeEquals(corpus, size.first, size.second);
        }
        AddFindBytes(Corpus::kOneByte, size.first, size.second);
    }
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    // Removes the flags the library knows from argv, so whatever is left over can be reported as a
    // mistake on the next line.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Read after the run, since the rows set the flag as they execute. Rows left out by a filter
    // are not checked.
    return wrongResult ? 1 : 0;
}
