// Every range primitive as a host program meets it: through its registered
// routine, called as the host calls it (a host string, 1-based positions),
// beside the primitive called directly at each kernel level and the C
// library's or the standard library's nearest routine, on the same bytes in
// the same run. The data is bench/english.txt repeated to size.
//
//   absent    the byte, set or pattern is not in the text: one call scans it all
//   near_end  one occurrence just before the end the search moves toward (the
//             last but one byte forward, the second byte for InRevByte)
//   every     every occurrence, by repeated calls from just after the last hit
//
// MidAscB/floor is the cheapest registered routine called as the others are:
// no routine costs less a call, so a short row is read as its time less that.
//
// Names read routine/case/size/implementation. "registered_L" is the routine
// through the host (L the level the plug-in chose for this CPU), "direct_L"
// the primitive with level L forced; "cached" runs with the set cache on.
// At every level above plain, InByte, InRevByte and FastInStrB scan ranges
// of up to 64 positions with the inline SSE2 short scans rather than the
// level's kernels, so their rows of 16 and 64 bytes measure those.
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "bench/bench_support.h"
#include "search/primitives.h"

namespace {

using bench::Add;
using bench::BytesOf;
using bench::Measure;
using bench::Plugin;

const bench::SizeCase kSizes[] = {{"16B", 16},      {"64B", 64},       {"256B", 256},      {"4KiB", 4096},
                                  {"64KiB", 65536}, {"1MiB", 1 << 20}, {"64MiB", 64 << 20}};
// The sizes at which one call costs about as much as the call itself.
const bench::SizeCase kShortSizes[] = {{"16B", 16}, {"64B", 64}, {"256B", 256}};
// The sizes of the every-occurrence cases.
const bench::SizeCase kEverySizes[] = {{"64B", 64}, {"4KiB", 4096}, {"1MiB", 1 << 20}};

// The text at one size, as a std::string and as a host string.
struct Data {
    explicit Data(std::string bytes) : text(std::move(bytes)) { hostString = Plugin::Get().host().NewString(text); }
    ~Data() { Plugin::Get().host().Release(hostString); }
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    int32_t length() const { return static_cast<int32_t>(text.size()); }
    std::string text;
    hostsim::String hostString;
};

// Owns one host string for the length of a scope. Rows use it for sets, patterns and pieces, so
// the string outlives each call made inside Measure and is released when the row's body returns.
struct HostString {
    explicit HostString(const std::string& bytes) : s(Plugin::Get().host().NewString(bytes)) {}
    ~HostString() { Plugin::Get().host().Release(s); }
    HostString(const HostString&) = delete;
    HostString& operator=(const HostString&) = delete;
    hostsim::String s;
};

// Counts the hits of find(from), which gives the next hit's index (or -1),
// starting at 0 and then just after each hit; without every, the first hit.
template <typename Find>
int64_t Hits(bool every, Find find) {
    // The result has two meanings: the first hit's index (-1 for none) without every, the number
    // of hits with it. With hits at 2 and 5, find(0) gives 2, find(3) gives 5, find(6) gives -1,
    // and the count is 2. A hit on the last byte makes from equal to the length, so find has to
    // accept that start and answer -1.
    int64_t from = 0, count = 0, hit;
    if (!every) return find(0);
    while ((hit = find(from)) >= 0) {
        ++count;
        from = hit + 1;
    }
    return count;
}

// The same walking backwards: find(before) gives the last hit below before.
template <typename Find>
int64_t HitsBackwards(bool every, int64_t length, Find find) {
    // before is exclusive, so the hit itself becomes the next bound. With hits at 0 and 5 in 8
    // bytes, find(8) gives 5, find(5) gives 0, find(0) gives -1, and the count is 2. A hit at
    // index 0 leads to find(0), an empty range that has to give -1 or the walk would not end.
    int64_t before = length, count = 0, hit;
    if (!every) return find(length);
    while ((hit = find(before)) >= 0) {
        ++count;
        before = hit;
    }
    return count;
}

// A search measured by Measure, one call a hit and one more.
void MeasureHits(benchmark::State& state, bool every, int64_t expected, int64_t bytes,
                 const std::function<int64_t()>& work) {
    // With every, expected is the number of hits, and the walk makes one further call that finds
    // nothing: 3 hits take 4 calls. Without every, expected is an index or -1 and says nothing
    // about calls, so the count is fixed at 1.
    Measure(state, expected, bytes, every ? expected + 1 : 1, work);
}

// The benchmark filter matches these names as a regular expression, so the fixed order of the four
// parts lets a run pick one routine, case, size or implementation.
std::string Name(const char* routine, const std::string& what, const char* size, const std::string& impl) {
    return std::string(routine) + "/" + what + "/" + size + "/" + impl;
}

// Evaluated while rows are being registered, since it is part of their names. It ends in "?" when
// no entry of Levels() matches the detected level.
std::string Registered() { return std::string("registered_") + bench::PluginLevelName(); }

// Makes the bytes searched at a size.
using TextMaker = std::function<std::string(size_t)>;

// InByte and InRevByte: FindByte forward over makeText's bytes and reverse
// over reverseText's.
void AddByteSearches(const bench::SizeCase& size, bool every, uint8_t value, const std::string& what,
                     const TextMaker& makeText = bench::TextOfSize, const TextMaker& reverseText = bench::TextOfSize) {
    // Forward.
    auto expected = [=](const Data& d) {
        return Hits(every, [&](int64_t from) -> int64_t {
            size_t at = d.text.find(static_cast<char>(value), from);
            return at == std::string::npos ? -1 : static_cast<int64_t>(at);
        });
    };
    Add(Name("InByte", what, size.name, Registered()), [=](benchmark::State& state) {
        Data d(makeText(size.bytes));
        auto inByte = Plugin::Get().Global<bench::StringSearch>("InByte(");
        MeasureHits(state, every, expected(d), d.length(), [&] {
            return Hits(every, [&](int64_t from) -> int64_t {
                return inByte(static_cast<int32_t>(from + 1), d.length(), d.hostString, value) - 1;
            });
        });
    });
    for (const char* level : {"avx2", "sse2"}) {
        Add(Name("InByte", what, size.name, std::string("direct_") + level), [=](benchmark::State& state) {
            for (const bench::Level& l : bench::Levels()) {
                if (std::strcmp(l.name, level) == 0 && !bench::UseLevel(state, l.level)) return;
            }
            Data d(makeText(size.bytes));
            MeasureHits(state, every, expected(d), d.length(), [&] {
                return Hits(every, [&](int64_t from) -> int64_t {
                    return FindByte(BytesOf(d.text), d.length(), static_cast<int32_t>(from), -1, value, 1);
                });
            });
        });
    }
    Add(Name("InByte", what, size.name, "memchr"), [=](benchmark::State& state) {
        Data d(makeText(size.bytes));
        MeasureHits(state, every, expected(d), d.length(), [&] {
            return Hits(every, [&](int64_t from) -> int64_t {
                const void* at = std::memchr(d.text.data() + from, value, d.text.size() - from);
                return at ? static_cast<const char*>(at) - d.text.data() : -1;
            });
        });
    });
    Add(Name("InByte", what, size.name, "string_view_find"), [=](benchmark::State& state) {
        Data d(makeText(size.bytes));
        std::string_view view(d.text);
        MeasureHits(state, every, expected(d), d.length(), [&] {
            return Hits(every, [&](int64_t from) -> int64_t {
                size_t at = view.find(static_cast<char>(value), from);
                return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
            });
        });
    });

    // Reverse.
    auto expectedReverse = [=](const Data& d) {
        return HitsBackwards(every, d.length(), [&](int64_t before) -> int64_t {
            if (before == 0) return -1;
            size_t at = d.text.rfind(static_cast<char>(value), before - 1);
            return at == std::string::npos ? -1 : static_cast<int64_t>(at);
        });
    };
    Add(Name("InRevByte", what, size.name, Registered()), [=](benchmark::State& state) {
        Data d(reverseText(size.bytes));
        auto inRevByte = Plugin::Get().Global<bench::StringSearch>("InRevByte(");
        MeasureHits(state, every, expectedReverse(d), d.length(), [&] {
            return HitsBackwards(every, d.length(), [&](int64_t before) -> int64_t {
                if (before == 0) return -1;
                return inRevByte(1, static_cast<int32_t>(before), d.hostString, value) - 1;
            });
        });
    });
    for (const char* level : {"avx2", "sse2"}) {
        Add(Name("InRevByte", what, size.name, std::string("direct_") + level), [=](benchmark::State& state) {
            for (const bench::Level& l : bench::Levels()) {
                if (std::strcmp(l.name, level) == 0 && !bench::UseLevel(state, l.level)) return;
            }
            Data d(reverseText(size.bytes));
            MeasureHits(state, every, expectedReverse(d), d.length(), [&] {
                return HitsBackwards(every, d.length(), [&](int64_t before) -> int64_t {
                    if (before == 0) return -1;
                    return FindByte(BytesOf(d.text), d.length(), 0, static_cast<int32_t>(before - 1), value, -1);
                });
            });
        });
    }
    Add(Name("InRevByte", what, size.name, "memrchr"), [=](benchmark::State& state) {
        Data d(reverseText(size.bytes));
        MeasureHits(state, every, expectedReverse(d), d.length(), [&] {
            return HitsBackwards(every, d.length(), [&](int64_t before) -> int64_t {
                const void* at = memrchr(d.text.data(), value, before);
                return at ? static_cast<const char*>(at) - d.text.data() : -1;
            });
        });
    });
}

// InCharSet and OutCharSet: FindInSet and FindNotInSet forward. data makes
// the bytes searched from the text (for OutCharSet, bytes of the set).
void AddSetSearches(const char* routine, const bench::SizeCase& size, bool every, const std::string& set,
                    const std::string& what, bool member, const TextMaker& makeText = bench::TextOfSize) {
    auto expected = [=](const std::string& text) {
        return Hits(every, [&](int64_t from) -> int64_t {
            size_t at = member ? text.find_first_of(set, from) : text.find_first_not_of(set, from);
            return at == std::string::npos ? -1 : static_cast<int64_t>(at);
        });
    };
    const std::string declaration = std::string(routine) + "(Container";
    for (bool cached : {false, true}) {
        Add(Name(routine, what, size.name, Registered() + (cached ? "_cached" : "")), [=](benchmark::State& state) {
            std::string text = makeText(size.bytes);
            HostString container(text), charSet(set);
            auto search = Plugin::Get().Global<bench::SetSearch>(declaration);
            auto caching = Plugin::Get().Global<bench::CachingSet>("CharSetCachingSet(");
            // The cache knows a set by its address only: a table left from an
            // earlier row's set at the same address would answer for this one.
            Plugin::Get().Global<void (*)()>("CharSetClearCache(")();
            caching(cached ? 1 : 0);
            int32_t length = static_cast<int32_t>(text.size());
            MeasureHits(state, every, expected(text), length, [&] {
                return Hits(every, [&](int64_t from) -> int64_t {
                    return search(container.s, static_cast<int32_t>(from + 1), length, charSet.s) - 1;
                });
            });
            caching(0);
        });
        for (const char* level : {"avx2", "sse42", "ssse3", "sse2"}) {
            Add(Name(routine, what, size.name, std::string("direct_") + level + (cached ? "_cached" : "")),
                [=](benchmark::State& state) {
                    for (const bench::Level& l : bench::Levels()) {
                        if (std::strcmp(l.name, level) == 0 && !bench::UseLevel(state, l.level)) return;
                    }
                    std::string text = makeText(size.bytes);
                    CharSetClearCache();
                    CharSetCachingSet(cached ? 1 : 0);
                    int32_t length = static_cast<int32_t>(text.size());
                    int32_t setLength = static_cast<int32_t>(set.size());
                    // The search inlined always into the loop of Hits, one
                    // primitive in each loop, as the primitives' own short
                    // paths are inlined into it: else the loop's compiled
                    // shape, not the primitive, decides.
                    const auto measure = [&](auto find) {
                        MeasureHits(state, every, expected(text), length, [&] {
                            return Hits(
                                every, [&](int64_t from) __attribute__((always_inline))->int64_t {
                                    return find(static_cast<int32_t>(from));
                                });
                        });
                    };
                    if (member) {
                        measure([&](int32_t at) __attribute__((always_inline)) {
                            return FindInSet(BytesOf(text), length, at, -1, BytesOf(set), setLength, 1, nullptr);
                        });
                    } else {
                        measure([&](int32_t at) __attribute__((always_inline)) {
                            return FindNotInSet(BytesOf(text), length, at, -1, BytesOf(set), setLength, 1);
                        });
                    }
                    CharSetCachingSet(0);
                });
        }
    }
    Add(Name(routine, what, size.name, member ? "strcspn" : "strspn"), [=](benchmark::State& state) {
        std::string text = makeText(size.bytes);
        int64_t length = static_cast<int64_t>(text.size());
        MeasureHits(state, every, expected(text), length, [&] {
            return Hits(every, [&](int64_t from) -> int64_t {
                int64_t at = from + static_cast<int64_t>(member ? std::strcspn(text.c_str() + from, set.c_str())
                                                                : std::strspn(text.c_str() + from, set.c_str()));
                return at < length ? at : -1;
            });
        });
    });
    Add(Name(routine, what, size.name, member ? "string_view_find_first_of" : "string_view_find_first_not_of"),
        [=](benchmark::State& state) {
            std::string text = makeText(size.bytes);
            std::string_view view(text);
            MeasureHits(state, every, expected(text), static_cast<int64_t>(text.size()), [&] {
                return Hits(every, [&](int64_t from) -> int64_t {
                    size_t at = member ? view.find_first_of(set, from) : view.find_first_not_of(set, from);
                    return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
                });
            });
        });
}

// Runs of spaces, tabs and line breaks with a word after every few of them:
// what OutCharSet skips over with a 3-member set.
std::string Whitespace(size_t size) {
    std::string text = bench::TextOfSize(size);
    for (size_t i = 0; i < text.size(); ++i) {
        // Keeps the bytes at indices 60, 121, 182 and so on, and turns the others into one of the
        // three members by value: 'a' (97) gives a tab, 'b' (98) a line break, 'c' (99) a space. A
        // kept byte may itself be whitespace, so there is at most one hit in 61 bytes. The cast
        // keeps the remainder from being negative for bytes above 0x7F where char is signed.
        if (i % 61 != 60) text[i] = " \t\n"[static_cast<uint8_t>(text[i]) % 3];
    }
    return text;
}

// FastInStrB: FindBytes forward through a host string.
void AddSequenceSearches(const bench::SizeCase& size, bool every, const std::string& pattern, const std::string& what,
                         const TextMaker& makeText = bench::TextOfSize) {
    auto expected = [=](const Data& d) {
        return Hits(every, [&](int64_t from) -> int64_t {
            size_t at = d.text.find(pattern, from);
            return at == std::string::npos ? -1 : static_cast<int64_t>(at);
        });
    };
    Add(Name("FastInStrB", what, size.name, Registered()), [=](benchmark::State& state) {
        Data d(makeText(size.bytes));
        HostString find(pattern);
        auto fastInStrB = Plugin::Get().Global<bench::StringFind>("FastInStrB(");
        MeasureHits(state, every, expected(d), d.length(), [&] {
            return Hits(every, [&](int64_t from) -> int64_t {
                return fastInStrB(static_cast<int32_t>(from + 1), d.length(), d.hostString, find.s) - 1;
            });
        });
    });
    for (const char* level : {"avx2", "sse2"}) {
        Add(Name("FastInStrB", what, size.name, std::string("direct_") + level), [=](benchmark::State& state) {
            for (const bench::Level& l : bench::Levels()) {
                if (std::strcmp(l.name, level) == 0 && !bench::UseLevel(state, l.level)) return;
            }
            Data d(makeText(size.bytes));
            int32_t k = static_cast<int32_t>(pattern.size());
            MeasureHits(state, every, expected(d), d.length(), [&] {
                return Hits(every, [&](int64_t from) -> int64_t {
                    return FindBytes(BytesOf(d.text), d.length(), static_cast<int32_t>(from), -1, BytesOf(pattern), k,
                                     0, -1, 1);
                });
            });
        });
    }
    Add(Name("FastInStrB", what, size.name, "memmem"), [=](benchmark::State& state) {
        Data d(makeText(size.bytes));
        MeasureHits(state, every, expected(d), d.length(), [&] {
            return Hits(every, [&](int64_t from) -> int64_t {
                const void* at = memmem(d.text.data() + from, d.text.size() - from, pattern.data(), pattern.size());
                return at ? static_cast<const char*>(at) - d.text.data() : -1;
            });
        });
    });
    Add(Name("FastInStrB", what, size.name, "string_view_find"), [=](benchmark::State& state) {
        Data d(makeText(size.bytes));
        std::string_view view(d.text);
        MeasureHits(state, every, expected(d), d.length(), [&] {
            return Hits(every, [&](int64_t from) -> int64_t {
                size_t at = view.find(pattern, from);
                return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
            });
        });
    });
}

// MemoryBlock.InRange: FindOutOfRange, beside memchr for the one byte
// outside the range that the text holds (or none).
void AddRangeSearches(const bench::SizeCase& size, bool every, int32_t low, int32_t high, uint8_t outside,
                      const std::string& what) {
    auto expected = [=](const std::string& text) {
        return Hits(every, [&](int64_t from) -> int64_t {
            // A hit is a byte outside low to high, both bounds included. The cast to uint8_t makes
            // bytes from 0x80 up compare as 128 to 255; as signed chars they would be negative and
            // count as below low.
            for (size_t i = from; i < text.size(); ++i) {
                int32_t v = static_cast<uint8_t>(text[i]);
                if (v < low || v > high) return static_cast<int64_t>(i);
            }
            return -1;
        });
    };
    Add(Name("MemoryBlock.InRange", what, size.name, Registered()), [=](benchmark::State& state) {
        std::string text = bench::TextOfSize(size.bytes);
        hostsim::Host& host = Plugin::Get().host();
        hostsim::MemoryBlock block = host.NewMemoryBlockWith(text);
        auto inRange = Plugin::Get().Method<bench::BlockRange>("MemoryBlock", "InRange(");
        int32_t last = static_cast<int32_t>(text.size()) - 1;
        MeasureHits(state, every, expected(text), last + 1, [&] {
            return Hits(every, [&](int64_t from) -> int64_t {
                // Block positions are 0-based, unlike host string positions, so from and the
                // result pass through unshifted. After a hit on the last byte the start is last +
                // 1, an empty range that has to give -1 for the walk to end.
                return inRange(block, static_cast<int32_t>(from), last, low, high);
            });
        });
        // The block has no owning wrapper here, so it is released by hand once Measure has
        // returned, whether or not the result was right.
        host.Release(block);
    });
    for (const char* level : {"avx2", "sse2"}) {
        Add(Name("MemoryBlock.InRange", what, size.name, std::string("direct_") + level), [=](benchmark::State& state) {
            for (const bench::Level& l : bench::Levels()) {
                if (std::strcmp(l.name, level) == 0 && !bench::UseLevel(state, l.level)) return;
            }
            std::string text = bench::TextOfSize(size.bytes);
            int32_t length = static_cast<int32_t>(text.size());
            MeasureHits(state, every, expected(text), length, [&] {
                return Hits(every, [&](int64_t from) -> int64_t {
                    return FindOutOfRange(BytesOf(text), length, static_cast<int32_t>(from), -1, low, high);
                });
            });
        });
    }
    Add(Name("MemoryBlock.InRange", what, size.name, "memchr"), [=](benchmark::State& state) {
        std::string text = bench::TextOfSize(size.bytes);
        MeasureHits(state, every, expected(text), static_cast<int64_t>(text.size()), [&] {
            return Hits(every, [&](int64_t from) -> int64_t {
                // A search for one byte can stand in for the range test only while outside is the
                // sole byte of the text beyond the bounds. If the text gained another one, the two
                // results would differ and the row would be reported as wrong.
                const void* at = std::memchr(text.data() + from, outside, text.size() - from);
                return at ? static_cast<const char*>(at) - text.data() : -1;
            });
        });
    });
}

// StrEqualsB: RangeEquals over two equal strings, beside memcmp.
void AddEquals(const bench::SizeCase& size) {
    Add(Name("StrEqualsB", "equal", size.name, Registered()), [=](benchmark::State& state) {
        std::string text = bench::TextOfSize(size.bytes);
        // Equal contents are the longest case: no mismatch can end the comparison early, so the
        // bytes processed are the full length.
        HostString a(text), b(text);
        auto equals = Plugin::Get().Global<bench::Equals>("StrEqualsB(");
        Measure(state, 1, static_cast<int64_t>(text.size()), 1, [&] { return equals(a.s, b.s) != 0; });
    });
    Add(Name("StrEqualsB", "equal", size.name, "direct"), [=](benchmark::State& state) {
        std::string a = bench::TextOfSize(size.bytes), b = a;
        int32_t last = static_cast<int32_t>(a.size()) - 1;
        // Each side is given as bytes, a length and an inclusive range, hence last + 1 beside 0 to
        // last. The true result converts to the expected 1.
        Measure(state, 1, last + 1, 1,
                [&] { return RangeEquals(BytesOf(a), last + 1, 0, last, BytesOf(b), last + 1, 0, last); });
    });
    Add(Name("StrEqualsB", "equal", size.name, "memcmp"), [=](benchmark::State& state) {
        std::string a = bench::TextOfSize(size.bytes), b = a;
        Measure(state, 1, static_cast<int64_t>(a.size()), 1,
                [&] { return std::memcmp(a.data(), b.data(), a.size()) == 0; });
    });
}

// The floor: MidAscB, the cheapest registered routine, in a batch of calls
// (so that the loop around the batch counts for little), each call reading a
// byte of a short host string.
void AddFloor() {
    constexpr int kBatch = 256;
    Add(Name("MidAscB", "floor", "batch", Registered()), [=](benchmark::State& state) {
        const std::string text = bench::TextOfSize(16);
        HostString container(text);
        auto midAscB = Plugin::Get().Global<int32_t (*)(void*, int32_t)>("MidAscB(");
        int64_t expected = 0;
        for (int i = 0; i < kBatch; ++i) expected += static_cast<uint8_t>(text[i % 16]);
        Measure(state, expected, 0, kBatch, [&] {
            int64_t sum = 0;
            for (int i = 0; i < kBatch; ++i) sum += midAscB(container.s, i % 16 + 1);
            return sum;
        });
    });
}

// The text at a size with bytes written over it at offset at (from the end
// when at is negative).
std::string Planted(size_t size, const std::string& bytes, int64_t at) {
    std::string text = bench::TextOfSize(size);
    text.replace(static_cast<size_t>(at < 0 ? static_cast<int64_t>(size) + at : at), bytes.size(), bytes);
    return text;
}

// The text with each byte replaced by a member of set, so that a search for
// a byte outside the set scans it all.
std::string OfMembers(size_t size, const std::string& set) {
    std::string text = bench::TextOfSize(size);
    for (char& c : text) c = set[static_cast<uint8_t>(c) % set.size()];
    return text;
}

// AppendString of short pieces: a batch of appends into room that is
// already there, then the length set back to 0; beside std::string::append
// into reserved room and clear().
void AddAppends(int32_t pieceLength) {
    // One run of work is a whole batch, so items per second counts single appends, and the reset
    // of the length is spread over 1024 of them. With 8-byte pieces a run writes 8192 bytes.
    constexpr int kBatch = 1024;
    const std::string what = std::to_string(pieceLength) + "byte";
    Add(Name("AppendString", what, "batch", Registered()), [=](benchmark::State& state) {
        hostsim::Host& host = Plugin::Get().host();
        auto append = Plugin::Get().Method<void (*)(void*, void*)>("FastString", "AppendString(");
        hostsim::Object fs = host.New("FastString");
        // Reserves room for a full batch before Measure starts, so that growing the buffer is not
        // part of what is timed.
        host.CallMethod<void>(fs, "EnsureMinSize", kBatch * pieceLength);
        const hostsim::RegisteredProperty* lengthProperty = host.FindProperty("FastString", "Length");
        // The accessors are taken from the registry once, so the timed work calls them directly.
        // The setter has an extra argument ahead of the value, which is filled with
        // kUnusedSetterArgument.
        auto setLength = reinterpret_cast<void (*)(void*, int32_t, int32_t)>(lengthProperty->setter);
        auto getLength = reinterpret_cast<int32_t (*)(void*)>(lengthProperty->getter);
        HostString piece(std::string(static_cast<size_t>(pieceLength), 'x'));
        Measure(state, int64_t(kBatch) * pieceLength, int64_t(kBatch) * pieceLength, kBatch, [&]() -> int64_t {
            // Makes each run write the same range again. Without it the second run with 1-byte
            // pieces would end at 2048 instead of 1024, and later runs would outgrow the reserved
            // room.
            setLength(fs, hostsim::kUnusedSetterArgument, 0);
            for (int i = 0; i < kBatch; ++i) append(fs, piece.s);
            return getLength(fs);
        });
        host.Release(fs);
    });
    Add(Name("AppendString", what, "batch", "std_string_append"), [=](benchmark::State& state) {
        std::string built;
        built.reserve(static_cast<size_t>(kBatch * pieceLength));
        const std::string piece(static_cast<size_t>(pieceLength), 'x');
        Measure(state, int64_t(kBatch) * pieceLength, int64_t(kBatch) * pieceLength, kBatch, [&]() -> int64_t {
            // clear() sets the size to 0 but keeps the reserved storage, which matches setting the
            // FastString's length back to 0.
            built.clear();
            for (int i = 0; i < kBatch; ++i) {
                built.append(piece);
                // Makes the buffer's address visible to the optimizer after each append, so that
                // the appends cannot be merged or dropped.
                benchmark::DoNotOptimize(built.data());
            }
            return static_cast<int64_t>(built.size());
        });
    });
}

void RegisterAll() {
    // Bytes, sets and a pattern that the text never holds; a scattered set
    // spreads its members over the byte values.
    const std::string set3 = "#<|", set9 = std::string("\x05#+<@^|\x9c\xe9"), alphabet = [] {
        std::string bytes;
        for (int v = 1; v < 256; ++v) {
            if (bench::EnglishText().find(static_cast<char>(v)) != std::string::npos) bytes += static_cast<char>(v);
        }
        return bytes;
    }();
    for (const bench::SizeCase& size : kSizes) {
        AddByteSearches(size, false, '#', "absent");
        AddSetSearches("InCharSet", size, false, set3, "absent_set3", true);
        AddSetSearches("InCharSet", size, false, set9, "absent_set9", true);
        AddSetSearches("OutCharSet", size, false, alphabet, "absent_alphabet", false);
        AddSetSearches("OutCharSet", size, false, " \t\n", "absent_whitespace3", false,
                       [](size_t bytes) { return std::string(bytes, ' '); });
        AddSequenceSearches(size, false, "eqz", "absent_3byte");
        AddRangeSearches(size, false, 1, 126, 0x7F, "absent");
        AddEquals(size);
    }
    AddFloor();
    // The short cases: one hit just before the end of the scan, or none (the
    // absent 3- and 9-member sets and 3-byte pattern are among the cases of
    // every size above).
    std::string set32;
    for (int v = 1; v < 0x20; v += 2) set32 += static_cast<char>(v);
    for (int v = 0x80; v < 0x100; v += 8) set32 += static_cast<char>(v);
    for (const bench::SizeCase& size : kShortSizes) {
        AddByteSearches(
            size, false, '#', "near_end", [](size_t bytes) { return Planted(bytes, "#", -2); },
            [](size_t bytes) { return Planted(bytes, "#", 1); });
        for (const auto& [members, name] :
             {std::pair(set3, "set3"), std::pair(set9, "set9"), std::pair(set32, "set32")}) {
            const std::string set = members, first(1, set[0]);
            AddSetSearches("InCharSet", size, false, set, std::string("near_end_") + name, true,
                           [=](size_t bytes) { return Planted(bytes, first, -2); });
            AddSetSearches("OutCharSet", size, false, set, std::string("absent_") + name, false,
                           [=](size_t bytes) { return OfMembers(bytes, set); });
            AddSetSearches("OutCharSet", size, false, set, std::string("near_end_") + name, false, [=](size_t bytes) {
                std::string text = OfMembers(bytes, set);
                text[bytes - 2] = 'Z';
                return text;
            });
        }
        AddSetSearches("InCharSet", size, false, set32, "absent_set32", true);
        AddSequenceSearches(size, false, "#", "absent_1byte");
        AddSequenceSearches(size, false, " zebras ", "absent_8byte");
        for (const std::string pattern : {"#", "eqz", " zebras "}) {
            const std::string length = std::to_string(pattern.size()) + "byte";
            AddSequenceSearches(size, false, pattern, "near_end_" + length, [=](size_t bytes) {
                return Planted(bytes, pattern, -static_cast<int64_t>(pattern.size()) - 1);
            });
        }
    }
    for (const bench::SizeCase& size : kEverySizes) {
        AddByteSearches(size, true, ' ', "every_space");
        AddByteSearches(size, true, 'q', "every_q");
        AddSetSearches("InCharSet", size, true, ",.;", "every_punctuation3", true);
        AddSetSearches("InCharSet", size, true, "aeiou", "every_vowel5", true);
        AddSetSearches("OutCharSet", size, true, " \t\n", "every_word_in_whitespace3", false, Whitespace);
        AddSequenceSearches(size, true, "the", "every_the");
        AddSequenceSearches(size, true, "wry", "every_wry");
        AddRangeSearches(size, true, ' ', 'z', '\n', "every_line_break");
    }
    for (int32_t piece : {1, 8}) AddAppends(piece);
}

}  // namespace

// Registration has to come first, because RunAll runs only the rows that exist by then. The exit
// code is 1 for an unrecognized argument or a wrong result in a row that ran.
int main(int argc, char** argv) {
    RegisterAll();
    return bench::RunAll(argc, argv);
}
