/*
 * Exercises ParameterCapture through its public calls and the widgets it creates, which are found
 * by object name. The fixture connects a bench device before a test starts; the test then calls
 * Build, sets up fixed or selectable watches and feeds samples with Update. Results are read back
 * from three places: the watch names, the boxes with their value fields on the page, and the
 * curves of the plot. Values come either from the bench registers through the connected sensor or
 * from a TableSensor, which can also leave a name out and count the reads.
 */
#include "Bench.h"
#include "CurveData.h"
#include "DeviceManager.h"
#include "MessageLog.h"
#include "OsciWidget.h"
#include "ParameterCapture.h"
#include "Sensor.h"
#include "SimpleOsci.h"
#include "StoreContent.h"
#include "Valuedit.h"

#include "app/core/CoreTestEnvironment.h"
#include "app/core/StubSensor.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QtTest/QTest>

#include <qwt_plot_curve.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Serves register reads from a table (a missing name fails with an empty
// text) and counts them.
class TableSensor : public StubSensor {
public:
    // Adds the name or overwrites its value, which the next read returns; the read count stays as
    // it is.
    void Set(const QString& name, unsigned value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_registers[name] = value;
    }
    int Reads() const { return m_reads.load(); }

    // Counts the call before looking the name up, so a read that fails counts too. The empty text
    // is a valid QVariant of string type, not a null one, so a caller has to notice that it holds
    // no number.
    QVariant ReadRegister(const QString& name) override
    {
        ++m_reads;
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto i = m_registers.find(name);
        return i == m_registers.end() ? QVariant("") : QVariant(i->second);
    }

private:
    std::mutex m_mutex;
    std::map<QString, unsigned> m_registers;
    // Atomic because Reads takes no lock, while the table itself is guarded by the mutex.
    std::atomic<int> m_reads{0};
};

// KGVPREC: ASIC register 0x0C, bits 0-7.
constexpr uint8_t GainRegister = 0x0C;

// Owns the connected sensor and the widget under test. The widget is not made in SetUp, so a test
// can put something in place first, such as a MessageLog that is to see the messages of the
// construction.
class ParameterCaptureTest : public ::testing::Test {
protected:
    // Starts from a new DeviceManager so that no connection of an earlier test is reused. A failed
    // ASSERT here makes googletest skip the test body but still run TearDown, which therefore has
    // to cope with both pointers being null.
    void SetUp() override
    {
        DeviceManager::DeleteInstance();
        vbench::Bench& bench = vbench::Bench::Instance();
        ASSERT_TRUE(bench.LoadPreset("rdx"));
        bench.SetTimeScale(0);
        ASSERT_EQ(DeviceManager::Instance()->ConnectDevice("CP2130", 0, nullptr), DeviceManager::Connected);
        sensor = DeviceManager::Instance()->GetSensor();
        ASSERT_TRUE(sensor->Connect());
    }
    void TearDown() override
    {
        // The widget goes first, while the sensor and the manager still exist; the sensor
        // reference is then dropped before the manager is deleted. Events still queued are run
        // here and do not reach the next test.
        capture.reset();
        sensor.reset();
        DeviceManager::DeleteInstance();
        QCoreApplication::processEvents();
    }
    void Build() { capture = std::make_unique<ParameterCapture>(); }
    QWidget* Page() const { return capture->findChild<QWidget*>("widget"); }
    // Looked up anew on each call because a choice replaces the combo box; a pointer kept across
    // Choose would dangle. Null when the watches are fixed.
    QComboBox* Selector() const { return Page()->findChild<QComboBox*>("NoInitSelect"); }
    // Picks an entry by its data, the bare parameter name, as a user would by its text. The
    // ASSERTs leave this helper only, and the calling test goes on.
    void Choose(const QString& name)
    {
        QComboBox* select = Selector();
        ASSERT_NE(select, nullptr);
        const int index = select->findData(name);
        // findData gives -1 for an unknown name, and 0 is the prompt entry, so a real parameter
        // has an index above 0.
        ASSERT_GT(index, 0) << name.toStdString();
        select->setCurrentIndex(index);
        Settle();
    }
    // Runs the deferred deletions of replaced selectors and removed boxes.
    static void Settle()
    {
        // Queued events run first, since their handlers may themselves schedule deletions that the
        // next line then carries out.
        QCoreApplication::processEvents();
        // With no event loop running, processEvents leaves objects passed to deleteLater alive.
        // Without this explicit delivery findChild could still return the old selector or a
        // removed box.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Names in list order, from index 1 on to leave out the prompt. The result is a copy and stays
    // usable after the selector has been replaced.
    QStringList SelectableNames() const
    {
        QStringList names;
        for (int i = 1; i < Selector()->count(); ++i)
            names << Selector()->itemData(i).toString();
        return names;
    }
    // Finds the watch boxes by the end of their name, since QLabel is a QFrame as well and would
    // be counted otherwise. The selector's NoInitContainer has the same ending, so the counts in
    // the tests rely on it not being a QFrame.
    QList<QFrame*> Boxes() const
    {
        QList<QFrame*> boxes;
        for (QFrame* frame : Page()->findChildren<QFrame*>()) {
            if (frame->objectName().endsWith("Container"))
                boxes << frame;
        }
        return boxes;
    }
    // Null when no curve has this title, which is how the tests see that a watch is gone. The Rtti
    // filter lets through curves only, which makes the static_cast valid.
    QwtPlotCurve* Curve(const QString& title) const
    {
        for (QwtPlotItem* item : capture->GetOsciWidget()->GetPlot()->itemList(QwtPlotItem::Rtti_PlotCurve)) {
            if (item->title().text() == title)
                return static_cast<QwtPlotCurve*>(item);
        }
        return nullptr;
    }
    // Gives an empty vector for a missing curve as well as for one without points; a test that
    // must tell them apart asks Curve. The cast requires that the data of every watch curve is a
    // CurveData.
    std::vector<QPointF> Points(const QString& title) const
    {
        QwtPlotCurve* curve = Curve(title);
        if (!curve)
            return {};
        return StorePoints(static_cast<CurveData*>(curve->data())->GetSignalData());
    }
    Valuedit* Field(const QString& name) const { return Page()->findChild<Valuedit*>(name + "Value"); }
    // Writes the whole 16-bit register, so KGVPRES, read from the upper byte, changes too: 0x4080
    // gives KGVPREC 0x80 and KGVPRES 0x40, while 128 sets KGVPRES to 0.
    static void SetGain(uint16_t value) { vbench::Bench::Instance().SetAsicRegister(0, 0, GainRegister, value); }

    std::shared_ptr<Sensor> sensor;
    // Null until Build; Page, Curve and the other helpers dereference it unchecked.
    std::unique_ptr<ParameterCapture> capture;
};

} // namespace

TEST_F(ParameterCaptureTest, TheFormAndTheOverTimePlot)
{
    Build();
    EXPECT_EQ(capture->objectName(), "ParameterCapture");
    EXPECT_EQ(capture->windowTitle(), "Form");
    auto* stack = capture->findChild<QStackedWidget*>("ParameterStack");
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->count(), 2);
    EXPECT_EQ(stack->widget(1), capture->GetOsciWidget());
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_EQ(capture->findChild<QWidget*>("OverTime"), nullptr);
    SimpleOsci* plot = capture->GetOsciWidget()->GetPlot();
    EXPECT_EQ(plot->axisTitle(QwtPlot::yLeft).text(), "Percent");
    EXPECT_EQ(plot->GetAxisInterval(QwtPlot::xBottom).maxValue(), 4.0);
    EXPECT_FALSE(plot->IsRunning());

    // The plot's refresh follows the visible page: it starts with the switch to the plot and stops
    // with the switch back to the values.
    capture->SwitchToOverTime();
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_TRUE(plot->IsRunning());
    capture->SwitchToLatest();
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_FALSE(plot->IsRunning());
}

TEST_F(ParameterCaptureTest, TheSelectorListsTheRegisterParametersByGroupAndName)
{
    Build();
    capture->SetupSelectable(20);
    QComboBox* select = Selector();
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->parentWidget()->objectName(), "NoInitContainer");
    EXPECT_EQ(select->size(), QSize(250, 30));
    EXPECT_EQ(select->itemText(0), "Add Parameter Watch");
    // The prompt has no data, so searching for a name by data cannot hit it.
    EXPECT_FALSE(select->itemData(0).isValid());
    // The prompt plus at least twelve parameters, as many as the test of the watch limit needs.
    ASSERT_GT(select->count(), 12);
    const ParameterMap& map = *sensor->GetMapping(0);
    for (int i = 1; i < select->count(); ++i) {
        const QString name = select->itemData(i).toString();
        const auto entry = map.find(name.toStdString());
        ASSERT_NE(entry, map.end()) << name.toStdString();
        // An entry is listed only if it has a register address and at least one bit; -1 stands for
        // no address.
        EXPECT_NE(entry->second.RegisterAddress, -1) << name.toStdString();
        EXPECT_GT(entry->second.RegisterLen, 0) << name.toStdString();
        EXPECT_EQ(select->itemText(i), QString::fromStdString(entry->second.Group) + " - " + name);
        // Comparing the full "Group - Name" texts checks both sort keys at once: the group decides
        // first, and the name within a group.
        if (i > 1) {
            EXPECT_LE(select->itemText(i - 1), select->itemText(i));
        }
    }
}

TEST_F(ParameterCaptureTest, ChoosingAParameterAddsItsWatchBox)
{
    Build();
    capture->SetupSelectable(20);
    Choose("KGVPREC");
    ASSERT_EQ(Boxes().size(), 1);
    QFrame* box = Boxes().front();
    EXPECT_EQ(box->objectName(), "KGVPRECContainer");
    EXPECT_EQ(box->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(box->frameShadow(), QFrame::Sunken);
    auto* label = box->findChild<QLabel*>("KGVPRECLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "KGVPREC");
    EXPECT_EQ(label->size(), QSize(70, 30));
    ASSERT_NE(box->findChild<Valuedit*>("KGVPRECValue"), nullptr);
    EXPECT_EQ(box->findChild<Valuedit*>("KGVPRECValue")->size(), QSize(140, 30));
    auto* remove = box->findChild<QPushButton*>("KGVPRECRemove");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), "x");

    QwtPlotCurve* curve = Curve("KGVPREC");
    ASSERT_NE(curve, nullptr);
    // The first watch takes the first colour of the palette.
    EXPECT_EQ(curve->pen().color(), QColor("#5B9BD5"));
    EXPECT_EQ(curve->pen().width(), 2);

    // a fresh selector, last on the page
    QLayout* flow = Page()->layout();
    // The new box must be inserted before the selector, or the selector must be appended again, so
    // that it remains the last item of the layout.
    EXPECT_EQ(flow->itemAt(flow->count() - 1)->widget()->objectName(), "NoInitContainer");
    EXPECT_EQ(Selector()->currentIndex(), 0);
    EXPECT_EQ(Page()->findChildren<QComboBox*>().size(), 1);
}

TEST_F(ParameterCaptureTest, ChoosingAWatchedParameterChangesNothing)
{
    Build();
    capture->SetupSelectable(20);
    Choose("KGVPREC");
    // The selector is back at index 0 after the first choice, so this sets a different index again
    // and the change signal really fires a second time.
    Choose("KGVPREC");
    EXPECT_EQ(Boxes().size(), 1);
    EXPECT_EQ(capture->GetWatchNames(), std::vector<QString>{"KGVPREC"});
    EXPECT_EQ(capture->GetOsciWidget()->GetPlot()->itemList(QwtPlotItem::Rtti_PlotCurve).size(), 1);
}

TEST_F(ParameterCaptureTest, TheTwelfthWatchIsRefusedAndTheSelectorRenewed)
{
    Build();
    capture->SetupSelectable(20);
    const QStringList names = SelectableNames();
    ASSERT_GE(names.size(), 12);
    // names[0] to names[10] fill the eleven places; names[11] is the one refused.
    for (int i = 0; i < 12; ++i)
        Choose(names[i]);
    EXPECT_EQ(capture->GetWatchNames().size(), 11u);
    EXPECT_EQ(Boxes().size(), 11);
    EXPECT_EQ(Page()->findChild<QFrame*>(names[11] + "Container"), nullptr);
    ASSERT_NE(Selector(), nullptr);
    // Even a refused choice must bring the selector back to its prompt, or it would go on showing
    // a parameter that is not watched.
    EXPECT_EQ(Selector()->currentIndex(), 0);
    EXPECT_EQ(Page()->findChildren<QComboBox*>().size(), 1);
}

TEST_F(ParameterCaptureTest, RemovingAWatchFreesItsColourForTheNextOne)
{
    Build();
    capture->SetupSelectable(20);
    const QStringList names = SelectableNames();
    for (int i = 0; i < 3; ++i)
        Choose(names[i]);
    EXPECT_EQ(Curve(names[1])->pen().color(), QColor("#ED7D31"));
    EXPECT_EQ(Curve(names[2])->pen().color(), QColor("#A5A5A5"));

    // A press without a release is enough to remove the watch, so the button's clicked signal is
    // not needed for it.
    QTest::mousePress(Page()->findChild<QPushButton*>(names[0] + "Remove"), Qt::LeftButton);
    Settle();
    EXPECT_EQ(Page()->findChild<QFrame*>(names[0] + "Container"), nullptr);
    EXPECT_EQ(Curve(names[0]), nullptr);
    EXPECT_EQ(capture->GetWatchNames().size(), 2u);

    // names[0] held the first colour and gave it back, so names[3] gets that one although two
    // later colours are in use. names[4] then finds the first three taken and gets the fourth.
    Choose(names[3]);
    EXPECT_EQ(Curve(names[3])->pen().color(), QColor("#5B9BD5")) << "the earliest free colour";
    Choose(names[4]);
    EXPECT_EQ(Curve(names[4])->pen().color(), QColor("#FFC000"));
}

TEST_F(ParameterCaptureTest, FixedWatchesHaveNoRemoveButton)
{
    Build();
    // The unknown name in the middle is dropped without affecting its neighbours, and the order of
    // the others is kept.
    capture->SetupFixed({"KGVPREC", "NoSuchParameter", "KGVPRES"}, 20);
    EXPECT_EQ(capture->GetWatchNames(), (std::vector<QString>{"KGVPREC", "KGVPRES"}));
    EXPECT_EQ(Boxes().size(), 2);
    EXPECT_TRUE(Page()->findChildren<QPushButton*>(QRegularExpression("Remove$")).isEmpty());
    EXPECT_EQ(Selector(), nullptr);
}

// Five watches with 20 ms each: one register pass per 100 ms; calls in
// between extend every curve with its last value.
TEST_F(ParameterCaptureTest, RegistersAreReadOncePerPeriodTimesWatches)
{
    Build();
    capture->SetupFixed({"KGVPREC", "KGVPRES", "KACOS", "KASIN", "KOMPC"}, 20);
    SetGain(128);
    // Longer than the 5 * 20 = 100 ms between passes, so the next Update is sure to read.
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    capture->Update(sensor, 1.0);
    ASSERT_EQ(Points("KGVPREC").size(), 1u);
    // The register changes at once, but the two calls that follow come within the 100 ms and must
    // not see it: the curve stays at 128 / 255 * 100 = 50.196 instead of falling to 25.098.
    SetGain(64);
    capture->Update(sensor, 1.01);
    capture->Update(sensor, 1.02);
    const std::vector<QPointF> flat = Points("KGVPREC");
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat[2], QPointF(1.02, flat[0].y())) << "the curve advances flat";
    // All five curves grow together, so a call without a register pass adds a point to each one.
    for (const QString& name : capture->GetWatchNames())
        EXPECT_EQ(Points(name).size(), 3u) << name.toStdString();

    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    // The time given to Update is just the x of the new points. What makes this call read is the
    // real time that has passed, not the step from 1.02 to 1.2.
    capture->Update(sensor, 1.2);
    EXPECT_NEAR(Points("KGVPREC").back().y(), 64 / 255.0 * 100, 1e-4) << "the next pass reads";
}

// Five watches of 20 ms: a call less than 100 ms after a register pass only
// extends the curves, also when one period or four have passed; from 100 ms
// on a call reads again.
TEST_F(ParameterCaptureTest, APassFollowsOnlyAfterThePeriodTimesTheWatches)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    Build();
    const std::vector<std::string> names = {"KGVPREC", "KGVPRES", "KACOS", "KASIN", "KOMPC"};
    capture->SetupFixed(names, 20);
    // The table replaces the bench sensor here because its read count shows directly whether a
    // call made a pass.
    auto table = std::make_shared<TableSensor>();
    for (const std::string& name : names)
        table->Set(QString::fromStdString(name), 10);
    struct Call {
        int afterMs;
        bool reads;
    };
    double t = 1.0;
    // 85 ms is past four periods of 20 ms and still short of the fifth; 115 ms leaves some 15 ms
    // for the pass itself before the wait counts as too short.
    for (const Call& call : {Call{50, false}, Call{85, false}, Call{115, true}}) {
        bool timed = false;
        // A busy machine may stretch the wait over the 100 ms edge: then again.
        for (int attempt = 0; attempt < 5 && !timed; ++attempt) {
            // Makes the next Update a pass whatever the previous attempt did, so each attempt
            // starts from a known state.
            std::this_thread::sleep_for(milliseconds(110));
            const int before = table->Reads();
            const Clock::time_point passStart = Clock::now();
            capture->Update(table, t);
            const Clock::time_point passEnd = Clock::now();
            // One read for each of the five watches.
            ASSERT_EQ(table->Reads(), before + 5) << "a pass after 110 ms";
            std::this_thread::sleep_until(passStart + milliseconds(call.afterMs));
            const int reads = table->Reads();
            const Clock::time_point callStart = Clock::now();
            capture->Update(table, t + 0.01);
            const Clock::time_point callEnd = Clock::now();
            // Moves on after abandoned attempts too, which keeps the x values of the curves
            // rising.
            t += 1.0;
            // What the watch can have measured since its pass.
            const bool atLeast100 = callStart - passEnd >= milliseconds(100);
            // The restart of the watch lies somewhere between passStart and passEnd, and its check
            // somewhere between callStart and callEnd. The time it measured is therefore at least
            // callStart - passEnd and at most callEnd - passStart; the first bound proves that a
            // read was due, the second that it was not.
            const bool below100 = callEnd - passStart < milliseconds(100);
            // An attempt counts only if its bound settles the case. When a call planned for 85 ms
            // ends 103 ms after passStart, either outcome would be right, so the attempt is
            // repeated.
            if (call.reads ? !atLeast100 : !below100)
                continue;
            timed = true;
            EXPECT_EQ(table->Reads() - reads, call.reads ? 5 : 0) << call.afterMs << " ms after a pass";
        }
        // Without this check a machine too slow for all five attempts would pass the test without
        // having tested anything.
        EXPECT_TRUE(timed) << call.afterMs << " ms after a pass: never timed on this side of 100 ms";
    }
}

TEST_F(ParameterCaptureTest, APeriodOfZeroReadsOnEveryCall)
{
    Build();
    // The interval is 0 ms times one watch, so no waiting is needed between the two calls.
    capture->SetupFixed({"KGVPREC"}, 0);
    SetGain(128);
    capture->Update(sensor, 1.0);
    SetGain(255);
    capture->Update(sensor, 1.1);
    const std::vector<QPointF> points = Points("KGVPREC");
    ASSERT_EQ(points.size(), 2u);
    // 128 / (2^8 - 1)
    EXPECT_EQ(points[0].x(), 1.0);
    EXPECT_NEAR(points[0].y(), 50.196, 1e-3);
    EXPECT_NEAR(points[1].y(), 100.0, 1e-4);
    // The value fields are read after the event loop has run, as an update of them may still be
    // queued when Update returns.
    QCoreApplication::processEvents();
    EXPECT_EQ(Field("KGVPREC")->GetUInt(), 255u);
}

// The recording tab's watches run for minutes with the value page shown,
// where the plot does not refresh: their curves still keep only the plot's
// time window.
TEST_F(ParameterCaptureTest, WatchCurvesKeepThePlotsTimeWindowWhileThePlotIsHidden)
{
    Build();
    capture->SetupFixed({"KGVPREC", "KOMPS"}, 0);
    SimpleOsci* plot = capture->GetOsciWidget()->GetPlot();
    ASSERT_FALSE(plot->IsRunning());
    const double window = plot->GetTimeWindow();
    SetGain(128);
    constexpr int Steps = 6000; // a minute at 100 batches per second
    for (int i = 0; i < Steps; ++i)
        capture->Update(sensor, i * 0.01);
    // No events run during the loop, and Update by itself drops nothing, so all 6000 points are
    // still there. The trimming has to happen while qWait runs the event loop.
    ASSERT_EQ(Points("KGVPREC").size(), static_cast<size_t>(Steps));
    QTest::qWait(1300);
    for (const char* name : {"KGVPREC", "KOMPS"}) {
        const std::vector<QPointF> points = Points(name);
        ASSERT_FALSE(points.empty()) << name;
        EXPECT_DOUBLE_EQ(points.back().x(), (Steps - 1) * 0.01) << name << ": the newest point stays";
        EXPECT_GE(points.front().x(), points.back().x() - window) << name;
        // The points are 0.01 s apart, so a window of 4 s holds about 400. The bounds, 399 to 402
        // in that case, allow for rounding and for points right at the edge.
        EXPECT_LE(points.size(), static_cast<size_t>(window / 0.01) + 2) << name;
        EXPECT_GE(points.size(), static_cast<size_t>(window / 0.01) - 1) << name << ": the window stays whole";
    }
}

TEST_F(ParameterCaptureTest, AValueAboveTheRangeIsDrawnAndReported)
{
    MessageLog log;
    Build();
    capture->SetupFixed({"KGVPREC"}, 0);
    auto table = std::make_shared<TableSensor>();
    // 300 does not fit into the 8 bits of KGVPREC. The value is not clamped: it is drawn at 300 /
    // 255 * 100 = 117.647 percent.
    table->Set("KGVPREC", 300);
    capture->Update(table, 2.0);
    ASSERT_EQ(Points("KGVPREC").size(), 1u);
    EXPECT_NEAR(Points("KGVPREC")[0].y(), 300 / 255.0 * 100, 1e-3);
    EXPECT_EQ(log.Count("Wrong parameter configuration RegBitLen at: KGVPREC. Assumed max: 255. Current Value: 300"), 1);
}

// A field without register bits has no range to draw a percentage against
// (2^0 - 1 = 0): it is not watched.
TEST_F(ParameterCaptureTest, AParameterWithoutRegisterBitsIsNotWatched)
{
    // In place before Build, so a message from the setup would be counted as well.
    MessageLog log;
    const ParameterMap& map = *sensor->GetMapping(0);
    ASSERT_EQ(map.at("KBASE").RegisterLen, 0);
    Build();
    capture->SetupFixed({"KBASE", "KGVPREC"}, 0);
    EXPECT_EQ(capture->GetWatchNames(), std::vector<QString>{"KGVPREC"});
    EXPECT_EQ(Page()->findChild<QFrame*>("KBASEContainer"), nullptr);
    EXPECT_EQ(Curve("KBASE"), nullptr);

    auto table = std::make_shared<TableSensor>();
    // KBASE can be read here, so its absence from the plot is due to its length and not to a
    // failed read.
    table->Set("KBASE", 1);
    table->Set("KGVPREC", 51);
    capture->Update(table, 1.0);
    ASSERT_EQ(Points("KGVPREC").size(), 1u);
    // 51 / 255 * 100 = 20.
    EXPECT_NEAR(Points("KGVPREC")[0].y(), 20.0, 1e-4);
    EXPECT_EQ(log.Count("Wrong parameter configuration"), 0);
}

TEST_F(ParameterCaptureTest, AFailedReadIsNotDrawnAsAValue)
{
    Build();
    capture->SetupFixed({"KGVPREC", "KGVPRES"}, 0);
    // KGVPREC is left out of the table and its read fails. It comes first in the list, which also
    // shows that the pass goes on to KGVPRES after a failure.
    auto table = std::make_shared<TableSensor>();
    table->Set("KGVPRES", 10);
    capture->Update(table, 1.0);
    EXPECT_TRUE(Points("KGVPREC").empty());
    EXPECT_EQ(Points("KGVPRES").size(), 1u);
}

TEST_F(ParameterCaptureTest, WhilePausedReadsGoOnButNothingIsShown)
{
    Build();
    capture->SetupFixed({"KGVPREC"}, 0);
    auto table = std::make_shared<TableSensor>();
    table->Set("KGVPREC", 10);
    capture->Update(table, 1.0);
    // Lets the field show 10 before the pause, so that a later 10 can only be the value that was
    // kept.
    QCoreApplication::processEvents();
    capture->Pause();
    table->Set("KGVPREC", 20);
    capture->Update(table, 2.0);
    QCoreApplication::processEvents();
    // One read before the pause and one during it.
    EXPECT_EQ(table->Reads(), 2);
    EXPECT_EQ(Field("KGVPREC")->GetUInt(), 10u);
    EXPECT_EQ(Points("KGVPREC").size(), 1u);

    capture->Resume();
    capture->Update(table, 3.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(Field("KGVPREC")->GetUInt(), 20u);
    // The points at 1.0 and 3.0; the sample taken at 2.0 during the pause is not added afterwards.
    EXPECT_EQ(Points("KGVPREC").size(), 2u);
}

TEST_F(ParameterCaptureTest, ResetDataEmptiesCurvesAndFieldsAndKeepsTheRefreshRunning)
{
    Build();
    capture->SetupFixed({"KGVPREC", "KGVPRES"}, 0);
    // KGVPREC becomes 0x80 and KGVPRES 0x40, so both watches have a value other than 0 to be
    // reset.
    SetGain(0x4080);
    capture->Update(sensor, 1.0);
    QCoreApplication::processEvents();
    ASSERT_EQ(Field("KGVPRES")->GetUInt(), 0x40u);
    capture->ResetData();
    EXPECT_TRUE(Points("KGVPREC").empty());
    EXPECT_TRUE(Points("KGVPRES").empty());
    EXPECT_EQ(Field("KGVPRES")->GetUInt(), 0u);
    // The plot runs after ResetData although this test never switched to its page.
    EXPECT_TRUE(capture->GetOsciWidget()->GetPlot()->IsRunning());
}

// The acquisition thread samples while the user adds and removes watches and
// the plot redraws.
TEST_F(ParameterCaptureTest, WatchesChangeWhileTheAcquisitionThreadSamples)
{
    Build();
    // With a period of 0 every Update of the worker reads all watches, which makes overlaps with
    // the changes below as frequent as possible.
    capture->SetupSelectable(0);
    capture->resize(700, 400);
    capture->show();
    capture->SwitchToOverTime();
    const QStringList names = SelectableNames();
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        double t = 0;
        while (!stop) {
            capture->Update(sensor, t);
            t += 0.01;
        }
    });
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 6; ++i)
            Choose(names[i]);
        // Waits until the worker has added three points to the first curve, so that the watches
        // are removed while they are being sampled. The number of rounds is bounded, so a worker
        // that stands still cannot hang the test.
        for (int i = 0; i < 200 && Points(names[0]).size() < 3; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        capture->GetOsciWidget()->GetPlot()->replot();
        // Removing every second watch first takes them from the middle of the list and not just
        // from its ends; the loop after it empties the list for the next round.
        for (int i = 0; i < 6; i += 2) {
            QTest::mousePress(Page()->findChild<QPushButton*>(names[i] + "Remove"), Qt::LeftButton);
            Settle();
        }
        for (int i = 1; i < 6; i += 2) {
            QTest::mousePress(Page()->findChild<QPushButton*>(names[i] + "Remove"), Qt::LeftButton);
            Settle();
        }
    }
    stop = true;
    // The worker uses capture and sensor through the fixture, so it must have ended before the
    // checks and before TearDown destroys both.
    worker.join();
    EXPECT_TRUE(capture->GetWatchNames().empty());
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_TRUE(capture->GetOsciWidget()->GetPlot()->itemList(QwtPlotItem::Rtti_PlotCurve).isEmpty());
}
