#pragma once
// A recording at the program's 180-second limit, made in a moment: the
// recorder, the bridge and the bench's signals all run on one clock that
// moves by hand, one cycle's bridge time per cycle of the recording loop.
// And its replay through the main window's replay tab set, played through to
// the end on a clock of its own.
#include "Bench.h"
#include "DeviceManager.h"
#include "ELabelReader.h"
#include "InterfacePlayback.h"
#include "InterfaceRecorder.h"
#include "Juno5.h"
#include "MainWindow.h"
#include "MappingFile.h"
#include "Spibridge.h"
#include "app/core/ManualClock.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace LimitRecording {

constexpr double Seconds = 180;
// The recording tab's watch period.
constexpr double WatchPeriod = 0.020;

const std::vector<std::string> WatchedNames = {"KGVPRES", "KGVPREC", "KOMPS", "KOMPC", "KDTAPHIF"};

// A recording loop and the cycles per second it runs at on the bench's
// bridge timing, as the recording benchmark (core_RecordingBenchmark)
// measures them: samples with the reference mark and the watched parameters
// every 20 ms (the recording tab's loop), or sine and cosine only (the
// fastest the bridge allows).
struct Loop {
    const char* name;
    bool withReference;
    bool watch;
    double cyclesPerSecond;
};
constexpr Loop TabLoop{"recording tab loop", true, true, 75};
constexpr Loop BareLoop{"sine and cosine only", false, false, 312};

// Records seconds of the loop on the rdx preset into path. False (with a
// reason) when the connection or the file failed.
inline bool Make(const std::wstring& path, const Loop& loop, QString* error, double seconds = Seconds)
{
    ManualClock clock;
    vbench::Bench& bench = vbench::Bench::Instance();
    DeviceManager::DeleteInstance();
    bench.LoadPreset("rdx");
    bench.SetTimeScale(0);
    bench.UseManualClock(true);
    auto recorder = std::make_shared<InterfaceRecorder>(path, WatchedNames);
    recorder->SetClock(&clock);
    auto bridge = std::make_shared<Spibridge>();
    bridge->SetClock(&clock);
    recorder->SetInterface(bridge);
    recorder->SetDeviceID(0);
    bool stored = false;
    if (recorder->Connect()) {
        DeviceManager* manager = DeviceManager::Instance();
        recorder->SetPlatineType(IncPlatine);
        auto sensor = std::make_shared<Juno5>(
            recorder, SystemTypeConfig::FindSystemType(manager->Configurations(), QStringLiteral("Default")),
            IncPlatine);
        manager->Adopt(recorder, sensor);
        sensor->Connect();
        // As the recording tab set starts: label, snapshot, then the start mark.
        ELabelReader(recorder.get(), MappingFile::LocalPath()).CompleteRead();
        sensor->ReadAllEEProm();
        sensor->ReadAllRegisters();
        sensor->ReadAllFpga();
        recorder->MarkRecordingStart();
        const double step = 1.0 / loop.cyclesPerSecond;
        const long cycles = static_cast<long>(loop.cyclesPerSecond * seconds);
        double t = 0;
        double nextWatch = 0;
        for (long i = 0; i < cycles; ++i) {
            if (loop.withReference)
                sensor->ReadSinCosRef();
            else
                sensor->ReadSinCos();
            if (loop.watch && t >= nextWatch) {
                for (const std::string& name : WatchedNames)
                    sensor->ReadRegister(QString::fromStdString(name));
                nextWatch += WatchPeriod;
            }
            clock.AdvanceSeconds(step);
            bench.AdvanceTime(step);
            t += step;
        }
        stored = manager->FinishRecording(error);
    } else if (error) {
        *error = QStringLiteral("no connection");
    }
    DeviceManager::DeleteInstance();
    recorder.reset();
    bridge.reset();
    bench.UseManualClock(false);
    return stored;
}

inline void Spin(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Opens the recording as the start page does and shows it in the window's
// replay tab set on the given clock (null when it does not load).
inline std::shared_ptr<InterfacePlayback> Open(MainWindow& window, const QString& path, ManualClock& clock)
{
    DeviceManager::DeleteInstance();
    std::shared_ptr<InterfacePlayback> playback = DeviceManager::Instance()->OpenPlayback(path);
    if (!playback)
        return nullptr;
    playback->SetClock(&clock);
    window.StartReplay(playback);
    return playback;
}

// Plays the replay through to its end: the play button, then the clock moved
// on between short spins of the event loop, by step seconds of recording time
// each, or (with step 0) by the real time passed times speed. tick is called
// after every step.
inline void PlayThrough(MainWindow& window, InterfacePlayback& playback, ManualClock& clock, double step,
                        const std::function<void()>& tick = nullptr, double speed = 1)
{
    window.findChild<QPushButton*>("StartStopButton")->click();
    auto last = std::chrono::steady_clock::now();
    while (playback.CurrentTime() < playback.EndTime()) {
        Spin(step > 0 ? 1 : 5);
        const auto now = std::chrono::steady_clock::now();
        clock.AdvanceSeconds(step > 0 ? step : std::chrono::duration<double>(now - last).count() * speed);
        last = now;
        if (tick)
            tick();
    }
    Spin(100); // the tab's worker takes the last samples
}

} // namespace LimitRecording
