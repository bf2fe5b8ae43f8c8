#pragma once

#include "PlotOverlayFilter.h"

class Overlay;

// Creates, places, shows and hides the oscilloscope's warning panel as the
// plot's enabled state changes. Never consumes an event.
class VANTORA_WIDGETS_EXPORT Filter : public PlotOverlayFilter {
public:
    explicit Filter(QObject* parent = nullptr);

    Overlay* GetOverlay() const;

protected:
    PlotOverlay* CreatePanel(QWidget* parent) const override;
};
