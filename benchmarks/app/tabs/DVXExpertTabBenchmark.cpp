// The DVX diagnosis tab on the dual head with the bench's bus timing on
// (time scale 1): the GUI thread's device work of one "Reload" click, of the
// 24 ms reload run on the GUI thread by a timer (the design before the worker),
// and of the auto reload on the tab's worker, with the reload rate it
// achieves; and how long leaving the tab waits for the worker. Run from build/bin.
#include "TabBenchmarkSupport.h"

#include "DVXExpertTab.h"
#include "Valuedit.h"

#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

const BenchCase Dvx = {"dvx", "dvx", DvxPlatine, 0};

// Processes events for a while: the GUI thread's busy time, its longest
// stretch and the wall time.
struct GuiLoad {
    double busyMs = 0;
    double longestMs = 0;
    double wallMs = 0;
};

GuiLoad Run(int ms)
{
    GuiLoad load;
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < ms) {
        QElapsedTimer busy;
        busy.start();
        QCoreApplication::processEvents();
        const double spent = busy.nsecsElapsed() / 1e6;
        load.busyMs += spent;
        load.longestMs = std::max(load.longestMs, spent);
        QThread::msleep(1);
    }
    load.wallMs = wall.nsecsElapsed() / 1e6;
    return load;
}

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
        load = Run(3000);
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
        load = Run(3000);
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

TAB_BENCHMARK_MAIN();
