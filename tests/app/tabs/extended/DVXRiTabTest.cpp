// The reference-mark counter: the counting rules on synthetic samples, and
// the tab on the bench presets that show it (counts after a known motion,
// the restart buttons, a reversal), in a replay, and its failure paths.
#include "app/BenchSession.h"
#include "app/core/CoreTestEnvironment.h"
#include "app/core/MessageBoxes.h"

#include "Bench.h"
#include "BridgeClock.h"
#include "Colors.h"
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
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <qwt_plot_curve.h>
#include <qwt_plot_zoneitem.h>
#include <qwt_scale_div.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

// Reported marks compared and printed by the tests (beside the type, so that
// the comparisons of gtest and of std::vector find them).
bool operator==(const RiCounter::Mark& a, const RiCounter::Mark& b)
{
    return a.count == b.count && a.difference == b.difference && a.valid == b.valid;
}

void PrintTo(const RiCounter::Mark& m, std::ostream* os)
{
    *os << "(" << m.count << ", " << m.difference << (m.valid ? "" : ", not valid") << ")";
}

namespace {

using Rows = std::vector<std::pair<int, int>>;
using Reported = RiCounter::Mark;

// ---------------------------------------------------------------------------
// Counting rules

struct Volts {
    double cosine, sine, reference;
};

struct CountCase {
    const char* name;
    Volts prime;
    std::vector<Volts> samples;
    bool clearAtRi;                 // "Restart on Ri" requested before the samples
    int count;                      // after the samples
    std::vector<Reported> marks;    // reported
    long withoutDirection = 0;      // crossings that had no direction of their own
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
// A rising crossing with a step of 0.8: no direction can be taken from it.
const std::vector<Volts> Jump = {{-0.4, -0.45, Low}, {0.4, -0.45, Low}};

const CountCase CountCases[] = {
    // |0.1 - (-0.2)| < 0.5 and 0.1 < 0.2: the current sine (-0.4) decides: up.
    {"current_sine_decides", {-0.2, 0.3, Low}, {{0.1, -0.4, Low}}, false, 1, {}},
    // 0.3 is not below 0.1: the previous sine (-0.2) decides: up.
    {"previous_sine_decides", {-0.1, -0.2, Low}, {{0.3, 0.5, Low}}, false, 1, {}},
    {"previous_sine_positive_counts_down", {-0.1, 0.2, Low}, {{0.3, -0.5, Low}}, false, -1, {}},
    {"zero_sine_counts_down", {-0.1, 0.7, Low}, {{0.05, 0.0, Low}}, false, -1, {}},
    {"falling_crossing_never_counts", {0.2, 0.0, Low}, {{-0.2, -0.4, Low}, {-0.3, -0.4, Low}}, false, 0, {}},

    // Steps: from 0.5 the last direction is kept (the first crossing is evaluated
    // afresh), and the next mark is not a valid count.
    {"large_step_before_any_direction_counts_nothing", {-0.4, -0.3, Low}, std::vector<Volts>{{0.4, -0.3, Low}} + Mark,
     false, 0,
     {{0, 0, false}}, 1},
    {"large_step_keeps_the_last_direction", {-0.2, 0.3, Low},
     std::vector<Volts>{{0.1, -0.4, Low}, {-0.4, 0.3, Low}, {0.4, 0.3, Low}} + Mark, false, 2, {{2, 2, false}}, 1},
    {"step_of_exactly_0_5_keeps_the_last_direction", {-0.2, -0.45, Low},
     std::vector<Volts>{{0.2, -0.45, Low}, {-0.25, 0.3, Low}, {0.25, 0.3, Low}} + Mark, false, 2, {{2, 2, false}},
     1},
    {"step_just_under_0_5_takes_its_own_direction", {-0.2, -0.45, Low},
     std::vector<Volts>{{0.2, -0.45, Low}, {-0.25, 0.3, Low}, {0.2499, 0.3, Low}} + Mark, false, 0, {{0, 0}}},
    {"large_falling_step_is_no_crossing", {0.2, -0.45, Low},
     std::vector<Volts>{{-0.4, -0.45, Low}, {-0.2, -0.45, Low}, {0.2, -0.45, Low}} + Mark, false, 1, {{1, 1}}},
    {"a_mark_ends_the_span_that_is_not_valid", {0.3, 0, Low}, Up(2) + Jump + Mark + Up(3) + Mark, false, 6,
     {{3, 3, false}, {6, 3}}, 1},
    {"restart_on_ri_at_a_span_that_is_not_valid_reports_a_valid_0_0", {0.3, 0, Low},
     Up(2) + Jump + Mark + Up(2) + Mark, true, 2, {{0, 0}, {2, 2}}, 1},

    // A cosine reading exactly 0 is on neither side: a crossing is a positive
    // cosine after a last non-zero one that was negative; the step and the
    // deciding sine are still those of the sample before.
    {"through_an_exact_zero_counts_once", {-0.2, -0.4, Low}, {{0.0, -0.4, Low}, {0.2, -0.4, Low}}, false, 1, {}},
    {"zeros_in_a_row_count_once", {-0.2, -0.4, Low}, {{0.0, -0.4, Low}, {0.0, -0.4, Low}, {0.2, -0.4, Low}}, false,
     1, {}},
    {"touching_zero_from_below_counts_nothing", {-0.2, -0.4, Low}, {{0.0, -0.4, Low}, {-0.2, -0.4, Low}}, false, 0,
     {}},
    {"touching_zero_from_above_counts_nothing", {0.2, -0.4, Low}, {{0.0, -0.4, Low}, {0.2, -0.4, Low}}, false, 0, {}},
    {"falling_through_zero_never_counts", {0.2, -0.4, Low}, {{0.0, -0.4, Low}, {-0.2, -0.4, Low}}, false, 0, {}},
    {"touch_then_through_counts_once", {-0.2, -0.4, Low},
     {{0.0, -0.4, Low}, {-0.2, -0.4, Low}, {0.0, -0.4, Low}, {0.2, -0.4, Low}}, false, 1, {}},
    // Against the zero sample: step 0.2 and the zero's sine (-0.4) decides: up.
    {"through_zero_the_zero_sample_decides", {-0.2, 0.4, Low}, {{0.0, -0.4, Low}, {0.2, 0.4, Low}}, false, 1, {}},
    // Against the zero sample the step is 0.4, not 0.8: a direction of its own.
    {"through_zero_the_step_is_taken_from_the_zero", {-0.4, -0.4, Low}, {{0.0, -0.4, Low}, {0.4, -0.4, Low}}, false,
     1, {}},
    {"primed_on_an_exact_zero_counts_nothing", {0.0, -0.4, Low}, {{0.2, -0.4, Low}}, false, 0, {}},

    // Reference marks
    // 0.7, 0.7, 0.5, 0.7: the second mark after re-arming at 0.5.
    {"rearmed_below_the_level", {0.3, 0, Low}, {{0.3, 0, 0.7}, {0.3, 0, 0.7}, {0.3, 0, 0.5}, {0.3, 0, 0.7}},
     false, 0, {{0, 0}, {0, 0}}},
    {"exactly_the_level_rearms_but_never_triggers", {0.3, 0, Low},
     {{0.3, 0, 0.6}, {0.3, 0, 0.7}, {0.3, 0, 0.6}, {0.3, 0, 0.6}, {0.3, 0, 0.7}}, false, 0, {{0, 0}, {0, 0}}},
    // The count moves between the sample at exactly 0.6 and the next one:
    // only the next one is the mark.
    {"the_mark_is_the_sample_after_exactly_the_level", {-0.2, -0.45, Low},
     {{-0.2, -0.45, 0.6}, {0.2, -0.45, 0.7}, {0.2, -0.45, 0.7}}, false, 1, {{1, 1}}},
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

std::vector<Reported> Feed(RiCounter& counter, const std::vector<Volts>& samples, std::atomic<bool>& clearAtRi)
{
    std::vector<Reported> marks;
    for (const Volts& v : samples) {
        Reported mark;
        if (counter.Sample(v.cosine, v.sine, v.reference, clearAtRi, &mark))
            marks.push_back(mark);
    }
    return marks;
}

TEST_P(Counting, CountsAndMarks)
{
    const CountCase& c = GetParam();
    RiCounter counter;
    std::atomic<bool> clearAtRi{c.clearAtRi};
    counter.Prime(c.prime.cosine, c.prime.sine);
    EXPECT_EQ(Feed(counter, c.samples, clearAtRi), c.marks);
    EXPECT_EQ(counter.Count(), c.count);
    EXPECT_EQ(counter.CrossingsWithoutDirection(), c.withoutDirection);
    EXPECT_FALSE(clearAtRi) << "a request is taken by the first mark";
}

INSTANTIATE_TEST_SUITE_P(Samples, Counting, ::testing::ValuesIn(CountCases),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

TEST(Counting, RestartClearsTheCountTheMarkCountsAndWhatWasNotValid)
{
    RiCounter counter;
    std::atomic<bool> clearAtRi{false};
    counter.Prime(0.3, 0);
    EXPECT_EQ(Feed(counter, Up(9) + Mark, clearAtRi), (std::vector<Reported>{{9, 9}}));
    Feed(counter, Up(1) + Jump, clearAtRi);
    counter.Restart();
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(Feed(counter, Up(3) + Mark, clearAtRi), (std::vector<Reported>{{3, 3}}))
        << "the first mark after a restart reports its count as the difference, valid";
    EXPECT_EQ(counter.CrossingsWithoutDirection(), 1) << "the life total stays";
}

// ---------------------------------------------------------------------------
// The tab on the bench

// The sensor of the connection, counting its sample reads; afterRead (set
// before the worker starts) runs on the worker after each read with its number.
class CountingSensor : public Juno5 {
public:
    using Juno5::Juno5;
    std::vector<SignalSample> ReadSinCosRef() override
    {
        std::vector<SignalSample> batch = Juno5::ReadSinCosRef();
        const long n = ++reads;
        if (afterRead)
            afterRead(n);
        return batch;
    }
    std::atomic<long> reads{0};
    std::function<void(long)> afterRead;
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
    // The rows as shown; a difference that is no number reads -1.
    Rows TableRows()
    {
        Rows rows;
        for (int r = 0; r < Table()->rowCount(); ++r) {
            bool number = false;
            const int difference = Table()->item(r, 1)->text().toInt(&number);
            rows.emplace_back(Table()->item(r, 0)->text().toInt(), number ? difference : -1);
        }
        return rows;
    }
    // The rows with what the counter gave for a difference that is not valid.
    std::vector<Reported> TableMarks()
    {
        std::vector<Reported> marks;
        for (int r = 0; r < Table()->rowCount(); ++r) {
            const QTableWidgetItem* difference = Table()->item(r, 1);
            marks.push_back({Table()->item(r, 0)->text().toInt(), difference->data(Qt::UserRole).toInt(),
                             difference->text() != QStringLiteral("not valid")});
        }
        return marks;
    }
    QLabel* TooFast() { return tab->findChild<QLabel*>(QStringLiteral("tooFastLabel")); }
    // The rising cosine zero that a walk from 2.3 mm meets first.
    double FirstZero() { return 2.0 + 0.75 * GetParam().period; }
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

TEST_P(RiTab, TheFirstEvaluatedSampleCrossesAgainstThePrimingOne)
{
    // Primed just below the first rising zero, the next sample just above it:
    // a small step, so that crossing counts (with sine and cosine of the
    // priming sample swapped it would be a step of 0.6 V and count nothing).
    const PresetCase& c = GetParam();
    const double below = FirstZero() - c.period / 25;
    const double above = FirstZero() + c.period / 25;
    bench.SetPosition(0, below);
    sensor->afterRead = [this, above](long n) {
        if (n == 1)
            bench.SetPosition(0, above);
    };
    tab->Activate();
    Sampled();
    ExpectCount(1);
    WalkTo(11.03);
    ExpectRows({c.forward[0]});
    tab->Deactivate();
}

TEST_P(RiTab, ACrossingWithoutDirectionIsNotValidAndTheTabSaysTooFast)
{
    const PresetCase& c = GetParam();
    bench.SetPosition(0, FirstZero() - c.period / 6);
    tab->Activate();
    Sampled();
    Sampled();
    BenchSession::Spin(60);
    EXPECT_TRUE(TooFast()->isHidden());
    // Over the first zero in one step of 0.87 V, before any direction: not counted.
    bench.SetPosition(0, FirstZero() + c.period / 6);
    Sampled();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return TooFast()->isVisible(); }));
    QElapsedTimer shown;
    shown.start();
    EXPECT_EQ(TooFast()->text(), QStringLiteral("The scale moves too fast for this system's sample rate!"));
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("warningLabel"))->text(),
              QStringLiteral("Don't go faster than 12 mm/sec!!!"));

    WalkTo(21.03);
    BenchSession::WaitUntil([&] { return Table()->rowCount() >= 2; });
    const Reported missed{c.forward[0].first - 1, c.forward[0].second - 1, false};
    const Reported clean{c.forward[1].first - 1, c.forward[1].second, true};
    EXPECT_EQ(TableMarks(), (std::vector<Reported>{missed, clean}));
    // The row reads as no count, with the reason and what the counter gave.
    const QTableWidgetItem* notValid = Table()->item(0, 1);
    EXPECT_EQ(notValid->text(), QStringLiteral("not valid"));
    EXPECT_EQ(notValid->background().color(), OrangeColor);
    EXPECT_TRUE(notValid->toolTip().contains(QStringLiteral("too fast for this system's sample rate")));
    EXPECT_TRUE(notValid->toolTip().contains(QString::number(missed.difference)));
    EXPECT_EQ(Table()->item(0, 0)->toolTip(), notValid->toolTip());
    EXPECT_EQ(Table()->item(1, 1)->text(), QString::number(c.pitchesPerMark));
    EXPECT_EQ(Table()->item(1, 1)->background().style(), Qt::NoBrush);
    EXPECT_TRUE(Table()->item(1, 1)->toolTip().isEmpty());
    // The graph: no point for it, a shade over its span (from mark 0 to 1).
    EXPECT_EQ(Points(), (std::vector<QPointF>{{2.0, static_cast<double>(c.pitchesPerMark)}}));
    auto* graph = tab->findChild<LinearGraph*>(QStringLiteral("RiPitchLinearGraph"));
    const QwtPlotItemList shades = graph->itemList(QwtPlotItem::Rtti_PlotZone);
    ASSERT_EQ(shades.size(), 1);
    EXPECT_EQ(static_cast<QwtPlotZoneItem*>(shades[0])->interval(), QwtInterval(0.0, 1.0));

    // Counting clean since: the warning goes after a while, not at once.
    EXPECT_TRUE(TooFast()->isVisible());
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return TooFast()->isHidden(); }, 6000));
    EXPECT_GE(shown.elapsed(), 2500);

    tab->Deactivate();
    EXPECT_TRUE(graph->itemList(QwtPlotItem::Rtti_PlotZone).isEmpty()) << "leaving empties the graph";
}

TEST_P(RiTab, RestartEndsTheWarningAndWhatWasNotValid)
{
    const PresetCase& c = GetParam();
    bench.SetPosition(0, FirstZero() - c.period / 6);
    tab->Activate();
    Sampled();
    bench.SetPosition(0, FirstZero() + c.period / 6);
    Sampled();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return TooFast()->isVisible(); }));
    Click("clearButton");
    EXPECT_TRUE(TooFast()->isHidden()) << "at once";
    Sampled();
    Sampled();
    BenchSession::Spin(60);
    EXPECT_TRUE(TooFast()->isHidden());
    // From the restart on the span is clean: the first zero is behind.
    WalkTo(11.03);
    ExpectRows({{c.forward[0].first - 1, c.forward[0].second - 1}});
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
    auto* tooFast = tab.findChild<QLabel*>(QStringLiteral("tooFastLabel"));
    ASSERT_NE(tooFast, nullptr);
    EXPECT_TRUE(tooFast->isHidden()) << "only while the scale moves too fast";
    auto* icon = tab.findChild<QGraphicsView*>(QStringLiteral("warningIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->minimumSize(), QSize(80, 80));
    EXPECT_EQ(icon->maximumSize(), QSize(80, 80));
    ASSERT_NE(icon->scene(), nullptr);
    EXPECT_EQ(icon->scene()->items().size(), 1);
    EXPECT_LE(icon->scene()->itemsBoundingRect().width(), 80.0);
    EXPECT_GT(icon->scene()->itemsBoundingRect().width(), 0.0) << "the warning sign is there";
    // The sign sits on the tab's own background, not on a white square.
    tab.show();
    const QImage image = tab.grab().toImage();
    const QRgb background = image.pixel(icon->mapTo(&tab, QPoint(40, -3)));
    EXPECT_EQ(image.pixel(icon->mapTo(&tab, QPoint(1, 1))), background) << "corner of the view";
    EXPECT_EQ(image.pixel(icon->mapTo(&tab, QPoint(78, 1))), background) << "corner of the view";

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

// Too fast for the sample rate with the bus timing on: the rows that are not
// right are marked, the tab says so while it lasts.
TEST_F(RiTabSingle, TooFastForTheSampleRateWithTheBusTimingOn)
{
    ASSERT_TRUE(BenchSession::Connect("dvx"));
    bench.SetTimeScale(1);
    bench.SetSpeed(0, 0);
    bench.SetPosition(0, 2.3);
    DVXRiTab tab;
    tab.resize(1327, 653);
    tab.show();
    auto* table = tab.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    auto* tooFast = tab.findChild<QLabel*>(QStringLiteral("tooFastLabel"));
    tab.Activate();
    BenchSession::Spin(100);
    bench.SetSpeed(0, 20.0);
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return tooFast->isVisible(); }, 2000));
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return table->rowCount() >= 5; }, 5000));
    bench.SetSpeed(0, 0);
    int notValid = 0;
    for (int r = 1; r < table->rowCount(); ++r) {
        const QString text = table->item(r, 1)->text();
        if (text == QStringLiteral("not valid"))
            ++notValid;
        else
            EXPECT_EQ(text, QStringLiteral("20")) << "row " << r << " shown as a count is right";
    }
    EXPECT_GE(notValid, 1);
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return tooFast->isHidden(); }, 6000)) << "standing still";
    tab.Deactivate();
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
