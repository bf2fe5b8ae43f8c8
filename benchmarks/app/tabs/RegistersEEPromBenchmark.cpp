// The one-off reloads of the register and EEPROM tabs with the bench's bus
// timing on, per preset (and head):
//  - *Reads: the reads of one reload made one after the other on the calling
//    thread, as a reload on the GUI thread would block it;
//  - *Tab: the tab's reload as it runs, on its worker: how long Activate
//    holds the GUI thread, the longest gap between GUI event-loop turns while
//    the reads run, and the time until the last value is shown.
// Run from build/bin.
#include "EEPromTab.h"
#include "RegistersTab.h"
#include "SignalLight.h"
#include "Valuedit.h"
#include "app/ProgramBenchmarkSupport.h"
#include "app/core/BenchmarkSupport.h"

#include <QLineEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <type_traits>

namespace {

bool Connect(const char* preset)
{
    if (std::string(preset) != "nivo")
        return ConnectPreset(preset, 1);
    // The incremental-interface board: no label names it.
    return LoadBench(preset, 1) && ConnectAs(NivoPlatine);
}

// The register keys of the form, in the order of a reload.
QStringList RegisterKeys(QWidget& tab)
{
    QStringList keys;
    for (QLineEdit* edit : tab.findChildren<QLineEdit*>())
        if (edit->objectName() != QLatin1String("LineEdit"))
            keys << edit->objectName().remove(QStringLiteral("Value"), Qt::CaseInsensitive);
    for (Valuedit* edit : tab.findChildren<Valuedit*>())
        keys << edit->objectName().remove(QStringLiteral("Value"), Qt::CaseInsensitive);
    for (SignalLight* lamp : tab.findChildren<SignalLight*>())
        keys << lamp->objectName().remove(QStringLiteral("Light"), Qt::CaseInsensitive);
    return keys;
}

QStringList EEPromNames(QWidget& tab, Sensor& sensor)
{
    QStringList names;
    const ParameterMap* map = sensor.GetMapping(0);
    for (Valuedit* edit : tab.findChildren<Valuedit*>()) {
        const QString name = EEPromTab::ParameterName(edit->objectName());
        if (map->count(name.toStdString()))
            names << name;
    }
    return names;
}

template <class Tab>
void Reads(benchmark::State& state, const char* preset, int head)
{
    if (!Connect(preset)) {
        state.SkipWithError("no connection");
        return;
    }
    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    sensor->SetJ5ID(static_cast<uint8_t>(head));
    Tab tab;
    const bool registers = std::is_same<Tab, RegistersTab>::value;
    const QStringList names = registers ? RegisterKeys(tab) : EEPromNames(tab, *sensor);
    for (auto _ : state)
        for (const QString& name : names)
            benchmark::DoNotOptimize(registers ? sensor->ReadRegister(name) : sensor->ReadEEProm(name));
    state.counters["reads"] = names.size();
    DeviceManager::DeleteInstance();
}

template <class Tab>
void TabReload(benchmark::State& state, const char* preset, int head)
{
    if (!Connect(preset)) {
        state.SkipWithError("no connection");
        return;
    }
    double activateMs = 0, gapMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Tab tab;
        tab.HeadIndex = static_cast<uint8_t>(head);
        tab.ReloadPending = true;
        tab.resize(1300, 820);
        tab.show();
        QCoreApplication::processEvents();
        auto* button = tab.template findChild<QPushButton*>(
            std::is_same<Tab, RegistersTab>::value ? "ReloadButton" : "EEPromReload");
        // Longest time between two turns of the GUI event loop.
        GapProbe probe;
        probe.Start();
        state.ResumeTiming();

        QElapsedTimer activate;
        activate.start();
        tab.Activate();
        activateMs = std::max(activateMs, activate.nsecsElapsed() / 1e6);
        while (!button->isEnabled()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }

        state.PauseTiming();
        gapMs = std::max(gapMs, probe.LongestMs());
        probe.Stop();
        tab.Deactivate();
        state.ResumeTiming();
    }
    state.counters["activate_ms"] = activateMs;
    state.counters["longest_gui_gap_ms"] = gapMs;
    DeviceManager::DeleteInstance();
}

void RegistersReads(benchmark::State& state, const char* preset, int head)
{
    Reads<RegistersTab>(state, preset, head);
}

void RegistersReload(benchmark::State& state, const char* preset, int head)
{
    TabReload<RegistersTab>(state, preset, head);
}

void EEPromReads(benchmark::State& state, const char* preset, int head)
{
    Reads<EEPromTab>(state, preset, head);
}

void EEPromReload(benchmark::State& state, const char* preset, int head)
{
    TabReload<EEPromTab>(state, preset, head);
}

} // namespace

#define TAB_BENCHMARKS(preset, head, label)                                                                  \
    BENCHMARK_CAPTURE(RegistersReads, label, preset, head)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3); \
    BENCHMARK_CAPTURE(RegistersReload, label, preset, head)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3); \
    BENCHMARK_CAPTURE(EEPromReads, label, preset, head)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3); \
    BENCHMARK_CAPTURE(EEPromReload, label, preset, head)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)

TAB_BENCHMARKS("rdx", 0, rdx);
TAB_BENCHMARKS("tsxa", 0, tsxa);
TAB_BENCHMARKS("dvx", 0, dvx_head1);
TAB_BENCHMARKS("dvx", 1, dvx_head2);
TAB_BENCHMARKS("nivo", 0, nivo);

int main(int argc, char** argv)
{
    return RunProgramBenchmarks(argc, argv, nullptr, DeviceManager::DeleteInstance);
}
