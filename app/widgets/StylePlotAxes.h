#pragma once

#include "WidgetsExport.h"

class QwtPlot;

// The axis look of every plot: no scale margins, no backbones, the canvas
// aligned to the scales.
VANTORA_WIDGETS_EXPORT void StylePlotAxes(QwtPlot* plot);
