// Cost of one health poll of the signal adjustment tab (its 100 ms tick):
// the six health values through Juno5, the Mapper and the Spibridge.

#include "Bench.h"
#include "Juno5.h"
#include "Spibridge.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const char* const Names[] = {"AmplitudeSin", "AmplitudeCos", "OffsetSin", "OffsetCos", "Phase", "FunctionalReserve"};

void BM_HealthTick(benchmark::State& state)
{
    vbench::Bench& bench = vbench::Bench::Instance();
    bench.LoadPreset("rdx");
    bench.SetTimeScale(static_cast<double>(state.range(0)));
    auto bridge = std::make_shared<Spibridge>();
    bridge->Connect();
    bridge->SetPlatineType(IncPlatine);
    SystemTypeConfig config;
    Juno5 sensor(bridge, config, IncPlatine);

    bench.EnableBusLog(true);
    bench.TakeBusLog();
    for (const char* name : Names)
        sensor.GetHealth(name);
    const size_t calls = bench.TakeBusLog().size();
    bench.EnableBusLog(false);

    for (auto _ : state)
        for (const char* name : Names)
            benchmark::DoNotOptimize(sensor.GetHealth(name));
    state.counters["bridge_calls"] = static_cast<double>(calls);
    state.counters["share_of_100ms_tick"] = benchmark::Counter(
        0.1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bench.SetTimeScale(0);
}
// time scale 0: the program's own cost; 1: with the bridge's real timing.
BENCHMARK(BM_HealthTick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
