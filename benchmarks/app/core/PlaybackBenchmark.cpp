// Playback lookups against the number of values logged under one address:
// a lookup is a map find and a binary search, so it grows with log n.

#include "InterfacePlayback.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

void BM_RegisterLookup(benchmark::State& state)
{
    const long n = state.range(0);
    SensorRecord record;
    record.ResizeChips(1);
    std::vector<RecordedValue>& values = record.RegisterLog[0][0x0C];
    values.reserve(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        values.push_back({i * 0.001, true, static_cast<uint32_t>(i & 0xFFFF)});
    for (uint32_t address = 0; address < 64; address += 2) // other addresses beside it
        record.RegisterLog[0][address + 0x80].push_back({0, true, address});
    InterfacePlayback playback;
    playback.Load(std::move(record));

    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> time(0, n * 0.001);
    std::vector<double> times(4096);
    for (double& t : times)
        t = time(random);
    size_t i = 0;
    uint16_t word = 0;
    for (auto _ : state) {
        playback.Seek(times[i++ & 4095]);
        benchmark::DoNotOptimize(playback.ReadRegister16(0x0C, &word));
    }
    state.counters["values"] = static_cast<double>(n);
}
BENCHMARK(BM_RegisterLookup)->Arg(1)->Arg(10000)->Arg(1000000)->Arg(10000000);

// While playing, successive lookups ask for nearby times.
void BM_RegisterLookupPlaying(benchmark::State& state)
{
    const long n = state.range(0);
    SensorRecord record;
    record.ResizeChips(1);
    std::vector<RecordedValue>& values = record.RegisterLog[0][0x0C];
    values.reserve(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        values.push_back({i * 0.001, true, static_cast<uint32_t>(i & 0xFFFF)});
    InterfacePlayback playback;
    playback.Load(std::move(record));
    const double end = n * 0.001;
    double t = 0;
    uint16_t word = 0;
    for (auto _ : state) {
        t += 0.0123;
        if (t > end)
            t = 0;
        playback.Seek(t);
        benchmark::DoNotOptimize(playback.ReadRegister16(0x0C, &word));
    }
    state.counters["values"] = static_cast<double>(n);
}
BENCHMARK(BM_RegisterLookupPlaying)->Arg(10000)->Arg(1000000)->Arg(10000000);

void BM_SeekOnly(benchmark::State& state)
{
    SensorRecord record;
    record.ResizeChips(1);
    InterfacePlayback playback;
    playback.Load(std::move(record));
    double t = 0;
    for (auto _ : state)
        playback.Seek(t += 0.001);
}
BENCHMARK(BM_SeekOnly);

} // namespace

BENCHMARK_MAIN();
