#pragma once

#include "DotGraph.h"

#include <QPen>
#include <QString>

#include <vector>

class CurveData;
class QwtPlotShapeItem;

// Cosine over sine as a cloud of dots with tolerance rings about the origin
// and a trail of the newest points. A producer thread appends to the curve's
// store; everything else runs on the GUI thread.
class VANTORA_WIDGETS_EXPORT XYGraph : public DotGraph {
    Q_OBJECT

public:
    explicit XYGraph(QWidget* parent = nullptr);

    CurveData* SetupCurve(const QPen& pen);
    void SetupAxes(const QString& yTitle, double yMin, double yMax, const QString& xTitle, double xMin,
                   double xMax);
    void AddRing(double radius, double width, const QPen& pen);
    void ClearRings();
    void Pause();
    void Resume();

    const std::vector<QwtPlotShapeItem*>& GetRings() const;

protected:
    // Trims the trail, then replots on the refresh timer's events.
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<QwtPlotShapeItem*> m_rings;
    int m_tickCount = 0;
    int m_trailLength = 500;
};
