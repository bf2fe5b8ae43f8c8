#pragma once

#include "DotGraph.h"

#include <QPen>
#include <QString>

class CurveData;
class LinearFilter;

// A plain x/y dot plot with fixed axes, fed from the GUI thread. Once its axes
// are set up, disabling it covers the canvas with a "Graph disabled!" panel.
class VANTORA_WIDGETS_EXPORT LinearGraph : public DotGraph {
    Q_OBJECT

public:
    explicit LinearGraph(QWidget* parent = nullptr);

    CurveData* SetupCurve(const QPen& pen);
    void SetupAxes(const QString& yTitle, double yMin, double yMax, const QString& xTitle, double xMin,
                   double xMax, double xStep);
    void SetCurveInverted(bool inverted);
    void SetCurveStyle(int style);
    void SetYRange(double min, double max);

    LinearFilter* GetFilter() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    LinearFilter* m_filter = nullptr;
};
