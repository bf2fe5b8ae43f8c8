/*
 * Reacts to two events of the watched widget: a change of the enabled state creates the panel if
 * needed, places it and shows or hides it, and a resize places it again.
 */
#include "PlotOverlayFilter.h"

#include "PlotOverlay.h"

#include <QEvent>

#include <qwt_plot.h>
#include <qwt_scale_draw.h>

PlotOverlayFilter::PlotOverlayFilter(int overlayDrop, QObject* parent)
    : QObject(parent)
    , m_overlayDrop(overlayDrop)
{
}

PlotOverlay* PlotOverlayFilter::Panel() const
{
    return m_overlay;
}

bool PlotOverlayFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::EnabledChange) {
        // The panel belongs to its parent widget; the QPointer turns null if that deletes it, and
        // the next change creates a new one.
        if (!m_overlay) {
            // Without a parent the panel would become a window of its own.
            QWidget* parent = widget->parentWidget() ? widget->parentWidget() : widget;
            m_overlay = CreatePanel(parent);
        }
        Place(qobject_cast<QwtPlot*>(widget));
        m_plot = widget;
        if (widget->isEnabled())
            m_overlay->hide();
        else
            m_overlay->show();
    } else if (event->type() == QEvent::Resize) {
        // A resize of some other watched widget must not move the panel.
        if (m_overlay && watched == m_plot)
            Place(qobject_cast<QwtPlot*>(widget));
    }
    return false;
}

void PlotOverlayFilter::Place(QwtPlot* plot)
{
    if (!plot || !m_overlay)
        return;
    m_overlay->setGeometry(PanelGeometry(*plot));
}

QRect PlotOverlayFilter::PanelGeometry(const QwtPlot& plot) const
{
    const QRect canvas = plot.canvas()->geometry();
    const double tick = plot.axisScaleDraw(QwtPlot::yLeft)->maxTickLength();
    const int left = static_cast<int>(canvas.left() + tick);
    // The tick is added back to keep the width: a canvas from 50 to 349 with a tick of 8 gives
    // left 58 and width 349 - 58 + 1 + 8 = 300.
    const int width = static_cast<int>(canvas.right() - left + 1 + tick);
    return QRect(left, canvas.top() + m_overlayDrop, width, canvas.height());
}
