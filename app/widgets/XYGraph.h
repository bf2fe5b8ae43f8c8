#pragma once

#include "WidgetsExport.h"

#include <QPen>
#include <QString>

#include <qwt_plot.h>

#include <vector>

class CurveData;
class QwtPlotCurve;
class QwtPlotGrid;
class QwtPlotShapeItem;

// Cosine over sine as a cloud of dots with tolerance rings about the origin
// and a trail of the newest points. A producer thread appends to the curve's
// store; everything else runs on the GUI thread.
class VANTORA_WIDGETS_EXPORT XYGraph : public QwtPlot {
    Q_OBJECT

public:
    explicit XYGraph(QWidget* parent = nullptr);
    ~XYGraph() override;

    CurveData* SetupCurve(const QPen& pen);
    void SetupAxes(const QString& yTitle, double yMin, double yMax, const QString& xTitle, double xMin,
                   double xMax);
    void AddRing(double radius, double width, const QPen& pen);
    void ClearRings();
    void Pause();
    void Resume();
    void Start();
    void Stop();
    bool IsRunning() const;

    QwtPlotCurve* GetCurve() const;
    const std::vector<QwtPlotShapeItem*>& GetRings() const;

    void replot() override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void drawCanvas(QPainter* painter) override;

private:
    CurveData* Data() const;

    std::vector<QwtPlotShapeItem*> m_rings;
    QwtPlotGrid* m_grid = nullptr;
    QwtPlotCurve* m_curve = nullptr;
    int m_timerId = -1;
    int m_tickCount = 0;
    int m_trailLength = 500;
};
