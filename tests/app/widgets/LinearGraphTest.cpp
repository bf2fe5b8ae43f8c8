/*
 * Tests the linear graph inside a real window: its axes and curve style, the panel that covers the
 * canvas while the graph is disabled, the refresh timer and the drawing of appended points. The
 * fixture builds the window, and a test calls SetupDvx first when it needs axes and a curve.
 * Effects that arrive through Qt events are checked after ProcessEvents.
 */
#include "CurveData.h"
#include "LinearFilter.h"
#include "LinearGraph.h"
#include "LinearOverlay.h"
#include "MessageLog.h"

#include "app/core/CoreTestEnvironment.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <qwt_symbol.h>

namespace {

// Handling one event can post another, as a resize leads to a new layout, so several passes are
// made before a test looks at the result.
void ProcessEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class LinearGraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        // The window is the parent and deletes the graph, so the raw pointer must not be deleted
        // here.
        graph = new LinearGraph(&window);
        layout->addWidget(graph);
        window.resize(800, 500);
    }
    void SetupDvx()
    {
        graph->SetupAxes("Error [um]", -30, 30, "Flange Degree", 0, 360, 45);
        data = graph->SetupCurve(QPen(Qt::black));
    }
    // Null while the graph has no filter, which is the case without axes.
    LinearOverlay* Overlay() const { return graph->GetFilter() ? graph->GetFilter()->GetOverlay() : nullptr; }

    QWidget window;
    LinearGraph* graph = nullptr;
    CurveData* data = nullptr;
};

} // namespace

TEST_F(LinearGraphTest, AxesAndDotCurve)
{
    SetupDvx();
    // Qwt works out the scale divisions during a replot, so the ticks can be read only after it.
    // Steps of 45 from 0 to 360 give nine major ticks.
    graph->replot();
    EXPECT_EQ(graph->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick),
              (QList<double>{0, 45, 90, 135, 180, 225, 270, 315, 360}));
    EXPECT_EQ(graph->axisTitle(QwtPlot::yLeft).text(), "Error [um]");
    QwtPlotCurve* curve = graph->GetCurve();
    EXPECT_EQ(curve->style(), QwtPlotCurve::Dots);
    EXPECT_EQ(curve->symbol()->style(), QwtSymbol::Star1);
    // Qwt switches ClipPolygons on for a new curve, so the graph has to clear it explicitly.
    EXPECT_FALSE(curve->testPaintAttribute(QwtPlotCurve::ClipPolygons));

    graph->SetCurveStyle(QwtPlotCurve::Steps);
    graph->SetCurveInverted(true);
    EXPECT_EQ(curve->style(), QwtPlotCurve::Steps);
    EXPECT_TRUE(curve->testCurveAttribute(QwtPlotCurve::Inverted));
    graph->SetYRange(-55, 45);
    graph->replot();
    EXPECT_EQ(graph->axisScaleDiv(QwtPlot::yLeft).lowerBound(), -55);
    EXPECT_EQ(graph->axisScaleDiv(QwtPlot::yLeft).upperBound(), 45);
}

TEST_F(LinearGraphTest, WithoutAxesThereIsNoPanel)
{
    data = graph->SetupCurve(QPen(Qt::black));
    window.show();
    ProcessEvents();
    graph->setEnabled(false);
    // The event must be on the heap, because postEvent takes ownership and Qt deletes it after
    // delivery.
    QCoreApplication::postEvent(graph, new QEvent(QEvent::EnabledChange));
    ProcessEvents();
    EXPECT_EQ(graph->GetFilter(), nullptr);
    EXPECT_EQ(window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1)
        << "nothing but the graph in the window";
}

TEST_F(LinearGraphTest, DisablingCoversTheCanvasAndAResizePlacesItAgain)
{
    MessageLog log;
    SetupDvx();
    window.show();
    ProcessEvents();
    graph->setEnabled(false);
    ProcessEvents();
    LinearOverlay* overlay = Overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), &window);
    EXPECT_TRUE(overlay->isVisible());
    // The canvas geometry is relative to the graph, while the panel is a child of the window;
    // adding the graph's position brings both into the same coordinates.
    EXPECT_EQ(overlay->geometry(), graph->canvas()->geometry().translated(graph->pos())) << "on the canvas";
    window.grab(); // paints the panel, also without its image

    // The panel is not a child of the canvas, so it has to be placed again when the layout moves
    // or resizes the canvas.
    window.resize(1000, 600);
    ProcessEvents();
    EXPECT_EQ(overlay->geometry(), graph->canvas()->geometry().translated(graph->pos()));
    EXPECT_TRUE(overlay->isVisible());

    graph->setEnabled(true);
    ProcessEvents();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(Overlay(), overlay) << "one panel, created once";
    EXPECT_EQ(log.Warnings(), QStringList());
}

TEST_F(LinearGraphTest, StopWithoutATimerDoesNothing)
{
    MessageLog log;
    SetupDvx();
    // Stopping before the first start and twice in a row must be harmless. Qt writes a warning
    // when a timer that does not exist is killed, which the log would catch.
    graph->Stop();
    EXPECT_FALSE(graph->IsRunning());
    graph->Start();
    EXPECT_TRUE(graph->IsRunning());
    graph->Stop();
    graph->Stop();
    EXPECT_FALSE(graph->IsRunning());
    EXPECT_EQ(log.Warnings(), QStringList());
}

TEST_F(LinearGraphTest, DrawsWhatTheOwnerAppends)
{
    SetupDvx();
    window.show();
    graph->Start();
    for (int i = 0; i < 50; ++i) {
        data->GetSignalData().Append(QPointF(i * 7.2, 20.0));
        // Gives the event loop up to 2 ms per point, so refreshes can run between the appends.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    data->GetSignalData().Append(QPointF(360, 20.0));
    graph->replot();
    QCoreApplication::processEvents();
    const QImage image = graph->canvas()->grab().toImage();
    // The transform yields canvas coordinates, so the result can be used directly as a row of the
    // grabbed canvas image.
    const int y = static_cast<int>(graph->transform(QwtPlot::yLeft, 20.0));
    int dark = 0;
    for (int x = 0; x < image.width(); ++x)
        dark += qGray(image.pixel(x, y)) < 64;
    EXPECT_GE(dark, 40) << "the points lie on the line y = 20";
    graph->Stop();
}
