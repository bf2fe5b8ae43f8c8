// GUI-thread time of the DVX system tab on the dual-head bench with the
// bridge's real timing (time scale 1):
// - the device work of one 20 ms tick as a GUI-thread timer would do it: an
//   error sample, or every 21st tick the status refresh;
// - the GUI thread over 20 ms windows, with that timer (all on the GUI
//   thread) and with the tab as built (a worker reads, the GUI thread shows);
// - one click on "Save Offset" and on "Delete Offset";
// - one repaint of the error graph at the point counts a session reaches.
// Run by hand from build/bin: ./tabs_DVXTabBenchmark
#include "CurveData.h"
#include "DVXTab.h"
#include "LinearGraph.h"
#include "app/ProgramBenchmarkSupport.h"
#include "app/core/BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <QPen>
#include <QPushButton>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

constexpr double TickSeconds = 0.020;
constexpr uint64_t CountsPerTurn = 20000ull * 16384; // the dvx preset's flange

// Connects the dvx preset as the start page does, then applies the timing.
bool Connect(double timeScale)
{
    if (!LoadBench("dvx", 0))
        return false;
    vbench::Bench& bench = vbench::Bench::Instance();
    bench.SetSpeed(0, 100.0); // a reference mark every 0.1 s
    if (!ConnectDetected())
        return false;
    bench.SetTimeScale(timeScale);
    return true;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Bridge calls of one run of the work.
double BridgeCalls(const std::function<void()>& work)
{
    vbench::Bench& bench = vbench::Bench::Instance();
    bench.EnableBusLog(true);
    bench.TakeBusLog();
    work();
    const size_t calls = bench.TakeBusLog().size();
    bench.EnableBusLog(false);
    return static_cast<double>(calls);
}

void ShareOfTick(benchmark::State& state)
{
    state.counters["share_of_20ms_tick"] =
        benchmark::Counter(TickSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// FreezeRegister 1, cumm_head_diff, exc_total_pos, FreezeRegister 0.
void BM_DvxErrorSampleTick(benchmark::State& state)
{
    if (!Connect(1)) {
        state.SkipWithError("no connection");
        return;
    }
    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    auto sample = [&sensor] { benchmark::DoNotOptimize(DVXTab::AcquireErrorSample(*sensor, CountsPerTurn, 500)); };
    state.counters["bridge_calls"] = BridgeCalls(sample);
    for (auto _ : state)
        sample();
    ShareOfTick(state);
    DeviceManager::DeleteInstance();
}
BENCHMARK(BM_DvxErrorSampleTick)->Unit(benchmark::kMillisecond)->UseRealTime();

// The connection check, six FPGA status reads (seven with an error to
// acknowledge) and STREF from the external EEPROM.
void BM_DvxStatusRefreshTick(benchmark::State& state)
{
    if (!Connect(1)) {
        state.SkipWithError("no connection");
        return;
    }
    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    auto refresh = [&sensor] {
        benchmark::DoNotOptimize(sensor->IsConnected());
        benchmark::DoNotOptimize(DVXTab::ReadStatus(*sensor));
        benchmark::DoNotOptimize(sensor->ReadExtEEProm(QStringLiteral("STREF")));
    };
    state.counters["bridge_calls"] = BridgeCalls(refresh);
    for (auto _ : state)
        refresh();
    ShareOfTick(state);
    DeviceManager::DeleteInstance();
}
BENCHMARK(BM_DvxStatusRefreshTick)->Unit(benchmark::kMillisecond)->UseRealTime();

// The acquisition as a 20 ms timer on the GUI thread would run it: twenty
// samples (while dual-head mode is seen and no error), then one status refresh.
class GuiThreadAcquisition {
public:
    GuiThreadAcquisition()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start(20);
    }

private:
    void Tick()
    {
        std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
        if (m_ticks < 20) {
            ++m_ticks;
            if (m_dual && !m_error && sensor->IsConnected())
                benchmark::DoNotOptimize(DVXTab::AcquireErrorSample(*sensor, CountsPerTurn, 500));
            return;
        }
        m_ticks = 0;
        if (!sensor->IsConnected())
            return;
        const DVXTab::Status status = DVXTab::ReadStatus(*sensor);
        if (!status.read)
            return;
        m_error = status.error;
        if (!status.error && status.inputConfig == 3)
            m_dual = status.syncEnabled;
        benchmark::DoNotOptimize(sensor->ReadExtEEProm(QStringLiteral("STREF")));
    }

    QTimer m_timer;
    uint32_t m_ticks = 100000;
    bool m_dual = false;
    bool m_error = false;
};

// One iteration is a 20 ms window of the GUI thread's event loop: the time it
// spends inside event processing (device work, the tab's handlers and the
// graph's 12 ms refresh alike) and the longest single pass.
void MeasureGuiThread(benchmark::State& state)
{
    double busyMs = 0, longestMs = 0;
    for (auto _ : state) {
        const GuiLoad window = MeasureGuiLoad(static_cast<int>(std::lround(TickSeconds * 1000)), 200);
        busyMs += window.busyMs;
        longestMs = std::max(longestMs, window.longestMs);
    }
    const double windows = static_cast<double>(state.iterations());
    state.counters["gui_busy_ms_per_tick"] = busyMs / windows;
    state.counters["gui_busy_share"] = busyMs / windows / (TickSeconds * 1000);
    state.counters["longest_stall_ms"] = longestMs;
}

// Arg 0: the acquisition on the GUI thread (as designed first); 1: the tab
// with its worker.
void BM_DvxGuiThreadPerTick(benchmark::State& state)
{
    if (!Connect(1)) {
        state.SkipWithError("no connection");
        return;
    }
    DVXTab tab;
    tab.resize(1101, 822);
    tab.show();
    std::unique_ptr<GuiThreadAcquisition> acquisition;
    if (state.range(0) == 0) {
        acquisition = std::make_unique<GuiThreadAcquisition>();
    } else {
        tab.ReloadPending = true;
        tab.Activate();
        auto* graph = tab.findChild<LinearGraph*>(QStringLiteral("ErrorGraph"));
        SignalData& points = static_cast<CurveData*>(graph->GetCurve()->data())->GetSignalData();
        WaitUntil([&points] {
            points.LockForRead();
            const bool some = points.Size() > 0;
            points.Unlock();
            return some;
        });
    }
    WaitUntil([] { return false; }, 500);
    MeasureGuiThread(state);
    tab.Deactivate();
    acquisition.reset();
    DeviceManager::DeleteInstance();
}
BENCHMARK(BM_DvxGuiThreadPerTick)->Arg(0)->Arg(1)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// Building the tab (TOTAL_PITCHES and the label) and its first activation
// (FW_Revision), as the main window does when it builds the tab set.
void BM_DvxBuildAndFirstActivation(benchmark::State& state)
{
    if (!Connect(1)) {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state) {
        DVXTab tab;
        tab.ReloadPending = true;
        tab.Activate();
        state.PauseTiming();
        tab.Deactivate();
        state.ResumeTiming();
    }
    DeviceManager::DeleteInstance();
}
BENCHMARK(BM_DvxBuildAndFirstActivation)->Unit(benchmark::kMillisecond)->UseRealTime();

// One click on "Save Offset": the worker joined, diff_ri read, STREF written
// and read back, the status refreshed, the worker started again.
void BM_DvxSaveClick(benchmark::State& state)
{
    if (!Connect(1)) {
        state.SkipWithError("no connection");
        return;
    }
    DVXTab tab;
    tab.show();
    tab.ReloadPending = true;
    tab.Activate();
    auto* save = tab.findChild<QPushButton*>(QStringLiteral("SaveButton"));
    if (!WaitUntil([save] { return save->isEnabled(); })) {
        state.SkipWithError("no offset available");
        return;
    }
    for (auto _ : state)
        save->click();
    tab.Deactivate();
    DeviceManager::DeleteInstance();
}
BENCHMARK(BM_DvxSaveClick)->Unit(benchmark::kMillisecond)->UseRealTime();

// One click on "Delete Offset": STREF and INDIFF written, the status refreshed.
void BM_DvxDeleteClick(benchmark::State& state)
{
    if (!Connect(1)) {
        state.SkipWithError("no connection");
        return;
    }
    vbench::Bench& bench = vbench::Bench::Instance();
    DVXTab tab;
    tab.show();
    tab.ReloadPending = true;
    tab.Activate();
    auto* remove = tab.findChild<QPushButton*>(QStringLiteral("DeleteButton"));
    for (auto _ : state) {
        state.PauseTiming();
        bench.SetExtEeprom(0, 16, 0x93);
        bench.SetExtEeprom(0, 17, 0x81);
        const bool shown = WaitUntil([remove] { return remove->isEnabled(); });
        state.ResumeTiming();
        if (!shown) {
            state.SkipWithError("no stored offset shown");
            break;
        }
        remove->click();
    }
    tab.Deactivate();
    DeviceManager::DeleteInstance();
}
BENCHMARK(BM_DvxDeleteClick)->Unit(benchmark::kMillisecond)->UseRealTime();

// One refresh of the error graph (replot and canvas paint) with a smooth
// error curve sampled as at one flange turn per minute, over several turns.
void BM_DvxErrorGraphRepaint(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    LinearGraph graph;
    graph.resize(1080, 600);
    graph.SetupAxes(QStringLiteral("Error [um]"), -30, 30, QStringLiteral("Flange Degree"), 0, 360, 45);
    CurveData* curve = graph.SetupCurve(QPen(Qt::black));
    const double step = 360.0 / (60.0 * 20 / 21 / TickSeconds); // degrees per sample
    for (int i = 0; i < count; ++i) {
        const double x = std::fmod(i * step, 360.0);
        const double y = std::round(3.0 * std::sin(x * 3.14159265358979 / 180) / 0.0153) * 0.0153;
        curve->GetSignalData().Append(QPointF(x, y));
    }
    graph.show();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    for (auto _ : state) {
        graph.replot();
        graph.canvas()->repaint();
    }
    state.counters["share_of_12ms_refresh"] =
        benchmark::Counter(0.012, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The curve keeps its newest 20000 to 22000 points.
BENCHMARK(BM_DvxErrorGraphRepaint)->Arg(3000)->Arg(22000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunProgramBenchmarks(argc, argv, nullptr, DeviceManager::DeleteInstance);
}
