// Leaves the program on a preset's tab set with the bench's bus timing on
// for a long time, a while on each tab in turn, and samples every few
// seconds: resident memory, how late a 10-ms probe timer on the GUI thread
// fires, and per tab what shows that its timers and workers keep time (the
// queued results its workers hand to the GUI thread, its timer events, the
// samples per second its plots receive, the points they hold).
//   vantora_long_run --preset rdx [--minutes 30] [--dwell 60] [--sample 5]
//     [--mode 0|1] [--platine type] [--timing scale] [--quiet]
// Prints a row per sample (unless --quiet) and a table per tab at the end.
#include "app/ProcessMemory.h"
#include "app/WindowProbe.h"

#include "Bench.h"
#include "DeviceManager.h"
#include "Juno5.h"
#include "LandingWindow.h"
#include "MainWindow.h"
#include "Notifytab.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEvent>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Counts the queued calls and timer events that reach each tab (the tab or
// any widget inside it).
class EventCounter : public QObject {
public:
    explicit EventCounter(QTabWidget* tabs) : m_tabs(tabs) {}

    struct Counts {
        long results = 0;  // queued calls to the tab itself
        long calls = 0;    // queued calls to the tab and the widgets inside it
        long timers = 0;   // timer events of the tab and the widgets inside it
    };
    Counts Take(int tab)
    {
        Counts c = m_counts[tab];
        m_counts[tab] = Counts();
        return c;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MetaCall && type != QEvent::Timer)
            return false;
        for (QObject* o = watched; o; o = o->parent()) {
            if (auto* tab = qobject_cast<Notifytab*>(o)) {
                const int index = m_tabs->indexOf(tab);
                if (index < 0)
                    break;
                Counts& c = m_counts[index];
                if (type == QEvent::Timer) {
                    ++c.timers;
                } else {
                    ++c.calls;
                    if (o == watched)
                        ++c.results;
                }
                break;
            }
        }
        return false;
    }

private:
    QTabWidget* m_tabs;
    std::map<int, Counts> m_counts;
};

// A 10-ms timer on the GUI thread and how late each of its firings comes.
class Probe {
public:
    static constexpr int PeriodMs = 10;
    Probe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(PeriodMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last > 0)
                m_late.push_back(std::max(0.0, (now - m_last) / 1e6 - PeriodMs));
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    // Lateness of the firings since the last call: the largest and the 99th percentile (ms).
    void Take(double* max, double* p99, long* count)
    {
        std::vector<double> late;
        late.swap(m_late);
        *count = static_cast<long>(late.size());
        *max = *p99 = 0;
        if (late.empty())
            return;
        std::sort(late.begin(), late.end());
        *max = late.back();
        *p99 = late[std::min(late.size() - 1, static_cast<size_t>(std::ceil(late.size() * 0.99)) - 1)];
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::vector<double> m_late;
};

struct Sample {
    double t;
    int tab;
    double rss;
    double lateMax, lateP99;
    long ticks;
    double resultsPerS, callsPerS, timersPerS;
    uint64_t points;
    uint64_t samplesPerS;
};

struct TabSummary {
    int samples = 0;
    double lateMax = 0, lateP99 = 0;
    double resultsMin = 1e18, resultsSum = 0, callsMin = 1e18, callsSum = 0, timersSum = 0;
    uint64_t pointsMax = 0, samplesMin = UINT64_MAX, samplesSum = 0;
    std::vector<double> rss; // at the end of each stay
};

bool Connect(int platine)
{
    DeviceManager* manager = DeviceManager::Instance();
    if (platine < 0) {
        QString error;
        return manager->ConnectDevice(QStringLiteral("CP2130"), 0, nullptr, &error) == DeviceManager::Connected &&
               manager->GetSensor()->Connect();
    }
    std::shared_ptr<DataInterface> device = manager->CreateInterface(QStringLiteral("CP2130"));
    device->SetDeviceID(0);
    if (!device->Connect())
        return false;
    device->SetPlatineType(static_cast<PlatineType>(platine));
    auto sensor = std::make_shared<Juno5>(
        device, SystemTypeConfig::FindSystemType(manager->Configurations(), QStringLiteral("Default")), platine);
    manager->Adopt(device, sensor);
    return sensor->Connect();
}

// Least-squares slope of y over x.
double Slope(const std::vector<double>& x, const std::vector<double>& y)
{
    const size_t n = x.size();
    if (n < 2)
        return 0;
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    return sxx > 0 ? sxy / sxx : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"preset", "bench preset", "name", "rdx"},
                       {"minutes", "how long to run", "minutes", "30"},
                       {"dwell", "seconds on each tab before the next", "seconds", "60"},
                       {"sample", "seconds between samples", "seconds", "5"},
                       {"mode", "0 standard, 1 extended", "mode", "0"},
                       {"platine", "platine type chosen by hand (1 for the nivo preset)", "type"},
                       {"timing", "bench time scale", "scale", "1"},
                       {"quiet", "no row per sample"}});
    parser.addHelpOption();
    parser.process(application);

    vbench::Bench& bench = vbench::Bench::Instance();
    if (!bench.LoadPreset(parser.value("preset").toStdString())) {
        std::fprintf(stderr, "unknown preset\n");
        return 2;
    }
    bench.SetTimeScale(parser.value("timing").toDouble());
    const int platine = parser.isSet("platine") ? parser.value("platine").toInt() : -1;

    MainWindow window(parser.value("mode").toInt());
    window.resize(1400, 1000);
    window.show();
    WindowProbe::Spin(200);
    if (!Connect(platine)) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    window.BuildDeviceTabs();
    auto* tabs = window.findChild<QTabWidget*>("tabWidget");
    const int count = tabs->count();
    if (count == 0) {
        std::fprintf(stderr, "no tabs\n");
        return 1;
    }

    EventCounter counter(tabs);
    application.installEventFilter(&counter);
    Probe probe;

    const double totalS = parser.value("minutes").toDouble() * 60.0;
    const double dwellS = parser.value("dwell").toDouble();
    const double sampleS = parser.value("sample").toDouble();
    const bool quiet = parser.isSet("quiet");
    std::printf("preset %s, mode %d, %d tabs, %.0f min, %.0f s per tab, a sample every %.0f s, time scale %g\n",
                qPrintable(parser.value("preset")), window.GetMode(), count, totalS / 60, dwellS, sampleS,
                bench.TimeScale());
    if (!quiet)
        std::printf("%8s %3s %8s %8s %8s %9s %9s %9s %9s %9s\n", "t [s]", "tab", "RSS MB", "late max", "late p99",
                    "results/s", "calls/s", "timers/s", "points", "samples/s");

    std::vector<Sample> samples;
    std::vector<TabSummary> summary(static_cast<size_t>(count));
    QElapsedTimer clock;
    clock.start();
    int tab = 0;
    tabs->setCurrentIndex(tab);
    double stayStart = 0;
    double lastSample = 0;
    counter.Take(tab);
    while (clock.elapsed() / 1000.0 < totalS) {
        WindowProbe::Spin(static_cast<int>(sampleS * 1000 - (clock.elapsed() - lastSample * 1000)));
        const double now = clock.elapsed() / 1000.0;
        const double span = now - lastSample;
        lastSample = now;
        Sample s{};
        s.t = now;
        s.tab = tab;
        s.rss = ProcessMemory::ResidentMb();
        probe.Take(&s.lateMax, &s.lateP99, &s.ticks);
        const EventCounter::Counts c = counter.Take(tab);
        s.resultsPerS = c.results / span;
        s.callsPerS = c.calls / span;
        s.timersPerS = c.timers / span;
        for (const auto& entry : WindowProbe::CurveStats(tabs->widget(tab))) {
            s.points += entry.second.size;
            if (entry.second.overTime)
                s.samplesPerS = std::max(s.samplesPerS, entry.second.lastSecond);
        }
        samples.push_back(s);
        if (!quiet)
            std::printf("%8.0f %3d %8.1f %8.1f %8.1f %9.1f %9.1f %9.1f %9llu %9llu\n", s.t, s.tab, s.rss, s.lateMax,
                        s.lateP99, s.resultsPerS, s.callsPerS, s.timersPerS,
                        static_cast<unsigned long long>(s.points), static_cast<unsigned long long>(s.samplesPerS));
        std::fflush(stdout);

        // The first sample of a stay holds the switch itself: the tab's
        // figures count from the second one on.
        TabSummary& t = summary[static_cast<size_t>(tab)];
        if (now - stayStart > sampleS * 1.5) {
            ++t.samples;
            t.lateMax = std::max(t.lateMax, s.lateMax);
            t.lateP99 = std::max(t.lateP99, s.lateP99);
            t.resultsMin = std::min(t.resultsMin, s.resultsPerS);
            t.resultsSum += s.resultsPerS;
            t.callsMin = std::min(t.callsMin, s.callsPerS);
            t.callsSum += s.callsPerS;
            t.timersSum += s.timersPerS;
            t.pointsMax = std::max(t.pointsMax, s.points);
            t.samplesMin = std::min(t.samplesMin, s.samplesPerS);
            t.samplesSum += s.samplesPerS;
        }
        if (now - stayStart >= dwellS - sampleS / 2) {
            t.rss.push_back(s.rss);
            tab = (tab + 1) % count;
            tabs->setCurrentIndex(tab);
            counter.Take(tab);
            stayStart = now;
        }
    }

    std::printf("\n%-40s %5s %9s %9s %11s %11s %9s %9s %13s %s\n", "tab", "n", "late max", "late p99",
                "results/s", "calls/s", "timers/s", "points", "samples/s", "RSS MB at the end of each stay");
    for (int i = 0; i < count; ++i) {
        const TabSummary& t = summary[static_cast<size_t>(i)];
        const int n = std::max(1, t.samples);
        QString stays;
        for (double r : t.rss)
            stays += QString::number(r, 'f', 1) + QLatin1Char(' ');
        std::printf("%-40s %5d %9.1f %9.1f %5.1f/%5.1f %5.1f/%5.1f %9.1f %9llu %6llu/%6llu %s\n",
                    qPrintable(tabs->tabText(i)), t.samples, t.lateMax, t.lateP99, t.samples ? t.resultsMin : 0,
                    t.resultsSum / n, t.samples ? t.callsMin : 0, t.callsSum / n, t.timersSum / n,
                    static_cast<unsigned long long>(t.pointsMax),
                    static_cast<unsigned long long>(t.samples ? t.samplesMin : 0),
                    static_cast<unsigned long long>(t.samplesSum / n), qPrintable(stays));
    }
    // Memory over the run, after the first round through the tabs (which
    // builds what stays: plot buffers, caches).
    std::vector<double> x, y;
    const double warmUp = std::min(totalS / 2, dwellS * count);
    double first = 0, last = 0, peak = 0;
    for (const Sample& s : samples) {
        peak = std::max(peak, s.rss);
        if (s.t < warmUp)
            continue;
        if (x.empty())
            first = s.rss;
        last = s.rss;
        x.push_back(s.t / 3600.0);
        y.push_back(s.rss);
    }
    std::printf("\nresident memory: %.1f MB after the first round (%.0f s), %.1f MB at the end, peak %.1f MB, "
                "trend %+.2f MB/h\n",
                first, warmUp, last, peak, Slope(x, y));
    double lateMax = 0;
    for (const Sample& s : samples)
        lateMax = std::max(lateMax, s.lateMax);
    std::printf("probe timer (%d ms): latest firing %.1f ms late\n", Probe::PeriodMs, lateMax);

    application.removeEventFilter(&counter);
    window.close();
    DeviceManager::DeleteInstance();
    return 0;
}
