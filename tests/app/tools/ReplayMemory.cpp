// Resident memory of a recording at the 180-second limit and of its replay
// through the main window's replay tab set, played through to the end and
// closed. A replay of a one-second recording goes first and between, so
// that what every replay builds once (fonts, plot caches) is not counted
// against the recording; the 180-second replay runs twice (the second round
// shows what the first left behind). The recording's own figure is the one
// the recording benchmark reports.
// The replay plays at a multiple of real time (--speed); the oscilloscope
// drops what is older than its time window every two seconds of real time,
// so a faster replay holds more points than one at the speed of the
// recording.
//   vantora_replay_memory [--loop tab|bare] [--mode 0|1] [--speed factor]
#include "app/LimitRecording.h"
#include "app/ProcessMemory.h"
#include "app/WindowProbe.h"

#include "SensorRecord.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>

namespace {

// Resident memory once the allocator has handed back what it holds free.
double SettledMb()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    return ProcessMemory::ResidentMb();
}

struct Round {
    double before = 0; // resident before the replay is opened
    double loaded = 0; // after the tab set is built on it
    double peak = 0;   // highest while it plays
    double closed = 0; // after it is closed again
    uint64_t points = 0; // most points the replay tab's plots held at once
};

Round Replay(int mode, const QString& path, double speed)
{
    Round round;
    ManualClock clock;
    auto window = std::make_unique<MainWindow>(mode);
    window->resize(1400, 1000);
    window->show();
    LimitRecording::Spin(300);
    round.before = SettledMb();
    ProcessMemory::ResetPeak();
    std::shared_ptr<InterfacePlayback> playback = LimitRecording::Open(*window, path, clock);
    if (!playback) {
        std::fprintf(stderr, "the recording did not load\n");
        return round;
    }
    auto* tabs = window->findChild<QTabWidget*>("tabWidget");
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QLatin1String("Incremental Signal Replay"))
            tabs->setCurrentIndex(i);
    LimitRecording::Spin(100);
    round.loaded = ProcessMemory::ResidentMb();
    int ticks = 0;
    LimitRecording::PlayThrough(*window, *playback, clock, 0, [&] {
        if (++ticks % 20 != 0)
            return;
        uint64_t points = 0;
        for (const auto& entry : WindowProbe::CurveStats(tabs->currentWidget()))
            points += entry.second.size;
        round.points = std::max(round.points, points);
    }, speed);
    round.peak = ProcessMemory::PeakMb();
    window->findChild<QPushButton*>("ButtonDisconnect")->click();
    playback.reset();
    window->close();
    window.reset();
    DeviceManager::DeleteInstance();
    LimitRecording::Spin(300);
    round.closed = SettledMb();
    return round;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"loop", "recording loop: tab (the recording tab's) or bare (sine and cosine)", "loop", "tab"},
                       {"mode", "main window mode, 0 standard or 1 extended", "mode", "0"},
                       {"speed", "replay speed, a multiple of real time", "factor", "4"}});
    parser.addHelpOption();
    parser.process(application);
    const LimitRecording::Loop& loop =
        parser.value("loop") == QLatin1String("bare") ? LimitRecording::BareLoop : LimitRecording::TabLoop;
    const int mode = parser.value("mode").toInt();
    const double speed = parser.value("speed").toDouble();
    const QString path = QDir::temp().filePath(QStringLiteral("vantora_replay_memory.vtr"));
    const QString shortPath = QDir::temp().filePath(QStringLiteral("vantora_replay_memory_1s.vtr"));

    QString error;
    if (!LimitRecording::Make(shortPath.toStdWString(), loop, &error, 1.0)) {
        std::fprintf(stderr, "recording failed: %s\n", qPrintable(error));
        return 1;
    }
    const double startMb = SettledMb();
    ProcessMemory::ResetPeak();
    if (!LimitRecording::Make(path.toStdWString(), loop, &error)) {
        std::fprintf(stderr, "recording failed: %s\n", qPrintable(error));
        return 1;
    }
    const double recordingPeakMb = ProcessMemory::PeakMb();
    SensorRecord record;
    record.LoadFile(path.toStdWString());
    const size_t captures = record.CaptureLog.empty() ? 0 : record.CaptureLog[0].size();
    size_t values = 0;
    for (const auto& entry : record.RegisterLog[0])
        values += entry.second.size();
    for (const auto& entry : record.EEPromLog[0])
        values += entry.second.size();
    record = SensorRecord();

    std::printf("recording: %s, %.0f s, %zu captures, %zu values, file %.2f MB; resident %.1f MB before, "
                "peak %.1f MB while recording (%+.1f MB)\n",
                loop.name, LimitRecording::Seconds, captures, values, QFileInfo(path).size() / 1e6, startMb, recordingPeakMb, recordingPeakMb - startMb);
    std::printf("replay, mode %d, %gx real time:\n%-22s %10s %10s %10s %10s %12s %12s\n", mode, speed, "recording",
                "before MB", "loaded MB", "peak MB", "closed MB", "peak-before", "plot points");
    const struct {
        const char* name;
        const QString* file;
    } rounds[] = {{"1 s (warm-up)", &shortPath}, {"180 s", &path}, {"1 s", &shortPath}, {"180 s again", &path}};
    for (const auto& r : rounds) {
        const Round result = Replay(mode, *r.file, speed);
        std::printf("%-22s %10.1f %10.1f %10.1f %10.1f %+12.1f %12llu\n", r.name, result.before, result.loaded,
                    result.peak, result.closed, result.peak - result.before,
                    static_cast<unsigned long long>(result.points));
    }
    QFile::remove(path);
    QFile::remove(shortPath);
    return 0;
}
