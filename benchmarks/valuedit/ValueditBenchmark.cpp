// Value field costs: the unchanged-value fast path, and 200 fields fed at 60 Hz
// from a worker thread while the GUI thread runs its event loop and repaints.
// Run by hand: QT_QPA_PLATFORM=offscreen ./valuedit_bench
#include "Valuedit.h"
#include "app/ProgramBenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <QGridLayout>
#include <QLineEdit>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace
{
void BM_SetUIntUnchanged(benchmark::State& state)
{
    Valuedit field;
    field.SetUInt(42);
    int emissions = 0;
    QObject::connect(&field, &Valuedit::DataChanged, [&] { ++emissions; });
    for (auto _ : state)
        field.SetUInt(42);
    state.counters["emissions"] = emissions;
}
BENCHMARK(BM_SetUIntUnchanged);

void BM_SetUIntChangedDirect(benchmark::State& state)
{
    // GUI-thread caller: each change redraws at once through the direct connection.
    Valuedit field;
    field.show();
    unsigned v = 0;
    for (auto _ : state)
        field.SetUInt(++v);
}
BENCHMARK(BM_SetUIntChangedDirect);

// Argument: 1 = every tick brings new values, 0 = every tick repeats the values.
void BM_TwoHundredFieldsAt60Hz(benchmark::State& state)
{
    constexpr int kFields = 200;
    constexpr int kTicksPerSecond = 60;
    const bool changing = state.range(0) != 0;

    QWidget window;
    auto* grid = new QGridLayout(&window);
    std::vector<Valuedit*> fields;
    PaintCounter counter;
    for (int i = 0; i < kFields; ++i)
    {
        auto* field = new Valuedit(&window);
        field->SetUInt(1234u); // the value the unchanged run repeats
        if (i % 3 == 1)
            field->SwitchToHex();
        else if (i % 3 == 2)
            field->SwitchToBin();
        field->findChild<QLineEdit*>(QStringLiteral("LineEdit"))->installEventFilter(&counter);
        grid->addWidget(field, i / 10, i % 10);
        fields.push_back(field);
    }
    window.resize(1600, 900);
    window.show();
    QApplication::setActiveWindow(&window);
    // Let the first exposure paint everything before counting.
    RunEventLoop(200);

    long long updates = 0;
    double cpuSeconds = 0.0;
    counter.paints = 0;
    for (auto _ : state)
    {
        std::atomic<bool> stop{false};
        std::atomic<long long> done{0};
        const std::clock_t cpuStart = std::clock();
        std::thread worker([&] {
            auto next = std::chrono::steady_clock::now();
            unsigned tick = 0;
            while (!stop.load())
            {
                ++tick;
                for (int i = 0; i < kFields; ++i)
                    fields[i]->SetUInt(changing ? tick * 7919u + static_cast<unsigned>(i) : 1234u);
                done += kFields;
                next += std::chrono::microseconds(1000000 / kTicksPerSecond);
                std::this_thread::sleep_until(next);
            }
        });
        RunEventLoop(1000);
        stop = true;
        worker.join();
        QCoreApplication::processEvents();
        cpuSeconds += static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        updates += done.load();
    }

    const double seconds = static_cast<double>(state.iterations());
    state.counters["updates_per_s"] = static_cast<double>(updates) / seconds;
    state.counters["cpu_us_per_update"] = updates ? cpuSeconds * 1e6 / static_cast<double>(updates) : 0.0;
    state.counters["cpu_load_pct"] = cpuSeconds / seconds * 100.0;
    state.counters["paints_per_s"] = counter.paints / seconds;
}
BENCHMARK(BM_TwoHundredFieldsAt60Hz)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    return RunProgramBenchmarks(argc, argv, QuietOffscreenHandler);
}
