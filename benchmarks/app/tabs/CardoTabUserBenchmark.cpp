// Device work of the position display on the tsxa bench, with the bridge's
// timing (argument 1) or without it (0): the worker's 150 ms cycle, the GUI
// thread's first activation and its deactivation, and the segment setting
// (how long it runs and the longest gap of the GUI thread's event loop
// meanwhile, with and without the main window's 500 ms connection check).

#include "CardoTabUser.h"
#include "app/ProgramBenchmarkSupport.h"
#include "app/core/BenchmarkSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

// Runs one cycle by hand on the calling thread, with no tab and no worker: the freeze register is
// set to 3, two registers are read and the freeze is lifted again. Only the device traffic is
// measured, so the result can be held against the worker's period.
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
        benchmark::DoNotOptimize(sensor->ReadFpga(QStringLiteral("POS1_POSTSCALE")));
        benchmark::DoNotOptimize(sensor->ReadFpga(QStringLiteral("STATUS_INTERN")));
        sensor->WriteFpga(QStringLiteral("FreezeRegister"), 0);
        // Taken anew in each pass, so the counter reports the calls of the last cycle and not a
        // sum over all iterations.
        calls = bench.TakeBusLog().size();
        bench.EnableBusLog(false);
    }
    state.counters["bridge_calls"] = static_cast<double>(calls);
    // The rate flag with kInvert yields time per iteration divided by 0.15 s: a cycle of 30 ms
    // shows as 0.2.
    state.counters["share_of_150ms_period"] =
        benchmark::Counter(0.15, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The bench is one instance for the whole process, so a time scale left at 1 would carry over
    // into the next benchmark.
    bench.SetTimeScale(0);
    DeviceManager::DeleteInstance();
}
BENCHMARK(BM_PollCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reads of the first activation run on the GUI thread.
void BM_FirstActivation(benchmark::State& state)
{
    if (!ConnectPreset("tsxa", 0)) {
        state.SkipWithError("no connection");
        return;
    }
    vbench::Bench& bench = vbench::Bench::Instance();
    bench.SetTimeScale(static_cast<double>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // A tab can be activated for the first time only once, so each iteration builds its own,
        // with construction and teardown outside the timing.
        auto tab = std::make_unique<CardoTabUser>();
        tab->ReloadPending = true;
        state.ResumeTiming();
        tab->Activate();
        state.PauseTiming();
        tab->Deactivate();
        tab.reset();
        state.ResumeTiming();
    }
    bench.SetTimeScale(0);
    DeviceManager::DeleteInstance();
}
// The count is fixed because the library would otherwise choose it from the measured time alone,
// which leaves out the paused building of the tabs.
BENCHMARK(BM_FirstActivation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Leaving the tab: the GUI thread waits for the worker.
void BM_Deactivate(benchmark::State& state)
{
    if (!ConnectPreset("tsxa", 0)) {
        state.SkipWithError("no connection");
        return;
    }
    vbench::Bench& bench = vbench::Bench::Instance();
    bench.SetTimeScale(1);
    CardoTabUser tab;
    tab.ReloadPending = true;
    // One untimed round takes the first activation's reads out of the way before the loop.
    tab.Activate();
    tab.Deactivate();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tab.Activate();
        // Gives waits of 40, 77, 114, 151 and 188 ms in turn, spread over the 150 ms cycle; 20
        // iterations use each one four times.
        QThread::msleep(static_cast<unsigned long>(40 + 37 * (i++ % 5))); // anywhere in a cycle
        state.ResumeTiming();
        tab.Deactivate();
    }
    bench.SetTimeScale(0);
    DeviceManager::DeleteInstance();
}
BENCHMARK(BM_Deactivate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The whole segment setting from the click on, with the bridge's timing.
// Argument: 1 adds the main window's connection check every 500 ms.
void BM_SetSegment(benchmark::State& state)
{
    double longestGapMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Connects anew in each iteration, because the previous one left the device on segment 2
        // and the wait below expects segment 1.
        if (!ConnectPreset("tsxa", 0)) {
            state.SkipWithError("no connection");
            return;
        }
        vbench::Bench& bench = vbench::Bench::Instance();
        auto tab = std::make_unique<CardoTabUser>();
        tab->ReloadPending = true;
        tab->Activate();
        auto* segment = tab->findChild<QLineEdit*>(QStringLiteral("lineEdit_currentSegment"));
        SpinUntil([&] { return segment->text() == QLatin1String("1"); }, 20000);
        // Switched on only after the tab shows its values, so the setup runs without the bridge's
        // delays.
        bench.SetTimeScale(1);
        tab->findChild<QComboBox*>(QStringLiteral("comboBox_setSegm"))->setCurrentIndex(1);

        QTimer answer;
        answer.setInterval(5);
        // A modal box holds up click() in a nested event loop, where this timer still fires and
        // presses Yes, or Ok if there is no Yes. Without it the run would hang at the first
        // question.
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                QAbstractButton* yes = box->button(QMessageBox::Yes);
                (yes ? yes : box->button(QMessageBox::Ok))->click();
            }
        });
        answer.start();
        QTimer watch;
        watch.setInterval(500);
        QObject::connect(&watch, &QTimer::timeout, [] { DeviceManager::Instance()->IsConnected(); });
        if (state.range(0))
            watch.start();
        GapProbe probe;
        state.ResumeTiming();

        tab->findChild<QPushButton*>(QStringLiteral("pushButton_setSegment"))->click();
        // The measured time starts with the click, but the probe starts only once click() has
        // returned, so the gap figure covers the event loop from then on.
        probe.Start();
        // The setting counts as finished when both the override cursor and the progress dialog are
        // gone, or after 20 s.
        SpinUntil([&] { return !QApplication::overrideCursor() && !tab->findChild<QProgressDialog*>(); }, 20000);

        state.PauseTiming();
        probe.Stop();
        longestGapMs = std::max(longestGapMs, probe.LongestMs());
        if (segment->text() != QLatin1String("1") || bench.ExtEeprom(0, 1700) != 4) {
            SpinUntil([&] { return segment->text() == QLatin1String("2"); }, 2000);
        }
        // Success is judged by the device's EEPROM and not by the display, so a setting that did
        // not reach it is reported as an error.
        if (bench.ExtEeprom(0, 1700) != 4)
            state.SkipWithError("the segment was not set");
        bench.SetTimeScale(0);
        // The tab is still active here, so it goes before the device manager. The segment pointer
        // belongs to the tab and must not be used after this.
        tab.reset();
        DeviceManager::DeleteInstance();
        state.ResumeTiming();
    }
    state.counters["gui_longest_gap_ms"] = longestGapMs;
}
BENCHMARK(BM_SetSegment)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    return RunProgramBenchmarks(argc, argv, QuietOffscreenHandler);
}
