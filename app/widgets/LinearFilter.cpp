#include "LinearFilter.h"

#include "LinearOverlay.h"

#include <qwt_plot.h>

LinearFilter::LinearFilter(QObject* parent)
    : PlotOverlayFilter(0, parent)
{
}

LinearOverlay* LinearFilter::GetOverlay() const
{
    return static_cast<LinearOverlay*>(Panel());
}

PlotOverlay* LinearFilter::CreatePanel(QWidget* parent) const
{
    return new LinearOverlay(parent);
}

QRect LinearFilter::PanelGeometry(const QwtPlot& plot) const
{
    // The panel's parent is the graph's parent (or the graph itself), so the
    // canvas maps into it; the graph may sit below other rows there.
    const QWidget* canvas = plot.canvas();
    const QWidget* parent = Panel() ? Panel()->parentWidget() : nullptr;
    const QPoint topLeft = parent ? canvas->mapTo(parent, QPoint(0, 0)) : canvas->pos();
    return QRect(topLeft, canvas->size());
}
