#pragma once

#include "WidgetsExport.h"

#include <qwt_plot_curve.h>

// A QwtPlotCurve whose Steps style fills its horizontal and vertical runs as
// bars where the painter allows it (raster, aliased, solid pen wider than one
// pixel with square caps): Qt's raster engine strokes wide lines segment by
// segment at a high cost per segment, while bars are plain rectangle fills.
// Along the runs the pixels are Qt's; each corner gets a square of the pen's
// width instead of Qt's join. Every other case, and every other style, is
// drawn by QwtPlotCurve itself.
class VANTORA_WIDGETS_EXPORT StepCurve : public QwtPlotCurve {
public:
    explicit StepCurve(const QString& title = QString());

    // Whether drawSteps fills bars with this painter and its current pen.
    bool FillsSteps(const QPainter* painter) const;

protected:
    void drawSteps(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect,
                   int from, int to) const override;
};
