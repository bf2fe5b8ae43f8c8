/*
 * Tests a plot that shows a trail of points, with optional rings behind it and a refresh timer.
 * Points go straight into the curve's store, timer events trim the trail to its newest 500 points,
 * and Pause and Resume decide whether new points are taken. The fixture sends timer events by
 * hand, so the trimming can be counted tick by tick; the last test runs the real timer against a
 * producer thread.
 */
#include "CurveData.h"
#include "MessageLog.h"
#include "StoreContent.h"
#include "XYGraph.h"

#include "app/core/CoreTestEnvironment.h"

#include <QCoreApplication>
#include <QPainterPath>
#include <QTimerEvent>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_symbol.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <vector>

namespace {

class XYGraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        graph.SetupAxes("Cos [V]", -0.7, 0.7, "Sin [V]", -0.7, 0.7);
        // The curve owns this object, as TheDotCurve shows by comparing the two, so the pointer is
        // valid no longer than the graph's curve.
        data = graph.SetupCurve(QPen(Qt::black));
    }
    void Append(int from, int to)
    {
        for (int i = from; i <= to; ++i)
            data->GetSignalData().Append(QPointF(i, 0));
    }
    // A tick of some other timer: trims like the refresh timer, without a replot.
    void Tick()
    {
        QTimerEvent tick(12345);
        // sendEvent delivers before it returns, so the effect of a tick can be checked on the next
        // line.
        QCoreApplication::sendEvent(&graph, &tick);
    }
    std::vector<double> Xs() { return StoreXs(data->GetSignalData()); }

    XYGraph graph;
    CurveData* data = nullptr;
};

} // namespace

TEST_F(XYGraphTest, TheDotCurve)
{
    QwtPlotCurve* curve = graph.GetCurve();
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->data(), data);
    EXPECT_EQ(curve->style(), QwtPlotCurve::Dots);
    ASSERT_NE(curve->symbol(), nullptr);
    EXPECT_EQ(curve->symbol()->style(), QwtSymbol::Star1);
    EXPECT_FALSE(curve->testPaintAttribute(QwtPlotCurve::ClipPolygons));
    EXPECT_FALSE(curve->testRenderHint(QwtPlotItem::RenderAntialiased));
    EXPECT_EQ(data->GetScaleType(), Absolute);
    graph.replot();
    EXPECT_EQ(graph.axisScaleDiv(QwtPlot::xBottom).upperBound(), 0.7);
    // The first title and range given to SetupAxes belong to the left axis, the second to the
    // bottom one.
    EXPECT_EQ(graph.axisTitle(QwtPlot::yLeft).text(), "Cos [V]");
}

TEST_F(XYGraphTest, TheTrailHoldsTheNewestFiveHundredWithinFourTicks)
{
    Append(1, 520);
    int ticks = 0;
    // The tick count at the start is not taken as known, so up to four ticks are allowed. The loop
    // ends right after a trim, and from there the next one is exactly four ticks away, which the
    // three quiet ticks below rely on.
    while (Xs().size() > 500 && ticks < 4) {
        Tick();
        ++ticks;
    }
    const std::vector<double> xs = Xs();
    ASSERT_EQ(xs.size(), 500u) << "after " << ticks << " ticks";
    // Of 520 points the newest 500 start at 520 - 500 + 1 = 21; with ten more they start at 31.
    EXPECT_EQ(xs.front(), 21);
    EXPECT_EQ(xs.back(), 520);

    Append(521, 530);
    for (int i = 0; i < 3; ++i) {
        Tick();
        EXPECT_EQ(Xs().size(), 510u) << "only every 4th tick trims";
    }
    Tick();
    EXPECT_EQ(Xs().front(), 31);
}

TEST_F(XYGraphTest, WhilePausedPointsAreLostAndTheTrimGoesOn)
{
    Append(1, 400);
    graph.Pause();
    // These 300 points are dropped, and the store stays at 400. After Resume the numbers start at
    // 401 again, so the trail has no gap: 1 to 650, trimmed to 151 to 650.
    Append(401, 700);
    EXPECT_EQ(Xs().size(), 400u);
    graph.Resume();
    Append(401, 650);
    for (int i = 0; i < 4; ++i)
        Tick();
    const std::vector<double> xs = Xs();
    ASSERT_EQ(xs.size(), 500u);
    EXPECT_EQ(xs.front(), 151);
    EXPECT_EQ(xs.back(), 650);
}

// The radius is the outer one and the width goes inwards: 0.6 and 0.3 cover distances from 0.3 to
// 0.6, so 0.31 lies inside and 0.29 in the hole. With width equal to radius the hole vanishes and
// a full disc is left, so even 0.01 is inside.
struct RingCase {
    double radius;
    double width;
    std::vector<double> inside;
    std::vector<double> outside;
};

void PrintTo(const RingCase& c, std::ostream* os) { *os << "radius " << c.radius << " width " << c.width; }

class XYGraphRing : public XYGraphTest, public ::testing::WithParamInterface<RingCase> {};

TEST_P(XYGraphRing, IsTheAnnulusBetweenTheTwoCircles)
{
    QPen pen(Qt::green);
    pen.setBrush(Qt::green);
    graph.AddRing(GetParam().radius, GetParam().width, pen);
    ASSERT_EQ(graph.GetRings().size(), 1u);
    QwtPlotShapeItem* ring = graph.GetRings().front();
    EXPECT_EQ(ring->plot(), &graph);
    EXPECT_FALSE(ring->testItemAttribute(QwtPlotItem::Legend));
    EXPECT_EQ(ring->brush().color(), QColor(Qt::green));
    const QPainterPath shape = ring->shape();
    for (double distance : GetParam().inside) {
        // Inside distances are tried to the right and along y, outside ones to the left, so a
        // shape off the centre would be noticed.
        EXPECT_TRUE(shape.contains(QPointF(distance, 0))) << distance;
        EXPECT_TRUE(shape.contains(QPointF(0, -distance))) << distance;
    }
    for (double distance : GetParam().outside)
        EXPECT_FALSE(shape.contains(QPointF(-distance, 0))) << distance;
}

INSTANTIATE_TEST_SUITE_P(Rings, XYGraphRing,
                         ::testing::Values(RingCase{0.6, 0.3, {0.31, 0.45, 0.59}, {0.1, 0.29, 0.61}},
                                           RingCase{0.5, 0.5, {0.01, 0.25, 0.49}, {0.51}}));

TEST_F(XYGraphTest, ClearRingsRemovesThemFromThePlot)
{
    graph.AddRing(0.6, 0.1, QPen(Qt::green));
    graph.AddRing(0.4, 0.1, QPen(Qt::green));
    EXPECT_EQ(graph.itemList(QwtPlotItem::Rtti_PlotShape).size(), 2);
    graph.ClearRings();
    EXPECT_TRUE(graph.GetRings().empty());
    // The rings must be gone from the graph's own list and from the plot's item list; one left
    // attached would still be drawn.
    EXPECT_TRUE(graph.itemList(QwtPlotItem::Rtti_PlotShape).isEmpty());
}

TEST_F(XYGraphTest, StopTwiceDoesNothingTheSecondTime)
{
    MessageLog log;
    graph.Start();
    graph.Start();
    EXPECT_TRUE(graph.IsRunning());
    graph.Stop();
    graph.Stop();
    EXPECT_FALSE(graph.IsRunning());
    EXPECT_EQ(log.Warnings(), QStringList());
}

// The refresh timer draws and trims while a producer appends.
TEST_F(XYGraphTest, RefreshesWhileAProducerAppends)
{
    graph.resize(350, 350);
    graph.show();
    graph.Start();
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 1; i <= 3000; ++i) {
            data->GetSignalData().Append(QPointF(i, 0.1));
            if (i % 100 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });
    // Each round handles events for up to 5 ms, which gives the refresh timer its turns while the
    // producer is busy.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    producer.join();
    // The producer's last points may have met a drawing reader and be pending; this append brings
    // them in ahead of 3001.
    data->GetSignalData().Append(QPointF(3001, 0.1));
    // Four ticks in a row contain one that trims, wherever the count stood. The trail then starts
    // at 3001 - 500 + 1 = 2502.
    for (int i = 0; i < 4; ++i)
        Tick();
    graph.Stop();
    const std::vector<double> xs = Xs();
    ASSERT_EQ(xs.size(), 500u);
    EXPECT_EQ(xs.back(), 3001);
    EXPECT_EQ(xs.front(), 2502);
}
