// The signal adjustment tab with the bench's bus timing on.
//
// BM_HealthPoll: one poll's device time, the six health values in the
// tab's order: what the GUI thread would spend per 100 ms tick if it polled
// itself.
// BM_HealthTabGui: the tab as it runs, its worker polling: how long the GUI
// thread is kept from its events (gaps of a 5 ms probe timer; with the second
// argument 1 also the main window's connection watch every 500 ms, which
// waits for the sensor between two health values), activation and
// deactivation, and the polls shown per second.

#include "app/ProgramBenchmarkSupport.h"
#include "app/core/BenchmarkSupport.h"

#include "HealthTab.h"

#include <QLineEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace {

const BenchCase Cases[] = {{"rdx", "rdx", IncPlatine, 0},      {"tsxa", "tsxa", CardoPlatine, 0},
                           {"nivo", "nivo", NivoPlatine, 0},    {"dvx_head1", "dvx", DvxPlatine, 0},
                           {"dvx_head2", "dvx", DvxPlatine, 1}};

const char* const PollOrder[] = {"AmplitudeSin", "AmplitudeCos", "OffsetCos", "Phase", "OffsetSin",
                                 "FunctionalReserve"};

// Counts the polls that reached their last value.
class CountingSensor : public Juno5 {
public:
    using Juno5::Juno5;
    float GetHealth(const QString& name, bool* available) override
    {
        const float value = Juno5::GetHealth(name, available);
        if (name == QLatin1String("FunctionalReserve"))
            ++polls;
        return value;
    }
    std::atomic<int> polls{0};
};

void BM_HealthPoll(benchmark::State& state)
{
    const BenchCase& c = Cases[state.range(0)];
    state.SetLabel(c.name);
    auto sensor = ConnectBench(c);
    if (!sensor) {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state)
        for (const char* name : PollOrder)
            benchmark::DoNotOptimize(sensor->GetHealth(QString::fromLatin1(name)));
    state.counters["share_of_100ms_tick"] = benchmark::Counter(
        0.1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    vbench::Bench::Instance().SetTimeScale(0);
}
BENCHMARK(BM_HealthPoll)->DenseRange(0, 4)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HealthTabGui(benchmark::State& state)
{
    const BenchCase& c = Cases[state.range(0)];
    const bool withWatch = state.range(1) != 0;
    state.SetLabel(std::string(c.name) + (withWatch ? " with watch" : ""));
    auto sensor = ConnectBench<CountingSensor>(c);
    if (!sensor) {
        state.SkipWithError("no connection");
        return;
    }
    HealthTab tab(true);
    tab.HeadIndex = c.head;
    tab.ReloadPending = true;
    tab.resize(1279, 921);
    tab.show();

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longestGap = 0, longestWatch = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last)
            longestGap = std::max(longestGap, now - last);
        last = now;
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 start = clock.nsecsElapsed();
        DeviceManager::Instance()->IsConnected();
        longestWatch = std::max(longestWatch, clock.nsecsElapsed() - start);
    });

    double activate = 0, deactivate = 0, seconds = 0;
    int polls = 0;
    for (auto _ : state) {
        const int before = sensor->polls;
        qint64 t = clock.nsecsElapsed();
        tab.Activate();
        activate = std::max(activate, (clock.nsecsElapsed() - t) / 1e6);
        last = 0;
        probe.start(5);
        if (withWatch)
            watch.start(500);
        QElapsedTimer running;
        running.start();
        SpinEvents(3000);
        seconds += running.elapsed() / 1000.0;
        probe.stop();
        watch.stop();
        t = clock.nsecsElapsed();
        tab.Deactivate();
        deactivate = std::max(deactivate, (clock.nsecsElapsed() - t) / 1e6);
        polls += sensor->polls - before;
    }
    state.counters["longest_gui_gap_ms"] = longestGap / 1e6;
    state.counters["longest_watch_ms"] = longestWatch / 1e6;
    state.counters["activate_ms"] = activate;
    state.counters["deactivate_ms"] = deactivate;
    state.counters["polls_per_s"] = polls / seconds;
    state.counters["value_shown"] =
        tab.findChild<QLineEdit*>("AmplitudeSinValueCurrent")->text() == QStringLiteral("0%") ? 1 : 0;
    vbench::Bench::Instance().SetTimeScale(0);
}
BENCHMARK(BM_HealthTabGui)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunProgramBenchmarks(argc, argv, nullptr, DeviceManager::DeleteInstance);
}
