#pragma once

#include "WidgetsExport.h"

#include <QObject>
#include <QPointer>

class Overlay;
class QwtPlot;

// Creates, places, shows and hides the oscilloscope's warning panel as the
// plot's enabled state changes. Never consumes an event.
class VANTORA_WIDGETS_EXPORT Filter : public QObject {
public:
    explicit Filter(QObject* parent = nullptr);

    Overlay* GetOverlay() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place(QwtPlot* plot);

    QPointer<Overlay> m_overlay;
    QPointer<QWidget> m_plot;
};
