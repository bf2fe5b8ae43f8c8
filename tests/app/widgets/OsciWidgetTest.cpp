/*
 * Tests the oscilloscope widget from setup to threaded use: how the time axis pages with the
 * newest sample, and how zoom, pause, view switch and time frame affect it. Samples go straight
 * into the curve's store, and the plot takes them up at a replot or a refresh tick, which the
 * fixture sends by hand so that no test waits for a timer. Further tests cover purging, the
 * warning panel, span reports, bands and removed curves.
 */
#include "CurveData.h"
#include "Filter.h"
#include "MessageLog.h"
#include "MouseDrag.h"
#include "OsciWidget.h"
#include "Overlay.h"
#include "SimpleOsci.h"
#include "StoreContent.h"

#include "app/core/CoreTestEnvironment.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <qwt_legend.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_plot_zoomer.h>

#include <atomic>
#include <cmath>
#include <ostream>
#include <thread>
#include <vector>

namespace {

void ProcessEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class OsciWidgetTest : public ::testing::Test {
protected:
    // Must run before AppendUpTo or Xs, since the curve and its data are null until then. The cast
    // relies on AddCurve giving the curve a CurveData as its samples.
    void Setup(double span, int scaleType)
    {
        osci.Setup("Voltage [V]", -0.7, 0.7, "Time [s]", span, scaleType, false);
        curve = osci.AddCurve("Sin", QPen(Qt::red));
        data = static_cast<CurveData*>(curve->data());
    }
    // Samples every 0.1 s, continuing from the last call.
    void AppendUpTo(double to)
    {
        // Counting in whole tenths keeps rounding errors from adding up, and the small margin
        // makes sure that the sample at the limit itself is included: AppendUpTo(1.0) on an empty
        // store gives 11 samples.
        for (; next / 10.0 <= to + 1e-9; ++next)
            data->GetSignalData().Append(QPointF(next / 10.0, 0.1));
    }
    QwtInterval TimeAxis() { return plot->GetAxisInterval(QwtPlot::xBottom); }
    // Delivers a timer event directly and returns after it is handled, so tests can count
    // refreshes exactly.
    void Tick()
    {
        QTimerEvent tick(1);
        QCoreApplication::sendEvent(plot, &tick);
    }
    std::vector<double> Xs() { return StoreXs(data->GetSignalData()); }

    OsciWidget osci;
    // Initialised from osci, which must therefore stay declared before it.
    SimpleOsci* plot = osci.GetPlot();
    QwtPlotCurve* curve = nullptr;
    CurveData* data = nullptr;
    int next = 0;
};

// Allows 1e-9 of rounding at each bound and prints the actual interval when the match fails.
MATCHER_P2(IsInterval, lower, upper, "")
{
    *result_listener << "[" << arg.minValue() << ", " << arg.maxValue() << "]";
    return std::abs(arg.minValue() - lower) < 1e-9 && std::abs(arg.maxValue() - upper) < 1e-9;
}

} // namespace

TEST_F(OsciWidgetTest, SetupBuildsTheForm)
{
    EXPECT_EQ(osci.objectName(), "OsciWidget");
    EXPECT_EQ(plot->objectName(), "osci");
    EXPECT_EQ(osci.windowTitle(), "Form");
    EXPECT_EQ(plot->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(plot->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_NE(osci.findChild<QVBoxLayout*>("verticalLayout"), nullptr);
    EXPECT_DOUBLE_EQ(plot->GetTimeWindow(), 12.0);

    osci.Setup("Percent", -3, 103, "Seconds", 4.0, Relative, true);
    EXPECT_THAT(plot->GetAxisInterval(QwtPlot::yLeft), IsInterval(-3, 103));
    // The relative view ends at 0, the newest sample, and reaches back by the span of 4.
    EXPECT_THAT(TimeAxis(), IsInterval(-4, 0));
    EXPECT_EQ(plot->axisTitle(QwtPlot::xBottom).text(), "Seconds");
    ASSERT_NE(plot->legend(), nullptr);
    EXPECT_EQ(plot->legend()->font().pointSize(), 22);
    // The base starts at the lower bounds, -4 and -3, and its height is 103 + 3 = 106.
    EXPECT_EQ(plot->GetZoomer()->zoomBase(), QRectF(-4, -3, 4, 106));
}

TEST_F(OsciWidgetTest, TheTimeAxisPagesAsSamplesArrive)
{
    Setup(4.0, Absolute);
    EXPECT_THAT(TimeAxis(), IsInterval(0, 4));
    struct Step {
        double latest;
        double lower;
        double upper;
    };
    // The samples add up from step to step. The page turns only when a sample passes the upper
    // bound: 4.0 still belongs to 0 to 4, while 4.1 brings 4 to 8.
    for (const Step& step : {Step{3.9, 0, 4}, Step{4.0, 0, 4}, Step{4.1, 4, 8}, Step{7.9, 4, 8}, Step{9.2, 8, 12}}) {
        AppendUpTo(step.latest);
        plot->replot();
        EXPECT_THAT(TimeAxis(), IsInterval(step.lower, step.upper)) << "newest sample " << step.latest;
    }
}

TEST_F(OsciWidgetTest, TheTimeAxisStaysWhileZoomed)
{
    Setup(4.0, Absolute);
    AppendUpTo(1.0);
    plot->replot();
    plot->GetZoomer()->zoom(QRectF(0.5, -0.5, 1.0, 1.0));
    ASSERT_EQ(plot->GetZoomer()->zoomRectIndex(), 1u);
    // Without the zoom a sample at 5.0 would turn the page to 4 to 8.
    AppendUpTo(5.0);
    plot->replot();
    EXPECT_THAT(TimeAxis(), IsInterval(0.5, 1.5));

    osci.ResetZoom();
    plot->replot();
    EXPECT_THAT(TimeAxis(), IsInterval(4, 8)) << "paging resumes from the zoom base";
}

TEST_F(OsciWidgetTest, TheTimeAxisAndTheDataStayWhilePaused)
{
    Setup(4.0, Absolute);
    AppendUpTo(5.0); // arrived, not yet drawn
    // The sample at 5.0 is already stored, so it survives the pause, but the replot must not page
    // to it until Resume.
    osci.Pause();
    data->GetSignalData().Append(QPointF(6.0, 0));
    plot->replot();
    EXPECT_THAT(TimeAxis(), IsInterval(0, 4));
    EXPECT_DOUBLE_EQ(Xs().back(), 5.0) << "points appended while paused are dropped";

    osci.Resume();
    plot->replot();
    EXPECT_THAT(TimeAxis(), IsInterval(4, 8));
}

struct SwitchCase {
    double span;
    int from;
    int to;
    double lower;
    double upper;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << "span " << c.span << " to view " << c.to; }

// The fixture is already a GoogleTest test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class OsciTimeview : public OsciWidgetTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(OsciTimeview, SwitchShowsThePageOfTheNewestSample)
{
    const SwitchCase& c = GetParam();
    Setup(c.span, c.from);
    data->GetSignalData().Append(QPointF(7.3, 0.2));
    plot->replot();
    osci.SwitchTimeview(static_cast<ScaleType>(c.to));
    // Read before any replot, so the switch itself has to set the axis.
    EXPECT_THAT(TimeAxis(), IsInterval(c.lower, c.upper));
    EXPECT_EQ(plot->GetScaleType(), c.to);

    plot->replot();
    // The sample is read under the store's read lock. The check is an EXPECT, which carries on
    // after a failure, so the unlock below is reached.
    data->GetSignalData().LockForRead();
    EXPECT_DOUBLE_EQ(data->sample(0).x(), c.to == Relative ? 0.0 : 7.3) << "where the newest sample is drawn";
    data->GetSignalData().Unlock();
}

// The newest sample is at 7.3. With a span of 2.5 two whole pages fit before it, giving 5 to 7.5;
// with 0.5 it is fourteen, giving 7 to 7.5.
INSTANTIATE_TEST_SUITE_P(Views, OsciTimeview,
                         ::testing::Values(SwitchCase{2.5, Relative, Absolute, 5, 7.5},
                                           SwitchCase{0.5, Relative, Absolute, 7, 7.5},
                                           SwitchCase{4.0, Absolute, Relative, -4, 0}));

class OsciNarrowAxis : public OsciWidgetTest, public ::testing::WithParamInterface<double> {};

TEST_P(OsciNarrowAxis, IsNeverMovedByTheReplot)
{
    Setup(4.0, Absolute);
    osci.TimeframeChanged(GetParam());
    const QwtInterval before = TimeAxis();
    EXPECT_DOUBLE_EQ(before.maxValue(), 4.0) << "the upper bound is kept";
    // On a normal axis 9.0 would turn the page, but a span of 0.0005 in either direction must
    // leave both bounds as they were.
    AppendUpTo(9.0);
    plot->replot();
    EXPECT_THAT(TimeAxis(), IsInterval(before.minValue(), before.maxValue()));
}

INSTANTIATE_TEST_SUITE_P(Spans, OsciNarrowAxis, ::testing::Values(0.0005, -0.0005));

TEST_F(OsciWidgetTest, TheTimeframeTakesEffectAtTheNextReplot)
{
    Setup(4.0, Absolute);
    AppendUpTo(1.0);
    osci.TimeframeChanged(2.0);
    plot->replot();
    // The upper bound 4 is kept and the lower becomes 4 - 2 = 2. The axis does not page back,
    // although the newest sample at 1.0 now lies to its left.
    EXPECT_THAT(TimeAxis(), IsInterval(2, 4));
}

TEST_F(OsciWidgetTest, TheHundredThirtyFifthTickPurgesOldSamples)
{
    Setup(4.0, Absolute);
    // Steps of 0.5 are exact in binary, so the limit 20 - 12 = 8 meets a sample exactly. The
    // samples from 8 to 20 that remain are 25 of the 41.
    for (int i = 0; i <= 40; ++i)
        data->GetSignalData().Append(QPointF(i * 0.5, 0.1)); // up to 20 s
    for (int i = 0; i < 134; ++i)
        Tick();
    EXPECT_EQ(Xs().size(), 41u) << "no purge before the 135th tick";
    Tick();
    const std::vector<double> xs = Xs();
    ASSERT_FALSE(xs.empty());
    EXPECT_DOUBLE_EQ(xs.front(), 8.0) << "older than 20 - 12 s removed, exactly 12 s old kept";
    EXPECT_EQ(xs.size(), 25u);

    // The newest sample is now 22, which moves the limit to 10 once another 135 ticks have passed.
    data->GetSignalData().Append(QPointF(21, 0));
    data->GetSignalData().Append(QPointF(22, 0));
    for (int i = 0; i < 134; ++i)
        Tick();
    EXPECT_DOUBLE_EQ(Xs().front(), 8.0) << "the count starts again";
    Tick();
    EXPECT_DOUBLE_EQ(Xs().front(), 10.0);
}

// The last samples of a replay met a drawing and no append follows them:
// the next refresh shows them all the same.
TEST_F(OsciWidgetTest, TheRefreshShowsSamplesThatMetADrawing)
{
    Setup(4.0, Absolute);
    AppendUpTo(1.0);
    SignalData& store = data->GetSignalData();
    // This thread holds the read lock as a drawing would. The producer must still finish, because
    // it is joined before the unlock, so appending may not wait for the reader; its samples 1.1 to
    // 1.5 stay out of the store until the tick.
    store.LockForRead();
    std::thread producer([this] { AppendUpTo(1.5); });
    producer.join();
    store.Unlock();
    ASSERT_DOUBLE_EQ(Xs().back(), 1.0);
    Tick();
    EXPECT_DOUBLE_EQ(Xs().back(), 1.5);
    EXPECT_EQ(Xs().size(), 16u);
    EXPECT_DOUBLE_EQ(plot->GetLatestX(), 1.5);
}

TEST_F(OsciWidgetTest, DisablingFromAWorkerShowsTheWarningPanel)
{
    MessageLog log;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* widget = new OsciWidget(&window);
    layout->addWidget(widget);
    widget->Setup("V", -1, 1, "s", 4, Absolute, false);
    window.resize(700, 400);
    window.show();
    ProcessEvents();
    SimpleOsci* target = widget->GetPlot();

    // The call comes from a worker, but Qt widgets may be changed only on the GUI thread, so the
    // result is checked after that thread has processed its events.
    std::thread([widget] { widget->setEnabled(false); }).join();
    ProcessEvents();
    EXPECT_FALSE(target->isEnabled());
    Overlay* overlay = widget->GetFilter()->GetOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), widget);
    EXPECT_TRUE(overlay->isVisible());
    const QRect canvas = target->canvas()->geometry().translated(target->pos());
    // Integer form of "the panel covers more than 90 % of the canvas width".
    EXPECT_GT(overlay->geometry().intersected(canvas).width() * 10, canvas.width() * 9) << "over the canvas";
    window.grab(); // paints the panel, also without its image

    window.resize(900, 500);
    ProcessEvents();
    EXPECT_EQ(overlay->width(), target->canvas()->width()) << "placed again after the resize";
    EXPECT_TRUE(overlay->isVisible()) << "the state is sent again";

    std::thread([widget] { widget->setEnabled(true); }).join();
    ProcessEvents();
    EXPECT_TRUE(target->isEnabled());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(log.Warnings(), QStringList());
}

// The span of the time axis follows the user's zoom and unzoom and a new
// time frame; paging keeps the span and reports nothing.
TEST_F(OsciWidgetTest, TheSpanIsReportedWhenTheTimeAxisSpanChanges)
{
    Setup(4.0, Absolute);
    osci.resize(700, 400);
    osci.show();
    ProcessEvents();
    std::vector<double> spans;
    QObject::connect(&osci, &OsciWidget::ScaleDivisionChanged, [&](double span) { spans.push_back(span); });
    ProcessEvents();
    // Reports caused by setup and showing are discarded, so that the counts below belong to the
    // user's actions alone.
    spans.clear();

    // A rubber band from 1.0 s to about 2.4 s.
    DragOverTimes(plot, 1.0, 2.4);
    ProcessEvents();
    ASSERT_EQ(plot->GetZoomer()->zoomRectIndex(), 1u) << "zoomed by the mouse";
    const double zoomed = plot->GetZoomer()->zoomRect().width();
    // The drag starts and ends on whole pixels. With 4 s spread over less than 700 pixels a pixel
    // is worth roughly 0.006 s or a little more, which the tolerance has to absorb.
    EXPECT_NEAR(zoomed, 1.4, 0.02);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(spans[0], zoomed, 1e-9);

    // A right click goes back to the zoom base.
    Unzoom(plot);
    ProcessEvents();
    EXPECT_EQ(plot->GetZoomer()->zoomRectIndex(), 0u);
    EXPECT_THAT(spans, ::testing::ElementsAre(::testing::DoubleNear(zoomed, 1e-9), 4.0));

    // Paging moves the axis, not its span.
    AppendUpTo(9.2);
    for (int i = 0; i < 3; ++i)
        Tick();
    ProcessEvents();
    ASSERT_THAT(TimeAxis(), IsInterval(8, 12));
    EXPECT_EQ(spans.size(), 2u) << "paging reported a span";

    osci.TimeframeChanged(2.5);
    Tick();
    ProcessEvents();
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_DOUBLE_EQ(spans[2], 2.5);

    // Two time frames before the next replot: the report is the latter.
    osci.TimeframeChanged(2.0);
    // There is no tick here: processing events is enough to deliver the report, and 2.0 has been
    // replaced by then.
    osci.TimeframeChanged(3.0);
    ProcessEvents();
    EXPECT_THAT(spans, ::testing::ElementsAre(::testing::DoubleNear(zoomed, 1e-9), 4.0, 2.5, 3.0));
}

// A receiver that rounds the span and hands it back at once (as the
// "Seconds" box does) does not change the plot that reported it.
TEST_F(OsciWidgetTest, TheReportedSpanHandedBackAtOnceLeavesTheZoom)
{
    Setup(4.0, Absolute);
    osci.resize(700, 400);
    osci.show();
    ProcessEvents();
    int reports = 0;
    QObject::connect(&osci, &OsciWidget::ScaleDivisionChanged, [&](double span) {
        ++reports;
        // The added 0.001 keeps the returned span different from the reported one, for example
        // 1.201 for 1.2, so applying it would alter the zoomed axis.
        osci.TimeframeChanged(std::round(span * 100.0) / 100.0 + 0.001);
    });
    ProcessEvents();
    reports = 0;

    DragOverTimes(plot, 0.5, 1.7);
    // Several rounds give a repeated exchange between plot and receiver the time to show up in the
    // count.
    for (int i = 0; i < 5; ++i) {
        Tick();
        ProcessEvents();
    }
    const QRectF zoom = plot->GetZoomer()->zoomRect();
    EXPECT_THAT(TimeAxis(), IsInterval(zoom.left(), zoom.right()));
    EXPECT_EQ(reports, 1) << "no ping-pong";

    // Later calls take effect as before.
    osci.TimeframeChanged(0.5);
    Tick();
    ProcessEvents();
    // The new time frame keeps the right edge of the zoomed axis and moves the left one to 0.5
    // before it.
    EXPECT_THAT(TimeAxis(), IsInterval(zoom.right() - 0.5, zoom.right()));
}

TEST_F(OsciWidgetTest, TheVisibleRectangleHasANegativeHeight)
{
    Setup(4.0, Absolute);
    // The rectangle starts at the upper bound 0.7 and goes down by 1.4 to -0.7, unlike the zoom
    // base, which starts at the lower bound.
    EXPECT_EQ(osci.GetVisibleRect(), QRectF(0, 0.7, 4, -1.4));
}

TEST_F(OsciWidgetTest, ARangeChangeBecomesTheZoomBase)
{
    Setup(4.0, Absolute);
    plot->GetZoomer()->zoom(QRectF(1, 0, 1, 0.2));
    // A new range ends the zoom, and the base takes the full time axis of 0 to 4 along with the
    // new bounds.
    osci.SetYRange(-1.8, 1.8);
    EXPECT_EQ(plot->GetZoomer()->zoomRectIndex(), 0u);
    EXPECT_THAT(plot->GetAxisInterval(QwtPlot::yLeft), IsInterval(-1.8, 1.8));
    EXPECT_EQ(plot->GetZoomer()->zoomBase(), QRectF(0, -1.8, 4, 3.6));
}

TEST_F(OsciWidgetTest, BandsComeAndGoFromAnAcquisitionThreadWhileThePlotDraws)
{
    Setup(4.0, Absolute);
    osci.resize(600, 300);
    osci.show();
    ProcessEvents();
    QPen pen(Qt::green);
    pen.setBrush(Qt::green);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            osci.ClearShapes();
            // The x limits lie far outside the time axis, so the band spans the plot's whole width
            // on these pages.
            osci.AddRect(-1000000, 1000000, 0.3, 0.5, pen);
            osci.AddRect(-1000000, 1000000, -0.5, -0.3, pen);
            data->GetSignalData().Append(QPointF(i * 0.01, 0.4));
        }
        done = true;
    });
    while (!done) {
        plot->replot();
        // repaint draws at once instead of queueing an update, so painting really overlaps with
        // the worker's changes.
        plot->canvas()->repaint();
    }
    worker.join();
    // Each round clears the bands before adding two, so exactly the last pair is left. It must be
    // there right after the join, with no further replot or event handling.
    const QwtPlotItemList bands = plot->itemList(QwtPlotItem::Rtti_PlotShape);
    ASSERT_EQ(bands.size(), 2);
    EXPECT_EQ(bands[0]->boundingRect(), QRectF(-1000000, 0.3, 2000000, 0.2));
    EXPECT_FALSE(bands[0]->testItemAttribute(QwtPlotItem::Legend));
    EXPECT_TRUE(bands[0]->testRenderHint(QwtPlotItem::RenderAntialiased));
    EXPECT_EQ(static_cast<QwtPlotShapeItem*>(bands[0])->brush().color(), QColor(Qt::green));
    osci.ClearShapes();
    EXPECT_TRUE(plot->itemList(QwtPlotItem::Rtti_PlotShape).isEmpty());
}

TEST_F(OsciWidgetTest, ARemovedCurveIsNoLongerDrawnOrMoved)
{
    Setup(4.0, Absolute);
    QwtPlotCurve* other = osci.AddCurve("Cos", QPen(Qt::blue));
    // If this sample still counted after the removal, the axis would page to 8 to 12.
    static_cast<CurveData*>(other->data())->GetSignalData().Append(QPointF(9, 0));
    osci.RemoveCurve(other);
    EXPECT_EQ(plot->itemList(QwtPlotItem::Rtti_PlotCurve).size(), 1);
    AppendUpTo(1.0);
    plot->replot();
    EXPECT_THAT(TimeAxis(), IsInterval(0, 4)) << "the removed curve's samples no longer count";
}

TEST_F(OsciWidgetTest, StartAndStopTheRefreshTimer)
{
    MessageLog log;
    Setup(4.0, Absolute);
    osci.Stop();
    EXPECT_FALSE(plot->IsRunning());
    AppendUpTo(5.0);
    plot->replot();
    osci.Start();
    osci.Start();
    EXPECT_TRUE(plot->IsRunning());
    // Start sets the newest x back to 0 although the store holds samples up to 5.0; the value is
    // not carried over from the replot before.
    EXPECT_DOUBLE_EQ(plot->GetLatestX(), 0.0) << "taken again from the stores";
    osci.Stop();
    osci.Stop();
    EXPECT_FALSE(plot->IsRunning());
    EXPECT_EQ(log.Warnings(), QStringList());
}
