/*
 * Creates and styles a canvas, then hands it to the plot, which owns it from setCanvas on; callers
 * must not delete the returned pointer.
 */
#include "SetupPlotCanvas.h"

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>

QwtPlotCanvas* SetupPlotCanvas(QwtPlot* plot, CanvasBuffer buffer)
{
    auto* canvas = new QwtPlotCanvas();
    canvas->setFrameStyle(QFrame::Box | QFrame::Plain);
    canvas->setLineWidth(1);
    canvas->setPalette(QPalette(Qt::white));
    if (buffer == CanvasBuffer::None)
        canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
    plot->setCanvas(canvas);
    return canvas;
}
