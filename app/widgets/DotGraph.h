#pragma once

#include "WidgetsExport.h"

#include <QPen>

#include <qwt_plot.h>

class CurveData;
class QwtPlotCurve;
class QwtPlotGrid;

// A plot of one curve over its own point store, with a grid and a coarse
// refresh timer. Replot and canvas drawing hold the store's read lock.
class VANTORA_WIDGETS_EXPORT DotGraph : public QwtPlot {
public:
    ~DotGraph() override;

    void Start();
    void Stop();
    bool IsRunning() const;

    QwtPlotCurve* GetCurve() const;

    void replot() override;

protected:
    explicit DotGraph(QWidget* parent);

    // Replaces the curve with `curve`, drawn as dots in `pen`, over a new
    // store of ScaleType Absolute; returns the store.
    CurveData* SetupDotCurve(QwtPlotCurve* curve, const QPen& pen);
    // The curve's store, null before the curve is set up.
    CurveData* Data() const;

    // Replots on the refresh timer's events.
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void drawCanvas(QPainter* painter) override;

private:
    QwtPlotGrid* m_grid = nullptr;
    QwtPlotCurve* m_curve = nullptr;
    int m_timerId = -1;
};
