/*
 * Walks over every axis of the plot, shown or hidden, and skips what an axis does not have; a null
 * plot is left alone.
 */
#include "StylePlotAxes.h"

#include <qwt_plot.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

void StylePlotAxes(QwtPlot* plot)
{
    if (!plot)
        return;
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        if (QwtScaleWidget* scale = plot->axisWidget(axis))
            scale->setMargin(0);
        if (QwtScaleDraw* draw = plot->axisScaleDraw(axis))
            draw->enableComponent(QwtAbstractScaleDraw::Backbone, false);
    }
    plot->plotLayout()->setAlignCanvasToScales(true);
}
