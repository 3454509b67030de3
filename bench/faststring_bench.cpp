// Appending many small pieces, which FastString exists for: through the
// registered routines as the host calls them, beside std::string::append of
// the same pieces and a hand loop writing into a preallocated buffer.
//
// Each iteration builds a 64 MiB buffer (4 MiB with the default Increment,
// which grows additively by design and would take minutes at 64 MiB). The
// counter host_blocks_per_append counts the host's newMemoryBlock requests.
// Making the buffer (with the room reserved, where it is) and releasing it are
// outside the timed region, for FastString and std::string alike; reserved
// room is touched before timing on both sides, since the stand-in host fills
// every fresh block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hostsim/host.h"

namespace {

constexpr int32_t kRun = 64 << 20;
constexpr int32_t kSmallRun = 4 << 20;
constexpr int32_t kRaisedIncrement = 1 << 20;

enum Room { kDefaultIncrement, kRaisedIncrementRoom, kReserved };

// The plug-in loaded once; routines are taken from the registry so that the
// loop calls them as the host does, without a look-up per call.
struct Plugin {
    Plugin() {
        host.Load(CHARSET_PLUGIN_PATH);
        fastString = host.FindClass("FastString");
    }
    void* Routine(const std::string& declarationStart) const {
        for (const hostsim::RegisteredMethod& method : fastString->methods) {
            if (method.declarationText.compare(0, declarationStart.size(), declarationStart) == 0)
                return method.function;
        }
        return nullptr;
    }
    hostsim::Host host;
    const hostsim::RegisteredClass* fastString = nullptr;
};

Plugin& ThePlugin() {
    static Plugin plugin;
    return plugin;
}

hostsim::Object NewBuffer(Room room, int32_t run) {
    hostsim::Host& host = ThePlugin().host;
    hostsim::Object fs = host.New("FastString");
    if (room == kRaisedIncrementRoom) host.Set(fs, "Increment", kRaisedIncrement);
    if (room == kReserved) host.CallMethod<void>(fs, "EnsureMinSize", run);
    return fs;
}

int32_t RunFor(Room room) { return room == kDefaultIncrement ? kSmallRun : kRun; }

void Finish(benchmark::State& state, int64_t appends, int64_t bytes, int blocks) {
    state.SetBytesProcessed(bytes);
    state.counters["host_blocks_per_append"] = appends > 0 ? static_cast<double>(blocks) / static_cast<double>(appends)
                                                           : 0;
}

void AppendString(benchmark::State& state) {
    Plugin& plugin = ThePlugin();
    const Room room = static_cast<Room>(state.range(1));
    const int32_t pieceLength = static_cast<int32_t>(state.range(0));
    const int32_t run = RunFor(room);
    auto append = reinterpret_cast<void (*)(void*, void*)>(plugin.Routine("AppendString("));
    hostsim::String piece = plugin.host.NewString(std::string(static_cast<size_t>(pieceLength), 'x'));
    int64_t appends = 0, bytes = 0;
    int blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hostsim::Object fs = NewBuffer(room, run);
        state.ResumeTiming();
        int before = plugin.host.RequestCount(hostsim::Request::NewMemoryBlock);
        for (int32_t written = 0; written + pieceLength <= run; written += pieceLength) append(fs, piece);
        blocks += plugin.host.RequestCount(hostsim::Request::NewMemoryBlock) - before;
        appends += run / pieceLength;
        bytes += run / pieceLength * pieceLength;
        benchmark::DoNotOptimize(plugin.host.Get<int32_t>(fs, "Length"));
        state.PauseTiming();
        plugin.host.Release(fs);
        state.ResumeTiming();
    }
    plugin.host.Release(piece);
    Finish(state, appends, bytes, blocks);
}

// AppendByte, AppendInteger and AppendSectSource (100-byte sections of a
// bound 64 KiB string), one routine call per piece.
template <int kWhich>
void AppendValue(benchmark::State& state) {
    Plugin& plugin = ThePlugin();
    const Room room = static_cast<Room>(state.range(0));
    const int32_t run = RunFor(room);
    const int32_t width = kWhich == 0 ? 1 : kWhich == 1 ? 4 : 100;
    auto appendValue = reinterpret_cast<void (*)(void*, int32_t)>(
        plugin.Routine(kWhich == 0 ? "AppendByte(" : "AppendInteger("));
    auto appendSource = reinterpret_cast<void (*)(void*, int32_t, int32_t)>(plugin.Routine("AppendSectSource("));
    hostsim::String source = plugin.host.NewString(std::string(64 << 10, 's'));
    int64_t appends = 0, bytes = 0;
    int blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hostsim::Object fs = NewBuffer(room, run);
        if (kWhich == 2) plugin.host.CallMethod<void>(fs, "UseStringAsSource", source);
        state.ResumeTiming();
        int before = plugin.host.RequestCount(hostsim::Request::NewMemoryBlock);
        int32_t offset = 0;
        for (int32_t written = 0; written + width <= run; written += width) {
            if (kWhich == 2) {
                appendSource(fs, offset, width);
                offset = offset + 2 * width <= (64 << 10) ? offset + width : 0;
            } else {
                appendValue(fs, written);
            }
        }
        blocks += plugin.host.RequestCount(hostsim::Request::NewMemoryBlock) - before;
        appends += run / width;
        bytes += run / width * width;
        benchmark::DoNotOptimize(plugin.host.Get<int32_t>(fs, "Length"));
        state.PauseTiming();
        plugin.host.Release(fs);
        state.ResumeTiming();
    }
    plugin.host.Release(source);
    Finish(state, appends, bytes, blocks);
}

void StdStringAppend(benchmark::State& state) {
    const int32_t pieceLength = static_cast<int32_t>(state.range(0));
    const bool reserved = state.range(1) == kReserved;
    const std::string piece(static_cast<size_t>(pieceLength), 'x');
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string built;
        if (reserved) {
            built.assign(static_cast<size_t>(kRun), '\0');
            built.clear();
        }
        state.ResumeTiming();
        for (int32_t written = 0; written + pieceLength <= kRun; written += pieceLength) built.append(piece);
        benchmark::DoNotOptimize(built.data());
        bytes += kRun / pieceLength * pieceLength;
        state.PauseTiming();
        built = std::string();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
}

void HandLoop(benchmark::State& state) {
    const int32_t pieceLength = static_cast<int32_t>(state.range(0));
    const std::string piece(static_cast<size_t>(pieceLength), 'x');
    std::vector<char> buffer(kRun);
    int64_t bytes = 0;
    for (auto _ : state) {
        char* at = buffer.data();
        for (int32_t written = 0; written + pieceLength <= kRun; written += pieceLength) {
            std::memcpy(at, piece.data(), static_cast<size_t>(pieceLength));
            at += pieceLength;
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(buffer.data());
        bytes += kRun / pieceLength * pieceLength;
    }
    state.SetBytesProcessed(bytes);
}

void PieceArguments(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"bytes", "room"});
    for (int room : {kRaisedIncrementRoom, kReserved}) {
        for (int piece : {1, 8, 100}) benchmark->Args({piece, room});
    }
    benchmark->Args({8, kDefaultIncrement});  // 4 MiB only
}

}  // namespace

// room: 0 default Increment (4 MiB run), 1 Increment 1 MiB, 2 EnsureMinSize of the run.
BENCHMARK(AppendString)->Apply(PieceArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(AppendValue<0>)
    ->Name("AppendByte")
    ->ArgName("room")
    ->Arg(kRaisedIncrementRoom)
    ->Arg(kReserved)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(AppendValue<1>)
    ->Name("AppendInteger")
    ->ArgName("room")
    ->Arg(kRaisedIncrementRoom)
    ->Arg(kReserved)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(AppendValue<2>)
    ->Name("AppendSectSource100")
    ->ArgName("room")
    ->Arg(kRaisedIncrementRoom)
    ->Arg(kReserved)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StdStringAppend)
    ->ArgNames({"bytes", "room"})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Args({100, 1})
    ->Args({1, 2})
    ->Args({8, 2})
    ->Args({100, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(HandLoop)->ArgName("bytes")->Arg(1)->Arg(8)->Arg(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
