// A handful of searches through the registered routines, timed the same way
// on both targets: natively against charset.so and under Wine against
// charset.dll, so that the two builds of the kernels can be compared.
// Each row checks its result first and fails the run when it is wrong.
//
//   host_timing PLUGIN TEXT [--quick]
//
// prints one line a row: its name and the best time of one call, in ns, over
// several rounds (the best, since a shared machine only ever adds time). The
// first row is the floor: MidAscB, the cheapest registered routine, which
// shows what a call itself costs on each target.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "hostsim/host.h"

namespace {

using StringSearch = int32_t (*)(int32_t, int32_t, void*, int32_t);
using StringFind = int32_t (*)(int32_t, int32_t, void*, void*);
using SetSearch = int32_t (*)(void*, int32_t, int32_t, void*);
using CachingSet = void (*)(uint8_t);
using Append = void (*)(void*, void*);
using SetLength = void (*)(void*, uint32_t, int32_t);

// Takes the first method whose declaration begins with start, so a caller ends the prefix where
// the name can no longer run on: "InByte(" cannot match a longer name, and "InCharSet(Container"
// also fixes the first parameter. A missing routine ends the program, so callers need no null
// check.
void* Routine(const std::vector<hostsim::RegisteredMethod>& methods, const std::string& start) {
    for (const hostsim::RegisteredMethod& method : methods) {
        if (method.declarationText.compare(0, start.size(), start) == 0) return method.function;
    }
    std::fprintf(stderr, "no routine declared as %s...\n", start.c_str());
    std::exit(1);
}

// Repeats text from its beginning and cuts the last copy short: 10 bytes of text and a size of 16
// give 10 bytes, then 6. The text must not be empty, or the loop would never end; main returns
// before this point when it is.
std::string TextOfSize(const std::string& text, size_t size) {
    std::string made;
    while (made.size() < size) made.append(text, 0, size - made.size());
    return made;
}

// A text in a host string, starting at a 64-byte boundary on both targets:
// the string holds 63 more bytes than the text, and the text is written from
// its first boundary, whatever address the allocator gave (the two C
// libraries place a block differently, and a kernel's loads would then split
// cache lines on one target and not on the other). first and last are the
// text's 1-based positions in the string; a search for a pattern of k bytes
// ends its start positions at last - (k - 1), as at the end of a string of
// the text alone.
struct PlacedText {
    hostsim::String s;
    int32_t first;
    int32_t last;
};

PlacedText Place(hostsim::Host& host, int32_t (*stringToPointer)(void*), const std::string& text) {
    hostsim::String s = host.NewString(std::string(text.size() + 63, ' '));
    const uintptr_t address = static_cast<uint32_t>(stringToPointer(s));
    const int32_t offset = static_cast<int32_t>((0u - address) & 63u);
    std::memcpy(reinterpret_cast<void*>(address + offset), text.data(), text.size());
    return {s, offset + 1, offset + static_cast<int32_t>(text.size())};
}

struct Row {
    std::string name;
    // What run must return; main compares it once before any timing.
    int64_t expected;
    // How many calls of the routine one run makes; the time is divided by it, so rows that loop
    // inside run still report one call.
    int64_t callsPerRun;
    std::function<int64_t()> run;
    bool cached = false;  // the set cache on for the row
};

// The best time of one call over the rounds.
double BestNanoseconds(const Row& row, int rounds, double roundSeconds) {
    // Larger than any real timing, so the first round replaces it.
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        int64_t runs = 0;
        auto start = std::chrono::steady_clock::now();
        std::chrono::duration<double> elapsed{};
        // Adding up the results and testing the sum below gives the calls a visible use, so the
        // compiler has no ground to drop them. The fputs prints nothing even if the sum happens to
        // be 42.
        int64_t sink = 0;
        // The clock is read once every 256 calls: a read costs about as much
        // as a short search, and more under Wine than natively.
        do {
            for (int i = 0; i < 256; ++i) sink += row.run();
            runs += 256;
            // Read after the batch is counted, so time and runs cover the same calls. A round
            // makes at least 256 runs, however long they take.
            elapsed = std::chrono::steady_clock::now() - start;
        } while (elapsed.count() < roundSeconds);
        if (sink == 42) std::fputs("", stdout);
        // For the append row, 256 runs of 1024 calls are 262,144 calls; if they took 0.001 s, one
        // call comes to about 3.8 ns.
        double perCall = elapsed.count() * 1e9 / static_cast<double>(runs * row.callsPerRun);
        if (perCall < best) best = perCall;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: host_timing PLUGIN TEXT [--quick]\n");
        return 2;
    }
    const bool quick = argc > 3 && std::strcmp(argv[3], "--quick") == 0;
    std::ifstream file(argv[2], std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    const std::string english = contents.str();
    if (english.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }

    hostsim::Host host;
    if (!host.Load(argv[1])) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], host.LastError().c_str());
        return 1;
    }
    const auto& globals = host.GlobalMethods();
    auto stringToPointer = reinterpret_cast<int32_t (*)(void*)>(Routine(globals, "StringToPointer("));
    auto midAscB = reinterpret_cast<int32_t (*)(void*, int32_t)>(Routine(globals, "MidAscB("));
    auto inByte = reinterpret_cast<StringSearch>(Routine(globals, "InByte("));
    auto inRevByte = reinterpret_cast<StringSearch>(Routine(globals, "InRevByte("));
    auto fastInStrB = reinterpret_cast<StringFind>(Routine(globals, "FastInStrB("));
    auto inCharSet = reinterpret_cast<SetSearch>(Routine(globals, "InCharSet(Container"));
    auto caching = reinterpret_cast<CachingSet>(Routine(globals, "CharSetCachingSet("));
    auto append = reinterpret_cast<Append>(Routine(host.FindClass("FastString")->methods, "AppendString("));
    const hostsim::RegisteredProperty* length = host.FindProperty("FastString", "Length");
    auto setLength = reinterpret_cast<SetLength>(length->setter);
    auto getLength = reinterpret_cast<int32_t (*)(void*)>(length->getter);

    const std::string text16 = TextOfSize(english, 16), text64 = TextOfSize(english, 64);
    const std::string text1M = TextOfSize(english, 1 << 20);
    const PlacedText p16 = Place(host, stringToPointer, text16), p64 = Place(host, stringToPointer, text64);
    const PlacedText p1M = Place(host, stringToPointer, text1M);
    hostsim::String absent1 = host.NewString("#"), absent3 = host.NewString("eqz");
    hostsim::String absent8 = host.NewString("eqzjxqzv"), twelve = host.NewString("twelve ");
    hostsim::String set3 = host.NewString("#<|"), set9 = host.NewString("\x05#+<@^|\x9c\xe9");
    hostsim::String piece = host.NewString("x"), kibPiece = host.NewString(TextOfSize(english, 1024));
    hostsim::Object fs = host.New("FastString"), kibFs = host.New("FastString");
    host.CallMethod<void>(fs, "EnsureMinSize", 1024);
    host.CallMethod<void>(kibFs, "EnsureMinSize", 64 * 1024);

    auto every = [&](const PlacedText& in, hostsim::String find, int32_t k) -> int64_t {
        int64_t count = 0;
        const int32_t finish = in.last - (k - 1);
        for (int32_t hit = fastInStrB(in.first, finish, in.s, find); hit != 0;
             hit = fastInStrB(hit + 1, finish, in.s, find)) {
            ++count;
        }
        return count;
    };
    int64_t twelves = 0;
    for (size_t at = text1M.find("twelve "); at != std::string::npos; at = text1M.find("twelve ", at + 1)) ++twelves;

    int64_t sum16 = 0;
    for (unsigned char c : text16) sum16 += c;

    const std::vector<Row> rows = {
        {"MidAscB, the floor", sum16, 16,
         [&] {
             int64_t sum = 0;
             for (int32_t i = p16.first; i <= p16.last; ++i) sum += midAscB(p16.s, i);
             return sum;
         }},
        {"InByte absent, 16 bytes", 0, 1, [&] { return inByte(p16.first, p16.last, p16.s, '#'); }},
        {"InRevByte absent, 16 bytes", 0, 1, [&] { return inRevByte(p16.first, p16.last, p16.s, '#'); }},
        {"InByte absent, 64 bytes", 0, 1, [&] { return inByte(p64.first, p64.last, p64.s, '#'); }},
        {"InByte absent, 1 MiB", 0, 1, [&] { return inByte(p1M.first, p1M.last, p1M.s, '#'); }},
        {"FastInStrB 1-byte absent, 16 bytes", 0, 1, [&] { return fastInStrB(p16.first, p16.last, p16.s, absent1); }},
        {"FastInStrB 3-byte absent, 16 bytes", 0, 1,
         [&] { return fastInStrB(p16.first, p16.last - 2, p16.s, absent3); }},
        {"FastInStrB 8-byte absent, 16 bytes", 0, 1,
         [&] { return fastInStrB(p16.first, p16.last - 7, p16.s, absent8); }},
        {"FastInStrB 3-byte absent, 64 bytes", 0, 1,
         [&] { return fastInStrB(p64.first, p64.last - 2, p64.s, absent3); }},
        {"FastInStrB every \"twelve \", 1 MiB", twelves, twelves + 1, [&] { return every(p1M, twelve, 7); }},
        {"InCharSet 9 members absent, 16 bytes, caching on", 0, 1,
         [&] { return inCharSet(p16.s, p16.first, p16.last, set9); }, true},
        {"InCharSet 3 members absent, 64 bytes, caching off", 0, 1,
         [&] { return inCharSet(p64.s, p64.first, p64.last, set3); }},
        {"InCharSet 3 members absent, 64 bytes, caching on", 0, 1,
         [&] { return inCharSet(p64.s, p64.first, p64.last, set3); }, true},
        {"InCharSet 9 members absent, 1 MiB, caching off", 0, 1,
         [&] { return inCharSet(p1M.s, p1M.first, p1M.last, set9); }},
        {"AppendString of 1 byte", 1024, 1024,
         [&] {
             setLength(fs, hostsim::kUnusedSetterArgument, 0);
             for (int i = 0; i < 1024; ++i) append(fs, piece);
             return static_cast<int64_t>(getLength(fs));
         }},
        {"AppendString of 1 KiB", int64_t{64} * 1024, 64,
         [&] {
             setLength(kibFs, hostsim::kUnusedSetterArgument, 0);
             for (int i = 0; i < 64; ++i) append(kibFs, kibPiece);
             return static_cast<int64_t>(getLength(kibFs));
         }},
    };

    int status = 0;
    for (const Row& row : rows) {
        caching(row.cached ? 1 : 0);
        int64_t got = row.run();
        if (got != row.expected) {
            std::printf("%-52s wrong result %lld, expected %lld\n", row.name.c_str(), static_cast<long long>(got),
                        static_cast<long long>(row.expected));
            status = 1;
            continue;
        }
        std::printf("%-52s %10.1f ns\n", row.name.c_str(), BestNanoseconds(row, quick ? 1 : 7, quick ? 0.001 : 0.1));
    }
    caching(0);
    for (void* object :
         {static_cast<void*>(p16.s), static_cast<void*>(p64.s), static_cast<void*>(p1M.s), static_cast<void*>(absent1),
          static_cast<void*>(absent3), static_cast<void*>(absent8), static_cast<void*>(twelve),
          static_cast<void*>(set3), static_cast<void*>(set9), static_cast<void*>(piece), static_cast<void*>(kibPiece),
          static_cast<void*>(fs), static_cast<void*>(kibFs)}) {
        host.Release(object);
    }
    if (!host.Balanced()) {
        std::printf("%s\n", host.Report().c_str());
        status = 1;
    }
    return status;
}
