#pragma once

#include "WidgetsExport.h"

#include <QObject>
#include <QPointer>
#include <QRect>

class PlotOverlay;
class QwtPlot;

// Creates, places, shows and hides a plot's overlay panel as the plot's
// enabled state changes, and places it again when the plot is resized.
// Never consumes an event.
class VANTORA_WIDGETS_EXPORT PlotOverlayFilter : public QObject {
protected:
    PlotOverlayFilter(int overlayDrop, QObject* parent);

    // The panel, null until the first change of the enabled state.
    PlotOverlay* Panel() const;
    virtual PlotOverlay* CreatePanel(QWidget* parent) const = 0;
    // The panel's geometry in its parent: by default the canvas's geometry
    // within the plot, moved right by the left axis's longest tick (width
    // kept) and down by the drop.
    virtual QRect PanelGeometry(const QwtPlot& plot) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place(QwtPlot* plot);

    const int m_overlayDrop;
    QPointer<PlotOverlay> m_overlay;
    QPointer<QWidget> m_plot;
};
