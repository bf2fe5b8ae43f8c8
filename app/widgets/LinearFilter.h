#pragma once

#include "WidgetsExport.h"

#include <QObject>
#include <QPointer>

class LinearOverlay;
class QwtPlot;

// Creates, places, shows and hides the linear graph's panel as the graph's
// enabled state changes. Never consumes an event.
class VANTORA_WIDGETS_EXPORT LinearFilter : public QObject {
public:
    explicit LinearFilter(QObject* parent = nullptr);

    LinearOverlay* GetOverlay() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place(QwtPlot* plot);

    QPointer<LinearOverlay> m_overlay;
    QPointer<QWidget> m_plot;
};
