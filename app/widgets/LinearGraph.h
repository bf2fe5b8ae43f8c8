#pragma once

#include "WidgetsExport.h"

#include <QPen>
#include <QString>

#include <qwt_plot.h>

class CurveData;
class LinearFilter;
class QwtPlotCurve;
class QwtPlotGrid;

// A plain x/y dot plot with fixed axes, fed from the GUI thread. Once its axes
// are set up, disabling it covers the canvas with a "Graph disabled!" panel.
class VANTORA_WIDGETS_EXPORT LinearGraph : public QwtPlot {
    Q_OBJECT

public:
    explicit LinearGraph(QWidget* parent = nullptr);
    ~LinearGraph() override;

    CurveData* SetupCurve(const QPen& pen);
    void SetupAxes(const QString& yTitle, double yMin, double yMax, const QString& xTitle, double xMin,
                   double xMax, double xStep);
    void SetCurveInverted(bool inverted);
    void SetCurveStyle(int style);
    void SetYRange(double min, double max);
    void Start();
    void Stop();
    bool IsRunning() const;

    QwtPlotCurve* GetCurve() const;
    LinearFilter* GetFilter() const;

    void replot() override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void drawCanvas(QPainter* painter) override;

private:
    CurveData* Data() const;

    QwtPlotGrid* m_grid = nullptr;
    QwtPlotCurve* m_curve = nullptr;
    int m_timerId = -1;
    LinearFilter* m_filter = nullptr;
};
