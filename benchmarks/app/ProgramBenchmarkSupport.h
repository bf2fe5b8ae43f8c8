#pragma once

// Support of the benchmark programs with widgets: their main(), quiet message
// handlers, spinning the GUI thread's event loop, and measuring how long the
// GUI thread is kept from its events.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>

// main() of a benchmark program: the offscreen platform unless
// QT_QPA_PLATFORM names one, the message handler if one is given, and
// beforeExit run while the application still exists.
template <class Application = QApplication>
int RunProgramBenchmarks(int argc, char** argv, QtMessageHandler handler = nullptr, void (*beforeExit)() = nullptr)
{
    if (handler)
        qInstallMessageHandler(handler);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeExit)
        beforeExit();
    return 0;
}

// Drops debug messages (the workers' traces would drown the table) and
// prints the rest.
inline void QuietDebugHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// As QuietDebugHandler, and drops the warning the offscreen platform gives
// for every top-level window it shows.
inline void QuietOffscreenHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!message.contains(QLatin1String("propagateSizeHints")))
        QuietDebugHandler(type, context, message);
}

// Processes events for a while, with a short sleep between the passes.
inline void SpinEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Processes events until done() holds or the time is up.
inline void SpinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(200);
    }
}

// Runs the GUI thread's event loop for a while, idle between events.
inline void RunEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the GUI thread did over a stretch of processing events: the time
// inside event processing, its longest single pass and the wall time.
struct GuiLoad {
    double busyMs = 0;
    double longestMs = 0;
    double wallMs = 0;
};

// Processes events for ms milliseconds, sleeping idleUs between the passes.
inline GuiLoad MeasureGuiLoad(int ms, unsigned long idleUs = 1000)
{
    GuiLoad load;
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < ms) {
        QElapsedTimer busy;
        busy.start();
        QCoreApplication::processEvents();
        const double spent = busy.nsecsElapsed() / 1e6;
        load.busyMs += spent;
        load.longestMs = std::max(load.longestMs, spent);
        QThread::usleep(idleUs);
    }
    load.wallMs = wall.nsecsElapsed() / 1e6;
    return load;
}

// The longest gap between two ticks of a 1 ms timer on the GUI thread, from
// Start on: how long the thread was kept from its events.
class GapProbe {
public:
    GapProbe()
    {
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longestMs = std::max(m_longestMs, m_sinceTick.nsecsElapsed() / 1e6);
            m_sinceTick.restart();
        });
    }
    GapProbe(const GapProbe&) = delete;
    GapProbe& operator=(const GapProbe&) = delete;

    void Start()
    {
        m_sinceTick.start();
        m_ticker.start();
    }
    void Stop() { m_ticker.stop(); }
    double LongestMs() const { return m_longestMs; }

private:
    QElapsedTimer m_sinceTick;
    QTimer m_ticker;
    double m_longestMs = 0;
};

// Counts the paint events of the widgets it is installed on.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};
