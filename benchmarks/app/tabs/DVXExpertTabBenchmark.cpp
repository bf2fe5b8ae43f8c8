// The DVX diagnosis tab on the dual head with the bench's bus timing on
// (time scale 1): the GUI thread's device work of one "Reload" click, of the
// 24 ms reload run on the GUI thread by a timer (the design before the worker),
// and of the auto reload on the tab's worker, with the reload rate it
// achieves; and how long leaving the tab waits for the worker. Run from build/bin.
#include "app/ProgramBenchmarkSupport.h"
#include "app/core/BenchmarkSupport.h"

#include "DVXExpertTab.h"
#include "Valuedit.h"

#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

const BenchCase Dvx = {"dvx", "dvx", DvxPlatine, 0};

QPushButton* Button(DVXExpertTab& tab, const char* name)
{
    return tab.findChild<QPushButton*>(QLatin1String(name));
}

// One "Reload" click: every field read on the GUI thread.
void ReloadClick(benchmark::State& state)
{
    if (!ConnectBench(Dvx)) {
        state.SkipWithError("no connection");
        return;
    }
    DVXExpertTab tab;
    tab.show();
    QPushButton* reload = Button(tab, "ReloadButton");
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        reload->click();
        longest = std::max(longest, timer.nsecsElapsed() / 1e6);
    }
    state.counters["longest_ms"] = longest;
    DeviceManager::DeleteInstance();
}

// Before the move: the 24 ms timer on the GUI thread runs the reload itself.
void GuiTimerReload(benchmark::State& state)
{
    if (!ConnectBench(Dvx)) {
        state.SkipWithError("no connection");
        return;
    }
    DVXExpertTab tab;
    tab.show();
    QPushButton* reload = Button(tab, "ReloadButton");
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, reload, &QPushButton::click);
    GuiLoad load;
    long rounds = 0;
    auto* position = tab.findChild<Valuedit*>(QStringLiteral("J51_THETA3"));
    QObject::connect(position, &Valuedit::DataChanged, [&rounds] { ++rounds; });
    vbench::Bench::Instance().SetSpeed(0, 1.0);
    for (auto _ : state) {
        timer.start(24);
        load = MeasureGuiLoad(3000);
        timer.stop();
    }
    state.counters["gui_longest_ms"] = load.longestMs;
    state.counters["gui_share_pct"] = 100.0 * load.busyMs / load.wallMs;
    state.counters["reloads_per_s"] = rounds / (load.wallMs / 1000.0);
    DeviceManager::DeleteInstance();
}

// After the move: the auto reload on the tab's worker; the GUI thread only
// shows the values.
void WorkerAutoReload(benchmark::State& state)
{
    if (!ConnectBench(Dvx)) {
        state.SkipWithError("no connection");
        return;
    }
    DVXExpertTab tab;
    tab.show();
    GuiLoad load;
    long rounds = 0;
    auto* position = tab.findChild<Valuedit*>(QStringLiteral("J51_THETA3"));
    QObject::connect(position, &Valuedit::DataChanged, [&rounds] { ++rounds; });
    vbench::Bench::Instance().SetSpeed(0, 1.0); // the head position changes every round
    for (auto _ : state) {
        tab.StartAutoReload();
        load = MeasureGuiLoad(3000);
        tab.StopAutoReload();
    }
    state.counters["gui_longest_ms"] = load.longestMs;
    state.counters["gui_share_pct"] = 100.0 * load.busyMs / load.wallMs;
    state.counters["reloads_per_s"] = rounds / (load.wallMs / 1000.0);
    state.counters["round_ms"] = rounds ? load.wallMs / rounds : 0;
    DeviceManager::DeleteInstance();
}

// Leaving the tab while the worker reads: the GUI thread waits for the join.
void Deactivation(benchmark::State& state)
{
    if (!ConnectBench(Dvx)) {
        state.SkipWithError("no connection");
        return;
    }
    DVXExpertTab tab;
    tab.show();
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tab.StartAutoReload();
        QThread::msleep(60 + static_cast<unsigned long>(state.iterations() % 7) * 11);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        tab.Deactivate();
        longest = std::max(longest, timer.nsecsElapsed() / 1e6);
    }
    state.counters["longest_ms"] = longest;
    DeviceManager::DeleteInstance();
}

} // namespace

BENCHMARK(ReloadClick)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(GuiTimerReload)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(WorkerAutoReload)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Deactivation)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    return RunProgramBenchmarks(argc, argv, nullptr, DeviceManager::DeleteInstance);
}
