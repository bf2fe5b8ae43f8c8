#pragma once

#include "PlotOverlayFilter.h"

class LinearOverlay;

// Creates, places, shows and hides the linear graph's panel as the graph's
// enabled state changes. The panel lies exactly on the canvas, wherever the
// graph sits in its parent. Never consumes an event.
class VANTORA_WIDGETS_EXPORT LinearFilter : public PlotOverlayFilter {
public:
    explicit LinearFilter(QObject* parent = nullptr);

    LinearOverlay* GetOverlay() const;

protected:
    PlotOverlay* CreatePanel(QWidget* parent) const override;
    QRect PanelGeometry(const QwtPlot& plot) const override;
};
