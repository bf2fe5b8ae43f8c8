#pragma once

#include "PlotOverlay.h"

// The translucent warning panel over a disabled oscilloscope's canvas.
class VANTORA_WIDGETS_EXPORT Overlay : public PlotOverlay {
public:
    explicit Overlay(QWidget* parent = nullptr);
};
