// The device information tab with the bench's bus timing on: one activation
// reads the label on the GUI thread (the user waits under a busy cursor).

#include "app/ProgramBenchmarkSupport.h"
#include "app/core/BenchmarkSupport.h"

#include "DeviceTab.h"

#include <benchmark/benchmark.h>

namespace {

const BenchCase Cases[] = {{"rdx", "rdx", IncPlatine, 0},       {"tsxa", "tsxa", CardoPlatine, 0},
                           {"nivo", "nivo", NivoPlatine, 0},     {"dvx_head1", "dvx", DvxPlatine, 0},
                           {"blank", "blank", IncPlatine, 0}};

void BM_DeviceTabActivate(benchmark::State& state)
{
    const BenchCase& c = Cases[state.range(0)];
    state.SetLabel(c.name);
    if (!ConnectBench(c)) {
        state.SkipWithError("no connection");
        return;
    }
    DeviceTab tab;
    tab.HeadIndex = c.head;
    tab.ReloadPending = true;
    for (auto _ : state)
        tab.Activate();
    vbench::Bench::Instance().SetTimeScale(0);
}
BENCHMARK(BM_DeviceTabActivate)->DenseRange(0, 4)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunProgramBenchmarks(argc, argv, nullptr, DeviceManager::DeleteInstance);
}
