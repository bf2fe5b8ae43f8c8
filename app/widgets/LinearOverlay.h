#pragma once

#include "PlotOverlay.h"

// The translucent panel over a disabled linear graph's canvas.
class VANTORA_WIDGETS_EXPORT LinearOverlay : public PlotOverlay {
public:
    explicit LinearOverlay(QWidget* parent = nullptr);
};
