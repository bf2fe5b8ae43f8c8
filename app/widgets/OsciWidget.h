#pragma once

#include "ScaleType.h"
#include "WidgetsExport.h"

#include <QPen>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <vector>

class Filter;
class QwtPlotCurve;
class QwtPlotShapeItem;
class SimpleOsci;

namespace Ui {
class OsciWidget;
}

// The oscilloscope that forms place: curves over time that an acquisition
// thread fills while the GUI redraws them every 15 ms. setEnabled may be called
// from any thread (a disabled plot shows a warning panel over its canvas);
// AddRect and ClearShapes may be called from an acquisition thread. Everything
// else belongs to the GUI thread.
class VANTORA_WIDGETS_EXPORT OsciWidget : public QWidget {
    Q_OBJECT

public:
    explicit OsciWidget(QWidget* parent = nullptr);
    ~OsciWidget() override;

    void Setup(const QString& yTitle, double yMin, double yMax, const QString& xTitle, double xSpan,
               int scaleType, bool legend);
    QwtPlotCurve* AddCurve(const QString& title, const QPen& pen);
    void RemoveCurve(QwtPlotCurve* curve);
    QwtPlotShapeItem* AddRect(double x1, double x2, double y1, double y2, const QPen& pen);
    void ClearShapes();
    QRectF GetVisibleRect() const;
    void SetYRange(double min, double max);
    void SetAxisTitle(int axis, const QString& title);
    void Pause();
    void Resume();
    void ResetZoom();
    void Start();
    void Stop();

    SimpleOsci* GetPlot() const;
    Filter* GetFilter() const;

signals:
    // The span of the time axis, once after each change of it (paging keeps it).
    void ScaleDivisionChanged(double bottom);

public slots:
    void setEnabled(bool enabled);
    void TimeframeChanged(double newValue);
    void SwitchTimeview(ScaleType type);

private slots:
    void Zoomed(const QRectF& rect);
    void ScaleChangeSelect();
    void resizeEvent(QResizeEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::OsciWidget* m_ui;
    Filter* m_filter = nullptr;
    std::vector<QwtPlotShapeItem*> m_bands; // under the plot's mutex
    // The span last sent with ScaleDivisionChanged, and whether it is being sent.
    double m_reportedSpan;
    bool m_reporting = false;

};
