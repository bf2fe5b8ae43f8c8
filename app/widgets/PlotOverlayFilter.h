#pragma once

#include "WidgetsExport.h"

#include <QObject>
#include <QPointer>

class PlotOverlay;
class QwtPlot;

// Creates, places, shows and hides a plot's overlay panel as the plot's
// enabled state changes. The panel covers the canvas, moved down by the drop
// the subclass gives. Never consumes an event.
class VANTORA_WIDGETS_EXPORT PlotOverlayFilter : public QObject {
protected:
    PlotOverlayFilter(int overlayDrop, QObject* parent);

    // The panel, null until the first change of the enabled state.
    PlotOverlay* Panel() const;
    virtual PlotOverlay* CreatePanel(QWidget* parent) const = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place(QwtPlot* plot);

    const int m_overlayDrop;
    QPointer<PlotOverlay> m_overlay;
    QPointer<QWidget> m_plot;
};
