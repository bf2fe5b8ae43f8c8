// Time from the Diagnose click to the first tab, with the bench's bus timing
// on: the time the start page blocks the GUI thread; and the time from
// building the main window to its start page on screen. Run from build/bin.
#include "MainWindow.h"
#include "app/ProgramBenchmarkSupport.h"
#include "app/core/BenchmarkSupport.h"

#include <QPushButton>
#include <QTabWidget>

#include <benchmark/benchmark.h>

namespace {

void DiagnoseClick(benchmark::State& state, const char* preset, int mode)
{
    vbench::Bench& bench = vbench::Bench::Instance();
    for (auto _ : state) {
        state.PauseTiming();
        bench.LoadPreset(preset);
        bench.SetTimeScale(1);
        auto window = std::make_unique<MainWindow>(mode);
        window->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        window->findChild<QPushButton*>("DiagnoseButton")->click();

        state.PauseTiming();
        if (window->findChild<QTabWidget*>("tabWidget")->count() == 0 && mode >= 0)
            state.counters["empty"] = 1;
        window->findChild<QPushButton*>("ButtonDisconnect")->click();
        window.reset();
        DeviceManager::DeleteInstance();
        state.ResumeTiming();
    }
}

// The main window built, shown and painted once (the start page).
void StartPage(benchmark::State& state)
{
    vbench::Bench::Instance().LoadPreset("rdx");
    for (auto _ : state) {
        auto window = std::make_unique<MainWindow>(0);
        window->show();
        window->repaint();
        QCoreApplication::processEvents();

        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(StartPage)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_CAPTURE(DiagnoseClick, rdx_standard, "rdx", 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(DiagnoseClick, tsxa_standard, "tsxa", 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(DiagnoseClick, dvx_standard, "dvx", 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(DiagnoseClick, nivo_standard, "nivo", 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(DiagnoseClick, rdx_extended, "rdx", 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(DiagnoseClick, tsxa_extended, "tsxa", 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(DiagnoseClick, dvx_extended, "dvx", 1)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    return RunProgramBenchmarks(argc, argv, nullptr, DeviceManager::DeleteInstance);
}
