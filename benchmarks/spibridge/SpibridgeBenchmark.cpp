// The full device stack: Spibridge -> CP2130 stand-in -> bench.
//
// With the bench timing off, the CPU time per call; the "BenchAlone" runs
// make the same stand-in calls by hand, so the difference is the library's
// own share. With the timing on, the achieved call rate beside the rate the
// bench's bus model allows (USB round trip plus wire time per transfer).

#include "Spibridge.h"

#include <Bench.h>
#include <cp213x_standin.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

vbench::Bench& Setup(double timeScale)
{
    vbench::Bench& bench = vbench::Bench::Instance();
    bench.LoadPreset("rdx");
    bench.EnableBusLog(false);
    bench.SetTimeScale(timeScale);
    return bench;
}

// A connected bridge with the ASIC selected.
struct Connected {
    Spibridge bridge;
    bool ok = false;
    Connected()
    {
        bridge.SetPlatineType(IncPlatine);
        ok = bridge.Connect() && bridge.SetChipSelect(CS_J5);
    }
};

void ReadRegister(benchmark::State& state)
{
    Setup(0);
    Connected c;
    if (!c.ok) {
        state.SkipWithError("no bridge");
        return;
    }
    uint16_t value = 0;
    for (auto _ : state) {
        if (!c.bridge.ReadRegister16(0x08, &value)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(ReadRegister);

void ReadSinCos(benchmark::State& state)
{
    Setup(0);
    Connected c;
    if (!c.ok) {
        state.SkipWithError("no bridge");
        return;
    }
    std::vector<RawSample> samples;
    samples.reserve(1 << 16);
    for (auto _ : state) {
        if (samples.size() == samples.capacity())
            samples.clear();
        if (!c.bridge.ReadSinCos(&samples)) {
            state.SkipWithError("read failed");
            break;
        }
    }
}
BENCHMARK(ReadSinCos);

// The stand-in calls that one register read makes (two connection checks,
// the address frame and the two answer bytes), without the library.
void BenchAloneRegister(benchmark::State& state)
{
    Setup(0);
    Connected c; // opens and selects; the handle is taken from a second open
    CP213X_DEVICE handle = 0;
    if (!c.ok || CP213x_OpenByIndex(0, &handle) != 0) {
        state.SkipWithError("no bridge");
        return;
    }
    const uint8_t frame[2] = {0xC0, 0x08};
    uint8_t answer[2];
    uint32_t moved = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CP213x_IsOpened(handle));
        benchmark::DoNotOptimize(CP213x_IsOpened(handle));
        CP213x_TransferWrite(handle, frame, 2, 0, 2000, &moved);
        CP213x_TransferReadSync(handle, answer, 2, 1, 2000, &moved);
        benchmark::DoNotOptimize(answer);
    }
    CP213x_Close(handle);
}
BENCHMARK(BenchAloneRegister);

void BenchAloneSinCos(benchmark::State& state)
{
    Setup(0);
    Connected c;
    CP213X_DEVICE handle = 0;
    if (!c.ok || CP213x_OpenByIndex(0, &handle) != 0) {
        state.SkipWithError("no bridge");
        return;
    }
    const uint8_t frame[2] = {0xC0, 0x50};
    uint8_t answer[2];
    uint32_t moved = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CP213x_IsOpened(handle));
        benchmark::DoNotOptimize(CP213x_IsOpened(handle));
        CP213x_TransferWrite(handle, frame, 2, 0, 2000, &moved);
        CP213x_TransferReadSync(handle, answer, 2, 0, 2000, &moved);
        CP213x_TransferReadSync(handle, answer, 2, 1, 2000, &moved);
        benchmark::DoNotOptimize(answer);
    }
    CP213x_Close(handle);
}
BENCHMARK(BenchAloneSinCos);

// Real bridge timing: rate achieved against the rate of the bus model.
void Paced(benchmark::State& state, int transfers, bool sinCos)
{
    vbench::Bench& bench = Setup(1);
    Connected c;
    if (!c.ok) {
        state.SkipWithError("no bridge");
        return;
    }
    const double perCall = transfers * bench.TransferDelay(0, 2);
    uint16_t value = 0;
    std::vector<RawSample> samples;
    samples.reserve(1 << 16);
    for (auto _ : state) {
        bool ok = sinCos ? c.bridge.ReadSinCos(&samples) : c.bridge.ReadRegister16(0x08, &value);
        if (!ok) {
            state.SkipWithError("read failed");
            break;
        }
        if (samples.size() == samples.capacity())
            samples.clear();
    }
    state.counters["calls_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["model_calls_per_s"] = 1.0 / perCall;
    state.counters["model_s_per_call"] = perCall;
    bench.SetTimeScale(0);
}

void PacedReadRegister(benchmark::State& state)
{
    Paced(state, 2, false);
}
BENCHMARK(PacedReadRegister)->UseRealTime()->MinTime(2.0);

void PacedReadSinCos(benchmark::State& state)
{
    Paced(state, 3, true);
}
BENCHMARK(PacedReadSinCos)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
