// Device work of the calibration tab with the bridge's timing on: what the
// GUI thread does itself (the first activation, the start click), what the
// jobs behind the progress dialog take (Write, Reset, Save), one cycle of
// the worker, and the longest gap of the GUI thread's event loop while a
// job runs.

#include "CalibTab.h"
#include "app/ProgramBenchmarkSupport.h"
#include "app/core/BenchmarkSupport.h"

#include "DataInterface.h"
#include "ELabelReader.h"
#include "MappingFile.h"
#include "SignalLight.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

const BenchCase Cases[] = {{"rdx", "rdx", 4, 0}, {"tsxa", "tsxa", 2, 0}, {"dvx_head_two", "dvx", 5, 1}};

// The compensation registers as they stand, as a calibration would capture them.
CalibTab::ParameterValues Current(Sensor& sensor)
{
    CalibTab::ParameterValues values;
    for (const QString& name : CalibTab::CapturedRegisters()) {
        unsigned v = sensor.ReadRegister(name).toUInt();
        if (name == QLatin1String("KDTAPHIF") && v < 256)
            v = 255 - v;
        values[name] = static_cast<uint16_t>(v);
    }
    return values;
}

std::string SerialNumber()
{
    std::shared_ptr<DataInterface> device = DeviceManager::Instance()->GetInterface();
    ELabelReader reader(device.get(), MappingFile::LocalPath());
    return reader.GetSerialNumber(nullptr);
}

enum Work { FirstActivation, StartClick, Write, Reset, Save, WorkerCycle };

// The same device work as the tab's, by the tab's own steps; the argument
// picks the preset (rdx, tsxa, dvx head #2).
void BM_DeviceWork(benchmark::State& state, Work work)
{
    const BenchCase& c = Cases[state.range(0)];
    state.SetLabel(c.name);
    std::shared_ptr<Juno5> sensor = ConnectBench(c, 0);
    if (!sensor) {
        state.SkipWithError("no connection");
        return;
    }
    vbench::Bench& bench = vbench::Bench::Instance();
    const CalibTab::ParameterValues captured = Current(*sensor);
    const ParameterMap* mapping = sensor->GetMapping(0);
    bench.SetTimeScale(1);
    for (auto _ : state) {
        switch (work) {
        case FirstActivation:
            sensor->SetJ5ID(c.head);
            benchmark::DoNotOptimize(CalibTab::ReadCalibDate(*sensor));
            benchmark::DoNotOptimize(SerialNumber());
            break;
        case StartClick:
            CalibTab::EraseCalibDate(*sensor);
            benchmark::DoNotOptimize(CalibTab::ReadCalibDate(*sensor));
            benchmark::DoNotOptimize(CalibTab::ReadCalibDate(*sensor));
            break;
        case Write:
            CalibTab::WriteParameterMap(*sensor, captured);
            CalibTab::VerifyParameterMap(*sensor, captured);
            CalibTab::WriteCalibDate(*sensor, QDate::currentDate());
            benchmark::DoNotOptimize(CalibTab::ReadCalibDate(*sensor));
            benchmark::DoNotOptimize(CalibTab::ReadCalibDate(*sensor));
            break;
        case Reset:
            CalibTab::EraseCalibDate(*sensor);
            benchmark::DoNotOptimize(CalibTab::ReadCalibDate(*sensor));
            CalibTab::WriteParameterMap(*sensor, CalibTab::RevisionADefaults());
            CalibTab::VerifyParameterMap(*sensor, CalibTab::RevisionADefaults());
            sensor->Reset();
            break;
        case Save:
            benchmark::DoNotOptimize(SerialNumber());
            for (const auto& entry : *mapping)
                if (entry.second.EEPromSlot != -1)
                    benchmark::DoNotOptimize(sensor->ReadEEProm(QString::fromStdString(entry.first)));
            break;
        case WorkerCycle:
            benchmark::DoNotOptimize(DeviceManager::Instance()->IsConnected());
            benchmark::DoNotOptimize(sensor->ReadSinCos());
            break;
        }
    }
    bench.SetTimeScale(0);
    DeviceManager::DeleteInstance();
}

#define DEVICE_WORK(name, work)                                                                               \
    BENCHMARK_CAPTURE(BM_DeviceWork, name, work)                                                               \
        ->DenseRange(0, 2)                                                                                     \
        ->Unit(benchmark::kMillisecond)                                                                        \
        ->UseRealTime()                                                                                        \
        ->Iterations(5)
DEVICE_WORK(first_activation, FirstActivation);
DEVICE_WORK(start_click, StartClick);
DEVICE_WORK(write_job, Write);
DEVICE_WORK(reset_job, Reset);
DEVICE_WORK(save_job, Save);
DEVICE_WORK(worker_cycle, WorkerCycle);

// The tab itself on rdx: a run without timing, then Write (argument 0) or
// Reset (1) with timing, from the click to the end of the job; the longest
// gap between two ticks of a 1 ms timer on the GUI thread meanwhile.
void BM_JobOnTheGuiThread(benchmark::State& state)
{
    double longestGapMs = 0;
    double clickMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<Juno5> sensor = ConnectBench(Cases[0], 0);
        vbench::Bench& bench = vbench::Bench::Instance();
        auto tab = std::make_unique<CalibTab>();
        tab->ReloadPending = true;
        tab->Activate();
        tab->findChild<QPushButton*>(QStringLiteral("StartCalibButton"))->click();
        bench.SetSpeed(0, 25);
        SpinUntil([&] { return tab->findChild<SignalLight*>(QStringLiteral("DoneLight"))->state == Green; }, 60000);
        bench.SetTimeScale(1);
        GapProbe probe;
        auto* button = tab->findChild<QPushButton*>(state.range(0) == 0 ? QStringLiteral("WriteCalibButton")
                                                                          : QStringLiteral("ResetCalibButton"));
        state.ResumeTiming();

        QElapsedTimer click;
        click.start();
        button->click();
        clickMs = std::max(clickMs, click.nsecsElapsed() / 1e6);
        probe.Start();
        SpinUntil(
            [&] {
                for (QProgressDialog* dialog : tab->findChildren<QProgressDialog*>())
                    if (dialog->isVisible())
                        return false;
                return true;
            },
            60000);

        state.PauseTiming();
        probe.Stop();
        longestGapMs = std::max(longestGapMs, probe.LongestMs());
        bench.SetTimeScale(0);
        tab.reset();
        DeviceManager::DeleteInstance();
        state.ResumeTiming();
    }
    state.counters["gui_longest_gap_ms"] = longestGapMs;
    state.counters["click_ms"] = clickMs;
}
BENCHMARK(BM_JobOnTheGuiThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    return RunProgramBenchmarks(argc, argv, QuietOffscreenHandler, DeviceManager::DeleteInstance);
}
