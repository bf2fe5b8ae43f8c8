/*
 * Draws a step curve as filled rectangles, two for each pair of neighbouring samples. drawSteps
 * asks FillsSteps about the painter first and leaves the whole range to QwtPlotCurve if the answer
 * is no; otherwise it rounds the samples to pixels and passes both runs of each step to FillRun.
 */
#include "StepCurve.h"

#include <QPaintEngine>
#include <QPainter>

#include <qwt_painter.h>
#include <qwt_scale_map.h>

#include <cmath>

namespace {

void FillRun(QPainter* painter, const QPointF& from, const QPointF& to, double half, const QRectF& clip,
             const QBrush& brush)
{
    // Normalized because a run may go left or up. Growing by half makes the square caps and gives
    // a flat run its thickness: (10,5) to (20,5) with half 1.5 becomes a bar 13 wide and 3 high.
    const QRectF bar = QRectF(from, to).normalized().adjusted(-half, -half, half, half).intersected(clip);
    if (!bar.isEmpty())
        painter->fillRect(bar, brush);
}

} // namespace

StepCurve::StepCurve(const QString& title)
    : QwtPlotCurve(title)
{
}

bool StepCurve::FillsSteps(const QPainter* painter) const
{
    const QPen pen = painter->pen();
    const QPaintEngine* engine = painter->paintEngine();
    return engine && engine->type() == QPaintEngine::Raster && !painter->testRenderHint(QPainter::Antialiasing) &&
           painter->transform().type() <= QTransform::TxTranslate &&
           QwtPainter::roundingAlignment(const_cast<QPainter*>(painter)) && pen.style() == Qt::SolidLine &&
           pen.capStyle() == Qt::SquareCap && pen.brush().style() == Qt::SolidPattern && !pen.isCosmetic() &&
           pen.widthF() > 1.0 && brush().style() == Qt::NoBrush;
}

void StepCurve::drawSteps(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                          const QRectF& canvasRect, int from, int to) const
{
    if (!FillsSteps(painter)) {
        QwtPlotCurve::drawSteps(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    // The corner points as QwtPlotCurve::drawSteps places them.
    bool inverted = orientation() == Qt::Vertical;
    if (testCurveAttribute(QwtPlotCurve::Inverted))
        inverted = !inverted;
    const QPen pen = painter->pen();
    const double half = pen.widthF() / 2.0;
    // Grown by the pen width so that a run centred just outside the canvas still shows its inner
    // edge.
    const QRectF clip = canvasRect.adjusted(-pen.widthF(), -pen.widthF(), pen.widthF(), pen.widthF());
    const QwtSeriesData<QPointF>* series = data();
    QPointF previous;
    bool hasPrevious = false;
    for (int i = from; i <= to; ++i) {
        const QPointF sample = series->sample(static_cast<size_t>(i));
        const QPointF point(std::round(xMap.transform(sample.x())), std::round(yMap.transform(sample.y())));
        if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
            // Breaks the line: the next finite sample starts afresh, with no run leading to it.
            hasPrevious = false;
            continue;
        }
        if (hasPrevious) {
            // From (10,5) to (20,8) the corner is (20,5), horizontal run first, or (10,8) when
            // inverted.
            const QPointF corner = inverted ? QPointF(previous.x(), point.y()) : QPointF(point.x(), previous.y());
            FillRun(painter, previous, corner, half, clip, pen.brush());
            FillRun(painter, corner, point, half, clip, pen.brush());
        }
        previous = point;
        hasPrevious = true;
    }
}
