// The reference-mark counter with the bench's bus timing on (time scale 1),
// on each preset that shows it: the worker's cycle (one sample read), the GUI
// thread's share while it counts, activation and deactivation, the rows at a
// range of scale speeds against the true difference (10 mm between marks over
// the grating period), and per preset the highest speed with every difference
// right. Run from build/bin.
#include "app/ProgramBenchmarkSupport.h"
#include "app/core/BenchmarkSupport.h"

#include "DVXRiTab.h"

#include <QLabel>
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

// The bench's grating period of each case (mm) and its mark distance (10 mm).
double PeriodMm(const BenchCase& c) { return c.platine == DvxPlatine ? 0.5 : 1.0; }
constexpr double MarkDistanceMm = 10.0;

// What one run at a speed showed. Rows after the first (which starts at the
// start position) are compared with the mark distance in pitches.
struct SpeedRun {
    long passed = 0;       // marks passed
    long rows = 0;         // rows in the table
    long notValid = 0;     // rows shown as not valid
    long wrongShown = 0;   // rows shown as a count that is not the true one
    long wrongMarked = 0;  // rows shown as not valid whose count is not the true one
    bool warned = false;   // the too-fast warning was on at some time
    bool AllRight() const { return notValid == 0 && wrongShown == 0; }
};

// From rest at 2.3 mm, at speed for long enough to pass at least four marks.
SpeedRun RunAt(DVXRiTab& tab, const BenchCase& c, double speed)
{
    vbench::Bench& bench = vbench::Bench::Instance();
    auto* table = tab.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    auto* tooFast = tab.findChild<QLabel*>(QStringLiteral("tooFastLabel"));
    const int pitches = static_cast<int>(std::lround(MarkDistanceMm / PeriodMm(c)));
    SpeedRun run;
    bench.SetSpeed(0, 0);
    bench.SetPosition(0, 2.3);
    tab.Activate();
    SpinEvents(100);
    bench.SetSpeed(0, speed);
    const int ms = static_cast<int>(std::max(3000.0, 45.0 / speed * 1000));
    SpinUntil([&] { run.warned = run.warned || !tooFast->isHidden(); return false; }, ms);
    bench.SetSpeed(0, 0);
    const double end = bench.Position(0);
    SpinEvents(100);
    run.passed = static_cast<long>(std::floor(end / MarkDistanceMm)); // marks at 10, 20, ... mm
    run.rows = table->rowCount();
    for (int r = 1; r < table->rowCount(); ++r) {
        const QTableWidgetItem* item = table->item(r, 1);
        bool shown = false;
        item->text().toInt(&shown);
        if (!shown)
            ++run.notValid;
        if (item->data(Qt::UserRole).toInt() != pitches)
            ++(shown ? run.wrongShown : run.wrongMarked);
    }
    tab.Deactivate();
    return run;
}

// The marks at one speed (argument 1, in tenths of mm/s): passed and seen,
// rows shown as not valid, and rows whose difference is not the mark
// distance in pitches, shown as a count or marked not valid.
void Marks(benchmark::State& state)
{
    const BenchCase& c = Cases[state.range(0)];
    const double speed = state.range(1) / 10.0;
    state.SetLabel(c.name);
    if (!ConnectBench(c)) {
        state.SkipWithError("no connection");
        return;
    }
    DVXRiTab tab;
    tab.resize(1327, 653);
    tab.show();
    SpeedRun run;
    for (auto _ : state)
        run = RunAt(tab, c, speed);
    state.counters["speed_mm_s"] = speed;
    state.counters["marks_passed"] = static_cast<double>(run.passed);
    state.counters["marks_seen"] = static_cast<double>(run.rows);
    state.counters["not_valid"] = static_cast<double>(run.notValid);
    state.counters["wrong_shown"] = static_cast<double>(run.wrongShown);
    state.counters["wrong_not_valid"] = static_cast<double>(run.wrongMarked);
    state.counters["warned"] = run.warned ? 1 : 0;
    DeviceManager::DeleteInstance();
}

const int SpeedTenths[] = {20, 40, 60, 80, 100, 120, 140, 160, 200, 250, 300, 400, 500, 600, 800, 1000};

void MarkSpeeds(benchmark::internal::Benchmark* b)
{
    for (int preset = 0; preset < 3; ++preset)
        for (int tenths : SpeedTenths)
            b->Args({preset, tenths});
}

// The figure per preset, over the speeds above from the slowest up:
// right_up_to_mm_s, the highest speed up to which every run showed every
// difference as the true count (no row not valid); first_not_valid_mm_s, the
// slowest speed with a row shown as not valid; first_wrong_shown_mm_s, the
// slowest speed with a wrong difference shown as a count (0: none), and
// wrong_shown, how many there were over all speeds.
void SpeedLimit(benchmark::State& state)
{
    const BenchCase& c = Cases[state.range(0)];
    state.SetLabel(c.name);
    if (!ConnectBench(c)) {
        state.SkipWithError("no connection");
        return;
    }
    DVXRiTab tab;
    tab.resize(1327, 653);
    tab.show();
    double rightUpTo = 0;
    double firstNotValid = 0;
    double firstWrongShown = 0;
    long wrongShown = 0;
    for (auto _ : state) {
        bool allRight = true;
        for (int tenths : SpeedTenths) {
            const double speed = tenths / 10.0;
            const SpeedRun run = RunAt(tab, c, speed);
            allRight = allRight && run.AllRight();
            if (allRight)
                rightUpTo = speed;
            if (run.notValid && !firstNotValid)
                firstNotValid = speed;
            if (run.wrongShown && !firstWrongShown)
                firstWrongShown = speed;
            wrongShown += run.wrongShown;
        }
    }
    state.counters["right_up_to_mm_s"] = rightUpTo;
    state.counters["first_not_valid_mm_s"] = firstNotValid;
    state.counters["first_wrong_shown_mm_s"] = firstWrongShown;
    state.counters["wrong_shown"] = static_cast<double>(wrongShown);
    DeviceManager::DeleteInstance();
}

} // namespace

BENCHMARK(Counting)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ActivateDeactivate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Marks)->Apply(MarkSpeeds)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SpeedLimit)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    return RunProgramBenchmarks(argc, argv, nullptr, DeviceManager::DeleteInstance);
}
