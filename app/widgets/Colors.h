#pragma once

#include "WidgetsExport.h"

#include <QColor>

// Program-wide colours of lamps, gauges, markers and curves (all opaque).
VANTORA_WIDGETS_EXPORT extern const QColor BlueColor;
VANTORA_WIDGETS_EXPORT extern const QColor GreenColor;
VANTORA_WIDGETS_EXPORT extern const QColor OrangeColor;
VANTORA_WIDGETS_EXPORT extern const QColor RedColor;
VANTORA_WIDGETS_EXPORT extern const QColor YellowColor;
