/*
 * Draws a reference mark as a rectangular pulse over two tolerance windows. Each PlotReferenceMark
 * call discards the previous items, builds windows and pulse anew around the given offset and then
 * emits CallReplot, which is connected to the actual redraw. The tolerance set beforehand decides
 * the width of the windows.
 */
#include "NIVOGraph.h"

#include "Colors.h"
#include "CurveData.h"
#include "ScaleType.h"

#include <QPainterPath>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_shapeitem.h>

#include <algorithm>
#include <cstdint>

namespace {

// One signal period at 16384 counts; the plot shows one to each side.
constexpr int64_t HalfSpan = 16384;

} // namespace

NIVOGraph::NIVOGraph(QWidget* parent)
    : QwtPlot(parent)
{
    // Attaching items must not redraw by itself; one replot follows once the picture is complete.
    setAutoReplot(false);
    auto* canvas = new QwtPlotCanvas();
    canvas->setFrameStyle(QFrame::Box | QFrame::Plain);
    canvas->setLineWidth(1);
    canvas->setPalette(QPalette(Qt::white));
    setCanvas(canvas);
    enableAxis(QwtPlot::yLeft, false);
    enableAxis(QwtPlot::xBottom, false);
    connect(this, &NIVOGraph::CallReplot, this, &QwtPlot::replot);
}

NIVOGraph::~NIVOGraph()
{
    detachItems(QwtPlotItem::Rtti_PlotItem, true);
}

void NIVOGraph::SetTolerancePercent(float percent)
{
    // Takes effect with the next PlotReferenceMark; windows already drawn keep their width.
    tolerancePercent = percent;
}

void NIVOGraph::PlotReferenceMark(unsigned offset, unsigned edge1, unsigned edge2)
{
    detachItems(QwtPlotItem::Rtti_PlotItem, true);

    // The counters wrap at 2^32; the edges are placed by their signed
    // distance from the offset, so a mark near the wrap draws as any other.
    const int64_t o = offset;
    const int64_t lo = o - HalfSpan;
    const int64_t hi = o + HalfSpan;
    setAxisScale(QwtPlot::xBottom, static_cast<double>(lo), static_cast<double>(hi));

    // The span is 32768 counts, so q is 8192 and the windows are centred at o - 8192 and o + 8192.
    // At 20 percent g is 1638, the fraction being cut off.
    const int64_t q = (hi - lo) >> 2;
    const int64_t g = static_cast<int64_t>(static_cast<float>(q) * tolerancePercent / 100.0f);

    auto* windows = new QwtPlotShapeItem();
    windows->setItemAttribute(QwtPlotItem::Legend, false);
    windows->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    QPainterPath path;
    // The first corner has the larger y, which gives a negative height; normalized() turns the
    // rectangle the right way round.
    path.addRect(QRectF(QPointF(static_cast<double>(lo + q - g), 1.0), QPointF(static_cast<double>(lo + q + g), -1.0))
                     .normalized());
    path.addRect(QRectF(QPointF(static_cast<double>(lo + 3 * q - g), 1.0),
                        QPointF(static_cast<double>(lo + 3 * q + g), -1.0))
                     .normalized());
    windows->setShape(path);
    windows->setPen(QPen(GreenColor));
    windows->setBrush(QBrush(GreenColor));
    windows->attach(this);

    // With offset 4294967290 and edge 10 the unsigned difference wraps to 16, so the edge lands 16
    // counts to the right of the offset.
    const int64_t e1 = o + static_cast<int32_t>(edge1 - offset);
    const int64_t e2 = o + static_cast<int32_t>(edge2 - offset);
    // The edges may come in either order; equal edges shrink the pulse to a vertical line.
    const double first = static_cast<double>(std::min(e1, e2));
    const double last = static_cast<double>(std::max(e1, e2));

    auto* data = new CurveData(Absolute);
    SignalData& points = data->GetSignalData();
    points.Append(QPointF(static_cast<double>(lo), -0.75));
    points.Append(QPointF(first, -0.75));
    points.Append(QPointF(first, 0.75));
    points.Append(QPointF(last, 0.75));
    points.Append(QPointF(last, -0.75));
    points.Append(QPointF(static_cast<double>(hi), -0.75));

    auto* pulse = new QwtPlotCurve();
    pulse->setStyle(QwtPlotCurve::Lines);
    pulse->setPen(QPen(Qt::black));
    pulse->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    // The curve takes ownership of the data and, once attached, is deleted by detachItems, so
    // nothing is freed here.
    pulse->setData(data);
    pulse->attach(this);

    emit CallReplot();
}
