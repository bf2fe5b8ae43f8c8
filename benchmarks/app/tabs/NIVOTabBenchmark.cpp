// The incremental interface tab on the NIVO board with the bench's bus
// timing on: the GUI thread's device work at activation and deactivation,
// the worker's cycle, and the GUI thread's share of the queued updates.
// Run from build/bin.
#include "NIVOGraph.h"
#include "NIVOTab.h"
#include "Valuedit.h"
#include "app/ProgramBenchmarkSupport.h"
#include "app/core/BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// Connects device 0 of the nivo preset as platine type 1 (no label names it).
bool ConnectNivo(double speed)
{
    if (!LoadBench("nivo", 1))
        return false;
    vbench::Bench::Instance().SetSpeed(0, speed);
    return ConnectAs(NivoPlatine);
}

// Activate: the scaling reads on the GUI thread (LinearRotaryBit, KBASE,
// PulsePerRev_L/_H) and the worker's start.
void Activation(benchmark::State& state)
{
    if (!ConnectNivo(2.0)) {
        state.SkipWithError("no connection");
        return;
    }
    NIVOTab tab(1);
    tab.show();
    for (auto _ : state) {
        tab.Activate();
        state.PauseTiming();
        tab.Deactivate();
        state.ResumeTiming();
    }
    DeviceManager::DeleteInstance();
}

// Deactivate while the worker polls: the GUI thread waits for the join.
void Deactivation(benchmark::State& state)
{
    if (!ConnectNivo(2.0)) {
        state.SkipWithError("no connection");
        return;
    }
    NIVOTab tab(1);
    tab.show();
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tab.Activate();
        QThread::msleep(100 + static_cast<unsigned long>(state.iterations() % 7) * 9);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        tab.Deactivate();
        longest = std::max(longest, timer.nsecsElapsed() / 1e6);
    }
    state.counters["longest_ms"] = longest;
    DeviceManager::DeleteInstance();
}

// The tab current for a while at 20 mm/s (a reference mark every 0.5 s): the
// worker's cycle and the time the GUI thread spends on the queued updates,
// repaints and plots.
void Polling(benchmark::State& state)
{
    if (!ConnectNivo(20.0)) {
        state.SkipWithError("no connection");
        return;
    }
    NIVOTab tab(static_cast<int>(state.range(0)));
    tab.resize(968, 677);
    tab.show();
    auto* field = tab.findChild<Valuedit*>(QStringLiteral("InternalPositionValue"));
    auto* graph = tab.findChild<NIVOGraph*>(QStringLiteral("RIEdgeGraph"));
    long changes = 0;
    long plots = 0;
    QObject::connect(field, &Valuedit::DataChanged, [&changes] { ++changes; });
    QObject::connect(graph, &NIVOGraph::CallReplot, [&plots] { ++plots; });
    double busyMs = 0;
    double longestMs = 0;
    double wallMs = 0;
    for (auto _ : state) {
        changes = 0;
        plots = 0;
        tab.Activate();
        const GuiLoad load = MeasureGuiLoad(3000);
        busyMs += load.busyMs;
        longestMs = std::max(longestMs, load.longestMs);
        wallMs += load.wallMs;
        tab.Deactivate();
        QCoreApplication::processEvents();
    }
    const double cycles = std::max(1.0, static_cast<double>(changes) * static_cast<double>(state.iterations()));
    state.counters["cycle_ms"] = wallMs / cycles;
    state.counters["gui_ms_per_cycle"] = busyMs / cycles;
    state.counters["gui_share_pct"] = 100.0 * busyMs / wallMs;
    state.counters["gui_longest_ms"] = longestMs;
    state.counters["plots"] = static_cast<double>(plots);
    DeviceManager::DeleteInstance();
}

// One new pair of edges: the plot rebuilt and replotted on the GUI thread.
void Plot(benchmark::State& state)
{
    NIVOGraph graph;
    graph.resize(880, 300);
    graph.show();
    QCoreApplication::processEvents();
    unsigned offset = 163840;
    for (auto _ : state) {
        graph.PlotReferenceMark(offset, offset - 8192, offset + 8192);
        offset += 163840;
    }
}

} // namespace

BENCHMARK(Activation)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Deactivation)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Polling)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Plot)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunProgramBenchmarks(argc, argv, nullptr, DeviceManager::DeleteInstance);
}
