// GUI-thread time of the manual tab's clicks with the bench's bus timing on
// (time scale 1), per preset that shows the tab; how long a long read takes
// on the worker from the click to the filled table, and a write from the
// click to the table read back, with the longest the GUI thread was held
// meanwhile. Run from build/bin.
#include "ManualTab.h"
#include "app/ProgramBenchmarkSupport.h"
#include "app/core/BenchmarkSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// Connects as the start page does (the label tells the type), or with the
// platine type chosen by hand.
bool Connect(const char* preset, int platine)
{
    if (platine == 0)
        return ConnectPreset(preset, 0);
    return LoadBench(preset, 0) && ConnectAs(platine);
}

// A board connected by hand has no chip select yet: channel 2, as a user sets it.
void SelectChannel2(ManualTab& tab)
{
    for (const char* name : {"NIVO_SPI_CS_FPGA", "ABS_SPI_CS_FPGA", "INC_SPI_CS_FPGA"})
        if (auto* radio = tab.findChild<QRadioButton*>(QString::fromLatin1(name)))
            if (!radio->parentWidget()->isHidden())
                radio->setChecked(true);
    tab.findChild<QPushButton*>(QStringLiteral("ChipSelectButton"))->click();
}

void Fill(ManualTab& tab, const char* field, const QString& text)
{
    auto* edit = tab.findChild<QLineEdit*>(QString::fromLatin1(field));
    edit->setText(text);
    emit edit->editingFinished();
}

QPushButton* Button(ManualTab& tab, const char* name)
{
    return tab.findChild<QPushButton*>(QString::fromLatin1(name));
}

// One click of a button that works on the GUI thread (Get, Set, a read of
// up to ManualTab::WorkerReadWords words); words sets the run of a read.
void Click(benchmark::State& state, const char* preset, int platine, const char* button, int words)
{
    if (!Connect(preset, platine)) {
        state.SkipWithError("no connection");
        return;
    }
    ManualTab tab;
    tab.show();
    Fill(tab, "AddressValue", words > 128 ? QStringLiteral("0") : QStringLiteral("0x80"));
    Fill(tab, "BytesValue", QString::number(2 * words));
    if (platine != 0)
        SelectChannel2(tab);
    vbench::Bench::Instance().SetTimeScale(1);
    QPushButton* target = Button(tab, button);
    for (auto _ : state)
        target->click();
    vbench::Bench::Instance().SetTimeScale(0);
    DeviceManager::DeleteInstance();
}

// Runs the worker's job of one click to its end: the click's own time and
// the longest event handling of the GUI thread meanwhile.
void RunJob(ManualTab& tab, QPushButton* button, double& clickMs, double& longestEventMs)
{
    QElapsedTimer timer;
    timer.start();
    button->click();
    clickMs = std::max(clickMs, timer.nsecsElapsed() / 1e6);
    while (tab.IsBusy()) {
        QElapsedTimer step;
        step.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestEventMs = std::max(longestEventMs, step.nsecsElapsed() / 1e6);
        QThread::usleep(200);
    }
}

// A read of more than ManualTab::WorkerReadWords words, on the worker: from
// the click until the table is filled.
void Read(benchmark::State& state, const char* preset, int platine, int words)
{
    if (!Connect(preset, platine)) {
        state.SkipWithError("no connection");
        return;
    }
    ManualTab tab;
    tab.show();
    Fill(tab, "AddressValue", QString::number(256 - words));
    Fill(tab, "BytesValue", QString::number(2 * words));
    if (platine != 0)
        SelectChannel2(tab);
    vbench::Bench::Instance().SetTimeScale(1);
    QPushButton* read = Button(tab, "ReadDataButton");
    double clickMs = 0, longestEventMs = 0;
    for (auto _ : state)
        RunJob(tab, read, clickMs, longestEventMs);
    state.counters["click_ms"] = clickMs;
    state.counters["longest_gui_stall_ms"] = longestEventMs;
    vbench::Bench::Instance().SetTimeScale(0);
    DeviceManager::DeleteInstance();
}

// A write of `bytes` bytes: the click itself on the GUI thread, and the whole
// write until the read-back has filled the table.
void Write(benchmark::State& state, const char* preset, int platine, int bytes)
{
    if (!Connect(preset, platine)) {
        state.SkipWithError("no connection");
        return;
    }
    ManualTab tab;
    tab.show();
    Fill(tab, "AddressValue", QStringLiteral("0x80"));
    Fill(tab, "BytesValue", QString::number(2 * bytes));
    if (platine != 0)
        SelectChannel2(tab);
    vbench::Bench::Instance().SetTimeScale(1);
    Button(tab, "ReadDataButton")->click();
    QPushButton* write = Button(tab, "WriteDataButton");
    double clickMs = 0, longestEventMs = 0;
    for (auto _ : state)
        RunJob(tab, write, clickMs, longestEventMs);
    state.counters["click_ms"] = clickMs;
    state.counters["longest_gui_stall_ms"] = longestEventMs;
    vbench::Bench::Instance().SetTimeScale(0);
    DeviceManager::DeleteInstance();
}

} // namespace

BENCHMARK_CAPTURE(Click, get_rdx, "rdx", 0, "ChipGetButton", 1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(Click, get_tsxa, "tsxa", 0, "ChipGetButton", 1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(Click, get_nivo, "nivo", 1, "ChipGetButton", 1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(Click, set_rdx, "rdx", 0, "ChipSelectButton", 1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(Click, set_tsxa, "tsxa", 0, "ChipSelectButton", 1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(Click, set_nivo, "nivo", 1, "ChipSelectButton", 1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(Click, read1_rdx, "rdx", 0, "ReadDataButton", 1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(Click, read1_dvx, "dvx", 0, "ReadDataButton", 1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(Click, read16_tsxa, "tsxa", 0, "ReadDataButton", 16)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(Click, read64_rdx, "rdx", 0, "ReadDataButton", 64)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Click, read64_nivo, "nivo", 1, "ReadDataButton", 64)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Read, words65_rdx, "rdx", 0, 65)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Read, words128_rdx, "rdx", 0, 128)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Read, words128_nivo, "nivo", 1, 128)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Read, words256_rdx, "rdx", 0, 256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Read, words256_dvx, "dvx", 0, 256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Write, bytes4_rdx, "rdx", 0, 4)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Write, bytes40_tsxa, "tsxa", 0, 40)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Write, bytes40_nivo, "nivo", 1, 40)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Write, bytes128_dvx, "dvx", 0, 128)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    return RunProgramBenchmarks(argc, argv, nullptr, DeviceManager::DeleteInstance);
}
