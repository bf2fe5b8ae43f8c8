// The reference-mark counter with the bench's bus timing on (time scale 1),
// on each preset that shows it: the worker's cycle (one sample read), the GUI
// thread's share while it counts, activation and deactivation, and the marks
// counted against the marks passed at a range of scale speeds (10 mm between
// marks: a mark rate of speed / 10 mm). Run from build/bin.
#include "app/ProgramBenchmarkSupport.h"
#include "app/core/BenchmarkSupport.h"

#include "DVXRiTab.h"

#include <QLineEdit>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

const BenchCase Cases[] = {
    {"dvx", "dvx", DvxPlatine, 0},
    {"rdx", "rdx", IncPlatine, 0},
    {"nivo", "nivo", NivoPlatine, 0},
};

// The sensor counting its sample reads.
class CountingSensor : public Juno5 {
public:
    using Juno5::Juno5;
    std::vector<SignalSample> ReadSinCosRef() override
    {
        std::vector<SignalSample> batch = Juno5::ReadSinCosRef();
        ++reads;
        return batch;
    }
    std::atomic<long> reads{0};
};

// The tab current for 3 s at two periods per second: the worker's cycle and
// the GUI thread's share (line edit, table, graph refresh).
void Counting(benchmark::State& state)
{
    const BenchCase& c = Cases[state.range(0)];
    state.SetLabel(c.name);
    auto sensor = ConnectBench<CountingSensor>(c);
    if (!sensor) {
        state.SkipWithError("no connection");
        return;
    }
    DVXRiTab tab;
    tab.resize(1327, 653);
    tab.show();
    GuiLoad load;
    long reads = 0;
    for (auto _ : state) {
        const long before = sensor->reads;
        tab.Activate();
        load = MeasureGuiLoad(3000);
        tab.Deactivate();
        reads = sensor->reads - before;
    }
    state.counters["cycle_ms"] = reads ? load.wallMs / reads : 0;
    state.counters["gui_share_pct"] = 100.0 * load.busyMs / load.wallMs;
    state.counters["gui_longest_ms"] = load.longestMs;
    DeviceManager::DeleteInstance();
}

// Activate and Deactivate on the GUI thread (start; stop and join).
void ActivateDeactivate(benchmark::State& state)
{
    const BenchCase& c = Cases[state.range(0)];
    state.SetLabel(c.name);
    if (!ConnectBench(c)) {
        state.SkipWithError("no connection");
        return;
    }
    DVXRiTab tab;
    tab.show();
    double activate = 0;
    double deactivate = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        tab.Activate();
        activate = std::max(activate, timer.nsecsElapsed() / 1e6);
        QThread::msleep(30 + static_cast<unsigned long>(state.iterations() % 5) * 3);
        timer.restart();
        tab.Deactivate();
        deactivate = std::max(deactivate, timer.nsecsElapsed() / 1e6);
    }
    state.counters["activate_longest_ms"] = activate;
    state.counters["deactivate_longest_ms"] = deactivate;
    DeviceManager::DeleteInstance();
}

// The marks counted at a speed (argument 1, in tenths of mm/s): passed and
// seen, and the rows whose difference is not the mark distance in pitches.
void Marks(benchmark::State& state)
{
    const BenchCase& c = Cases[state.range(0)];
    const double speed = state.range(1) / 10.0;
    const double period = c.platine == DvxPlatine ? 0.5 : 1.0;
    const int pitches = static_cast<int>(std::lround(10.0 / period));
    state.SetLabel(c.name);
    if (!ConnectBench(c)) {
        state.SkipWithError("no connection");
        return;
    }
    vbench::Bench& bench = vbench::Bench::Instance();
    DVXRiTab tab;
    tab.resize(1327, 653);
    tab.show();
    auto* table = tab.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    long passed = 0;
    long seen = 0;
    long wrong = 0;
    for (auto _ : state) {
        bench.SetSpeed(0, 0);
        bench.SetPosition(0, 2.3);
        tab.Activate();
        SpinEvents(100);
        bench.SetSpeed(0, speed);
        const int ms = static_cast<int>(std::max(3000.0, 45.0 / speed * 1000));
        SpinEvents(ms);
        bench.SetSpeed(0, 0);
        const double end = bench.Position(0);
        SpinEvents(100);
        passed += static_cast<long>(std::floor(end / 10.0)); // marks at 10, 20, ... mm
        seen += table->rowCount();
        for (int r = 1; r < table->rowCount(); ++r)
            if (table->item(r, 1)->text().toInt() != pitches)
                ++wrong;
        tab.Deactivate();
    }
    state.counters["speed_mm_s"] = speed;
    state.counters["mark_rate_hz"] = speed / 10.0;
    state.counters["marks_passed"] = static_cast<double>(passed);
    state.counters["marks_seen"] = static_cast<double>(seen);
    state.counters["wrong_differences"] = static_cast<double>(wrong);
    DeviceManager::DeleteInstance();
}

void MarkSpeeds(benchmark::internal::Benchmark* b)
{
    for (int preset = 0; preset < 3; ++preset)
        for (int tenths : {20, 40, 60, 80, 100, 120, 160, 200, 300, 400, 600, 1000, 1500, 2000})
            b->Args({preset, tenths});
}

} // namespace

BENCHMARK(Counting)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ActivateDeactivate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Marks)->Apply(MarkSpeeds)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    return RunProgramBenchmarks(argc, argv, nullptr, DeviceManager::DeleteInstance);
}
