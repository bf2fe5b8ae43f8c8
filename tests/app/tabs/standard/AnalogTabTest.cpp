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
#include "app/widgets/MouseDrag.h"

#include <QDoubleSpinBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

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
