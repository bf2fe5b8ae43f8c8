// The incremental signal display on the bench with the bus timing on: the
// acquisition rate of its worker beside the rate the bus allows (the same
// reads in a tight loop), the GUI thread's CPU share while the tab runs, the
// time each plot refresh holds the GUI thread, and how long Activate and
// Deactivate block it. Run from build/bin (it opens Qt5Nnp.dll there).
#include "AnalogTab.h"
#include "CurveData.h"
#include "OsciWidget.h"
#include "SimpleOsci.h"
#include "XYGraph.h"
#include "app/ProgramBenchmarkSupport.h"
#include "app/core/BenchmarkSupport.h"

#include <QRadioButton>

#include <qwt_plot_curve.h>
#include <qwt_text.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(__linux__)
#include <time.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// CPU time of the calling thread in seconds (Linux; 0 elsewhere).
double ThreadCpuSeconds()
{
#if defined(__linux__)
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
#else
    return 0.0;
#endif
}

struct TickStats {
    int count = 0;
    double total = 0; // seconds
    double longest = 0;
    void Add(double seconds)
    {
        ++count;
        total += seconds;
        longest = std::max(longest, seconds);
    }
    double MeanMs() const { return count ? total / count * 1000.0 : 0.0; }
};

// Times the timer events (the refreshes) of the watched plots, and every
// event the GUI thread dispatches from its loop (paints included).
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    void Watch(QObject* object) { m_stats[object] = TickStats(); }
    void Forget() { m_stats.clear(); }
    void Reset()
    {
        for (auto& entry : m_stats)
            entry.second = TickStats();
        m_dispatched = TickStats();
        m_paints = TickStats();
    }
    TickStats Stats(QObject* object) const
    {
        const auto found = m_stats.find(object);
        return found == m_stats.end() ? TickStats() : found->second;
    }
    // Outermost dispatches only: a paint that the loop delivers holds its
    // children's paint events.
    const TickStats& Dispatched() const { return m_dispatched; }
    const TickStats& Paints() const { return m_paints; }

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool outermost = m_depth == 0;
        const auto found = event->type() == QEvent::Timer ? m_stats.find(receiver) : m_stats.end();
        ++m_depth;
        const Clock::time_point start = Clock::now();
        const bool result = QApplication::notify(receiver, event);
        const double seconds = Seconds(Clock::now() - start);
        --m_depth;
        if (found != m_stats.end())
            found->second.Add(seconds);
        if (outermost) {
            m_dispatched.Add(seconds);
            if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint)
                m_paints.Add(seconds);
        }
        return result;
    }

private:
    std::map<QObject*, TickStats> m_stats;
    TickStats m_dispatched;
    TickStats m_paints;
    int m_depth = 0;
};

TimingApplication* App()
{
    return static_cast<TimingApplication*>(QCoreApplication::instance());
}

// Connects device 0 of the preset as the start page does, or with the platine
// type chosen by hand (the incremental-interface board).
bool Connect(const char* preset, int platineType)
{
    if (platineType < 0)
        return ConnectPreset(preset, 1);
    return LoadBench(preset, 1) && ConnectAs(platineType);
}

// Samples per second that back-to-back reads of the source give.
double BusRate(Sensor& sensor, int source, double seconds)
{
    size_t count = 0;
    const Clock::time_point start = Clock::now();
    while (Seconds(Clock::now() - start) < seconds) {
        const std::vector<SignalSample> batch = source == AnalogTab::SinCosRef ? sensor.ReadSinCosRef()
                                                                               : sensor.ReadSinCos();
        count += batch.size();
    }
    return static_cast<double>(count) / Seconds(Clock::now() - start);
}

size_t StoreSize(CurveData* data)
{
    SignalData& store = data->GetSignalData();
    store.LockForRead();
    const auto size = static_cast<size_t>(store.Size());
    store.Unlock();
    return size;
}

struct Case {
    const char* preset;
    int platineType; // -1: detected
    uint8_t head;
    int source;
    bool fullView;
    bool fixedWatches; // the recording tab's five watches, 20 ms period
};

const std::vector<std::string> WatchNames = {"KGVPRES", "KGVPREC", "KOMPS", "KOMPC", "KDTAPHIF"};

void AcquisitionRate(benchmark::State& state, Case c)
{
    if (!Connect(c.preset, c.platineType)) {
        state.SkipWithError("no connection");
        return;
    }
    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    sensor->SetJ5ID(c.head);
    const double busRate = BusRate(*sensor, c.source, 2.0);

    std::unique_ptr<AnalogTab> tab;
    if (c.fixedWatches)
        tab = std::make_unique<AnalogTab>(WatchNames, 20, c.fullView);
    else
        tab = std::make_unique<AnalogTab>(c.fullView, true);
    tab->HeadIndex = c.head;
    tab->resize(1327, 975);
    tab->show();
    if (c.source == AnalogTab::SinCosRef)
        tab->findChild<QRadioButton*>(QStringLiteral("SinCosRef"))->click();
    auto* osci = tab->findChild<OsciWidget*>(QStringLiteral("SinCosOsci"));
    auto* xy = tab->findChild<XYGraph*>(QStringLiteral("SinCosXY"));
    CurveData* sine = nullptr;
    for (QwtPlotItem* item : osci->GetPlot()->itemList(QwtPlotItem::Rtti_PlotCurve))
        if (item->title().text() == QLatin1String("Sin"))
            sine = static_cast<CurveData*>(static_cast<QwtPlotCurve*>(item)->data());
    App()->Watch(osci->GetPlot());
    App()->Watch(xy);

    double rate = 0, guiCpu = 0, busy = 0, activateMs = 0, deactivateMs = 0, busAfter = 0;
    TickStats osciTicks, xyTicks, paints, dispatched;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        tab->Activate();
        activateMs = std::max(activateMs, Seconds(Clock::now() - start) * 1000.0);
        RunEventLoop(1000); // the worker's first rate estimate settles

        App()->Reset();
        const size_t before = StoreSize(sine);
        const double cpuBefore = ThreadCpuSeconds();
        start = Clock::now();
        RunEventLoop(5000);
        const double elapsed = Seconds(Clock::now() - start);
        rate = static_cast<double>(StoreSize(sine) - before) / elapsed;
        guiCpu = (ThreadCpuSeconds() - cpuBefore) / elapsed;
        osciTicks = App()->Stats(osci->GetPlot());
        xyTicks = App()->Stats(xy);
        paints = App()->Paints();
        dispatched = App()->Dispatched();
        busy = dispatched.total / elapsed;

        start = Clock::now();
        tab->Deactivate();
        deactivateMs = std::max(deactivateMs, Seconds(Clock::now() - start) * 1000.0);
        busAfter = BusRate(*sensor, c.source, 2.0);
    }
    // The bus rate before and after: the machine's load moves it a little.
    const double bus = (busRate + busAfter) / 2.0;
    state.counters["bus_per_s"] = bus;
    state.counters["tab_per_s"] = rate;
    state.counters["tab_of_bus_%"] = bus > 0 ? rate / bus * 100.0 : 0.0;
    state.counters["gui_cpu_%"] = guiCpu * 100.0;
    state.counters["gui_busy_%"] = busy * 100.0;
    state.counters["paint_ms"] = paints.MeanMs();
    state.counters["paint_max_ms"] = paints.longest * 1000.0;
    state.counters["gui_event_max_ms"] = dispatched.longest * 1000.0;
    state.counters["osci_tick_ms"] = osciTicks.MeanMs();
    state.counters["osci_tick_max_ms"] = osciTicks.longest * 1000.0;
    state.counters["xy_tick_ms"] = xyTicks.MeanMs();
    state.counters["xy_tick_max_ms"] = xyTicks.longest * 1000.0;
    state.counters["activate_ms"] = activateMs;
    state.counters["deactivate_ms"] = deactivateMs;

    App()->Forget();
    tab.reset();
    sensor.reset();
    DeviceManager::DeleteInstance();
}

} // namespace

#define ANALOG_CASE(name, ...)                                                                                        \
    BENCHMARK_CAPTURE(AcquisitionRate, name, Case{__VA_ARGS__})                                                       \
        ->Unit(benchmark::kMillisecond)                                                                               \
        ->Iterations(1)                                                                                               \
        ->UseRealTime()

ANALOG_CASE(rdx_standard, "rdx", -1, 0, AnalogTab::SinCos, false, false);
ANALOG_CASE(rdx_full, "rdx", -1, 0, AnalogTab::SinCos, true, false);
ANALOG_CASE(rdx_full_sincosri, "rdx", -1, 0, AnalogTab::SinCosRef, true, false);
ANALOG_CASE(rdx_recording_watches, "rdx", -1, 0, AnalogTab::SinCos, true, true);
ANALOG_CASE(tsxa_standard, "tsxa", -1, 0, AnalogTab::SinCos, false, false);
ANALOG_CASE(dvx_head1, "dvx", -1, 0, AnalogTab::SinCos, false, false);
ANALOG_CASE(dvx_head2, "dvx", -1, 1, AnalogTab::SinCos, false, false);
ANALOG_CASE(nivo_standard, "nivo", 1, 0, AnalogTab::SinCos, false, false);
ANALOG_CASE(nivo_full_sincosri, "nivo", 1, 0, AnalogTab::SinCosRef, true, false);

int main(int argc, char** argv)
{
    return RunProgramBenchmarks<TimingApplication>(argc, argv, QuietDebugHandler, DeviceManager::DeleteInstance);
}
