#pragma once

#include "WidgetsExport.h"

class QwtPlot;
class QwtPlotCanvas;

enum class CanvasBuffer {
    BackingStore, // Qwt's default: what is drawn over the canvas does not redraw the items
    None          // for plots that replot the whole canvas on every refresh
};

// The canvas of every plot: a QwtPlotCanvas with a plain one-pixel box frame
// and a white palette, set on the plot.
VANTORA_WIDGETS_EXPORT QwtPlotCanvas* SetupPlotCanvas(QwtPlot* plot, CanvasBuffer buffer);
