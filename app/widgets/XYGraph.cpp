/*
 * Sets up the dot plot's curve, axes and rings, and on timer events cuts the stored points back to
 * the trail length before DotGraph handles the event. Pausing acts on the curve's store, not on
 * the timer.
 */
#include "XYGraph.h"

#include "CurveData.h"

#include <QPainterPath>

#include <qwt_plot_curve.h>
#include <qwt_plot_shapeitem.h>

namespace {

// The trail is trimmed on every 4th tick.
constexpr int TrimTicks = 3;

} // namespace

XYGraph::XYGraph(QWidget* parent)
    : DotGraph(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

CurveData* XYGraph::SetupCurve(const QPen& pen)
{
    return SetupDotCurve(new QwtPlotCurve(), pen);
}

void XYGraph::SetupAxes(const QString& yTitle, double yMin, double yMax, const QString& xTitle, double xMin,
                        double xMax)
{
    setAxisTitle(QwtPlot::xBottom, xTitle);
    setAxisScale(QwtPlot::xBottom, xMin, xMax);
    setAxisTitle(QwtPlot::yLeft, yTitle);
    setAxisScale(QwtPlot::yLeft, yMin, yMax);
}

void XYGraph::AddRing(double radius, double width, const QPen& pen)
{
    QPainterPath path;
    // Odd-even filling leaves the inner circle open: radius 1.0 and width 0.1 fill the band
    // between 0.9 and 1.0.
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(QPointF(0.0, 0.0), radius, radius);
    const double inner = radius - width;
    path.addEllipse(QPointF(0.0, 0.0), inner, inner);

    auto* ring = new QwtPlotShapeItem();
    ring->setItemAttribute(QwtPlotItem::Legend, false);
    ring->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    ring->setShape(path);
    ring->setPen(pen);
    ring->setBrush(pen.brush());
    ring->attach(this);
    // Kept besides the plot's own item list so that ClearRings deletes just the rings.
    m_rings.push_back(ring);
}

void XYGraph::ClearRings()
{
    for (QwtPlotShapeItem* ring : m_rings)
        delete ring; // detaches itself first
    m_rings.clear();
}

void XYGraph::Pause()
{
    if (CurveData* data = Data())
        data->GetSignalData().SetPaused(true);
}

void XYGraph::Resume()
{
    if (CurveData* data = Data())
        data->GetSignalData().SetPaused(false);
}

const std::vector<QwtPlotShapeItem*>& XYGraph::GetRings() const
{
    return m_rings;
}

void XYGraph::timerEvent(QTimerEvent* event)
{
    // A trail length of 0 or less turns trimming off. Between two trims the store may hold more
    // points than the trail length.
    if (m_tickCount < TrimTicks || m_trailLength <= 0) {
        ++m_tickCount;
    } else {
        if (CurveData* data = Data())
            data->GetSignalData().KeepLast(m_trailLength);
        m_tickCount = 0;
    }
    DotGraph::timerEvent(event);
}

void XYGraph::resizeEvent(QResizeEvent* event)
{
    // Goes straight to QwtPlot, so a resize handler in DotGraph is not run for this class.
    QwtPlot::resizeEvent(event);
}
