// A full 180-second recording at the fastest sample loop the bench allows:
// peak memory, save time, load time and file size; then load time against
// file size.

#include "BenchmarkSupport.h"

#include "Bench.h"
#include "DeviceManager.h"
#include "InterfacePlayback.h"
#include "InterfaceRecorder.h"
#include "Sensor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

const std::vector<std::string> WatchedNames = {"KGVPRES", "KGVPREC", "KOMPS", "KOMPC", "KDTAPHIF"};
constexpr double RecordingSeconds = 180;
constexpr double WatchPeriod = 0.020; // the recording tab's watch period

// One cycle of the recording loop: a sample read, and the watched
// parameters when their period is due. The bare loop reads sine and cosine
// only, which is the fastest the bridge allows.
bool g_bareLoop = false;

void Cycle(Sensor& sensor, bool watch)
{
    if (g_bareLoop) {
        benchmark::DoNotOptimize(sensor.ReadSinCos());
        return;
    }
    benchmark::DoNotOptimize(sensor.ReadSinCosRef());
    if (watch)
        for (const std::string& name : WatchedNames)
            benchmark::DoNotOptimize(sensor.ReadRegister(QString::fromStdString(name)));
}

// Cycles per second with the bench at real bridge timing.
double MeasureCycleRate(Sensor& sensor)
{
    vbench::Bench::Instance().SetTimeScale(1);
    const auto start = std::chrono::steady_clock::now();
    int cycles = 0;
    double elapsed = 0;
    double nextWatch = 0;
    while (elapsed < 2.0) {
        Cycle(sensor, elapsed >= nextWatch);
        if (elapsed >= nextWatch)
            nextWatch += WatchPeriod;
        ++cycles;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    vbench::Bench::Instance().SetTimeScale(0);
    return cycles / elapsed;
}

std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

void BM_Recording180s(benchmark::State& state)
{
    g_bareLoop = state.range(0) == 1;
    for (auto _ : state) {
        DeviceManager::DeleteInstance();
        vbench::Bench::Instance().LoadPreset("rdx");
        vbench::Bench::Instance().SetTimeScale(0);
        const std::string path = TempPath("vantora_recording_180s.vtr");
        StepClock clock;
        auto recorder = std::make_shared<InterfaceRecorder>(std::filesystem::path(path).wstring(), WatchedNames);
        recorder->SetClock(&clock);
        DeviceManager& manager = *DeviceManager::Instance();
        QString error;
        const int result = manager.ConnectDevice("CP2130", 0, recorder, &error);
        if (result != DeviceManager::Connected) {
            state.SkipWithError(("connect failed: " + std::to_string(result) + " " + error.toStdString()).c_str());
            return;
        }
        std::shared_ptr<Sensor> sensor = manager.GetSensor();
        const double rate = MeasureCycleRate(*sensor);

        // The same recording at the measured rate, with the recorder's clock
        // stepped by one cycle's bridge time instead of waiting for it.
        recorder->SetClock(&clock);
        sensor->ReadAllEEProm();
        sensor->ReadAllRegisters();
        recorder->MarkRecordingStart();
        const uint64_t residentBefore = MemoryKb("VmRSS");
        ResetPeakMemory();
        const long cycles = static_cast<long>(rate * RecordingSeconds);
        double t = 0, nextWatch = 0;
        for (long i = 0; i < cycles; ++i) {
            const bool watch = t >= nextWatch;
            if (watch)
                nextWatch += WatchPeriod;
            Cycle(*sensor, watch);
            clock.Advance(1.0 / rate);
            t += 1.0 / rate;
        }
        const uint64_t peakRecording = MemoryKb("VmHWM");

        const auto saveStart = std::chrono::steady_clock::now();
        const bool stored = recorder->Save();
        const double saveSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - saveStart).count();
        const uint64_t peakAfterSave = MemoryKb("VmHWM");
        if (!stored) {
            state.SkipWithError("save failed");
            return;
        }
        const SensorRecord& record = recorder->Record();
        size_t captures = record.CaptureLog[0].size(), values = 0;
        for (const auto& entry : record.RegisterLog[0])
            values += entry.second.size();
        for (const auto& entry : record.EEPromLog[0])
            values += entry.second.size();
        DeviceManager::DeleteInstance();
        recorder.reset();

        InterfacePlayback playback;
        const auto loadStart = std::chrono::steady_clock::now();
        const bool loaded = playback.Load(std::filesystem::path(path).wstring());
        const double loadSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
        if (!loaded) {
            state.SkipWithError("load failed");
            return;
        }
        state.counters["cycles_per_s"] = rate;
        state.counters["captures"] = static_cast<double>(captures);
        state.counters["values"] = static_cast<double>(values);
        state.counters["file_MB"] = std::filesystem::file_size(path) / 1e6;
        state.counters["mem_before_MB"] = residentBefore / 1024.0;
        state.counters["peak_recording_MB"] = peakRecording / 1024.0;
        state.counters["peak_save_MB"] = peakAfterSave / 1024.0;
        state.counters["save_ms"] = saveSeconds * 1e3;
        state.counters["load_ms"] = loadSeconds * 1e3;
        std::remove(path.c_str());
    }
}
// 0: samples with reference mark and the watched parameters (the recording
// tab's loop); 1: sine and cosine only.
BENCHMARK(BM_Recording180s)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// A record of n logged register values over 64 addresses and n / 10 captures.
SensorRecord SyntheticRecord(long n)
{
    SensorRecord r;
    r.ResizeChips(1);
    for (long i = 0; i < n; ++i)
        r.RegisterLog[0][static_cast<uint32_t>(i % 64) * 2].push_back({i * 0.0001, true, static_cast<uint32_t>(i & 0xFFFF)});
    for (long i = 0; i < n / 10; ++i)
        r.CaptureLog[0].push_back({i * 0.001, true, {RawSample(int(i), -int(i), 512, i * 0.001)}});
    r.Date = "00:00 01.01.2026";
    return r;
}

void BM_LoadFile(benchmark::State& state)
{
    const std::string path = TempPath("vantora_load_scaling.vtr");
    SyntheticRecord(state.range(0)).SaveFile(std::filesystem::path(path).wstring());
    const auto bytes = std::filesystem::file_size(path);
    for (auto _ : state) {
        SensorRecord record;
        if (!record.LoadFile(std::filesystem::path(path).wstring()))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["file_MB"] = bytes / 1e6;
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadFile)->Arg(10000)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
