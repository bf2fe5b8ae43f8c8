// The reference-mark counter: the counting rules on synthetic samples, and
// the tab on the bench presets that show it (counts after a known motion,
// the restart buttons, a reversal), in a replay, and its failure paths.
#include "app/BenchSession.h"
#include "app/core/CoreTestEnvironment.h"
#include "app/core/MessageBoxes.h"

#include "Bench.h"
#include "BridgeClock.h"
#include "CurveData.h"
#include "DVXRiTab.h"
#include "DeviceManager.h"
#include "InterfacePlayback.h"
#include "Juno5.h"
#include "LinearGraph.h"
#include "MainWindow.h"
#include "RiCounter.h"

#include <QElapsedTimer>
#include <QGraphicsView>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::pair<int, int>>;

// ---------------------------------------------------------------------------
// Counting rules

struct Volts {
    double cosine, sine, reference;
};

struct CountCase {
    const char* name;
    Volts prime;
    std::vector<Volts> samples;
    bool clearAtRi;     // "Restart on Ri" requested before the samples
    int count;          // after the samples
    Rows marks;         // (count, difference) reported
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

constexpr double Low = -1.3; // reference signal between marks

// n rising crossings of the cosine in the up direction (small steps, sine negative).
std::vector<Volts> Up(int n)
{
    std::vector<Volts> v;
    for (int i = 0; i < n; ++i) {
        v.push_back({-0.2, -0.45, Low});
        v.push_back({0.2, -0.45, Low});
    }
    return v;
}

std::vector<Volts> operator+(std::vector<Volts> a, const std::vector<Volts>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Volts> Mark = {{0.3, 0, 0.7}, {0.3, 0, Low}};

const CountCase CountCases[] = {
    // |0.1 - (-0.2)| < 0.5 and 0.1 < 0.2: the current sine (-0.4) decides: up.
    {"current_sine_decides", {-0.2, 0.3, Low}, {{0.1, -0.4, Low}}, false, 1, {}},
    // 0.3 is not below 0.1: the previous sine (-0.2) decides: up.
    {"previous_sine_decides", {-0.1, -0.2, Low}, {{0.3, 0.5, Low}}, false, 1, {}},
    {"previous_sine_positive_counts_down", {-0.1, 0.2, Low}, {{0.3, -0.5, Low}}, false, -1, {}},
    {"zero_sine_counts_down", {-0.1, 0.7, Low}, {{0.05, 0.0, Low}}, false, -1, {}},
    {"large_step_before_any_direction", {-0.4, -0.3, Low}, {{0.4, -0.3, Low}}, false, 0, {}},
    {"large_step_keeps_the_last_direction", {-0.2, 0.3, Low},
     {{0.1, -0.4, Low}, {-0.4, 0.3, Low}, {0.4, 0.3, Low}}, false, 2, {}},
    {"falling_crossing_never_counts", {0.2, 0.0, Low}, {{-0.2, -0.4, Low}, {-0.3, -0.4, Low}}, false, 0, {}},
    // A sample that reads exactly 0 is on the rising side: through it is one crossing.
    {"through_an_exact_zero_counts_once", {-0.2, -0.4, Low}, {{0.0, -0.4, Low}, {0.2, -0.4, Low}}, false, 1, {}},
    {"zeros_in_a_row_count_once", {-0.2, -0.4, Low}, {{0.0, -0.4, Low}, {0.0, -0.4, Low}, {0.2, -0.4, Low}}, false,
     1, {}},
    {"zero_counts_as_the_rising_side", {-0.2, -0.4, Low}, {{0.0, -0.4, Low}, {-0.2, -0.4, Low}}, false, 1, {}},
    {"falling_through_zero_never_counts", {0.2, -0.4, Low}, {{0.0, -0.4, Low}, {-0.2, -0.4, Low}}, false, 0, {}},
    // 0.7, 0.7, 0.5, 0.7: the second mark after re-arming at 0.5.
    {"rearmed_below_the_level", {0.3, 0, Low}, {{0.3, 0, 0.7}, {0.3, 0, 0.7}, {0.3, 0, 0.5}, {0.3, 0, 0.7}},
     false, 0, {{0, 0}, {0, 0}}},
    {"exactly_the_level_rearms_but_never_triggers", {0.3, 0, Low},
     {{0.3, 0, 0.6}, {0.3, 0, 0.7}, {0.3, 0, 0.6}, {0.3, 0, 0.6}, {0.3, 0, 0.7}}, false, 0, {{0, 0}, {0, 0}}},
    {"rows_5_5_and_12_7", {0.3, 0, Low}, Up(5) + Mark + Up(7) + Mark, false, 12, {{5, 5}, {12, 7}}},
    {"restart_on_ri_reports_0_0_and_counts_on_from_0", {0.3, 0, Low}, Up(40) + Mark + Up(20) + Mark, true, 20,
     {{0, 0}, {20, 20}}},
    {"high_reference_at_the_start_is_a_mark", {0.3, 0, 0.9}, {{0.3, 0, 0.9}}, false, 0, {{0, 0}}},
    {"reversal_reports_the_distance", {0.3, 0, Low},
     Up(8) + Mark + std::vector<Volts>{{-0.2, 0.45, Low}, {0.2, 0.45, Low}, {-0.2, 0.45, Low}, {0.2, 0.45, Low}} +
         Mark,
     false, 6, {{8, 8}, {6, 2}}},
};

class Counting : public ::testing::TestWithParam<CountCase> {};

TEST_P(Counting, CountsAndMarks)
{
    const CountCase& c = GetParam();
    RiCounter counter;
    std::atomic<bool> clearAtRi{c.clearAtRi};
    counter.Prime(c.prime.cosine, c.prime.sine);
    Rows marks;
    for (const Volts& v : c.samples) {
        int count = 0;
        int difference = 0;
        if (counter.Sample(v.cosine, v.sine, v.reference, clearAtRi, &count, &difference))
            marks.emplace_back(count, difference);
    }
    EXPECT_EQ(counter.Count(), c.count);
    EXPECT_EQ(marks, c.marks);
    EXPECT_FALSE(clearAtRi) << "a request is taken by the first mark";
}

INSTANTIATE_TEST_SUITE_P(Samples, Counting, ::testing::ValuesIn(CountCases),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

TEST(Counting, RestartClearsTheCountAndTheMarkCounts)
{
    RiCounter counter;
    std::atomic<bool> clearAtRi{false};
    counter.Prime(0.3, 0);
    int count = 0;
    int difference = 0;
    for (const Volts& v : Up(9) + Mark)
        counter.Sample(v.cosine, v.sine, v.reference, clearAtRi, &count, &difference);
    EXPECT_EQ(count, 9);
    counter.Restart();
    EXPECT_EQ(counter.Count(), 0);
    Rows marks;
    for (const Volts& v : Up(3) + Mark)
        if (counter.Sample(v.cosine, v.sine, v.reference, clearAtRi, &count, &difference))
            marks.emplace_back(count, difference);
    EXPECT_EQ(marks, (Rows{{3, 3}})) << "the first mark after a restart reports its count as the difference";
}

// ---------------------------------------------------------------------------
// The tab on the bench

// The sensor of the connection, counting its sample reads.
class CountingSensor : public Juno5 {
public:
    using Juno5::Juno5;
    std::vector<SignalSample> ReadSinCosRef() override
    {
        std::vector<SignalSample> batch = Juno5::ReadSinCosRef();
        ++reads;
        return batch;
    }
    std::atomic<long> reads{0};
};

std::shared_ptr<CountingSensor> AdoptCountingSensor()
{
    DeviceManager* manager = DeviceManager::Instance();
    std::shared_ptr<Sensor> old = manager->GetSensor();
    std::shared_ptr<DataInterface> device = manager->GetInterface();
    auto sensor = std::make_shared<CountingSensor>(device, old->GetSystemTypeConfig(), old->GetPlatineType());
    manager->Adopt(device, sensor);
    return sensor;
}

struct PresetCase {
    const char* name;
    const char* preset;
    int platine;        // 0: detected
    double period;      // mm
    int pitchesPerMark; // the bench's mark distance (10 mm) in pitches
    // A walk from 2.3 mm to 31.03 mm and back to 4.03 mm (marks at 10, 20, 30);
    // no sample lands on a zero of the cosine (an exact 0 is no crossing):
    Rows forward;       // the rows of the way out
    int atTurn;         // count at the turn
    Rows back;          // the rows of the way back
    int atEnd;          // count at the end
    int restartAt21;    // counted from 21.03 mm to the mark at 30 mm
};

void PrintTo(const PresetCase& c, std::ostream* os) { *os << c.name; }

// Rising cosine zeros lie at 3/4 period (forward) and 1/4 period (backward)
// past each period start; a mark reads high from 0.467 periods before its centre.
const PresetCase PresetCases[] = {
    {"dvx", "dvx", 0, 0.5, 20, {{15, 15}, {35, 20}, {55, 20}}, 58, {{57, 2}, {37, 20}, {17, 20}}, 4, 17},
    {"rdx", "rdx", 0, 1.0, 10, {{7, 7}, {17, 10}, {27, 10}}, 29, {{29, 2}, {19, 10}, {9, 10}}, 2, 8},
    {"nivo_platine_1", "nivo", 1, 1.0, 10, {{7, 7}, {17, 10}, {27, 10}}, 29, {{29, 2}, {19, 10}, {9, 10}}, 2, 8},
};

class RiTab : public ::testing::TestWithParam<PresetCase> {
protected:
    void SetUp() override
    {
        const PresetCase& c = GetParam();
        ASSERT_TRUE(c.platine ? BenchSession::ConnectAs(c.preset, c.platine) : BenchSession::Connect(c.preset));
        sensor = AdoptCountingSensor();
        bench.SetNoise(0, 0);
        bench.SetSpeed(0, 0);
        bench.SetPosition(0, 2.3);
        tab = std::make_unique<DVXRiTab>();
        tab->resize(1327, 653);
        tab->show();
    }
    void TearDown() override
    {
        tab.reset();
        sensor.reset();
        DeviceManager::DeleteInstance();
    }

    // The worker has begun a read after this call (and finished the one before).
    void Sampled()
    {
        const long n = sensor->reads;
        QElapsedTimer timer;
        timer.start();
        while (sensor->reads < n + 2 && timer.elapsed() < 5000)
            std::this_thread::yield();
        ASSERT_GE(sensor->reads, n + 2) << "the worker reads";
    }
    // Moves the scale in steps of an eighth of a period, each one sampled.
    // Waypoints lie off the grid of cosine zeros, so no sample reads exactly 0.
    void WalkTo(double mm)
    {
        const double from = bench.Position(0);
        const double step = GetParam().period / 8;
        const int steps = static_cast<int>(std::ceil(std::fabs(mm - from) / step));
        for (int i = 1; i <= steps; ++i) {
            bench.SetPosition(0, i == steps ? mm : from + (mm > from ? step : -step) * i);
            Sampled();
            if (i % 64 == 0)
                QCoreApplication::processEvents();
        }
    }
    QTableWidget* Table() { return tab->findChild<QTableWidget*>(QStringLiteral("tableWidget")); }
    QString CountText() { return tab->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->text(); }
    CurveData* Curve()
    {
        auto* graph = tab->findChild<LinearGraph*>(QStringLiteral("RiPitchLinearGraph"));
        return static_cast<CurveData*>(graph->GetCurve()->data());
    }
    Rows TableRows()
    {
        Rows rows;
        for (int r = 0; r < Table()->rowCount(); ++r)
            rows.emplace_back(Table()->item(r, 0)->text().toInt(), Table()->item(r, 1)->text().toInt());
        return rows;
    }
    std::vector<QPointF> Points()
    {
        SignalData& data = Curve()->GetSignalData();
        data.LockForRead();
        std::vector<QPointF> points;
        for (size_t i = 0; i < data.Size(); ++i)
            points.push_back(data.Value(i));
        data.Unlock();
        return points;
    }
    // Waits for the rows; reports what it found otherwise.
    void ExpectRows(const Rows& rows)
    {
        BenchSession::WaitUntil([&] { return Table()->rowCount() >= static_cast<int>(rows.size()); });
        BenchSession::Spin(20);
        EXPECT_EQ(TableRows(), rows);
    }
    void ExpectCount(int count)
    {
        EXPECT_TRUE(BenchSession::WaitUntil([&] { return CountText() == QString::number(count); }))
            << "shows " << CountText().toStdString() << ", not " << count;
    }
    void Click(const char* name) { tab->findChild<QPushButton*>(QLatin1String(name))->click(); }

    vbench::Bench& bench = vbench::Bench::Instance();
    std::shared_ptr<CountingSensor> sensor;
    std::unique_ptr<DVXRiTab> tab;
};

TEST_P(RiTab, CountsThePitchesMovedAndTheMarkDistance)
{
    const PresetCase& c = GetParam();
    tab->Activate();
    Sampled();
    WalkTo(31.03);
    ExpectRows(c.forward);
    ExpectCount(c.atTurn);
    for (size_t i = 1; i < c.forward.size(); ++i)
        EXPECT_EQ(c.forward[i].second, c.pitchesPerMark) << "difference per mark = the bench's mark distance";

    // The graph: one point per mark, (Ri #, difference).
    std::vector<QPointF> expected;
    for (size_t i = 0; i < c.forward.size(); ++i)
        expected.emplace_back(static_cast<double>(i + 1), c.forward[i].second);
    EXPECT_EQ(Points(), expected);
    auto* graph = tab->findChild<LinearGraph*>(QStringLiteral("RiPitchLinearGraph"));
    EXPECT_TRUE(graph->IsRunning());
    EXPECT_GE(graph->axisScaleDiv(QwtPlot::yLeft).upperBound(), c.pitchesPerMark);
    EXPECT_EQ(graph->axisScaleDiv(QwtPlot::yLeft).lowerBound(), 0.0);
    tab->Deactivate();
}

TEST_P(RiTab, DirectionReversalCountsDown)
{
    const PresetCase& c = GetParam();
    tab->Activate();
    Sampled();
    WalkTo(31.03);
    ExpectCount(c.atTurn);
    WalkTo(4.03);
    Rows all = c.forward;
    all.insert(all.end(), c.back.begin(), c.back.end());
    ExpectRows(all);
    ExpectCount(c.atEnd);
    tab->Deactivate();
}

TEST_P(RiTab, SamplesOnTheCosineZerosCountOnce)
{
    // Waypoints on the grid of the cosine zeros: some samples read exactly 0.
    const PresetCase& c = GetParam();
    bench.SetPosition(0, 2.0);
    tab->Activate();
    Sampled();
    WalkTo(31.0);
    ExpectCount(c.atTurn);
    WalkTo(4.0);
    Rows all = c.forward;
    all.insert(all.end(), c.back.begin(), c.back.end());
    ExpectRows(all);
    ExpectCount(c.atEnd);
    tab->Deactivate();
}

TEST_P(RiTab, RestartCountsFromZeroAtOnce)
{
    const PresetCase& c = GetParam();
    tab->Activate();
    Sampled();
    WalkTo(21.03);
    ExpectRows({c.forward[0], c.forward[1]});
    Click("clearButton");
    EXPECT_EQ(Table()->rowCount(), 0) << "the view empties at once";
    EXPECT_TRUE(Points().empty());
    Sampled();
    Sampled();
    ExpectCount(0);
    WalkTo(31.03);
    ExpectRows({{c.restartAt21, c.restartAt21}});
    tab->Deactivate();
}

TEST_P(RiTab, RestartOnRiReportsZeroAtTheNextMark)
{
    const PresetCase& c = GetParam();
    tab->Activate();
    Sampled();
    WalkTo(15.03);
    ExpectRows({c.forward[0]});
    Click("clearAtRiButton");
    EXPECT_EQ(Table()->rowCount(), 0);
    EXPECT_TRUE(Points().empty());
    WalkTo(31.03);
    ExpectRows({{0, 0}, {c.pitchesPerMark, c.pitchesPerMark}});
    ExpectCount(c.atTurn - c.forward[1].first);
    tab->Deactivate();
}

TEST_P(RiTab, LeavingEmptiesTheViewAndTheNextVisitCountsAfresh)
{
    const PresetCase& c = GetParam();
    tab->Activate();
    Sampled();
    WalkTo(21.03);
    ExpectRows({c.forward[0], c.forward[1]});
    tab->Deactivate();
    EXPECT_FALSE(tab->IsCounting());
    BenchSession::Spin(30);
    EXPECT_EQ(Table()->rowCount(), 0);
    EXPECT_TRUE(Points().empty());

    // A request made while not counting acts in the next run; the worker
    // starts armed, so a mark under the head reports at once.
    bench.SetPosition(0, 20.02);
    Click("clearAtRiButton");
    tab->Activate();
    Sampled();
    ExpectRows({{0, 0}});
    // From the mark's centre to where the next one reads high: one pitch less.
    WalkTo(31.03);
    ExpectRows({{0, 0}, {c.pitchesPerMark - 1, c.pitchesPerMark - 1}});
    tab->Deactivate();
}

INSTANTIATE_TEST_SUITE_P(Presets, RiTab, ::testing::ValuesIn(PresetCases),
                         [](const ::testing::TestParamInfo<PresetCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Form, replay, faults, tab protocol, main window

class RiTabSingle : public ::testing::Test {
protected:
    void TearDown() override { DeviceManager::DeleteInstance(); }
    vbench::Bench& bench = vbench::Bench::Instance();
};

TEST_F(RiTabSingle, FormCarriesTheNamesAndTexts)
{
    DVXRiTab tab;
    EXPECT_EQ(tab.objectName(), QStringLiteral("DVXRiTab"));
    EXPECT_EQ(tab.windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(tab.size(), QSize(1327, 653));
    auto* table = tab.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Ri at count [pitch]"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("Difference [pitch]"));
    EXPECT_EQ(table->minimumWidth(), 315);
    EXPECT_EQ(table->maximumWidth(), 315);
    EXPECT_EQ(tab.findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("Pitch Count:"));
    EXPECT_EQ(tab.findChild<QLineEdit*>(QStringLiteral("lineEdit"))->maximumWidth(), 85);
    EXPECT_EQ(tab.findChild<QPushButton*>(QStringLiteral("clearButton"))->text(), QStringLiteral("Restart"));
    EXPECT_EQ(tab.findChild<QPushButton*>(QStringLiteral("clearAtRiButton"))->text(), QStringLiteral("Restart on Ri"));
    EXPECT_EQ(tab.findChild<QLabel*>(QStringLiteral("warningLabel"))->text(),
              QStringLiteral("Don't go faster than 12 mm/sec!!!"));
    auto* icon = tab.findChild<QGraphicsView*>(QStringLiteral("warningIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->minimumSize(), QSize(80, 80));
    EXPECT_EQ(icon->maximumSize(), QSize(80, 80));
    ASSERT_NE(icon->scene(), nullptr);
    EXPECT_EQ(icon->scene()->items().size(), 1);
    EXPECT_LE(icon->scene()->itemsBoundingRect().width(), 80.0);
    EXPECT_GT(icon->scene()->itemsBoundingRect().width(), 0.0) << "the warning sign is there";

    auto* graph = tab.findChild<LinearGraph*>(QStringLiteral("RiPitchLinearGraph"));
    ASSERT_NE(graph, nullptr);
    graph->updateAxes();
    EXPECT_EQ(graph->axisTitle(QwtPlot::yLeft).text(), QStringLiteral("Difference [pitch]"));
    EXPECT_EQ(graph->axisTitle(QwtPlot::xBottom).text(), QStringLiteral("Ri #"));
    EXPECT_EQ(graph->axisScaleDiv(QwtPlot::yLeft).lowerBound(), 0.0);
    EXPECT_EQ(graph->axisScaleDiv(QwtPlot::yLeft).upperBound(), 10.0);
    EXPECT_LT(graph->axisScaleDiv(QwtPlot::xBottom).lowerBound(), graph->axisScaleDiv(QwtPlot::xBottom).upperBound())
        << "the Ri axis is not empty";
    QwtPlotCurve* curve = graph->GetCurve();
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->style(), QwtPlotCurve::Steps);
    EXPECT_TRUE(curve->testCurveAttribute(QwtPlotCurve::Inverted));
    EXPECT_EQ(curve->pen().color(), QColor(Qt::red));
    EXPECT_EQ(curve->pen().width(), 2);
    EXPECT_FALSE(graph->IsRunning()) << "the refresh runs only while the tab is current";
}

TEST_F(RiTabSingle, ViewTakesTheRowsAndTheAxesFollow)
{
    DVXRiTab tab;
    auto* table = tab.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    auto* graph = tab.findChild<LinearGraph*>(QStringLiteral("RiPitchLinearGraph"));
    tab.show();
    for (int i = 0; i < 14; ++i)
        tab.UpdateView(5 + 20 * i, i == 0 ? 5 : (i == 13 ? 47 : 20));
    EXPECT_EQ(table->rowCount(), 14);
    EXPECT_EQ(table->item(13, 0)->text(), QStringLiteral("265"));
    EXPECT_EQ(table->item(13, 1)->text(), QStringLiteral("47"));
    EXPECT_GE(graph->axisScaleDiv(QwtPlot::xBottom).upperBound(), 14.0);
    EXPECT_GE(graph->axisScaleDiv(QwtPlot::yLeft).upperBound(), 47.0);
    // Leaving resets table, store and axes.
    tab.Deactivate();
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(graph->axisScaleDiv(QwtPlot::yLeft).upperBound(), 10.0);
    EXPECT_EQ(graph->axisScaleDiv(QwtPlot::xBottom).upperBound(), 10.0);
}

// A long run of marks (or a device answering garbage) must not give the Ri
// axis a label per mark: its layout would grow with every new point.
TEST_F(RiTabSingle, TheRiAxisKeepsAReadableStep)
{
    DVXRiTab tab;
    auto* graph = tab.findChild<LinearGraph*>(QStringLiteral("RiPitchLinearGraph"));
    tab.show();
    const auto step = [graph] {
        const QList<double> ticks = graph->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);
        return ticks.size() > 1 ? ticks[1] - ticks[0] : 0.0;
    };
    tab.UpdateView(5, 5);
    EXPECT_EQ(step(), 1.0) << "a short run counts every mark";
    for (int i = 1; i < 3000; ++i)
        tab.UpdateView(5 + 20 * i, 20);
    const QList<double> ticks = graph->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);
    EXPECT_GE(graph->axisScaleDiv(QwtPlot::xBottom).upperBound(), 3000.0);
    EXPECT_LE(ticks.size(), 22);
    EXPECT_EQ(step(), 200.0) << "a round step";
}

// A clock that moves only when the test says so.
class StepClock : public BridgeClock {
public:
    int64_t NowTicks() override { return ticks; }
    void SleepMs(unsigned ms) override { ticks += int64_t(ms) * 10000; }
    std::atomic<int64_t> ticks{0};
};

TEST_F(RiTabSingle, ReplayCountsAsTheLiveRun)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ri.vtr"));
    ASSERT_TRUE(BenchSession::StartRecording("rdx", path));
    std::shared_ptr<CountingSensor> sensor = AdoptCountingSensor(); // on the recorder
    bench.SetNoise(0, 0);
    bench.SetSpeed(0, 0);
    bench.SetPosition(0, 2.3);
    Rows live;
    {
        DVXRiTab tab;
        tab.Activate();
        // Still at first (a replay primes on its first batch and skips the
        // rest of it), then eighths of a period, each one sampled (and so recorded).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int i = 1; i <= 8 * 20; ++i) {
            bench.SetPosition(0, 2.3 + i * 0.125);
            const long n = sensor->reads;
            while (sensor->reads < n + 2)
                std::this_thread::yield();
        }
        auto* table = tab.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
        ASSERT_TRUE(BenchSession::WaitUntil([&] { return table->rowCount() == 2; }));
        for (int r = 0; r < table->rowCount(); ++r)
            live.emplace_back(table->item(r, 0)->text().toInt(), table->item(r, 1)->text().toInt());
        tab.Deactivate();
    }
    EXPECT_EQ(live, (Rows{{7, 7}, {17, 10}}));
    sensor.reset();
    ASSERT_TRUE(BenchSession::FinishRecording());

    std::shared_ptr<InterfacePlayback> playback = BenchSession::OpenReplay(path);
    ASSERT_TRUE(playback);
    bench.Unplug(0); // the replay needs no bridge
    StepClock clock;
    playback->SetClock(&clock);
    playback->Seek(playback->StartTime());
    playback->SetPlaying(true);
    DVXRiTab tab;
    tab.Activate();
    auto* table = tab.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    const double length = playback->EndTime() - playback->StartTime();
    for (int i = 0; i < 800 && table->rowCount() < 2; ++i) {
        clock.ticks += static_cast<int64_t>(length / 400 * 1e7);
        BenchSession::Spin(2);
    }
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return table->rowCount() == 2; }));
    Rows replayed;
    for (int r = 0; r < table->rowCount(); ++r)
        replayed.emplace_back(table->item(r, 0)->text().toInt(), table->item(r, 1)->text().toInt());
    EXPECT_EQ(replayed, live);
    tab.Deactivate();
    playback->SetPlaying(false);
    playback->SetClock(&BridgeClock::System());
    bench.Replug(0);
}

TEST_F(RiTabSingle, UnpluggedBridgeWhileCountingAndPromptDeactivation)
{
    ASSERT_TRUE(BenchSession::Connect("dvx"));
    bench.SetTimeScale(1); // real bus timing
    bench.SetNoise(0, 0);
    bench.SetSpeed(0, 2.0);
    bench.SetPosition(0, 9.0);
    DVXRiTab tab;
    tab.Activate();
    auto* table = tab.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return table->rowCount() == 1; }));
    bench.Unplug(0);
    BenchSession::Spin(200);
    EXPECT_EQ(table->rowCount(), 1) << "failed reads add nothing";
    QElapsedTimer timer;
    timer.start();
    tab.Deactivate();
    EXPECT_LT(timer.elapsed(), 200);
    EXPECT_EQ(table->rowCount(), 0);
    // Counting again without the bridge: the worker keeps trying until it is stopped.
    tab.Activate();
    BenchSession::Spin(50);
    EXPECT_TRUE(tab.IsCounting());
    timer.restart();
    tab.Deactivate();
    EXPECT_LT(timer.elapsed(), 200);
    bench.Replug(0);
}

TEST_F(RiTabSingle, NoSensorEndsTheWorkerQuietly)
{
    DeviceManager::DeleteInstance();
    DVXRiTab tab;
    tab.Activate();
    BenchSession::Spin(20);
    tab.Deactivate();
    EXPECT_FALSE(tab.IsCounting());
    EXPECT_EQ(tab.findChild<QLineEdit*>(QStringLiteral("lineEdit"))->text(), QString());
}

TEST_F(RiTabSingle, RapidActivateDeactivateAndDestroyWhileCounting)
{
    ASSERT_TRUE(BenchSession::Connect("dvx"));
    bench.SetSpeed(0, 40.0); // marks go by all the time
    for (int round = 0; round < 20; ++round) {
        auto tab = std::make_unique<DVXRiTab>();
        tab->show();
        for (int i = 0; i < 5; ++i) {
            tab->Activate();
            if (i % 2)
                tab->Activate(); // twice in a row starts afresh
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(i));
            if (i == 3)
                tab->findChild<QPushButton*>(QStringLiteral("clearAtRiButton"))->click();
            tab->Deactivate();
            tab->Deactivate();
        }
        tab->Activate();
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
        tab.reset(); // destroyed while the worker runs
        QCoreApplication::processEvents();
    }
}

struct WindowCase {
    const char* name;
    const char* preset;
    int platine;  // 0: detected
    int mode;     // 0 standard, 1 extended
    bool shown;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

const WindowCase WindowCases[] = {
    {"dvx_extended", "dvx", 0, 1, true},
    {"rdx_extended", "rdx", 0, 1, true},
    {"nivo_platine_1_extended", "nivo", 1, 1, true},
    {"tsxa_extended", "tsxa", 0, 1, false},
    {"dvx_standard", "dvx", 0, 0, false},
    {"rdx_standard", "rdx", 0, 0, false},
};

class RiTabInWindow : public ::testing::TestWithParam<WindowCase> {
protected:
    void TearDown() override { DeviceManager::DeleteInstance(); }
};

TEST_P(RiTabInWindow, MainWindowShowsTheTabWhereTheBoardHasAReferenceMark)
{
    const WindowCase& c = GetParam();
    ASSERT_TRUE(c.platine ? BenchSession::ConnectAs(c.preset, c.platine) : BenchSession::Connect(c.preset));
    MessageBoxes boxes;
    MainWindow window(c.mode);
    window.BuildDeviceTabs();
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    int index = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QStringLiteral("Ri Counter"))
            index = i;
    ASSERT_EQ(index >= 0, c.shown);
    if (!c.shown)
        return;
    auto* ri = qobject_cast<DVXRiTab*>(tabs->widget(index));
    ASSERT_NE(ri, nullptr);
    tabs->setCurrentIndex(index);
    EXPECT_TRUE(ri->IsCounting());
    auto* edit = ri->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return !edit->text().isEmpty(); }));
    tabs->setCurrentIndex(0);
    EXPECT_FALSE(ri->IsCounting());
    window.close();
}

INSTANTIATE_TEST_SUITE_P(Boards, RiTabInWindow, ::testing::ValuesIn(WindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

TEST_F(RiTabSingle, WindowSurvivesTheBridgeGoingWhileTheTabIsCurrent)
{
    ASSERT_TRUE(BenchSession::Connect("dvx"));
    bench.SetTimeScale(1);
    MessageBoxes boxes;
    MainWindow window(1);
    window.BuildDeviceTabs();
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    int index = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QStringLiteral("Ri Counter"))
            index = i;
    ASSERT_GE(index, 0);
    tabs->setCurrentIndex(index);
    auto* edit = tabs->widget(index)->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return !edit->text().isEmpty(); }));
    bench.Unplug(0);
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return boxes.Titles().contains(QStringLiteral("Connection lost!")); }));
    EXPECT_EQ(tabs->count(), 0) << "the tab set is gone, its worker stopped";
    window.close();
    bench.Replug(0);
}

} // namespace
