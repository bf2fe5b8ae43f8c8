#include "AnalogTab.h"
#include "Bench.h"
#include "CurveData.h"
#include "DeviceManager.h"
#include "Filter.h"
#include "InterfacePlayback.h"
#include "OsciWidget.h"
#include "Overlay.h"
#include "ParameterCapture.h"
#include "Sensor.h"
#include "SimpleOsci.h"
#include "Valuedit.h"
#include "XYGraph.h"

#include "app/BenchSession.h"
#include "app/core/CoreTestEnvironment.h"
#include "app/core/StubSensor.h"
#include "app/widgets/MessageLog.h"
#include "app/widgets/MouseDrag.h"

#include <QDoubleSpinBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QTimer>
#include <QElapsedTimer>

#include <qwt_plot_curve.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_plot_zoomer.h>
#include <qwt_text.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <chrono>
#include <thread>
#include <set>
#include <vector>

namespace {

using BenchSession::Spin;
using BenchSession::WaitUntil;

const std::vector<std::string> WatchedNames = {"KGVPRES", "KGVPREC", "KOMPS", "KOMPC", "KDTAPHIF"};

// Copy of a store's points.
std::vector<QPointF> Points(CurveData* data)
{
    SignalData& store = data->GetSignalData();
    store.LockForRead();
    std::vector<QPointF> points;
    for (uint64_t i = 0; i < store.Size(); ++i)
        points.push_back(store.Value(static_cast<size_t>(i)));
    store.Unlock();
    return points;
}

size_t Count(CurveData* data)
{
    SignalData& store = data->GetSignalData();
    store.LockForRead();
    const auto size = static_cast<size_t>(store.Size());
    store.Unlock();
    return size;
}

// The newest points of a store that lie in some y range (not hidden, not unread).
std::vector<QPointF> Shown(CurveData* data, size_t newest)
{
    std::vector<QPointF> points = Points(data);
    std::vector<QPointF> shown;
    for (auto p = points.rbegin(); p != points.rend() && shown.size() < newest; ++p)
        if (std::abs(p->y()) <= 2.0)
            shown.push_back(*p);
    return shown;
}

// The points that every given store holds: they take each sample in the
// same order, so they agree from the oldest point on (a point that met a
// reader may still be missing at the newest end of some).
std::vector<std::vector<QPointF>> Aligned(std::initializer_list<CurveData*> stores)
{
    std::vector<std::vector<QPointF>> all;
    size_t count = SIZE_MAX;
    for (CurveData* data : stores) {
        all.push_back(Points(data));
        count = std::min(count, all.back().size());
    }
    for (std::vector<QPointF>& points : all)
        points.resize(count);
    return all;
}

struct Band {
    double low, high;
    bool operator<(const Band& other) const { return low < other.low; }
};

// Reads the tab's widgets by their object names.
class TabView {
public:
    explicit TabView(AnalogTab* tab)
        : m_tab(tab)
    {
        osci = tab->findChild<OsciWidget*>("SinCosOsci");
        xy = tab->findChild<XYGraph*>("SinCosXY");
        capture = tab->findChild<ParameterCapture*>("ParamCap");
        table = tab->findChild<QTableWidget*>("SinCosTable");
        for (QwtPlotItem* item : osci->GetPlot()->itemList(QwtPlotItem::Rtti_PlotCurve)) {
            auto* curve = static_cast<QwtPlotCurve*>(item);
            curves[curve->title().text().toStdString()] = static_cast<CurveData*>(curve->data());
        }
        xyData = static_cast<CurveData*>(xy->GetCurve()->data());
    }
    template <class T = QWidget>
    T* Child(const char* name) const
    {
        return m_tab->findChild<T*>(QString::fromLatin1(name));
    }
    QPushButton* Button(const char* name) const { return Child<QPushButton>(name); }
    QRadioButton* Radio(const char* name) const { return Child<QRadioButton>(name); }
    CurveData* Curve(const char* title) const { return curves.at(title); }
    std::vector<Band> Bands() const
    {
        std::lock_guard<std::recursive_mutex> lock(osci->GetPlot()->Mutex());
        std::vector<Band> bands;
        for (QwtPlotItem* item : osci->GetPlot()->itemList(QwtPlotItem::Rtti_PlotShape)) {
            const QRectF rect = static_cast<QwtPlotShapeItem*>(item)->boundingRect();
            bands.push_back({rect.top(), rect.bottom()});
        }
        std::sort(bands.begin(), bands.end());
        return bands;
    }
    bool OverlayShown() const
    {
        Overlay* overlay = osci->GetFilter()->GetOverlay();
        return overlay && overlay->isVisible();
    }
    QwtInterval YAxis() const { return osci->GetPlot()->GetAxisInterval(QwtPlot::yLeft); }
    QString YTitle() const { return osci->GetPlot()->axisTitle(QwtPlot::yLeft).text(); }

    OsciWidget* osci;
    XYGraph* xy;
    ParameterCapture* capture;
    QTableWidget* table;
    std::map<std::string, CurveData*> curves;
    CurveData* xyData;

private:
    AnalogTab* m_tab;
};

::testing::AssertionResult BandsAre(const std::vector<Band>& actual, std::vector<Band> expected)
{
    std::sort(expected.begin(), expected.end());
    auto text = [](const std::vector<Band>& bands) {
        std::string s;
        for (const Band& b : bands)
            s += "[" + std::to_string(b.low) + ", " + std::to_string(b.high) + "] ";
        return s;
    };
    bool same = actual.size() == expected.size();
    for (size_t i = 0; same && i < actual.size(); ++i)
        same = std::abs(actual[i].low - expected[i].low) < 1e-9 && std::abs(actual[i].high - expected[i].high) < 1e-9;
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "bands " << text(actual) << "expected " << text(expected);
}

// The worker keeps its own reference to the sensor while it runs (and hands
// a copy to the parameter watch for a moment in every pass).
long SensorUsers()
{
    try {
        return DeviceManager::Instance()->GetSensor().use_count() - 1;
    } catch (const char*) {
        return 0;
    }
}

class AnalogTabTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        tab.reset();
        DeviceManager::DeleteInstance();
        vbench::Bench::Instance().LoadPreset("rdx");
    }
    AnalogTab* Live(bool fullView, bool showRi, uint8_t head = 0)
    {
        tab = std::make_unique<AnalogTab>(fullView, showRi);
        tab->HeadIndex = head;
        tab->resize(1327, 975);
        tab->show();
        view = std::make_unique<TabView>(tab.get());
        return tab.get();
    }
    AnalogTab* Fixed(const std::vector<std::string>& names, int periodMs)
    {
        tab = std::make_unique<AnalogTab>(names, periodMs, true);
        tab->resize(1327, 975);
        tab->show();
        view = std::make_unique<TabView>(tab.get());
        return tab.get();
    }
    // Waits for count more samples drawn in a curve.
    bool MoreSamples(const char* curve, size_t count, int timeoutMs = 5000)
    {
        const size_t start = Count(view->Curve(curve));
        return WaitUntil([&] { return Count(view->Curve(curve)) >= start + count; }, timeoutMs);
    }
    // Waits for count samples with visible values in a curve.
    bool ShownSamples(const char* curve, size_t count, int timeoutMs = 5000)
    {
        return WaitUntil([&] { return Shown(view->Curve(curve), count).size() >= count; }, timeoutMs);
    }

    vbench::Bench& bench = vbench::Bench::Instance();
    std::unique_ptr<AnalogTab> tab;
    std::unique_ptr<TabView> view;
};

struct LiveCase {
    const char* name;
    const char* preset;
    int platine;     // -1: detected, else chosen by hand
    uint8_t head;
    bool showRi;
    bool riSources;  // Sin/Cos/Ri, Ri and the trigger are offered
    double amplitude; // volts of the head shown (the other head is detuned)
};

void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }

class LiveDisplay : public AnalogTabTest, public ::testing::WithParamInterface<LiveCase> {};

} // namespace

// Curves, XY trail, bands and rings of every data source on every board.
TEST_P(LiveDisplay, ShowsTheBenchSignalsOfTheHead)
{
    const LiveCase& c = GetParam();
    if (c.platine < 0)
        ASSERT_TRUE(BenchSession::Connect(c.preset));
    else
        ASSERT_TRUE(BenchSession::ConnectAs(c.preset, c.platine));
    // Four signal periods per second; on the dual head only the head shown
    // keeps its full amplitude (half at the edge of the mounting tolerance).
    bench.SetSpeed(0, 4.0 * (std::string(c.preset) == "dvx" ? 0.5 : std::string(c.preset) == "tsxa" ? 3.0 : 1.0));
    if (std::string(c.preset) == "dvx")
        bench.SetMountingOffset(0, 1 - c.head, 0.2);

    Live(true, c.showRi, c.head);
    EXPECT_EQ(!view->Radio("SinCosRef")->isHidden(), c.riSources);
    EXPECT_EQ(!view->Radio("Ri")->isHidden(), c.riSources);
    EXPECT_EQ(!view->Button("PauseAtRiButton")->isHidden(), c.riSources);
    EXPECT_FALSE(view->Radio("Mag")->isHidden());
    EXPECT_TRUE(view->Radio("SinCos")->isChecked());

    tab->Activate();
    ASSERT_TRUE(ShownSamples("Sin", 320));
    {
        // A whole period and more: the curves hold sine and cosine of the head.
        const auto curves = Aligned({view->Curve("Sin"), view->Curve("Cos"), view->Curve("Mag")});
        const std::vector<QPointF>& sine = curves[0];
        const std::vector<QPointF>& cosine = curves[1];
        ASSERT_GT(sine.size(), 300u);
        double top = -1, bottom = 1;
        for (size_t i = sine.size() - 300; i < sine.size(); ++i) {
            ASSERT_DOUBLE_EQ(sine[i].x(), cosine[i].x());
            EXPECT_NEAR(std::hypot(sine[i].y(), cosine[i].y()), c.amplitude, 0.02) << "at " << sine[i].x();
            EXPECT_EQ(curves[2][i].y(), -2000.0) << "Mag drawn in the Sin/Cos mode";
            top = std::max(top, sine[i].y());
            bottom = std::min(bottom, sine[i].y());
            EXPECT_GE(sine[i].x(), sine[i - 1].x());
        }
        EXPECT_NEAR(top, c.amplitude, 0.03);
        EXPECT_NEAR(bottom, -c.amplitude, 0.03);
    }
    const std::vector<QPointF> trail = Points(view->xyData);
    ASSERT_GT(trail.size(), 100u);
    for (size_t i = trail.size() - 100; i < trail.size(); ++i)
        EXPECT_NEAR(std::hypot(trail[i].x(), trail[i].y()), c.amplitude, 0.02);
    EXPECT_TRUE(BandsAre(view->Bands(), {{0.3, 0.6}, {-0.6, -0.3}}));
    ASSERT_TRUE(WaitUntil([&] { return view->xy->GetRings().size() == 1; }));
    EXPECT_NEAR(view->xy->GetRings()[0]->boundingRect().width(), 1.2, 1e-9) << "outer radius r";

    if (c.riSources) {
        bench.SetPosition(0, 2.0); // well before the mark at 10 mm
        view->Radio("SinCosRef")->click();
        EXPECT_NEAR(view->YAxis().minValue(), -1.8, 1e-9);
        EXPECT_NEAR(view->YAxis().maxValue(), 1.8, 1e-9);
        ASSERT_TRUE(WaitUntil([&] { return view->Bands().size() == 4; }));
        EXPECT_TRUE(BandsAre(view->Bands(), {{0.3, 0.6}, {-0.6, -0.3}, {1.5, 1.7}, {-1.7, -1.5}}));
        ASSERT_TRUE(ShownSamples("Ref", 100));
        for (const QPointF& p : Shown(view->Curve("Ref"), 100))
            EXPECT_NEAR(p.y(), -1.6, 0.03) << "off the mark at " << p.x();
        EXPECT_NEAR(std::hypot(Shown(view->Curve("Sin"), 1)[0].y(), Shown(view->Curve("Cos"), 1)[0].y()),
                    c.amplitude, 0.02);

        // The scale held on a mark, then off it.
        view->Radio("Ri")->click();
        ASSERT_TRUE(WaitUntil([&] { return view->Bands().size() == 2 && view->Bands()[1].low > 1.0; }));
        EXPECT_TRUE(BandsAre(view->Bands(), {{1.5, 1.7}, {-1.7, -1.5}}));
        bench.SetSpeed(0, 0.0);
        bench.SetPosition(0, 10.0);
        ASSERT_TRUE(MoreSamples("Ref", 100));
        for (const QPointF& p : Shown(view->Curve("Ref"), 50))
            EXPECT_NEAR(p.y(), 1.6, 0.03) << "on the mark at " << p.x();
        bench.SetPosition(0, 5.0);
        ASSERT_TRUE(MoreSamples("Ref", 100));
        for (const QPointF& p : Shown(view->Curve("Ref"), 50))
            EXPECT_NEAR(p.y(), -1.6, 0.03) << "off the mark at " << p.x();
    }

    view->Radio("Mag")->click();
    EXPECT_EQ(view->YTitle(), "Magnitude [V]");
    EXPECT_NEAR(view->YAxis().minValue(), 0.0, 1e-9);
    EXPECT_NEAR(view->YAxis().maxValue(), 1.0, 1e-9);
    ASSERT_TRUE(WaitUntil([&] { return view->Bands().size() == 1; }));
    EXPECT_TRUE(BandsAre(view->Bands(), {{0.3, 0.6}}));
    ASSERT_TRUE(ShownSamples("Mag", 100));
    for (const QPointF& p : Shown(view->Curve("Mag"), 100))
        EXPECT_NEAR(p.y(), c.amplitude, 0.02);
    // The other curves go on far below the view.
    const auto curves = Aligned({view->Curve("Sin"), view->Curve("Cos"), view->Curve("Ref"), view->Curve("Mag")});
    ASSERT_FALSE(curves[0].empty());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(curves[i].back().y(), -2000.0);
    EXPECT_NEAR(curves[3].back().y(), c.amplitude, 0.02);

    view->Radio("SinCos")->click();
    EXPECT_EQ(view->YTitle(), "Voltage [V]");
    EXPECT_NEAR(view->YAxis().maxValue(), 0.8, 1e-9);
    ASSERT_TRUE(WaitUntil([&] { return view->Bands().size() == 2; }));
    EXPECT_TRUE(BandsAre(view->Bands(), {{0.3, 0.6}, {-0.6, -0.3}}));

    tab->Deactivate();
    EXPECT_EQ(SensorUsers(), 1) << "the worker has ended";
}

INSTANTIATE_TEST_SUITE_P(
    Boards, LiveDisplay,
    ::testing::Values(LiveCase{"rdx", "rdx", -1, 0, true, true, 0.5}, LiveCase{"tsxa", "tsxa", -1, 0, true, false, 0.5},
                      LiveCase{"dvx_head1", "dvx", -1, 0, true, true, 0.5},
                      LiveCase{"dvx_head2", "dvx", -1, 1, false, false, 0.5},
                      LiveCase{"nivo", "nivo", 1, 0, true, true, 0.5}),
    [](const ::testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.name); });

TEST_F(AnalogTabTest, TheStandardViewShowsOnlyThePlotsAndTheSimpleControls)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Live(false, true);
    for (const char* name : {"SinCosTableBox", "ParameterCaptureValueBox", "ParamterCaputeOptions", "SinCosRef",
                             "PauseAtRiButton"})
        EXPECT_TRUE(view->Child(name)->isHidden()) << name;
    for (const char* name : {"SinCosOsciBox", "SecondsBox", "DataSourceBox", "ViewModeBox", "PauseButton", "Ri", "Mag"})
        EXPECT_FALSE(view->Child(name)->isHidden()) << name;
    auto* seconds = view->Child<QDoubleSpinBox>("xRange");
    EXPECT_DOUBLE_EQ(seconds->value(), 4.0);
    EXPECT_DOUBLE_EQ(seconds->minimum(), 0.01);
    EXPECT_DOUBLE_EQ(seconds->maximum(), 10.0);
    EXPECT_EQ(view->table->columnCount(), 4);
    EXPECT_EQ(view->table->horizontalHeaderItem(3)->text(), "RI [V]");
    EXPECT_FALSE(view->table->isEnabled());

    // Never started: deactivation only stops the plots.
    tab->Deactivate();
    EXPECT_FALSE(view->osci->GetPlot()->IsRunning());
    EXPECT_EQ(Count(view->Curve("Sin")), 0u);
}

TEST_F(AnalogTabTest, SlotsKeepTheirOrder)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Live(true, true);
    const QMetaObject* meta = tab->metaObject();
    std::vector<std::string> names;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        if (meta->method(i).methodType() == QMetaMethod::Slot)
            names.push_back(meta->method(i).methodSignature().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"ResetAndRenewData()", "on_PauseButton_clicked()",
                                               "on_PauseAtRiButton_clicked()", "on_Ri_toggled(bool)",
                                               "on_SinCosRef_toggled(bool)", "on_SinCos_toggled(bool)",
                                               "on_Relative_toggled(bool)", "on_Absolute_toggled(bool)",
                                               "DelayedPause(int)", "Pause()", "Resume()", "on_Mag_toggled(bool)"}));
}

// With the bus timing on: periods too fast for the sample rate disable the
// oscilloscope, a slow scale brings it back; the XY view draws throughout.
TEST_F(AnalogTabTest, TheAliasGuardDisablesTheOscilloscopeWhileTheScaleIsTooFast)
{
    ASSERT_TRUE(BenchSession::Connect("rdx", -2, 1.0));
    Live(false, true);
    tab->Activate();
    ASSERT_TRUE(MoreSamples("Sin", 50));
    EXPECT_TRUE(view->osci->GetPlot()->isEnabled());
    EXPECT_FALSE(view->OverlayShown());

    // At most two samples per signal period at the fastest rate the bus allows
    // (about 320/s, 1 mm period), fewer on a loaded machine: neighbouring
    // samples change sign.
    bench.SetSpeed(0, 170.0);
    ASSERT_TRUE(WaitUntil([&] { return !view->osci->GetPlot()->isEnabled() && view->OverlayShown(); }, 8000));
    const size_t drawn = Count(view->Curve("Sin"));
    const QPointF dot = Points(view->xyData).back();
    Spin(300);
    EXPECT_NE(Points(view->xyData).back(), dot) << "the XY view keeps drawing";
    EXPECT_LE(Count(view->Curve("Sin")), drawn + 5) << "the oscilloscope draws no aliased samples";

    bench.SetSpeed(0, 2.0);
    ASSERT_TRUE(WaitUntil([&] { return view->osci->GetPlot()->isEnabled() && !view->OverlayShown(); }, 8000));
    EXPECT_TRUE(MoreSamples("Sin", 50));
    tab->Deactivate();
}

TEST_F(AnalogTabTest, TheRiTriggerPausesShortlyAfterAMark)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Live(true, true);
    bench.SetPosition(0, 7.5); // the mark at 10 mm comes in about a second
    tab->Activate();
    ASSERT_TRUE(MoreSamples("Sin", 50));
    QPushButton* trigger = view->Button("PauseAtRiButton");
    QPushButton* pause = view->Button("PauseButton");
    trigger->click();
    EXPECT_EQ(trigger->text(), "Watching RI");
    EXPECT_TRUE(view->Radio("SinCosRef")->isChecked());
    ASSERT_TRUE(WaitUntil([&] { return pause->text() == "Resume"; }, 5000));
    EXPECT_EQ(trigger->text(), "Watching RI") << "the button keeps its text";
    EXPECT_TRUE(view->table->isEnabled());
    EXPECT_GT(view->table->rowCount(), 0);
    const std::vector<QPointF> reference = Points(view->Curve("Ref"));
    ASSERT_FALSE(reference.empty());
    EXPECT_GT(std::max_element(reference.begin(), reference.end(),
                               [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); })
                  ->y(),
              1.5)
        << "the mark is in the paused view";
    const size_t frozen = Count(view->Curve("Sin"));
    Spin(200);
    EXPECT_EQ(Count(view->Curve("Sin")), frozen) << "paused stores take no points";

    // Resume disarms the trigger: the next mark passes without a pause.
    pause->click();
    EXPECT_EQ(pause->text(), "Pause");
    EXPECT_EQ(trigger->text(), "Trigger RI");
    EXPECT_FALSE(view->table->isEnabled());
    bench.SetPosition(0, 19.5);
    Spin(800);
    EXPECT_EQ(pause->text(), "Pause");
    tab->Deactivate();
}

TEST_F(AnalogTabTest, PauseWhileWatchingDisarmsTheTrigger)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Live(true, true);
    bench.SetPosition(0, 5.0);
    tab->Activate();
    QPushButton* trigger = view->Button("PauseAtRiButton");
    QPushButton* pause = view->Button("PauseButton");
    trigger->click();
    pause->click();
    EXPECT_EQ(trigger->text(), "Trigger RI");
    EXPECT_EQ(pause->text(), "Resume");
    pause->click();
    bench.SetPosition(0, 9.5);
    Spin(800);
    EXPECT_EQ(pause->text(), "Pause") << "no automatic pause after Resume";

    // A pause still due after a mark is dropped when the user pauses and resumes meanwhile.
    QMetaObject::invokeMethod(tab.get(), "DelayedPause", Qt::DirectConnection, Q_ARG(int, 100));
    pause->click();
    pause->click();
    Spin(300);
    EXPECT_EQ(pause->text(), "Pause");
    tab->Deactivate();
}

namespace {

double Span(OsciWidget* osci)
{
    const QwtInterval axis = osci->GetPlot()->GetAxisInterval(QwtPlot::xBottom);
    return axis.maxValue() - axis.minValue();
}

} // namespace

namespace {

// Serves a script of samples as the bridge would at 1000 samples per second:
// ten samples per batch, each batch due 10 ms of real time after the one
// before (so the tab measures about that rate), then empty batches. Its
// signal limits are chosen by the test.
class ScriptSensor : public StubSensor {
public:
    static constexpr size_t BatchSize = 10;

    ScriptSensor(double r, double w, double a, double b)
        : m_limits{r, w, a, b}
    {
    }
    void SetScript(std::vector<SignalSample> samples)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script = std::move(samples);
        m_next = 0;
    }
    // Reads that found the script used up.
    int EmptyReads() const { return m_emptyReads.load(); }

    std::vector<SignalSample> ReadSinCos() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_next >= m_script.size()) {
            lock.unlock();
            ++m_emptyReads;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return {};
        }
        if (m_next == 0)
            m_start = std::chrono::steady_clock::now();
        const auto due = m_start + std::chrono::milliseconds(10 * (m_next / BatchSize + 1));
        const size_t end = std::min(m_next + BatchSize, m_script.size());
        std::vector<SignalSample> batch(m_script.begin() + static_cast<std::ptrdiff_t>(m_next),
                                        m_script.begin() + static_cast<std::ptrdiff_t>(end));
        m_next = end;
        lock.unlock();
        std::this_thread::sleep_until(due);
        return batch;
    }
    void GetSignalLimits(double* r, double* w, double* a, double* b) override
    {
        *r = m_limits[0];
        *w = m_limits[1];
        *a = m_limits[2];
        *b = m_limits[3];
    }

private:
    const double m_limits[4];
    std::mutex m_mutex;
    std::vector<SignalSample> m_script;
    size_t m_next = 0;
    std::chrono::steady_clock::time_point m_start;
    std::atomic<int> m_emptyReads{0};
};

// One sample per millisecond from 10 s on: `warmup` samples of a sine held
// at -0.4, then the given sines, then the last of them held `hold` samples.
std::vector<SignalSample> SineScript(size_t warmup, const std::vector<double>& sines, size_t hold)
{
    std::vector<double> all(warmup, -0.4);
    all.insert(all.end(), sines.begin(), sines.end());
    all.insert(all.end(), hold, sines.back());
    std::vector<SignalSample> script;
    for (size_t i = 0; i < all.size(); ++i)
        script.emplace_back(all[i], 0.4, 0.0, 10.0 + 0.001 * static_cast<double>(i));
    return script;
}

// The first sample rate the tab measured (its debug trace), 0 if none.
double MeasuredRate(const MessageLog& log)
{
    for (const QString& line : log.Messages()) {
        if (line.endsWith(QLatin1String("PPS")))
            return line.simplified().section(QLatin1Char(' '), 0, 0).toDouble();
    }
    return 0.0;
}

struct AliasCase {
    const char* name;
    std::vector<double> sines; // after the warm-up, one per millisecond
    size_t hold;
    int fastCrossing;          // index into sines of the crossing that disables, -1 for none
    bool disabledAtEnd;
};

void PrintTo(const AliasCase& c, std::ostream* os) { *os << c.name; }

class AliasGuard : public AnalogTabTest, public ::testing::WithParamInterface<AliasCase> {};

// Warm-up long enough for the first rate measurement (after 1000 samples).
constexpr size_t Warmup = 1300;

} // namespace

// At a measured 1000 samples per second the guard's threshold is 1.5318 ms:
// sine zero crossings on consecutive samples with a step of more than 0.02
// disable the oscilloscope; two samples apart, or with a smaller step, they
// do not. Disabled, it draws nothing until half a second without a crossing.
TEST_P(AliasGuard, TellsAliasingFromTheSampleRate)
{
    const AliasCase& c = GetParam();
    MessageLog log;
    auto sensor = std::make_shared<ScriptSensor>(0.6, 0.3, 1.7, 1.5);
    const std::vector<SignalSample> script = SineScript(Warmup, c.sines, c.hold);
    sensor->SetScript(script);
    DeviceManager::Instance()->Adopt(nullptr, sensor);
    Live(false, true);
    tab->Activate();
    ASSERT_TRUE(WaitUntil([&] { return sensor->EmptyReads() >= 3; }, 10000));
    Spin(50);
    const double rate = MeasuredRate(log);
    ASSERT_GT(rate, 800.0) << "the machine was too busy for a steady rate";
    ASSERT_LT(rate, 1450.0);

    EXPECT_EQ(!view->osci->GetPlot()->isEnabled(), c.disabledAtEnd);
    EXPECT_EQ(view->OverlayShown(), c.disabledAtEnd);

    // The first batch only starts the guard; every later sample is drawn
    // unless the guard held it back.
    std::set<double> drawn;
    for (const QPointF& p : Points(view->Curve("Sin")))
        drawn.insert(p.x());
    const double fast =
        c.fastCrossing < 0 ? -1.0 : std::get<3>(script[Warmup + static_cast<size_t>(c.fastCrossing)]);
    for (size_t i = ScriptSensor::BatchSize; i < script.size(); ++i) {
        const double t = std::get<3>(script[i]);
        if (fast >= 0 && std::abs(t - (fast + 0.5)) < 0.0015)
            continue; // at the half-second edge
        const bool held = fast >= 0 && t >= fast && t < fast + 0.5;
        EXPECT_EQ(drawn.count(t) == 1, !held) << "sample " << i << " at " << t;
    }
    EXPECT_EQ(Points(view->xyData).back(), QPointF(std::get<0>(script.back()), 0.4)) << "the XY view draws all";
    tab->Deactivate();
}

INSTANTIATE_TEST_SUITE_P(
    Crossings, AliasGuard,
    ::testing::Values(AliasCase{"ConsecutiveWithAStep", {0.02, -0.02}, 100, 1, true},
                      AliasCase{"TwoSamplesApart", {0.02, 0.01, -0.02}, 100, -1, false},
                      AliasCase{"ConsecutiveWithoutAStep", {0.008, -0.008}, 100, -1, false},
                      AliasCase{"BackAfterHalfASecond", {0.02, -0.02}, 700, 1, false}),
    [](const ::testing::TestParamInfo<AliasCase>& info) { return std::string(info.param.name); });

namespace {

// Radii of the circles that bound a ring, smallest first.
std::vector<double> RingRadii(const QwtPlotShapeItem* ring)
{
    std::vector<double> radii;
    for (const QPolygonF& circle : ring->shape().toSubpathPolygons())
        radii.push_back(circle.boundingRect().width() / 2.0);
    std::sort(radii.begin(), radii.end());
    return radii;
}

} // namespace

// Limits whose r, w and r - w (and a, b, a - b) all differ: the ring lies
// between w and r, the bands between the limits of each source.
TEST_F(AnalogTabTest, TheRingAndTheBandsLieBetweenTheSensorsLimits)
{
    auto sensor = std::make_shared<ScriptSensor>(0.7, 0.2, 1.9, 1.3);
    sensor->SetScript(SineScript(20, {-0.4}, 0));
    DeviceManager::Instance()->Adopt(nullptr, sensor);
    Live(true, true);
    tab->Activate();
    ASSERT_TRUE(WaitUntil([&] { return view->xy->GetRings().size() == 1 && sensor->EmptyReads() > 0; }));
    const std::vector<double> radii = RingRadii(view->xy->GetRings()[0]);
    ASSERT_EQ(radii.size(), 2u);
    EXPECT_NEAR(radii[0], 0.2, 1e-6) << "inner radius w";
    EXPECT_NEAR(radii[1], 0.7, 1e-6) << "outer radius r";
    const QPainterPath shape = view->xy->GetRings()[0]->shape();
    for (double distance : {0.25, 0.45, 0.65})
        EXPECT_TRUE(shape.contains(QPointF(distance, 0))) << distance;
    for (double distance : {0.15, 0.75})
        EXPECT_FALSE(shape.contains(QPointF(0, distance))) << distance;

    EXPECT_TRUE(BandsAre(view->Bands(), {{0.2, 0.7}, {-0.7, -0.2}}));
    struct SourceBands {
        const char* radio;
        std::vector<Band> bands;
    };
    for (const SourceBands& source :
         {SourceBands{"SinCosRef", {{0.2, 0.7}, {-0.7, -0.2}, {1.3, 1.9}, {-1.9, -1.3}}},
          SourceBands{"Ri", {{1.3, 1.9}, {-1.9, -1.3}}}, SourceBands{"Mag", {{0.2, 0.7}}},
          SourceBands{"SinCos", {{0.2, 0.7}, {-0.7, -0.2}}}}) {
        view->Radio(source.radio)->click();
        EXPECT_TRUE(WaitUntil([&] { return BandsAre(view->Bands(), source.bands); })) << source.radio;
        EXPECT_TRUE(BandsAre(view->Bands(), source.bands)) << source.radio;
    }
    tab->Deactivate();
}

// The thread draws the bands before it waits for its first samples (a
// replay that does not play yet gives none); a source chosen meanwhile gets
// its bands once the samples come.
TEST_F(AnalogTabTest, ASourceChosenBeforeTheFirstSamplesGetsItsBands)
{
    auto sensor = std::make_shared<ScriptSensor>(0.7, 0.2, 1.9, 1.3);
    DeviceManager::Instance()->Adopt(nullptr, sensor);
    Live(true, true);
    tab->Activate();
    ASSERT_TRUE(WaitUntil([&] { return sensor->EmptyReads() > 2; }));
    ASSERT_TRUE(BandsAre(view->Bands(), {{0.2, 0.7}, {-0.7, -0.2}}));
    view->Radio("Ri")->click();
    Spin(20);
    sensor->SetScript(SineScript(20, {-0.4}, 0));
    EXPECT_TRUE(WaitUntil([&] { return BandsAre(view->Bands(), {{1.3, 1.9}, {-1.9, -1.3}}); }));
    EXPECT_TRUE(BandsAre(view->Bands(), {{1.3, 1.9}, {-1.9, -1.3}}));
    tab->Deactivate();
}

// A zoom of either plot shows its span in the "Seconds" box, and the box
// spans the other plot; the zoomed plot keeps its zoom, and nothing bounces.
TEST_F(AnalogTabTest, TheSecondsBoxFollowsTheZoomOfEitherPlot)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Live(true, true);
    tab->Activate();
    ASSERT_TRUE(MoreSamples("Sin", 50));
    auto* seconds = view->Child<QDoubleSpinBox>("xRange");
    OsciWidget* watch = view->capture->GetOsciWidget();
    QSignalSpy reported(view->osci, &OsciWidget::ScaleDivisionChanged);
    auto rounded = [](double span) { return std::round(span * 100.0) / 100.0; };

    DragOverTimes(view->osci->GetPlot(), view->osci->GetVisibleRect().left() + 1.0,
                  view->osci->GetVisibleRect().left() + 2.4);
    ASSERT_EQ(view->osci->GetPlot()->GetZoomer()->zoomRectIndex(), 1u);
    const double zoomed = view->osci->GetPlot()->GetZoomer()->zoomRect().width();
    ASSERT_NEAR(zoomed, 1.4, 0.02);
    ASSERT_TRUE(WaitUntil([&] { return seconds->value() != 4.0; }));
    EXPECT_DOUBLE_EQ(seconds->value(), rounded(zoomed));
    Spin(300);
    EXPECT_DOUBLE_EQ(seconds->value(), rounded(zoomed)) << "the box keeps the span";
    ASSERT_EQ(reported.count(), 1);
    EXPECT_NEAR(reported[0][0].toDouble(), zoomed, 1e-9);
    EXPECT_NEAR(Span(view->osci), zoomed, 1e-9) << "the zoom is not re-spanned by the rounded box";
    EXPECT_NEAR(Span(watch), seconds->value(), 1e-9) << "the other plot takes the box's span";

    Unzoom(view->osci->GetPlot());
    ASSERT_TRUE(WaitUntil([&] { return seconds->value() == 4.0; }));
    EXPECT_NEAR(Span(view->osci), 4.0, 1e-9);
    EXPECT_NEAR(Span(watch), 4.0, 1e-9);
    ASSERT_EQ(reported.count(), 2);
    EXPECT_DOUBLE_EQ(reported[1][0].toDouble(), 4.0);

    // The watch's plot over time, zoomed the same way.
    view->Radio("ParamOverTime")->click();
    ASSERT_TRUE(watch->GetPlot()->IsRunning());
    Spin(50);
    DragOverTimes(watch->GetPlot(), watch->GetVisibleRect().left() + 0.5, watch->GetVisibleRect().left() + 2.5);
    ASSERT_EQ(watch->GetPlot()->GetZoomer()->zoomRectIndex(), 1u);
    const double watchZoom = watch->GetPlot()->GetZoomer()->zoomRect().width();
    ASSERT_TRUE(WaitUntil([&] { return seconds->value() == rounded(watchZoom); }));
    Spin(100);
    EXPECT_NEAR(Span(watch), watchZoom, 1e-9);
    EXPECT_NEAR(Span(view->osci), seconds->value(), 1e-9);
    Unzoom(watch->GetPlot());
    ASSERT_TRUE(WaitUntil([&] { return seconds->value() == 4.0; }));

    // Narrower than the box allows (the zoomer takes at least 11 pixels, so
    // twice): the box shows its minimum.
    QWidget* canvas = view->osci->GetPlot()->canvas();
    for (int i = 0; i < 2; ++i)
        DragWithLeftButton(canvas, QPoint(100, 30), QPoint(101, canvas->height() - 30));
    ASSERT_EQ(view->osci->GetPlot()->GetZoomer()->zoomRectIndex(), 2u);
    const double narrow = view->osci->GetPlot()->GetZoomer()->zoomRect().width();
    ASSERT_LT(narrow, 0.01);
    ASSERT_TRUE(WaitUntil([&] { return seconds->value() == 0.01; }));
    Spin(100);
    EXPECT_NEAR(Span(view->osci), narrow, 1e-9);
    EXPECT_NEAR(Span(watch), 0.01, 1e-9);
    Unzoom(view->osci->GetPlot());
    ASSERT_TRUE(WaitUntil([&] { return seconds->value() == 4.0; }));

    // A span typed into the box goes to both plots and stays.
    seconds->setValue(2.5);
    Spin(100);
    EXPECT_DOUBLE_EQ(seconds->value(), 2.5);
    EXPECT_NEAR(Span(view->osci), 2.5, 1e-9);
    EXPECT_NEAR(Span(watch), 2.5, 1e-9);
    EXPECT_DOUBLE_EQ(reported.back()[0].toDouble(), 2.5);
    tab->Deactivate();
}

// The pause after a reference mark is due on a timer: the call returns at
// once and the window goes on taking events until the pause comes.
TEST_F(AnalogTabTest, TheDelayedPauseLetsTheWindowRunWhileItIsDue)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Live(true, true);
    tab->Activate();
    ASSERT_TRUE(MoreSamples("Sin", 50));
    QPushButton* pause = view->Button("PauseButton");
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QMetaObject::invokeMethod(tab.get(), "DelayedPause", Qt::DirectConnection, Q_ARG(int, 300)));
    EXPECT_LT(clock.elapsed(), 100) << "the call returns at once";
    EXPECT_EQ(pause->text(), "Pause");
    ASSERT_TRUE(WaitUntil([&] { return pause->text() == "Resume"; }, 3000));
    EXPECT_GE(clock.elapsed(), 270) << "not before it is due (a coarse timer may come 5 % early)";
    EXPECT_GT(ticks, 10) << "events ran meanwhile";
    EXPECT_TRUE(view->table->isEnabled());
    EXPECT_GT(view->table->rowCount(), 0);
    tab->Deactivate();
}

// Pause lists the samples of the visible window, newest first, in either time view.
TEST_F(AnalogTabTest, PauseFillsTheTableWithTheVisibleWindow)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Live(true, true);
    tab->Activate();
    ASSERT_TRUE(MoreSamples("Sin", 700));
    // The newest half second, as the relative view draws it.
    view->Radio("Relative")->click();
    view->Child<QDoubleSpinBox>("xRange")->setValue(0.5);
    Spin(50);
    view->Button("PauseButton")->click();
    ASSERT_TRUE(view->table->isEnabled());
    EXPECT_EQ(view->Button("PauseButton")->text(), "Resume");

    struct Row {
        double t, sine, cosine, reference;
    };
    auto rows = [this](double left, double right) {
        std::vector<CurveData*> data = {view->Curve("Sin"), view->Curve("Cos"), view->Curve("Ref"),
                                        view->Curve("Mag")};
        for (CurveData* d : data)
            d->GetSignalData().LockForRead();
        size_t count = SIZE_MAX;
        for (CurveData* d : data)
            count = std::min(count, d->size());
        std::vector<Row> inside;
        for (size_t i = count; i-- > 0;) {
            const double t = data[0]->sample(i).x();
            if (t >= left && t <= right)
                inside.push_back({t, data[0]->sample(i).y(), data[1]->sample(i).y(), data[2]->sample(i).y()});
        }
        for (CurveData* d : data)
            d->GetSignalData().Unlock();
        return inside;
    };
    auto expectTable = [this](const std::vector<Row>& expected) {
        ASSERT_EQ(view->table->rowCount(), static_cast<int>(expected.size()));
        for (int row = 0; row < view->table->rowCount(); ++row) {
            const Row& r = expected[static_cast<size_t>(row)];
            const double values[] = {r.t, r.sine, r.cosine, r.reference};
            for (int column = 0; column < 4; ++column)
                ASSERT_EQ(view->table->item(row, column)->text(), QString::number(values[column], 'f', 4))
                    << row << ", " << column;
        }
    };

    const QRectF visible = view->osci->GetVisibleRect();
    EXPECT_NEAR(visible.right(), 0.0, 1e-9);
    EXPECT_NEAR(visible.left(), -0.5, 1e-9);
    const std::vector<Row> newest = rows(-0.5, 0.0);
    ASSERT_GT(newest.size(), 100u);
    EXPECT_LT(newest.size(), rows(-1000.0, 1000.0).size()) << "older samples lie outside the window";
    EXPECT_GT(newest.front().t, -0.01) << "the newest sample first";
    expectTable(newest);

    // The absolute view of the whole page: refilled with the measured times.
    view->Radio("Absolute")->click();
    const QRectF page = view->osci->GetVisibleRect();
    const std::vector<Row> all = rows(page.left(), page.right());
    ASSERT_GT(all.size(), newest.size());
    EXPECT_GT(all.front().t, 0.5);
    expectTable(all);

    view->Button("PauseButton")->click();
    EXPECT_FALSE(view->table->isEnabled());
    EXPECT_TRUE(MoreSamples("Sin", 50)) << "resumed";
    tab->Deactivate();
}

// A point that met the plot's reader waits in its store until the next
// append; pausing then leaves the stores one point apart.
TEST_F(AnalogTabTest, APointLeftPendingByThePauseDoesNotEmptyTheTable)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Live(true, true);
    const char* names[] = {"Sin", "Cos", "Ref", "Mag"};
    for (int i = 0; i < 20; ++i)
        for (const char* name : names)
            view->Curve(name)->GetSignalData().Append(QPointF(0.1 * i, 0.01 * i));
    view->Curve("Cos")->GetSignalData().LockForRead();
    for (const char* name : names)
        view->Curve(name)->GetSignalData().Append(QPointF(2.0, 0.5));
    view->Curve("Cos")->GetSignalData().Unlock();
    view->osci->GetPlot()->replot();
    view->Button("PauseButton")->click();
    ASSERT_EQ(view->table->rowCount(), 20);
    EXPECT_EQ(view->table->item(0, 0)->text(), "1.9000");
    EXPECT_EQ(view->table->item(0, 2)->text(), "0.1900");
    EXPECT_EQ(view->table->item(19, 0)->text(), "0.0000");
}

TEST_F(AnalogTabTest, AnUnpluggedBridgeEndsTheWorkerAndTheCurvesStay)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Live(true, true);
    tab->Activate();
    ASSERT_TRUE(MoreSamples("Sin", 100));
    EXPECT_GE(SensorUsers(), 2) << "the worker runs";

    // Failed transfers give empty batches; drawing goes on afterwards.
    bench.FailTransfers(30, -1);
    ASSERT_TRUE(MoreSamples("Sin", 100));

    bench.Unplug(0);
    ASSERT_TRUE(WaitUntil([] { return SensorUsers() == 1; })) << "the worker ends by itself";
    const size_t kept = Count(view->Curve("Sin"));
    EXPECT_GT(kept, 100u);
    Spin(200);
    EXPECT_EQ(Count(view->Curve("Sin")), kept) << "the plots keep their last data";
    tab->Deactivate();

    // Also while it waits for its first batch.
    tab->Activate();
    ASSERT_TRUE(WaitUntil([] { return SensorUsers() == 1; }));
    tab->Deactivate();
}

TEST_F(AnalogTabTest, RecordsWithFixedWatchesAndReplaysTheRecording)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("analog.vtr");
    ASSERT_TRUE(BenchSession::StartRecording("rdx", path));
    Fixed(WatchedNames, 20);
    EXPECT_EQ(view->capture->GetWatchNames(),
              (std::vector<QString>{"KDTAPHIF", "KGVPREC", "KGVPRES", "KOMPC", "KOMPS"}));
    EXPECT_EQ(view->capture->findChild<QPushButton*>("KGVPRESRemove"), nullptr) << "fixed watches";
    tab->Activate();
    ASSERT_TRUE(ShownSamples("Sin", 600));
    ASSERT_TRUE(WaitUntil([&] { return view->capture->findChild<Valuedit*>("KGVPRESValue")->GetUInt() == 142u; }));
    EXPECT_EQ(view->capture->findChild<Valuedit*>("KOMPCValue")->GetUInt(), 131u);
    tab->Deactivate();
    const std::vector<QPointF> recorded = Points(view->Curve("Sin"));
    tab.reset();
    ASSERT_TRUE(BenchSession::FinishRecording());

    std::shared_ptr<InterfacePlayback> playback = BenchSession::OpenReplay(path);
    ASSERT_TRUE(playback);
    Fixed(playback->GetParameterNames(), 0);
    tab->Activate();
    playback->SetPlaying(true);
    ASSERT_TRUE(ShownSamples("Sin", 200));
    // The replay draws the recorded samples.
    std::set<std::pair<double, double>> drawn;
    for (const QPointF& p : recorded)
        drawn.insert({p.x(), p.y()});
    int matched = 0;
    for (const QPointF& p : Shown(view->Curve("Sin"), 200))
        matched += drawn.count({p.x(), p.y()}) ? 1 : 0;
    EXPECT_GT(matched, 190);
    ASSERT_TRUE(WaitUntil([&] { return view->capture->findChild<Valuedit*>("KGVPRESValue")->GetUInt() == 142u; }));

    // Moving the cursor restarts the display from there.
    const double from = playback->StartTime() + 0.4;
    playback->Seek(from);
    tab->ResetAndRenewData();
    ASSERT_TRUE(ShownSamples("Sin", 50));
    EXPECT_GE(Points(view->Curve("Sin")).front().x(), from - 0.01);

    // A dragged cursor restarts it for every move; the display still comes back.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> where(playback->StartTime(), playback->EndTime());
    for (int i = 0; i < 40; ++i) {
        playback->Seek(where(random));
        tab->ResetAndRenewData();
        Spin(i % 4);
    }
    playback->Seek(playback->StartTime());
    tab->ResetAndRenewData();
    EXPECT_TRUE(ShownSamples("Sin", 50));
    EXPECT_GE(SensorUsers(), 2) << "the worker runs";
    tab->Deactivate();
    EXPECT_EQ(SensorUsers(), 1);
}

TEST_F(AnalogTabTest, RapidActivationDeactivationAndDestructionWhileTheWorkerRuns)
{
    ASSERT_TRUE(BenchSession::Connect("dvx"));
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        Live(round % 2 == 0, round % 3 != 0, static_cast<uint8_t>(round % 2));
        for (int i = 0; i < 5; ++i) {
            tab->Activate();
            if (i == 2)
                tab->Activate(); // twice in a row restarts the worker
            Spin(static_cast<int>(random() % 4));
            if (i == 3)
                tab->ResetAndRenewData();
            tab->Deactivate();
        }
        tab->Activate();
        Spin(static_cast<int>(random() % 3));
        tab.reset(); // destroyed while the worker runs
        EXPECT_EQ(SensorUsers(), 1);
    }
}
