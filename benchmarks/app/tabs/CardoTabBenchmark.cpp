// Device work of the absolute interface expert tab on the tsxa bench, with
// the bridge's timing (argument 1) or without it (0): one poll cycle of the
// worker (the reads of the tab in its order, between the freeze writes), the
// tab running with its worker (cycles per second, the GUI thread's busy share
// and its longest gap), the activation's reads on the GUI thread and the
// deactivation's wait for the worker.

#include "CardoTab.h"
#include "app/ProgramBenchmarkSupport.h"
#include "app/core/BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

// The reads of one cycle of the tab's worker, in its order.
const char* const CycleReads[] = {"POS1_PRESCALE", "POS2_PRESCALE", "POS1_POSTSCALE", "POS2_POSTSCALE",
                                  "STATUS_INTERFACE", "STATUS_INTERN", "INIT_CHAIN", "ANA_SWITCH",
                                  "THETA4", "CFG_HYST", "KGVPRECS_MAX", "EMITTER_ENABLE_EM1",
                                  "EMITTER_ENABLE_EM2", "PRC_CODE_EM1", "PRC_CODE_EM2", "ABS_POS_EM1",
                                  "ABS_POS_EM2"};

void BM_PollCycle(benchmark::State& state)
{
    if (!ConnectPreset("tsxa", 0)) {
        state.SkipWithError("no connection");
        return;
    }
    vbench::Bench& bench = vbench::Bench::Instance();
    bench.SetTimeScale(static_cast<double>(state.range(0)));
    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    size_t calls = 0;
    for (auto _ : state) {
        bench.EnableBusLog(true);
        sensor->WriteFpga(QStringLiteral("FreezeRegister"), 3);
        for (const char* name : CycleReads)
            benchmark::DoNotOptimize(sensor->ReadFpga(QString::fromLatin1(name)));
        sensor->WriteFpga(QStringLiteral("FreezeRegister"), 0);
        calls = bench.TakeBusLog().size();
        bench.EnableBusLog(false);
    }
    state.counters["bridge_calls"] = static_cast<double>(calls);
    bench.SetTimeScale(0);
    DeviceManager::DeleteInstance();
}
BENCHMARK(BM_PollCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tab current for a second: its worker polls while the GUI thread runs
// the event loop. Busy share: time inside event processing per wall time.
void BM_Running(benchmark::State& state)
{
    if (!ConnectPreset("tsxa", 0)) {
        state.SkipWithError("no connection");
        return;
    }
    vbench::Bench& bench = vbench::Bench::Instance();
    bench.SetTimeScale(static_cast<double>(state.range(0)));
    bench.SetSpeed(0, 100.0); // every value changes every cycle
    double cycles = 0, busyShare = 0, longestGapMs = 0, longestEventsMs = 0;
    for (auto _ : state) {
        CardoTab tab;
        tab.resize(1124, 793);
        tab.show();
        tab.ReloadPending = true;
        tab.Activate();
        QElapsedTimer warmUp; // the first layout and paint of the form
        warmUp.start();
        while (warmUp.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        bench.EnableBusLog(true);
        bench.TakeBusLog();
        QElapsedTimer wall, busy, sinceLast;
        wall.start();
        sinceLast.start();
        qint64 busyNs = 0;
        while (wall.elapsed() < 1000) {
            longestGapMs = std::max(longestGapMs, sinceLast.nsecsElapsed() / 1e6);
            busy.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            const qint64 spent = busy.nsecsElapsed();
            busyNs += spent;
            longestEventsMs = std::max(longestEventsMs, spent / 1e6);
            sinceLast.restart();
            QThread::usleep(500);
        }
        const double seconds = wall.nsecsElapsed() / 1e9;
        size_t freezes = 0;
        for (const vbench::BusEvent& e : bench.TakeBusLog())
            if (e.kind == vbench::BusEvent::Kind::Write && e.out.size() == 2 && e.out[0] == 0xA0 && e.out[1] == 3)
                ++freezes;
        bench.EnableBusLog(false);
        tab.Deactivate();
        cycles = freezes / seconds;
        busyShare = busyNs / 1e9 / seconds;
    }
    state.counters["cycles_per_s"] = cycles;
    state.counters["cycle_ms"] = cycles > 0 ? 1000.0 / cycles : 0;
    state.counters["gui_busy_share"] = busyShare;
    state.counters["gui_longest_events_ms"] = longestEventsMs;
    state.counters["gui_longest_gap_ms"] = longestGapMs;
    bench.SetSpeed(0, 0);
    bench.SetTimeScale(0);
    DeviceManager::DeleteInstance();
}
BENCHMARK(BM_Running)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The activation reads the firmware words on the GUI thread.
void BM_Activate(benchmark::State& state)
{
    if (!ConnectPreset("tsxa", 0)) {
        state.SkipWithError("no connection");
        return;
    }
    vbench::Bench& bench = vbench::Bench::Instance();
    bench.SetTimeScale(static_cast<double>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto tab = std::make_unique<CardoTab>();
        tab->ReloadPending = true;
        state.ResumeTiming();
        tab->Activate();
        state.PauseTiming();
        tab.reset();
        state.ResumeTiming();
    }
    bench.SetTimeScale(0);
    DeviceManager::DeleteInstance();
}
BENCHMARK(BM_Activate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Leaving the tab: the GUI thread waits for the worker's cycle to end.
void BM_Deactivate(benchmark::State& state)
{
    if (!ConnectPreset("tsxa", 0)) {
        state.SkipWithError("no connection");
        return;
    }
    vbench::Bench& bench = vbench::Bench::Instance();
    bench.SetTimeScale(1);
    CardoTab tab;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tab.Activate();
        QThread::msleep(static_cast<unsigned long>(20 + 13 * (i++ % 5))); // anywhere in a cycle
        state.ResumeTiming();
        tab.Deactivate();
    }
    bench.SetTimeScale(0);
    DeviceManager::DeleteInstance();
}
BENCHMARK(BM_Deactivate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return RunProgramBenchmarks(argc, argv, QuietOffscreenHandler);
}
